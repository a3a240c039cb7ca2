// The recording device, the one recording sample (created empty in one of eight formats or
// loaded), capture into it, and playing it back.
#include <optional>

#include "conversions.h"
#include "export.h"
#include "library_state.h"
#include "sfx/load_modes.h"
#include "text_result.h"

using namespace vorn;

namespace {

FixedText<256> driver_name_result;

// 8 or 16 bits, mono or stereo, signed data; 5..8 add 2-D hardware mixing and effects.
std::optional<unsigned int> record_format(double selector) {
    static constexpr unsigned int kFormats[8] = {0x128, 0x130, 0x148, 0x150, 0x180128, 0x180130, 0x180148, 0x180150};
    for (int i = 0; i < 8; ++i) {
        if (is(selector, i + 1)) return kFormats[i];
    }
    return std::nullopt;
}

constexpr int kRecordPriority = 255;

}  // namespace

VORN_EXPORT double VORN_CDECL VORN_R_Driver(double driver) {
    if (is(driver, -1)) return from_int(FSOUND_Record_GetDriver());
    return from_bool8(FSOUND_Record_SetDriver(to_int(driver)));
}

VORN_EXPORT double VORN_CDECL VORN_R_NumDrivers() { return from_int(FSOUND_Record_GetNumDrivers()); }

VORN_EXPORT const char* VORN_CDECL VORN_R_DriverName(double driver) {
    // Cut to 255 characters; a device without a name gives the empty text.
    return driver_name_result.set(FSOUND_Record_GetDriverName(to_int(driver)));
}

VORN_EXPORT double VORN_CDECL VORN_R_Position() { return from_int(FSOUND_Record_GetPosition()); }

// A new or loaded sample replaces RecordSample without freeing the previous one: that sample
// stays in its engine slot for the host to free (VORN_R_Free first) or to keep.
VORN_EXPORT double VORN_CDECL VORN_R_New(double length, double frequency, double volume, double pan, double format) {
    if (auto mode = record_format(format)) {
        state.RecordSample = FSOUND_Sample_Alloc(FSOUND_FREE, to_int(length), *mode, to_int(frequency),
                                                 to_int(volume), to_int(pan), kRecordPriority);
    }
    return state.RecordSample ? 1 : 0;
}

VORN_EXPORT double VORN_CDECL VORN_R_Load(const char* file, double mode) {
    // No name loads nothing, as a mode outside the table: the result says what is present.
    if (auto flags = sample_load_mode(mode); flags && file) {
        state.RecordSample = FSOUND_Sample_Load(FSOUND_FREE, file, *flags, 0, 0);
    }
    return state.RecordSample ? 1 : 0;
}

VORN_EXPORT double VORN_CDECL VORN_R_Free() {
    if (!state.RecordSample) return 0;
    FSOUND_Sample_Free(state.RecordSample);
    state.RecordSample = nullptr;
    return 1;
}

VORN_EXPORT double VORN_CDECL VORN_R_Start(double loop) {
    return from_bool8(FSOUND_Record_StartSample(state.RecordSample, to_flag(loop)));
}

VORN_EXPORT double VORN_CDECL VORN_R_Stop() { return from_bool8(FSOUND_Record_Stop()); }

VORN_EXPORT double VORN_CDECL VORN_R_Play(double loop) {
    int channel = FSOUND_PlaySoundEx(FSOUND_FREE, state.RecordSample, nullptr, 0);
    FSOUND_SetLoopMode(channel, is(loop, 0) ? 1u : 2u);
    return from_int(channel);
}

VORN_EXPORT double VORN_CDECL VORN_R_PlayStop(double channel) { return from_bool8(FSOUND_StopSound(to_int(channel))); }

VORN_EXPORT double VORN_CDECL VORN_R_Pause(double channel, double paused) {
    FSOUND_SetPaused(to_int(channel), to_flag(paused));
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_R_Defaults(double selector, double frequency, double volume, double pan) {
    if (is(selector, 0)) {
        return from_bool8(FSOUND_Sample_SetDefaults(state.RecordSample, to_int(frequency), to_int(volume), to_int(pan),
                                                    kRecordPriority));
    }
    int values[4] = {0, 0, 0, 0};
    FSOUND_Sample_GetDefaults(state.RecordSample, &values[0], &values[1], &values[2], &values[3]);
    if (is(selector, 1)) return from_int(values[0]);
    if (is(selector, 2)) return from_int(values[1]);
    if (is(selector, 3)) return from_int(values[2]);
    return 0;
}
