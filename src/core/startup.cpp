// Engine start-up and the settings made before it: the I and B families.
#include "conversions.h"
#include "export.h"
#include "library_state.h"
#include "text_result.h"
#include "vorn_version.h"

using namespace vorn;

namespace {

constexpr const char* kAboutText =
    "VORN " VORN_VERSION_TEXT " - sound, music, CD, recording, Winamp plug-ins and window services for host "
    "scripts, on the FMOD 3.70 engine.";

FixedText<256> driver_name_result;

// A close, or a start while started (the engine starts afresh), frees every stream and sample
// the engine made; forget their handles so no export can hand one back to it. Modules outlive
// both (stopped): the current song and the bank stay, so their names still read and the next
// VORN_C_Play or VORN_SFX_LoadBank frees them.
void forget_engine_handles() {
    state.CurrentStream = nullptr;
    state.RecordSample = nullptr;
}

}  // namespace

VORN_EXPORT double VORN_CDECL VORN_I_Init(double rate, double channels, double midi_synth, double system_effects,
                                          double accurate_levels, double no_latency_adjust) {
    if (!(rate > 0)) rate = 44100;
    if (!(channels > 0)) channels = 64;
    unsigned int flags = 0;
    state.MidiSynthFlag = is(midi_synth, 0) ? 0 : 1;
    if (state.MidiSynthFlag) flags |= 0x01;
    if (!is(system_effects, 0)) flags |= 0x04;
    if (!is(accurate_levels, 0)) flags |= 0x08;
    if (!is(no_latency_adjust, 0)) flags |= 0x80;
    fmod_i8 started = FSOUND_Init(to_int(rate), to_int(channels), flags);
    if (started) forget_engine_handles();
    return from_bool8(started);
}

VORN_EXPORT double VORN_CDECL VORN_I_Close() {
    FSOUND_Close();
    forget_engine_handles();
    return 0;
}

VORN_EXPORT const char* VORN_CDECL VORN_I_About() { return kAboutText; }

VORN_EXPORT double VORN_CDECL VORN_I_SpeakerSet(double layout) {
    static constexpr struct { double layout; unsigned int mode; } kModes[] = {
        {0, 2}, {1, 4}, {2, 1}, {3, 3}, {4, 5}, {5, 0},
    };
    for (const auto& row : kModes) {
        if (is(layout, row.layout)) {
            FSOUND_SetSpeakerMode(row.mode);
            break;
        }
    }
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_I_GetNumHardChan() { return from_int(FSOUND_GetNumHardwareChannels()); }
VORN_EXPORT double VORN_CDECL VORN_I_NumDrivers() { return from_int(FSOUND_GetNumDrivers()); }
VORN_EXPORT double VORN_CDECL VORN_I_Driver() { return from_int(FSOUND_GetDriver()); }

VORN_EXPORT const char* VORN_CDECL VORN_I_DriverName(double driver) {
    // A driver the engine has no name for gives the empty text; longer names are cut to 255.
    return driver_name_result.set(FSOUND_GetDriverName(to_int(driver)));
}

VORN_EXPORT double VORN_CDECL VORN_B_SetOutput(double output) {
    if (is(output, 0) || is(output, 1) || is(output, 2)) return from_bool8(FSOUND_SetOutput(to_int(output)));
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_B_SetPlayDriver(double driver) { return from_bool8(FSOUND_SetDriver(to_int(driver))); }
VORN_EXPORT double VORN_CDECL VORN_B_SetBufferSize(double ms) { return from_bool8(FSOUND_SetBufferSize(to_int(ms))); }
VORN_EXPORT double VORN_CDECL VORN_B_SetMaxHardChan(double count) {
    return from_bool8(FSOUND_SetMaxHardwareChannels(to_int(count)));
}
VORN_EXPORT double VORN_CDECL VORN_B_SetMinHardChan(double count) {
    return from_bool8(FSOUND_SetMinHardwareChannels(to_int(count)));
}
VORN_EXPORT double VORN_CDECL VORN_B_FMODSetHandle(double window) {
    return from_bool8(FSOUND_SetHWND(to_window(to_int(window))));
}
