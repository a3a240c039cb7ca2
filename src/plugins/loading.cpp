// Loading and removing the Winamp input and output plug-ins, and the player services that the
// input plug-in's record asks the host for.
#include "conversions.h"
#include "export.h"
#include "library_state.h"
#include "plugin_host.h"
#include "plugin_records.h"
#include "system_loader.h"

using namespace vorn;

namespace {

// The visualisation and DSP services: none. A plug-in may call them on its decoding thread, so
// they touch nothing. The integer answers say "no visualisation wanted", "no DSP active" and,
// from dsp_dosamples, "0 samples".
void PLUGIN_CALL sa_vsa_init(int, int) {}
void PLUGIN_CALL sa_vsa_deinit() {}
void PLUGIN_CALL sa_add_pcm_data(void*, int, int, int) {}
int PLUGIN_CALL sa_get_mode() { return 0; }
void PLUGIN_CALL sa_add(void*, int, int) {}
void PLUGIN_CALL vsa_add_pcm_data(void*, int, int, int) {}
int PLUGIN_CALL vsa_get_mode(int*, int*) { return 0; }
void PLUGIN_CALL vsa_add(void*, int) {}
void PLUGIN_CALL vsa_set_info(int, int) {}
int PLUGIN_CALL dsp_is_active() { return 0; }
int PLUGIN_CALL dsp_do_samples(short*, int, int, int, int) { return 0; }
void PLUGIN_CALL set_info(int, int, int, int) {}

using InEntry = In_Module* (PLUGIN_CALL*)();
using OutEntry = Out_Module* (PLUGIN_CALL*)();

ModuleHandle as_handle(HMODULE module) { return reinterpret_cast<ModuleHandle>(module); }
HMODULE as_module(ModuleHandle handle) { return reinterpret_cast<HMODULE>(handle); }

// Opens a DLL and asks its entry for the record; a DLL without the entry or the record, or with
// a record of another version, is released at once. Null path: nothing is opened.
template <class Record, class Entry>
Record* open_plugin(const char* path, const char* entry_name, int version, ModuleHandle& library) {
    library = nullptr;
    if (path == nullptr) return nullptr;
    // The DLL's start-up code and its entry are the plug-in's own code too.
    IntoPlugin call;
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) return nullptr;
    Entry entry = find_entry<Entry>(module, entry_name);
    Record* record = entry != nullptr ? entry() : nullptr;
    if (record == nullptr || record->version != version) {
        FreeLibrary(module);
        return nullptr;
    }
    library = as_handle(module);
    return record;
}

void release_plugin(ModuleHandle library) {
    IntoPlugin call;
    FreeLibrary(as_module(library));
}

}  // namespace

// The slot is emptied before the plug-in's Quit and the release, so that whatever the plug-in
// calls from there (or from its DLL's clean-up) meets an empty slot and cannot start a second
// removal of the same DLL.
void vorn::remove_input_plugin() {
    if (state.InPluginLoaded != 1) return;
    stop_plugin_file();
    state.InPluginLoaded = 0;
    slot_emptied(Slot::input);
    call_member<&In_Module::Quit>(state.InModule);
    release_plugin(state.InPluginLibrary);
    // A member the plug-in hooked would now point into the released DLL.
    restore_relay(state.PluginMainWindow);
}

void vorn::remove_output_plugin() {
    if (state.OutPluginLoaded != 1) return;
    // The input plug-in writes to this output from its own thread: stop it first, and cut the
    // relay, which waits for a call still in the output plug-in (a decoder may outlive Stop).
    stop_plugin_file();
    state.OutPluginLoaded = 0;
    slot_emptied(Slot::output);
    unlink_output();
    call_member<&Out_Module::Quit>(state.OutModule);
    release_plugin(state.OutPluginLibrary);
}

VORN_EXPORT double VORN_CDECL VORN_WAP_RemovePlugIn() {
    PluginExport entry;
    if (called_back_from_plugin())
        defer_removal(Slot::input);
    else
        remove_input_plugin();
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_WAP_RemovePlugOut() {
    PluginExport entry;
    if (called_back_from_plugin())
        defer_removal(Slot::output);
    else
        remove_output_plugin();
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_WAP_Close() {
    PluginExport entry;
    VORN_WAP_RemovePlugOut();
    VORN_WAP_RemovePlugIn();
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_WAP_Init(double window) {
    state.PluginMainWindow = to_window(to_int(window));
    if (state.InPluginLoaded == 1) state.InModule->hMainWindow = state.PluginMainWindow;
    if (state.OutPluginLoaded == 1) state.OutModule->hMainWindow = state.PluginMainWindow;
    // The relay's window is written only while no input plug-in holds the record (a decoder may
    // be reading it); the next input plug-in's load hands it this one.
    if (state.InPluginLoaded == 0 && !called_back_from_plugin()) restore_relay(state.PluginMainWindow);
    return 0;
}

// A load (or replacement) asked for from inside a call into a plug-in is refused: the slot's
// plug-in may be the very one running, and its result could not wait for the outermost call.
VORN_EXPORT double VORN_CDECL VORN_WAP_LoadPlugIn(const char* path) {
    PluginExport entry;
    if (called_back_from_plugin()) return 0;
    remove_input_plugin();
    ModuleHandle library = nullptr;
    In_Module* record = open_plugin<In_Module, InEntry>(path, "winampGetInModule2", kInModuleVersion, library);
    if (record == nullptr) return 0;
    state.InModule = record;
    state.InPluginLibrary = library;
    slot_taken(Slot::input);
    record->hMainWindow = state.PluginMainWindow;
    record->hDllInstance = library;
    record->SAVSAInit = sa_vsa_init;
    record->SAVSADeInit = sa_vsa_deinit;
    record->SAAddPCMData = sa_add_pcm_data;
    record->SAGetMode = sa_get_mode;
    record->SAAdd = sa_add;
    record->VSAAddPCMData = vsa_add_pcm_data;
    record->VSAGetMode = vsa_get_mode;
    record->VSAAdd = vsa_add;
    record->VSASetInfo = vsa_set_info;
    record->dsp_isactive = dsp_is_active;
    record->dsp_dosamples = dsp_do_samples;
    record->SetInfo = set_info;
    restore_relay(state.PluginMainWindow);
    record->outMod = output_relay();
    call_member<&In_Module::Init>(record);
    call_member<&In_Module::SetVolume>(record, state.PluginVolume);
    state.InPluginLoaded = 1;
    return 1;
}

VORN_EXPORT double VORN_CDECL VORN_WAP_LoadPlugOut(const char* path) {
    PluginExport entry;
    if (called_back_from_plugin()) return 0;
    remove_output_plugin();
    ModuleHandle library = nullptr;
    Out_Module* record = open_plugin<Out_Module, OutEntry>(path, "winampGetOutModule", kOutModuleVersion, library);
    if (record == nullptr) return 0;
    state.OutModule = record;
    state.OutPluginLibrary = library;
    slot_taken(Slot::output);
    record->hMainWindow = state.PluginMainWindow;
    record->hDllInstance = library;
    call_member<&Out_Module::Init>(record);
    state.OutPluginLoaded = 1;
    link_output(record);
    // The volume an input plug-in forwarded before reached no device (or the old one): hand it
    // over again, as the input plug-in's load does, so it reaches this output.
    if (state.InPluginLoaded == 1) call_member<&In_Module::SetVolume>(state.InModule, state.PluginVolume);
    return 1;
}
