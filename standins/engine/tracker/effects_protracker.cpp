// The ProTracker family's effects: MOD as ProTracker plays it, XM as FastTracker II extends it
// (effect memories, the volume column, instruments with envelopes, key off, the letters G..X).
// Pitch units: MOD slides ProTracker periods by the parameter; XM by four times it, on its
// Amiga or linear scale alike.
#include "tracker/player_state.h"

namespace tracker::detail {

namespace {

bool is_xm(const Core& c) { return c.module->format == Format::Xm; }
double unit(const Core& c) { return is_xm(c) ? 4.0 : 1.0; }

// XM keeps the last non-zero parameter of an effect; MOD uses what the cell says.
uint8_t remembered(const Core& c, uint8_t& memory, uint8_t param) {
    if (!is_xm(c)) return param;
    if (param != 0) memory = param;
    return memory;
}

bool is_tone_portamento(const Cell& cell) {
    return cell.effect == 0x3 || cell.effect == 0x5 || cell.volume_command == VolumeCommand::TonePortamento;
}

bool sets_volume(const Cell& cell) {
    if ((cell.note >= 1 && cell.note <= 120) || cell.instrument != 0) return true;
    if (cell.volume_command != VolumeCommand::None && cell.volume_command != VolumeCommand::Panning &&
        cell.volume_command != VolumeCommand::PanSlideLeft && cell.volume_command != VolumeCommand::PanSlideRight)
        return true;
    switch (cell.effect) {
    case 0x5: case 0x6: case 0x7: case 0xA: case 0xC: return true;
    case 0xE: return (cell.param >> 4) == 0xA || (cell.param >> 4) == 0xB;
    default: return false;
    }
}

void restart_envelopes(Core& c, Channel& ch) {
    Voice* v = voice_of(c, ch);
    if (v == nullptr || !v->active) return;
    v->volume_envelope = {};
    v->panning_envelope = {};
    v->pitch_envelope = {};
    v->released = false;
    v->in_sustain = true;
    v->fading = false;
    v->fade = 65536;
    v->auto_vibrato_ticks = 0;
    v->auto_vibrato_position = 0;
}

// E5x: MOD's nibble is signed (8..F are -8..-1); XM's runs from -8 (0) to +7 (F).
int8_t finetune_for(const Core& c, const Cell& cell, const Sample* s) {
    if (cell.effect == 0xE && (cell.param >> 4) == 0x5) {
        int f = cell.param & 15;
        if (is_xm(c)) return static_cast<int8_t>((f - 8) * 16);
        return static_cast<int8_t>((f >= 8 ? f - 16 : f) * 16);
    }
    return s != nullptr ? s->finetune : 0;
}

// MOD: an instrument number sets the sample and its volume; a note (unless it is a tone
// portamento's target) starts the channel's sample.
void take_note_mod(Core& c, int ci, const Cell& cell) {
    Channel& ch = c.channels[static_cast<std::size_t>(ci)];
    const bool porta = is_tone_portamento(cell);
    if (cell.instrument != 0) {
        ch.instrument_number = cell.instrument;
        int played = 0;
        const Sample* s = sample_for(c, ch, cell.instrument, cell.note, &played);
        if (s != nullptr) {
            ch.volume = s->volume > 64 ? 64 : s->volume;
            // Named without a note (or with a tone portamento's), the sample takes over when
            // the playing one loops.
            Voice* v = voice_of(c, ch);
            const bool note = cell.note >= 1 && cell.note <= 120;
            if ((!note || porta) && v != nullptr && v->active && v->sample != s) v->swap_to = s->frames.empty() ? nullptr : s;
            ch.sample = s;
        }
    }
    if (cell.note < 1 || cell.note > 120) return;
    if (porta) {
        ch.target_period = period_of_note(c, ch, cell.note);
        return;
    }
    ch.sample_finetune = finetune_for(c, cell, ch.sample);
    trigger_note(c, ci, cell.note);
}

// XM: the instrument's keyboard picks the sample; an instrument number resets the volume,
// the panning and the envelopes; key off releases the sustain.
void take_note_xm(Core& c, int ci, const Cell& cell) {
    Channel& ch = c.channels[static_cast<std::size_t>(ci)];
    const bool porta = is_tone_portamento(cell);
    if (cell.instrument != 0) ch.instrument_number = cell.instrument;
    if (cell.note == kNoteOff) {
        release_key(c, ch);
        return;
    }
    const bool note = cell.note >= 1 && cell.note <= 120;
    if (note) {
        int played = cell.note;
        const Sample* s = sample_for(c, ch, ch.instrument_number, cell.note, &played);
        Voice* v = voice_of(c, ch);
        if (porta && v != nullptr && v->active) {
            ch.target_period = period_of_note(c, ch, played);
        } else if (s == nullptr) {
            ch.sample = nullptr;
            cut_note(c, ch);
            return;
        } else {
            ch.sample = s;
            ch.sample_finetune = finetune_for(c, cell, s);
            const int volume = ch.volume, pan = ch.pan;
            // Without an instrument number the envelopes, key off and fadeout go on as they were.
            const bool keep_envelopes = cell.instrument == 0 && v != nullptr && v->active;
            const Voice old = keep_envelopes ? *v : Voice{};
            trigger_note(c, ci, played);
            if (keep_envelopes) {
                v->volume_envelope = old.volume_envelope;
                v->panning_envelope = old.panning_envelope;
                v->pitch_envelope = old.pitch_envelope;
                v->released = old.released;
                v->in_sustain = old.in_sustain;
                v->fading = old.fading;
                v->fade = old.fade;
            }
            ch.volume = volume;
            ch.pan = pan;
        }
    }
    if (cell.instrument != 0 && ch.instrument != nullptr) {
        set_sample_defaults(c, ch);
        restart_envelopes(c, ch);
    }
}

void take_note(Core& c, int ci, const Cell& cell) {
    if (is_xm(c)) take_note_xm(c, ci, cell);
    else take_note_mod(c, ci, cell);
}

void volume_column_row(Core& c, Channel& ch, const Cell& cell) {
    const int v = cell.volume_value;
    switch (cell.volume_command) {
    case VolumeCommand::Volume: ch.volume = clamp_int(v, 0, 64); break;
    case VolumeCommand::Panning: ch.pan = clamp_int(v * 17, 0, 255); break;
    case VolumeCommand::FineUp: slide_volume(ch, v); break;
    case VolumeCommand::FineDown: slide_volume(ch, -v); break;
    case VolumeCommand::VibratoSpeed:
        if (v != 0) ch.vibrato_speed = static_cast<uint8_t>(v);
        break;
    case VolumeCommand::Vibrato:
        if (v != 0) ch.vibrato_depth = static_cast<uint8_t>(v);
        break;
    case VolumeCommand::TonePortamento:
        if (v != 0) ch.memory_tone_portamento = static_cast<uint8_t>(v << 4);
        break;
    default: break;
    }
    (void)c;
}

void volume_column_tick(Core& c, Channel& ch, const Cell& cell) {
    const int v = cell.volume_value;
    switch (cell.volume_command) {
    case VolumeCommand::SlideUp: slide_volume(ch, v); break;
    case VolumeCommand::SlideDown: slide_volume(ch, -v); break;
    case VolumeCommand::Vibrato:
    case VolumeCommand::VibratoSpeed:
        apply_vibrato(c, ch, 5);
        advance_vibrato(ch);
        break;
    case VolumeCommand::PanSlideLeft: ch.pan = clamp_int(ch.pan - v, 0, 255); break;
    case VolumeCommand::PanSlideRight: ch.pan = clamp_int(ch.pan + v, 0, 255); break;
    case VolumeCommand::TonePortamento: slide_toward_target(c, ch, ch.memory_tone_portamento * 4.0); break;
    default: break;
    }
}

void volume_slide_tick(Core& c, Channel& ch, uint8_t param) {
    (void)c;
    int up = param >> 4, down = param & 15;
    if (up != 0) slide_volume(ch, up);
    else slide_volume(ch, -down);
}

void set_vibrato(Core& c, Channel& ch, uint8_t param) {
    (void)c;
    if (param >> 4) ch.vibrato_speed = param >> 4;
    if (param & 15) ch.vibrato_depth = param & 15;
}

void effect_row(Core& c, int ci, const Cell& cell) {
    Channel& ch = c.channels[static_cast<std::size_t>(ci)];
    const uint8_t p = cell.param;
    const bool xm = is_xm(c);
    switch (cell.effect) {
    case 0x1: remembered(c, ch.memory_portamento_up, p); break;
    case 0x2: remembered(c, ch.memory_portamento_down, p); break;
    case 0x3:
        if (p != 0) ch.memory_tone_portamento = p;
        break;
    case 0x4: set_vibrato(c, ch, p); break;
    case 0x5:
    case 0x6:
    case 0xA: remembered(c, ch.memory_volume_slide, p); break;
    case 0x7:
        if (p >> 4) ch.tremolo_speed = p >> 4;
        if (p & 15) ch.tremolo_depth = p & 15;
        break;
    case 0x8: ch.pan = p; break;
    case 0x9: {
        uint8_t offset = p != 0 ? (ch.memory_offset = p) : ch.memory_offset;
        if (cell.note >= 1 && cell.note <= 120 && !is_tone_portamento(cell)) set_offset(c, ch, static_cast<uint32_t>(offset) * 256u);
        break;
    }
    case 0xB:
        c.jump_order = p;
        c.break_row = -1;  // a jump after a break on the row goes to the pattern's first row
        break;
    case 0xC: ch.volume = p > 64 ? 64 : p; break;
    case 0xD: c.break_row = (p >> 4) * 10 + (p & 15); break;
    case 0xE: {
        const int x = p & 15;
        switch (p >> 4) {
        case 0x1: ch.period = period_clamped(c, ch.period - remembered(c, ch.memory_fine_up, static_cast<uint8_t>(x)) * unit(c)); break;
        case 0x2: ch.period = period_clamped(c, ch.period + remembered(c, ch.memory_fine_down, static_cast<uint8_t>(x)) * unit(c)); break;
        case 0x3: ch.glissando = x != 0; break;
        case 0x4: ch.vibrato_waveform = static_cast<uint8_t>(x); break;
        case 0x6: pattern_loop(c, ch, x, false); break;
        case 0x7: ch.tremolo_waveform = static_cast<uint8_t>(x); break;
        case 0x8: ch.pan = x * 17; break;
        case 0xA: slide_volume(ch, remembered(c, ch.memory_fine_volume_up, static_cast<uint8_t>(x))); break;
        case 0xB: slide_volume(ch, -remembered(c, ch.memory_fine_volume_down, static_cast<uint8_t>(x))); break;
        case 0xC:
            if (x == 0) ch.volume = 0;
            break;
        case 0xE:
            if (c.row_delay == 0) c.row_delay = x;
            break;
        default: break;
        }
        break;
    }
    case 0xF:
        if (p == 0) break;  // played on, as the reference players do
        if (p < 32) c.speed = p;
        else c.tempo = p;
        break;
    default: break;
    }
    if (!xm) return;
    switch (cell.effect) {
    case 16: c.global_volume = clamp_int(p * 2, 0, 128); break;
    case 17:
        if (p != 0) ch.memory_global_slide = p;
        break;
    case 20:
        if (p == 0) release_key(c, ch);
        break;
    case 21: set_envelope_position(c, ch, p); break;
    case 25:
        if (p != 0) ch.memory_panning_slide = p;
        break;
    case 27:
        if (p != 0) ch.memory_retrigger = p;
        break;
    case 29:
        if (p != 0) ch.memory_tremor = p;
        break;
    case 33: {
        const int x = p & 15;
        if ((p >> 4) == 1) ch.period = period_clamped(c, ch.period - remembered(c, ch.memory_extra_fine_up, static_cast<uint8_t>(x)));
        else if ((p >> 4) == 2) ch.period = period_clamped(c, ch.period + remembered(c, ch.memory_extra_fine_down, static_cast<uint8_t>(x)));
        break;
    }
    default: break;
    }
}

void effect_tick(Core& c, int ci, const Cell& cell) {
    Channel& ch = c.channels[static_cast<std::size_t>(ci)];
    const uint8_t p = cell.param;
    const int t = effect_tick(c);
    const bool xm = is_xm(c);
    switch (cell.effect) {
    case 0x0:
        if (p != 0) apply_arpeggio(c, ch, p, t);
        break;
    case 0x1: ch.period = period_clamped(c, ch.period - (xm ? ch.memory_portamento_up : p) * unit(c)); break;
    case 0x2: ch.period = period_clamped(c, ch.period + (xm ? ch.memory_portamento_down : p) * unit(c)); break;
    case 0x3: slide_toward_target(c, ch, ch.memory_tone_portamento * unit(c)); break;
    case 0x4:
        apply_vibrato(c, ch, 7 - (xm ? 2 : 0));
        advance_vibrato(ch);
        break;
    case 0x5:
        slide_toward_target(c, ch, ch.memory_tone_portamento * unit(c));
        volume_slide_tick(c, ch, xm ? ch.memory_volume_slide : p);
        break;
    case 0x6:
        apply_vibrato(c, ch, 7 - (xm ? 2 : 0));
        advance_vibrato(ch);
        volume_slide_tick(c, ch, xm ? ch.memory_volume_slide : p);
        break;
    case 0x7: apply_tremolo(c, ch, 6); break;
    case 0xA: volume_slide_tick(c, ch, xm ? ch.memory_volume_slide : p); break;
    case 0xE: {
        const int x = p & 15;
        switch (p >> 4) {
        case 0x9:
            if (x != 0 && t % x == 0) retrigger_voice(c, ch);
            break;
        case 0xC:
            if (t == x) ch.volume = 0;
            break;
        default: break;
        }
        break;
    }
    default: break;
    }
    if (!xm) return;
    switch (cell.effect) {
    case 17: {
        int up = ch.memory_global_slide >> 4, down = ch.memory_global_slide & 15;
        c.global_volume = clamp_int(c.global_volume + (up != 0 ? up * 2 : -down * 2), 0, 128);
        break;
    }
    case 20:
        if (t == p) release_key(c, ch);
        break;
    case 25: {
        int right = ch.memory_panning_slide >> 4, left = ch.memory_panning_slide & 15;
        ch.pan = clamp_int(ch.pan + (right != 0 ? right : -left), 0, 255);
        break;
    }
    case 27: {
        int interval = ch.memory_retrigger & 15;
        if (interval != 0 && ++ch.retrigger_count >= interval) {
            ch.retrigger_count = 0;
            ch.volume = clamp_int(retrigger_volume(ch.volume, ch.memory_retrigger >> 4), 0, 64);
            retrigger_voice(c, ch);
        }
        break;
    }
    case 29: tremor_step(ch, (ch.memory_tremor >> 4) + 1, (ch.memory_tremor & 15) + 1); break;
    default: break;
    }
}

}  // namespace

void protracker_row(Core& c, int ci, const Cell& cell) {
    Channel& ch = c.channels[static_cast<std::size_t>(ci)];
    // XM's tremor counts the later ticks only; its first tick keeps the state it had, and a
    // tremor that ends silent stays silent until the volume is set again.
    if (cell.effect != 29) ch.tremor_count = 0;
    if (!is_xm(c) || (cell.effect != 29 && sets_volume(cell))) ch.tremor_mute = false;
    ch.delay_tick = -1;
    const bool delayed = cell.effect == 0xE && (cell.param >> 4) == 0xD && (cell.param & 15) != 0;
    if (!delayed) {
        take_note(c, ci, cell);
        if (is_xm(c)) volume_column_row(c, ch, cell);
    } else if (!is_xm(c) && cell.instrument != 0) {
        // MOD: a delayed note's instrument sets its volume on the row's first tick.
        int played = 0;
        if (const Sample* s = sample_for(c, ch, cell.instrument, cell.note, &played)) ch.volume = s->volume > 64 ? 64 : s->volume;
    }
    effect_row(c, ci, cell);
    // XM's tremolo holds its offset through a row's first tick (ProTracker's drops it there).
    if (is_xm(c) && cell.effect == 0x7) apply_tremolo(c, ch, 6, false);
}

void protracker_tick(Core& c, int ci, const Cell& cell) {
    Channel& ch = c.channels[static_cast<std::size_t>(ci)];
    const bool delayed = cell.effect == 0xE && (cell.param >> 4) == 0xD && (cell.param & 15) != 0;
    if (delayed && effect_tick(c) == (cell.param & 15) && c.tick < c.speed) {
        take_note(c, ci, cell);
        if (is_xm(c)) volume_column_row(c, ch, cell);
        return;
    }
    if (is_xm(c)) volume_column_tick(c, ch, cell);
    if (effect_tick(c) == 0) return;  // the first tick of a delayed row's repeats
    effect_tick(c, ci, cell);
}

}  // namespace tracker::detail
