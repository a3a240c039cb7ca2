// Tracker module information (the M family): from the current song or from a module file
// loaded for the call and freed before the export returns.
#include <cstdint>

#include "conversions.h"
#include "export.h"
#include "library_state.h"
#include "music/module_limits.h"
#include "text_result.h"

using namespace vorn;

namespace {

FixedText<256> name_result;
FixedText<256> sample_name_result;

// Rows of the orders below `end` (all of them for code 6), in ascending order. No orders, or a
// negative count, adds nothing; a count beyond kMaxOrders adds the first kMaxOrders. 64-bit, so
// the sum of any engine answers is exact.
int64_t rows_before(FMUSIC_MODULE* mod, int orders, int end) {
    int64_t sum = 0;
    for (int i = 0; i < orders && i < end && i < kMaxOrders; ++i) sum += FMUSIC_GetPatternLength(mod, i);
    return sum;
}

// The rows of the pattern at an order. The engine does not check the order: it reads its order
// table at that index, so only orders inside the table are asked; others have no pattern (0).
double pattern_length(FMUSIC_MODULE* mod, int64_t order) {
    if (order < 0 || order >= kMaxOrders) return 0;
    return from_int(FMUSIC_GetPatternLength(mod, static_cast<int>(order)));
}

double static_info(double code, FMUSIC_MODULE* mod) {
    if (is(code, 1)) return from_int(FMUSIC_GetNumChannels(mod));
    if (is(code, 2)) return from_int(FMUSIC_GetNumInstruments(mod));
    if (is(code, 3)) return from_int(FMUSIC_GetNumOrders(mod));
    if (is(code, 4)) return from_int(FMUSIC_GetNumPatterns(mod));
    if (is(code, 5)) return from_int(FMUSIC_GetNumSamples(mod));
    if (is(code, 6)) {
        int orders = FMUSIC_GetNumOrders(mod);
        return static_cast<double>(rows_before(mod, orders, orders));
    }
    return 0;
}

// The module a source names: the current song for a '0' text, else a file loaded now (and
// `temporary` set, so the caller frees it). A null text names nothing.
FMUSIC_MODULE* module_of(const char* source, bool& temporary) {
    temporary = false;
    if (source == nullptr) return nullptr;
    if (is_current_key(source)) return state.CurrentSong;
    temporary = true;
    return FMUSIC_LoadSong(source);
}

}  // namespace

VORN_EXPORT double VORN_CDECL VORN_M_Order(double order) {
    if (order < 0) return from_int(FMUSIC_GetOrder(state.CurrentSong));
    return from_bool8(FMUSIC_SetOrder(state.CurrentSong, to_int(order)));
}

VORN_EXPORT double VORN_CDECL VORN_M_Speed(double speed) {
    if (is(speed, 0)) return from_int(FMUSIC_GetSpeed(state.CurrentSong));
    return from_bool8(FMUSIC_SetMasterSpeed(state.CurrentSong, to_float(speed)));
}

VORN_EXPORT double VORN_CDECL VORN_M_InfoStatic(double code, const char* source) {
    bool temporary;
    FMUSIC_MODULE* mod = module_of(source, temporary);
    if (mod == nullptr) return 0;
    double value = static_info(code, mod);
    if (temporary) FMUSIC_FreeSong(mod);
    return value;
}

VORN_EXPORT double VORN_CDECL VORN_M_InfoDynamic(double code) {
    FMUSIC_MODULE* mod = state.CurrentSong;
    if (mod == nullptr) return 0;
    if (is(code, 1)) return from_int(FMUSIC_GetPattern(mod));
    if (is(code, 2)) return pattern_length(mod, FMUSIC_GetOrder(mod));
    if (is(code, 3)) return from_int(FMUSIC_GetRow(mod));
    if (is(code, 4)) return from_int(FMUSIC_GetBPM(mod));
    if (is(code, 5)) {
        int orders = FMUSIC_GetNumOrders(mod);
        int order = FMUSIC_GetOrder(mod);
        int row = FMUSIC_GetRow(mod);
        return static_cast<double>(rows_before(mod, orders, order) + row);
    }
    if (code >= 6) {
        // Truncated before 6 is taken off; in 64 bits, so the largest codes cannot overflow.
        int64_t order = static_cast<int64_t>(to_int(code)) - 6;
        return pattern_length(mod, order);
    }
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_M_MidiReverb(double on) { return from_bool8(FMUSIC_SetReverb(to_flag(on))); }

VORN_EXPORT const char* VORN_CDECL VORN_M_Name(const char* source) {
    bool temporary;
    FMUSIC_MODULE* mod = module_of(source, temporary);
    if (mod == nullptr) return nullptr;
    name_result.set(FMUSIC_GetName(mod));  // no name: the empty text; longer ones keep 255 characters
    if (temporary) FMUSIC_FreeSong(mod);
    return name_result.buffer;
}

VORN_EXPORT const char* VORN_CDECL VORN_M_SampName(double sample, const char* source) {
    bool temporary;
    FMUSIC_MODULE* mod = module_of(source, temporary);
    if (mod == nullptr) return nullptr;
    // The sample belongs to the module: its name is copied before a temporary module goes.
    FSOUND_SAMPLE* found = FMUSIC_GetSample(mod, to_int(sample));
    sample_name_result.set(found ? FSOUND_Sample_GetName(found) : nullptr);
    if (temporary) FMUSIC_FreeSong(mod);
    return sample_name_result.buffer;
}

VORN_EXPORT double VORN_CDECL VORN_M_Optimize(double max_channels, double min_volume) {
    return from_bool8(FMUSIC_OptimizeChannels(state.CurrentSong, to_int(max_channels), to_int(min_volume)));
}
