// What the loading, playback and output-relay parts of the plug-in host share.
#pragma once

#include "plugin_records.h"

namespace vorn {

// Stops the file through the input plug-in if one is playing, as VORN_WAP_Stop does: called
// before a plug-in is removed, so that the decoder is no longer running when a DLL is released.
void stop_plugin_file();

// Calls from the library into a plug-in (a record member, an entry function, the loader that
// runs the DLL's start-up and clean-up) in progress on this thread. A plug-in can call the
// library back from inside one: a modal loop in Open, Config or About runs the host's scripts,
// and a Quit or Init may call the exports itself.
class IntoPlugin {
public:
    IntoPlugin();
    ~IntoPlugin();
    IntoPlugin(const IntoPlugin&) = delete;
    IntoPlugin& operator=(const IntoPlugin&) = delete;
};
// Whether this thread is inside such a call.
bool called_back_from_plugin();

// Held by every plug-in export for its whole run. A removal asked for from inside a call into a
// plug-in is only noted; it is carried out when the outermost export on the host's thread
// returns, once no member of the plug-in is running on that thread any more.
class PluginExport {
public:
    PluginExport();
    ~PluginExport();
    PluginExport(const PluginExport&) = delete;
    PluginExport& operator=(const PluginExport&) = delete;
};

enum class Slot { input, output };
// A new plug-in occupies the slot (from the moment its record is found, before its Init).
void slot_taken(Slot slot);
// The slot was emptied; a removal noted for its plug-in is dropped.
void slot_emptied(Slot slot);
// Notes a removal asked for from inside a call into a plug-in. It is dropped when the slot is
// empty or holds another plug-in by the time it would run, and refused outright on a thread
// whose outermost export was itself called from a plug-in (a decoder's thread: removing from
// there would have the plug-in wait for itself).
void defer_removal(Slot slot);
// Carries out the removals noted so far (the loading part does the removing).
void remove_input_plugin();
void remove_output_plugin();

// A record member is a function pointer the plug-in filled in, or null where it left one out:
// a null member is not called, and what it would have answered is the fallback.
template <auto Member, class Record, class... Args>
void call_member(Record* record, Args... args) {
    if (record != nullptr && record->*Member != nullptr) {
        IntoPlugin call;
        (record->*Member)(args...);
    }
}
template <auto Member, class Record, class Result, class... Args>
Result call_member_or(Result fallback, Record* record, Args... args) {
    if (record != nullptr && record->*Member != nullptr) {
        IntoPlugin call;
        return (record->*Member)(args...);
    }
    return fallback;
}

// The record versions the 38- and 20-word layouts of plugin_records.h belong to. A record of
// any other version may be laid out otherwise: writing the host's members into it, or calling
// its members by these offsets, could overrun it. Such a DLL is not loaded.
constexpr int kInModuleVersion = 0x100;
constexpr int kOutModuleVersion = 0x10;

// The output record every input plug-in is handed as outMod, from its load to its removal: the
// library's own, never null and never inside a DLL that can be released. While an output plug-in
// is loaded its members forward to that plug-in's; otherwise they answer as an idle device.
// Its data members (version, description, id, hMainWindow, hDllInstance) are the library's own
// and do not change while an input plug-in holds the record, so a decoder may read them at any
// time.
Out_Module* output_relay();
// Every member of the relay as the library made it, with this main window: called before the
// record is handed to a new input plug-in, and after an input plug-in is removed (one may have
// hooked a member, pointing it into its own DLL).
void restore_relay(void* main_window);
// From now on the relay forwards to this output plug-in.
void link_output(Out_Module* output);
// Returns once no call that the relay forwards is still inside the output plug-in; from then on
// the relay answers as an idle device, so the output plug-in's DLL may be released.
void unlink_output();

}  // namespace vorn
