// Notes to periods and periods to frequencies, each format's way.
//  MOD: ProTracker periods, frequency = PAL Amiga clock / period.
//  XM Amiga: periods four times ProTracker's, C-4 (1712) plays at 8363 Hz.
//  S3M, IT Amiga: the same scale, C-5 at the sample's c5 speed.
//  XM linear: 7680 - 64 per semitone, 4608 plays at 8363 Hz.
//  IT linear: the same scale, note C-5 (3840) plays at the sample's c5 speed.
#include <cmath>

#include "tracker/player_state.h"

namespace tracker::detail {

namespace {

constexpr double kModClock = 3546895.0;      // PAL Amiga clock / 2
constexpr double kQuadClock = 8363.0 * 1712.0;

double sample_c5_speed(const Channel& ch) {
    if (ch.sample == nullptr || ch.sample->c5_speed == 0) return 8363.0;
    return static_cast<double>(ch.sample->c5_speed);
}

}  // namespace

double period_of_note(const Core& core, const Channel& ch, int note) {
    const Module& m = *core.module;
    int relative = ch.sample != nullptr ? ch.sample->relative_note : 0;
    double fine = ch.sample_finetune / 128.0;
    switch (m.format) {
    case Format::Mod:
        return 428.0 * std::exp2(-(note - kModNoteOfPeriod428 + fine) / 12.0);
    case Format::Xm:
        if (core.pitch_mode == PitchMode::Linear) return 7680.0 - 64.0 * (note - 1 + relative) - 64.0 * fine;
        return 1712.0 * std::exp2(-(note + relative - 49 + fine) / 12.0);
    case Format::S3m:
    case Format::It:
        if (core.pitch_mode == PitchMode::Linear) return 7680.0 - 64.0 * (note - 1);
        return 1712.0 * 8363.0 / sample_c5_speed(ch) * std::exp2(-(note - 61) / 12.0);
    }
    return 0;
}

double frequency_of_period(const Core& core, const Channel& ch, double period) {
    const Module& m = *core.module;
    if (core.pitch_mode == PitchMode::Linear) {
        if (m.format == Format::Xm) return 8363.0 * std::exp2((4608.0 - period) / 768.0);
        return sample_c5_speed(ch) * std::exp2((3840.0 - period) / 768.0);
    }
    if (period <= 1.0) period = 1.0;
    return (m.format == Format::Mod ? kModClock : kQuadClock) / period;
}

double period_shifted(const Core& core, double period, double semitones) {
    if (core.pitch_mode == PitchMode::Linear) return period - 64.0 * semitones;
    return period * std::exp2(-semitones / 12.0);
}

double period_slid_up(const Core& core, double period, double units) {
    (void)core;
    return period - units;
}

double period_clamped(const Core& core, double period) {
    const Module& m = *core.module;
    if (core.pitch_mode == PitchMode::Linear) {
        if (period < 0) return 0;
        return period > 7680 + 64 * 12 ? 7680 + 64 * 12 : period;
    }
    if (m.format == Format::Mod) {
        if (m.amiga_limits) return period < 113 ? 113 : (period > 856 ? 856 : period);
        return period < 28 ? 28 : (period > 6848 ? 6848 : period);
    }
    if (m.format == Format::S3m && m.amiga_limits) return period < 452 ? 452 : (period > 3424 ? 3424 : period);
    return period < 28 ? 28 : (period > 65535 ? 65535 : period);
}

int waveform_value(int waveform, int position, uint32_t& random_state) {
    position &= 63;
    switch (waveform & 3) {
    case 0:
        return static_cast<int>(std::lround(255.0 * std::sin(position * (2.0 * 3.14159265358979323846 / 64.0))));
    case 1:  // ramp down
        return 255 - position * 8;
    case 2:
        return position < 32 ? 255 : -255;
    default: {
        random_state = random_state * 1103515245u + 12345u;
        return static_cast<int>((random_state >> 16) % 511) - 255;
    }
    }
}

}  // namespace tracker::detail
