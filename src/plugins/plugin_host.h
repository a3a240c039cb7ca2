// What the loading, playback and output-relay parts of the plug-in host share.
#pragma once

#include "plugin_records.h"

namespace vorn {

// Stops the file through the input plug-in if one is playing, as VORN_WAP_Stop does: called
// before a plug-in is removed, so that the decoder is no longer running when a DLL is released.
void stop_plugin_file();

// A record member is a function pointer the plug-in filled in, or null where it left one out:
// a null member is not called, and what it would have answered is the fallback.
template <auto Member, class Record, class... Args>
void call_member(Record* record, Args... args) {
    if (record != nullptr && record->*Member != nullptr) (record->*Member)(args...);
}
template <auto Member, class Record, class Result, class... Args>
Result call_member_or(Result fallback, Record* record, Args... args) {
    if (record != nullptr && record->*Member != nullptr) return (record->*Member)(args...);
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
Out_Module* output_relay();
// From now on the relay forwards to this output plug-in.
void link_output(Out_Module* output, void* library);
// Returns once no call that the relay forwards is still inside the output plug-in; from then on
// the relay answers as an idle device, so the output plug-in's DLL may be released.
void unlink_output();
// The main window the relay shows in its hMainWindow.
void set_relay_window(void* window);

}  // namespace vorn
