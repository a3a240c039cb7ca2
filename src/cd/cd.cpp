// The CD player (the CD family). CdDrive picks the drive for every call; CdPlaying follows the
// library's requests (play sets it, stop and eject clear it), not the drive.
#include <cstdint>

#include "conversions.h"
#include "export.h"
#include "library_state.h"

using namespace vorn;

namespace {

char drive() { return state.CdDrive == '0' ? 0 : state.CdDrive; }

}  // namespace

VORN_EXPORT double VORN_CDECL VORN_CD_SetDrive(const char* drive_text) {
    if (drive_text != nullptr) state.CdDrive = drive_text[0];  // empty: its terminator, the default drive
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_CD_Play(double track) {
    if (is(track, 0)) return state.CdPlaying;
    if (state.CdPlaying == 1) FSOUND_CD_Stop(drive());
    state.CdPlaying = 1;  // whatever the engine answers
    return from_bool8(FSOUND_CD_Play(drive(), to_int(track)));
}

VORN_EXPORT double VORN_CDECL VORN_CD_Stop() {
    FSOUND_CD_Stop(drive());
    state.CdPlaying = 0;
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_CD_Eject() {
    FSOUND_CD_Stop(drive());
    state.CdPlaying = 0;
    FSOUND_CD_Eject(drive());
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_CD_Pause(double mode) {
    if (state.CdPlaying == 0) return 0;
    if (is(mode, 0)) return from_bool8(FSOUND_CD_GetPaused(drive()));
    // Mode 1 resumes (0), 2 pauses (1); others by the same formula, in unsigned arithmetic so
    // the lowest integer wraps instead of overflowing.
    auto paused = static_cast<fmod_i8>((static_cast<uint32_t>(to_int(mode)) - 1u) & 0xFFu);
    return from_bool8(FSOUND_CD_SetPaused(drive(), paused));
}

VORN_EXPORT double VORN_CDECL VORN_CD_NumTracks() { return from_int(FSOUND_CD_GetNumTracks(drive())); }
VORN_EXPORT double VORN_CDECL VORN_CD_Track() { return from_int(FSOUND_CD_GetTrack(drive())); }

VORN_EXPORT double VORN_CDECL VORN_CD_TrackLength(double track) {
    return from_int(FSOUND_CD_GetTrackLength(drive(), to_int(track)));
}

VORN_EXPORT double VORN_CDECL VORN_CD_TrackTime(double milliseconds) {
    if (is(milliseconds, 0)) return from_int(FSOUND_CD_GetTrackTime(drive()));
    return from_bool8(FSOUND_CD_SetTrackTime(drive(), to_position(milliseconds)));
}

VORN_EXPORT double VORN_CDECL VORN_CD_PlayMode(double mode) {
    FSOUND_CD_SetPlayMode(drive(), to_flag(mode));
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_CD_Volume(double volume) {
    FSOUND_CD_SetVolume(drive(), to_int(volume));
    return 0;
}
