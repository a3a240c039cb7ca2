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

}  // namespace

VORN_EXPORT double VORN_CDECL VORN_WAP_RemovePlugIn() {
    if (state.InPluginLoaded == 1) {
        stop_plugin_file();
        call_member<&In_Module::Quit>(state.InModule);
        FreeLibrary(as_module(state.InPluginLibrary));
        state.InPluginLoaded = 0;
    }
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_WAP_RemovePlugOut() {
    if (state.OutPluginLoaded == 1) {
        // The input plug-in writes to this output from its own thread: stop it first, and cut
        // the relay, which waits for a call still in the output plug-in (a decoder may outlive
        // Stop).
        stop_plugin_file();
        unlink_output();
        call_member<&Out_Module::Quit>(state.OutModule);
        FreeLibrary(as_module(state.OutPluginLibrary));
        state.OutPluginLoaded = 0;
    }
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_WAP_Close() {
    VORN_WAP_RemovePlugOut();
    VORN_WAP_RemovePlugIn();
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_WAP_Init(double window) {
    state.PluginMainWindow = to_window(to_int(window));
    if (state.InPluginLoaded == 1) state.InModule->hMainWindow = state.PluginMainWindow;
    if (state.OutPluginLoaded == 1) state.OutModule->hMainWindow = state.PluginMainWindow;
    set_relay_window(state.PluginMainWindow);
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_WAP_LoadPlugIn(const char* path) {
    VORN_WAP_RemovePlugIn();
    In_Module* record = open_plugin<In_Module, InEntry>(path, "winampGetInModule2", kInModuleVersion, state.InPluginLibrary);
    if (record == nullptr) return 0;
    state.InModule = record;
    record->hMainWindow = state.PluginMainWindow;
    record->hDllInstance = state.InPluginLibrary;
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
    record->outMod = output_relay();
    call_member<&In_Module::Init>(record);
    call_member<&In_Module::SetVolume>(record, state.PluginVolume);
    state.InPluginLoaded = 1;
    return 1;
}

VORN_EXPORT double VORN_CDECL VORN_WAP_LoadPlugOut(const char* path) {
    VORN_WAP_RemovePlugOut();
    Out_Module* record = open_plugin<Out_Module, OutEntry>(path, "winampGetOutModule", kOutModuleVersion, state.OutPluginLibrary);
    if (record == nullptr) return 0;
    state.OutModule = record;
    record->hMainWindow = state.PluginMainWindow;
    record->hDllInstance = state.OutPluginLibrary;
    call_member<&Out_Module::Init>(record);
    state.OutPluginLoaded = 1;
    link_output(record, state.OutPluginLibrary);
    // The volume an input plug-in forwarded before reached no device (or the old one): hand it
    // over again, as the input plug-in's load does, so it reaches this output.
    if (state.InPluginLoaded == 1) call_member<&In_Module::SetVolume>(state.InModule, state.PluginVolume);
    return 1;
}
