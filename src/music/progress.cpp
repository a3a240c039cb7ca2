// Song progress and the channel controls of the C family.
#include <cmath>
#include <cstdint>

#include "conversions.h"
#include "export.h"
#include "library_state.h"
#include "music/module_limits.h"

using namespace vorn;

namespace {

char cd_drive() { return state.CdDrive == '0' ? 0 : state.CdDrive; }

// A float stored and read back: on x87 an unstored float keeps extended precision, so the
// engine's figures and the row sums are rounded here to be 32-bit floats on both builds.
float single(float value) {
    volatile float stored = value;
    return stored;
}

// A fraction whose divisor is 0 (a stream of unknown length, an empty module, no disc) is 0:
// no NaN or infinity reaches the host.
double fraction(float part, float whole) {
    if (whole == 0.0f) return 0;
    // Stored through a volatile float so the quotient is rounded to float on x87 too, and both
    // builds report the same figure.
    volatile float result = part / whole;
    return std::isfinite(result) ? from_float(result) : 0;
}

}  // namespace

VORN_EXPORT double VORN_CDECL VORN_C_Time() {
    if (state.CurrentSong) return from_int(FMUSIC_GetTime(state.CurrentSong));
    if (state.CurrentStream) return from_int(FSOUND_Stream_GetTime(state.CurrentStream));
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_C_PercentComplete(double type) {
    if (state.CdPlaying != 0) {
        char drive = cd_drive();
        int time = FSOUND_CD_GetTrackTime(drive);
        int track = FSOUND_CD_GetTrack(drive);
        int length = FSOUND_CD_GetTrackLength(drive, track);
        return fraction(single(static_cast<float>(time)), single(static_cast<float>(length)));
    }
    if (state.CurrentSong) {
        if (is(type, 5)) return 0;  // MIDI: no rows to count
        int orders = FMUSIC_GetNumOrders(state.CurrentSong);
        int current = FMUSIC_GetOrder(state.CurrentSong);
        int row = FMUSIC_GetRow(state.CurrentSong);
        // An engine that cannot say where the song is (its failure value -1) reports no progress.
        if (current < 0 || row < 0) return 0;
        float played = 0, total = 0;
        // No orders (or a failure value) runs no step: the total stays 0 and so does the result.
        // A count beyond kMaxOrders counts the first kMaxOrders.
        for (int i = 0; i < orders && i < kMaxOrders; ++i) {
            float rows = single(static_cast<float>(FMUSIC_GetPatternLength(state.CurrentSong, i)));
            total = single(total + rows);
            if (i < current) played = single(played + rows);
        }
        played = single(played + single(static_cast<float>(row)));
        return fraction(played, total);
    }
    if (state.CurrentStream) {
        int time = FSOUND_Stream_GetTime(state.CurrentStream);
        int length = FSOUND_Stream_GetLengthMs(state.CurrentStream);
        return fraction(single(static_cast<float>(time)), single(static_cast<float>(length)));
    }
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_C_IsPlaying(double channel) {
    if (!is(channel, -1)) return from_bool8(FSOUND_IsPlaying(to_int(channel)));
    if (FMUSIC_IsPlaying(state.CurrentSong)) return 1;
    if (FSOUND_IsPlaying(state.StreamChannel)) return 2;
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_C_Channels(double selector) {
    return is(selector, 0) ? from_int(FSOUND_GetChannelsPlaying()) : from_int(state.StreamChannel);
}

VORN_EXPORT double VORN_CDECL VORN_C_Frequency(double channel) { return from_int(FSOUND_GetFrequency(to_int(channel))); }

VORN_EXPORT double VORN_CDECL VORN_C_Reserve(double channel, double reserved) {
    if (!is(reserved, -1)) {
        return from_bool8(FSOUND_SetReserved(is(channel, -1) ? FSOUND_ALL : to_int(channel), to_flag(reserved)));
    }
    if (is(channel, -1)) return 0;
    return from_bool8(FSOUND_GetReserved(to_int(channel)));
}

VORN_EXPORT double VORN_CDECL VORN_C_Surround(double channel, double surround) {
    if (is(channel, -1)) return from_bool8(FSOUND_GetSurround(to_int(surround)));
    if (!is(surround, -1)) return from_bool8(FSOUND_SetSurround(to_int(channel), to_flag(surround)));
    // A channel with the state -1: -1 in a state argument asks, as in VORN_C_Reserve, so this
    // reads that channel's surround.
    return from_bool8(FSOUND_GetSurround(to_int(channel)));
}

VORN_EXPORT double VORN_CDECL VORN_C_Mute(double selector, double channel) {
    int target = is(channel, -1) ? state.StreamChannel : to_int(channel);
    if (!is(selector, 0)) return from_bool8(FSOUND_GetMute(target));
    bool muted = FSOUND_GetMute(target) != 0;
    // With -1 the stream's channel decides, and every channel follows.
    return from_bool8(FSOUND_SetMute(is(channel, -1) ? FSOUND_ALL : target, muted ? 0 : 1));
}
