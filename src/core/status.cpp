// Engine status, DSP units, spectrum and levels: the FMOD and V families.
#include "conversions.h"
#include "export.h"
#include "library_state.h"

using namespace vorn;

namespace {

// The engine's spectrum array has this many entries.
constexpr int kSpectrumBins = 512;

// The unit named by a DSP unit number, fetched from the engine; false for a number outside the
// table, which makes no engine call.
bool find_dsp_unit(double number, FSOUND_DSPUNIT*& unit) {
    using Getter = FSOUND_DSPUNIT* (FMOD_CALL*)();
    static constexpr Getter kUnits[] = {FSOUND_DSP_GetClearUnit, FSOUND_DSP_GetSFXUnit, FSOUND_DSP_GetMusicUnit,
                                        FSOUND_DSP_GetFFTUnit, FSOUND_DSP_GetClipAndCopyUnit};
    for (int i = 0; i < 5; ++i) {
        if (is(number, i + 1)) {
            unit = kUnits[i]();
            return true;
        }
    }
    return false;
}

}  // namespace

VORN_EXPORT double VORN_CDECL VORN_FMOD_CPU() { return from_float(FSOUND_GetCPUUsage()); }
VORN_EXPORT double VORN_CDECL VORN_FMOD_Version() { return from_float(FSOUND_GetVersion()); }
VORN_EXPORT double VORN_CDECL VORN_FMOD_GetHz() { return from_int(FSOUND_GetOutputRate()); }

VORN_EXPORT double VORN_CDECL VORN_FMOD_Pause(double paused) {
    return from_bool8(FSOUND_SetPaused(FSOUND_SYSTEMCHANNEL, to_flag(paused)));
}

VORN_EXPORT double VORN_CDECL VORN_FMOD_DSPState(double unit, double active) {
    FSOUND_DSPUNIT* dsp = nullptr;
    if (!find_dsp_unit(unit, dsp)) return 0;
    // The engine keeps the byte it was given (5 reads back as 5); the answer is on or off.
    if (is(active, -1)) return FSOUND_DSP_GetActive(dsp) != 0 ? 1 : 0;
    FSOUND_DSP_SetActive(dsp, to_flag(active));
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_FMOD_DSPPriority(double unit, double priority) {
    FSOUND_DSPUNIT* dsp = nullptr;
    if (!find_dsp_unit(unit, dsp)) return 0;
    if (is(priority, -1)) return from_int(FSOUND_DSP_GetPriority(dsp));
    FSOUND_DSP_SetPriority(dsp, to_int(priority));
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_V_Set(double on) {
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), to_flag(on));
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_V_Info(double bin) {
    // No spectrum from the engine, or a bin outside its array: 0.
    const float* spectrum = FSOUND_DSP_GetSpectrum();
    int index = to_int(bin);
    if (spectrum == nullptr || index < 0 || index >= kSpectrumBins) return 0;
    return from_float(spectrum[index]);
}

VORN_EXPORT double VORN_CDECL VORN_V_Levels(double channel, double selector) {
    // Levels the engine does not write (a channel it does not know) read as 0.
    float left = 0, right = 0;
    FSOUND_GetCurrentLevels(to_int(channel), &left, &right);
    if (is(selector, 0)) return static_cast<double>(left) + static_cast<double>(right);
    if (is(selector, 1)) return from_float(left);
    if (is(selector, 2)) return from_float(right);
    return 0;
}
