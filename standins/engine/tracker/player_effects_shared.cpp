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

void apply_vibrato(Core& core, Channel& ch, int shift) {
    int wave = waveform_value(ch.vibrato_waveform, ch.vibrato_position, core.random_state);
    ch.period_offset = static_cast<double>(wave * ch.vibrato_depth) / static_cast<double>(1 << shift);
}

void advance_vibrato(Channel& ch) { ch.vibrato_position = static_cast<uint8_t>((ch.vibrato_position + ch.vibrato_speed) & 63); }

void apply_tremolo(Core& core, Channel& ch, int shift, bool advance) {
    int wave = waveform_value(ch.tremolo_waveform, ch.tremolo_position, core.random_state);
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

}  // namespace tracker::detail
