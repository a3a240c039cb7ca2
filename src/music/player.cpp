// The current-song player: one module or one stream at a time (the C family's song controls).
#include "conversions.h"
#include "export.h"
#include "library_state.h"
#include "text_result.h"

using namespace vorn;

namespace {

// Open flags of the stream route by mode and loop flag; false for a mode outside the table.
bool stream_flags(double mode, unsigned int& flags) {
    static constexpr struct { double mode; unsigned int flags; } kModes[] = {{0, 0x0}, {1, 0x80000}, {2, 0x1000}};
    for (const auto& row : kModes) {
        if (is(mode, row.mode)) {
            flags = row.flags | (state.LoopFlag ? 0x2u : 0u);
            return true;
        }
    }
    return false;
}

int play_stream(double mode) { return FSOUND_Stream_Play(is(mode, 0) ? 0 : FSOUND_FREE, state.CurrentStream); }

}  // namespace

VORN_EXPORT double VORN_CDECL VORN_C_Play(const char* name, double type, double mode, double substream) {
    state.PauseFlag = 0;
    FMUSIC_StopSong(state.CurrentSong);
    FSOUND_Stream_Stop(state.CurrentStream);

    if (is(type, 18) && name != nullptr && name[0] == state.SubStreamKey) {
        // Switch the open stream's sub-stream; nothing is closed or reopened.
        FSOUND_Stream_SetSubStream(state.CurrentStream, to_int(substream));
        state.StreamChannel = play_stream(mode);
        copy_text(state.CurrentName, name);
        return 2;
    }

    // The old song goes before the new one loads, so a failed start leaves no song.
    FMUSIC_FreeSong(state.CurrentSong);
    FSOUND_Stream_Close(state.CurrentStream);
    state.CurrentSong = nullptr;
    state.CurrentStream = nullptr;

    if (state.MidiSynthFlag == 1 && is(type, 5)) type = 105;
    // A null name is no file: the failure of a file that cannot be loaded, without asking the engine.
    if (name == nullptr) return 0;

    if (type < 9) {
        state.CurrentSong = FMUSIC_LoadSong(name);
        if (state.CurrentSong == nullptr) return 0;
        FMUSIC_SetLooping(state.CurrentSong, static_cast<fmod_i8>(state.LoopFlag));
        fmod_i8 started = FMUSIC_PlaySong(state.CurrentSong);
        copy_text(state.CurrentName, name);
        return from_bool8(started);
    }

    unsigned int flags = 0;
    if (!stream_flags(mode, flags)) return 0;
    state.CurrentStream = FSOUND_Stream_Open(name, flags, 0, 0);
    if (state.CurrentStream == nullptr) return 0;
    if (is(type, 18)) FSOUND_Stream_SetSubStream(state.CurrentStream, to_int(substream));
    state.StreamChannel = play_stream(mode);
    copy_text(state.CurrentName, name);  // a longer name keeps its first 255 characters
    return 2;
}

VORN_EXPORT const char* VORN_CDECL VORN_C_Current() { return state.CurrentName; }

VORN_EXPORT double VORN_CDECL VORN_C_Stop() {
    FSOUND_Stream_Stop(state.CurrentStream);
    FMUSIC_StopSong(state.CurrentSong);
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_C_Pause(double selector) {
    if (is(selector, 0)) {
        state.PauseFlag = state.PauseFlag == 0 ? 1 : 0;
        FMUSIC_SetPaused(state.CurrentSong, static_cast<fmod_i8>(state.PauseFlag));
        FSOUND_SetPaused(state.StreamChannel, static_cast<fmod_i8>(state.PauseFlag));
    }
    return state.PauseFlag;
}

VORN_EXPORT double VORN_CDECL VORN_C_Loop(double selector) {
    if (is(selector, 0)) {
        state.LoopFlag = state.LoopFlag == 0 ? 1 : 0;
        FMUSIC_SetLooping(state.CurrentSong, static_cast<fmod_i8>(state.LoopFlag));
    }
    return state.LoopFlag;
}

VORN_EXPORT double VORN_CDECL VORN_C_Volume(double volume) {
    if (is(volume, -1)) {
        if (state.CurrentSong) return from_int(FMUSIC_GetMasterVolume(state.CurrentSong));
        if (state.CurrentStream) return from_int(FSOUND_GetVolume(state.StreamChannel));
        return 0;
    }
    double clamped = volume > 255 ? 255 : volume < 0 ? 0 : volume;  // NaN stays NaN: to_int gives 0
    if (state.CurrentSong) return from_bool8(FMUSIC_SetMasterVolume(state.CurrentSong, to_int(clamped)));
    if (state.CurrentStream) return from_bool8(FSOUND_SetVolume(state.StreamChannel, to_int(clamped)));
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_C_Pan(double pan) {
    if (is(pan, -2)) return state.CurrentStream ? from_int(FSOUND_GetPan(state.StreamChannel)) : 0;
    if (state.CurrentSong) return from_bool8(FMUSIC_SetPanSeperation(state.CurrentSong, to_float(pan / 255.0)));
    if (state.CurrentStream) return from_bool8(FSOUND_SetPan(state.StreamChannel, to_int(pan)));
    return 0;
}
