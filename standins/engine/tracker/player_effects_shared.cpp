// Effect steps the ProTracker and ScreamTracker families share: their units differ only by the
// scale each family passes in.
#include <cmath>

#include "tracker/player_state.h"

namespace tracker::detail {

void slide_toward_target(Core& core, Channel& ch, double units) {
    if (ch.target_period <= 0 || ch.period <= 0) return;
    (void)core;
    if (ch.period > ch.target_period) {
        ch.period -= units;
        if (ch.period < ch.target_period) ch.period = ch.target_period;
    } else if (ch.period < ch.target_period) {
        ch.period += units;
        if (ch.period > ch.target_period) ch.period = ch.target_period;
    }
}

namespace {

// A sawtooth climbing from 0 to 248, then from -256 back up to -8.
int climbing_ramp(int position) { return position < 32 ? position * 8 : position * 8 - 512; }

// The ramp and square each tracker plays (as libopenmpt plays them), in the sign of the offset
// they make: a period's (positive sounds lower) for vibrato, a volume's for tremolo.
int vibrato_wave(Core& core, const Channel& ch) {
    const Format format = core.module->format;
    const int position = ch.vibrato_position & 63, waveform = ch.vibrato_waveform & 3;
    if (format == Format::It) {
        // Impulse Tracker raises the pitch by its table; its square is the top, then nothing.
        if (waveform == 2) return position < 32 ? -255 : 0;
        return -waveform_value(waveform, position, core.random_state);
    }
    if (waveform == 1) return format == Format::S3m ? -climbing_ramp(position) : climbing_ramp(position);
    return waveform_value(waveform, position, core.random_state);
}

int tremolo_wave(Core& core, const Channel& ch) {
    const Format format = core.module->format;
    const int position = ch.tremolo_position & 63, waveform = ch.tremolo_waveform & 3;
    if (waveform == 1 && (format == Format::Mod || format == Format::Xm)) {
        // ProTracker's ramp: the size climbs through each half, its sign is the half's; the size
        // is turned over while the vibrato's position (not the tremolo's) is in its second half.
        int size = (position & 31) * 8;
        if ((ch.vibrato_position & 63) >= 32) size = 255 - size;
        return position < 32 ? size : -size;
    }
    if (waveform == 1 && format == Format::S3m) return -climbing_ramp(position);
    if (waveform == 2 && format == Format::It) return position < 32 ? 255 : 0;
    return waveform_value(waveform, position, core.random_state);
}

}  // namespace

void apply_vibrato(Core& core, Channel& ch, int shift) {
    int wave = vibrato_wave(core, ch);
    ch.period_offset = static_cast<double>(wave * ch.vibrato_depth) / static_cast<double>(1 << shift);
}

void advance_vibrato(Channel& ch) { ch.vibrato_position = static_cast<uint8_t>((ch.vibrato_position + ch.vibrato_speed) & 63); }

void apply_tremolo(Core& core, Channel& ch, int shift, bool advance) {
    int wave = tremolo_wave(core, ch);
    ch.volume_offset = wave * ch.tremolo_depth / (1 << shift);
    if (advance) ch.tremolo_position = static_cast<uint8_t>((ch.tremolo_position + ch.tremolo_speed) & 63);
}

bool tremor_step(Channel& ch, int on, int off) {
    if (on < 1) on = 1;
    if (off < 1) off = 1;
    ch.tremor_mute = (ch.tremor_count % (on + off)) >= on;
    ++ch.tremor_count;
    return ch.tremor_mute;
}

void apply_arpeggio(Core& core, Channel& ch, uint8_t param, int step) {
    int semitones = step % 3 == 1 ? param >> 4 : (step % 3 == 2 ? param & 15 : 0);
    if (semitones == 0 || ch.period <= 0) return;
    ch.period_offset = period_shifted(core, ch.period, semitones) - ch.period;
}

int retrigger_volume(int v, int x) {
    switch (x) {
    case 1: return v - 1;
    case 2: return v - 2;
    case 3: return v - 4;
    case 4: return v - 8;
    case 5: return v - 16;
    case 6: return v * 2 / 3;
    case 7: return v / 2;
    case 9: return v + 1;
    case 10: return v + 2;
    case 11: return v + 4;
    case 12: return v + 8;
    case 13: return v + 16;
    case 14: return v * 3 / 2;
    case 15: return v * 2;
    default: return v;
    }
}

void slide_volume(Channel& ch, int amount) { ch.volume = clamp_int(ch.volume + amount, 0, 64); }

// Pattern loop (E6x, SBx): x = 0 marks where the loop starts, x > 0 goes back there x times.
// Once a loop is done, ScreamTracker's next one starts after it; ProTracker's keeps its start.
void pattern_loop(Core& core, Channel& ch, int x, bool next_loop_starts_after) {
    if (x == 0) {
        ch.loop_row = core.row;
    } else if (ch.loop_count == 0) {
        ch.loop_count = x;
        core.loop_to_row = ch.loop_row;
    } else if (--ch.loop_count > 0) {
        core.loop_to_row = ch.loop_row;
    } else if (next_loop_starts_after) {
        ch.loop_row = core.row + 1;
    }
}

}  // namespace tracker::detail
