// Effect channel controls: thin calls on any engine channel number, -1 querying where it does.
#include "conversions.h"
#include "export.h"
#include "fmod_api.h"
#include "sfx/load_modes.h"

using namespace vorn;

// With -1 the result is the pause state; otherwise it says whether the engine accepted the change.
VORN_EXPORT double VORN_CDECL VORN_SFX_Pause(double channel, double paused) {
    if (is(paused, -1)) return from_bool8(FSOUND_GetPaused(to_int(channel)));
    return from_bool8(FSOUND_SetPaused(to_int(channel), to_flag(paused)));
}

// There is no query here: -1 goes to the engine as a pan value.
VORN_EXPORT double VORN_CDECL VORN_SFX_Pan(double channel, double pan) {
    return from_bool8(FSOUND_SetPan(to_int(channel), to_int(pan)));
}

VORN_EXPORT double VORN_CDECL VORN_SFX_Volume(double channel, double volume) {
    // A query returns the level itself, while setting returns only success or failure.
    if (is(volume, -1)) return from_int(FSOUND_GetVolume(to_int(channel)));
    return from_bool8(FSOUND_SetVolume(to_int(channel), to_int(volume)));
}

VORN_EXPORT double VORN_CDECL VORN_SFX_VolumeAbsolute(double channel, double volume) {
    return from_bool8(FSOUND_SetVolumeAbsolute(to_int(channel), to_int(volume)));
}

// Only exactly -1 queries; other negative values are passed on as frequencies.
VORN_EXPORT double VORN_CDECL VORN_SFX_Frequency(double channel, double frequency) {
    if (is(frequency, -1)) return from_int(FSOUND_GetFrequency(to_int(channel)));
    return from_bool8(FSOUND_SetFrequency(to_int(channel), to_int(frequency)));
}

VORN_EXPORT double VORN_CDECL VORN_SFX_Stop(double channel) { return from_bool8(FSOUND_StopSound(to_int(channel))); }

VORN_EXPORT double VORN_CDECL VORN_SFX_LoopMode(double channel, double selector) {
    // Selectors 0, 1 and 2 become modes 1, 2 and 4; with others the channel keeps its mode. The
    // result is 0 either way.
    if (auto mode = channel_loop_mode(selector)) FSOUND_SetLoopMode(to_int(channel), *mode);
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_SFX_Position(double selector, double channel, double position) {
    // Only selector 1 reads, ignoring position; every other selector sets it.
    if (is(selector, 1)) return from_unsigned(FSOUND_GetCurrentPosition(to_int(channel)));
    return from_bool8(FSOUND_SetCurrentPosition(to_int(channel), to_position(position)));
}

VORN_EXPORT double VORN_CDECL VORN_SFX_MasterSeperation(double separation) {
    FSOUND_SetPanSeperation(to_float(separation));
    return 0;
}

// Setting returns 0 even when it works, unlike VORN_SFX_Volume, so 0 is no sign of failure.
VORN_EXPORT double VORN_CDECL VORN_SFX_MasterVolume(double volume) {
    if (is(volume, -1)) return from_int(FSOUND_GetSFXMasterVolume());
    FSOUND_SetSFXMasterVolume(to_int(volume));
    return 0;
}
