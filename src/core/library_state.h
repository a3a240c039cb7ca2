// The one record of state that outlives a call. Constant-initialised: loading the library runs
// no code of its own, and nothing resets it short of reloading the library.
#pragma once

#include <cstdint>

#include "fmod_api.h"

struct In_Module;
struct Out_Module;

namespace vorn {

using WindowHandle = void*;
using ModuleHandle = void*;

struct LibraryState {
    FMUSIC_MODULE* CurrentSong = nullptr;
    FMUSIC_MODULE* BankSong = nullptr;
    FSOUND_STREAM* CurrentStream = nullptr;
    int32_t StreamChannel = 0;
    FSOUND_SAMPLE* RecordSample = nullptr;
    int32_t LoopFlag = 0;
    int32_t PauseFlag = 0;
    int32_t CdPlaying = 0;
    int32_t MidiSynthFlag = 0;
    double PendingReverb[4] = {0, 0, 0, 0};
    char CdDrive = '0';
    char SubStreamKey = '0';
    char DropList[5000] = "0";
    char CurrentName[256] = "";
    WindowHandle HostWindow = nullptr;
    int32_t InPluginLoaded = 0;
    int32_t OutPluginLoaded = 0;
    int32_t PluginPlaying = 0;
    int32_t PluginPaused = 0;
    int32_t PluginVolume = 128;
    WindowHandle PluginMainWindow = nullptr;
    ModuleHandle InPluginLibrary = nullptr;
    ModuleHandle OutPluginLibrary = nullptr;
    In_Module* InModule = nullptr;
    Out_Module* OutModule = nullptr;
};

extern LibraryState state;

// The first character of a name argument is '0': it means the current song or stream.
inline bool is_current_key(const char* name) { return name != nullptr && name[0] == '0'; }

// Window handles cross the boundary as reals holding the handle's integer value.
inline WindowHandle to_window(int32_t value) {
    return reinterpret_cast<WindowHandle>(static_cast<intptr_t>(value));
}
inline int32_t from_window(WindowHandle window) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(window));
}

}  // namespace vorn
