// Playing one file at a time through the loaded input plug-in, which drives the output plug-in.
#include "conversions.h"
#include "export.h"
#include "library_state.h"
#include "plugin_host.h"
#include "plugin_records.h"

using namespace vorn;

namespace {

// Calls into the input plug-in only while its slot is occupied.
In_Module* input() { return state.InPluginLoaded == 1 ? state.InModule : nullptr; }

}  // namespace

void vorn::stop_plugin_file() {
    if (state.PluginPlaying == 1) {
        call_member<&In_Module::Stop>(input());
        state.PluginPlaying = 0;
    }
}

VORN_EXPORT double VORN_CDECL VORN_WAP_Play(const char* file) {
    PluginExport entry;
    if (state.InPluginLoaded == 0 || state.OutPluginLoaded == 0) return 1;
    // No name is no file the plug-in could play: refused before it is reached.
    if (file == nullptr) return 0;
    stop_plugin_file();
    // The interface takes a writable pointer; plug-ins only read the name. A plug-in without
    // a Play member refuses every file.
    if (call_member_or<&In_Module::Play>(1, state.InModule, const_cast<char*>(file)) != 0) {
        state.PluginPlaying = 0;
        return 0;
    }
    state.PluginPlaying = 1;
    return 1;
}

VORN_EXPORT double VORN_CDECL VORN_WAP_Stop() {
    PluginExport entry;
    stop_plugin_file();
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_WAP_IsPlaying() { return from_int(state.PluginPlaying); }

VORN_EXPORT double VORN_CDECL VORN_WAP_Pause(double query) {
    PluginExport entry;
    if (!is(query, 0)) return from_int(state.PluginPaused);
    if (In_Module* in = input()) {
        if (state.PluginPaused == 0)
            call_member<&In_Module::Pause>(in);
        else
            call_member<&In_Module::UnPause>(in);
        state.PluginPaused = 1 - state.PluginPaused;
    }
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_WAP_GetLength() {
    PluginExport entry;
    return from_int(call_member_or<&In_Module::GetLength>(0, input()));
}

VORN_EXPORT double VORN_CDECL VORN_WAP_GetOutputTime() {
    PluginExport entry;
    return from_int(call_member_or<&In_Module::GetOutputTime>(0, input()));
}

VORN_EXPORT double VORN_CDECL VORN_WAP_SetOutputTime(double milliseconds) {
    PluginExport entry;
    call_member<&In_Module::SetOutputTime>(input(), to_int(milliseconds));
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_WAP_Volume(double query, double volume) {
    PluginExport entry;
    if (!is(query, 0)) return from_int(state.PluginVolume);
    int32_t value = to_int(volume);
    call_member<&In_Module::SetVolume>(input(), value);
    state.PluginVolume = value;
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_WAP_SetPan(double pan) {
    PluginExport entry;
    call_member<&In_Module::SetPan>(input(), to_int(pan));
    return 0;
}
