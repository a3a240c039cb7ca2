// The ScreamTracker family's effects: S3M as ScreamTracker 3 plays it, IT as Impulse Tracker
// extends it (per-effect memories, the volume column, instruments with their keyboard,
// envelopes and new-note actions, channel volume, the compatible Gxx and old effects flags).
// Effects are numbered by letter, A=1 .. Z=26. Pitch slides move four times the parameter on
// the period (or linear) scale, fine ones four times the low nibble, extra fine the nibble.
#include "tracker/player_state.h"

namespace tracker::detail {

namespace {

enum Letter : uint8_t {
    A = 1, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z
};

bool is_it(const Core& c) { return c.module->format == Format::It; }

bool is_tone_portamento(const Cell& cell) {
    return cell.effect == G || cell.effect == L || cell.volume_command == VolumeCommand::TonePortamento;
}

bool is_note_delay(const Cell& cell) { return cell.effect == S && (cell.param >> 4) == 0xD && (cell.param & 15) != 0; }

// The parameter the row plays: S3M shares one memory among most effects, IT keeps one for
// each effect (D with K and L, E with F, and G with them unless compatible Gxx is set).
uint8_t resolve_param(Core& c, Channel& ch, const Cell& cell) {
    const uint8_t p = cell.param;
    if (!is_it(c)) {
        switch (cell.effect) {
        case D: case E: case F: case I: case J: case K: case L: case Q: case R: case S:
            if (p != 0) ch.last_param = p;
            return ch.last_param;
        default: return p;
        }
    }
    auto remember = [p](uint8_t& memory) -> uint8_t {
        if (p != 0) memory = p;
        return memory;
    };
    switch (cell.effect) {
    case D: case K: case L: return remember(ch.memory_volume_slide);
    case E: case F: return remember(ch.memory_portamento_down);
    case G: return remember(c.module->compatible_portamento ? ch.memory_tone_portamento : ch.memory_portamento_down);
    case H: case U: return remember(ch.memory_vibrato);
    case I: return remember(ch.memory_tremor);
    case J: return remember(ch.memory_arpeggio);
    case N: return remember(ch.memory_channel_volume_slide);
    case O: return remember(ch.memory_offset);
    case P: return remember(ch.memory_panning_slide);
    case Q: return remember(ch.memory_retrigger);
    case R: return remember(ch.memory_tremolo);
    case S: return remember(ch.memory_special);
    case T: return remember(ch.memory_tempo);
    case W: return remember(ch.memory_global_slide);
    case Y: return remember(ch.memory_panbrello);
    default: return p;
    }
}

// D-style slides (volume, channel volume, global volume): Dx0 up, D0y down on the later ticks
// (and the first with S3M's fast slides), DxF fine up, DFy fine down on the first tick only.
int slide_amount(const Core& c, uint8_t p, bool first_tick) {
    const int x = p >> 4, y = p & 15;
    if (x == 0xF && y != 0) return first_tick ? -y : 0;
    if (y == 0xF && x != 0) return first_tick ? x : 0;
    const bool now = !first_tick || (!is_it(c) && c.module->fast_volume_slides);
    if (!now) return 0;
    if (y == 0) return x;
    if (x == 0) return -y;
    return is_it(c) ? 0 : -y;
}

int tone_portamento_speed(uint8_t index) {
    static const uint8_t kSpeeds[10] = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};
    return kSpeeds[index < 10 ? index : 9];
}

// IT: a sample named under a playing note (an instrument alone, or a tone portamento's) takes
// over at once, where the old one was.
void switch_sample(Core& c, Channel& ch, const Sample* s) {
    Voice* v = voice_of(c, ch);
    if (!is_it(c) || s == nullptr || s->frames.empty() || v == nullptr || !v->active || v->sample == s) return;
    v->sample = s;
    v->instrument = ch.instrument;
    ch.sample = s;
}

// The cell's note and instrument, on its first tick or when a note delay runs out. An
// instrument number sets the volume (and pan) of the sample it names, also under a tone
// portamento and without a note.
void take_note(Core& c, int ci, const Cell& cell) {
    Channel& ch = c.channels[static_cast<std::size_t>(ci)];
    const bool porta = is_tone_portamento(cell);
    if (cell.instrument != 0) ch.instrument_number = cell.instrument;
    switch (cell.note) {
    case kNoteCut: cut_note(c, ch); return;
    case kNoteOff:
        if (is_it(c)) release_key(c, ch);
        else cut_note(c, ch);
        return;
    case kNoteFade: fade_note(c, ch); return;
    default: break;
    }
    const bool note = cell.note >= 1 && cell.note <= 120;
    const Sample* named = nullptr;
    if (note) {
        int played = cell.note;
        ch.pattern_note = cell.note;
        const Sample* s = sample_for(c, ch, ch.instrument_number, cell.note, &played);
        named = s;
        Voice* v = voice_of(c, ch);
        if (porta && v != nullptr && v->active && ch.period > 0) {
            // IT's compatible Gxx slides on with the playing sample and its volume.
            if (is_it(c) && c.module->compatible_portamento) named = nullptr;
            if (cell.instrument != 0 && named != nullptr) switch_sample(c, ch, s);
            const Sample* playing = ch.sample;
            if (s != nullptr) ch.sample = s;
            ch.target_period = period_of_note(c, ch, played);
            ch.sample = playing;
            ch.note = static_cast<uint8_t>(played);
        } else if (s == nullptr) {
            if (cell.instrument != 0 || is_it(c)) cut_note(c, ch);
            if (ch.sample != nullptr && !is_it(c)) trigger_note(c, ci, played);
        } else {
            ch.sample = s;
            trigger_note(c, ci, played);
        }
    } else if (cell.instrument != 0) {
        int played = 0;
        named = sample_for(c, ch, cell.instrument, ch.pattern_note, &played);
        switch_sample(c, ch, named);
        if (!is_it(c) && named != nullptr) ch.sample = named;  // S3M: for the next note
    }
    if (cell.instrument != 0 && named != nullptr) {
        const Sample* keep = ch.sample;
        ch.sample = named;
        set_sample_defaults(c, ch);
        ch.sample = keep;
    }
}

void volume_column_row(Core& c, Channel& ch, const Cell& cell) {
    int v = cell.volume_value;
    switch (cell.volume_command) {
    case VolumeCommand::Volume: ch.volume = clamp_int(v, 0, 64); break;
    case VolumeCommand::Panning:
        ch.pan = clamp_int(v * 4, 0, 255);
        ch.surround = false;
        break;
    case VolumeCommand::FineUp:
    case VolumeCommand::FineDown:
        if (v != 0) ch.memory_fine_volume_up = static_cast<uint8_t>(v);
        v = ch.memory_fine_volume_up;
        slide_volume(ch, cell.volume_command == VolumeCommand::FineUp ? v : -v);
        break;
    case VolumeCommand::SlideUp:
    case VolumeCommand::SlideDown:
        if (v != 0) ch.memory_fine_volume_up = static_cast<uint8_t>(v);
        break;
    case VolumeCommand::PortamentoUp:
    case VolumeCommand::PortamentoDown:
        if (v != 0) ch.memory_portamento_down = static_cast<uint8_t>(v * 4);
        break;
    case VolumeCommand::TonePortamento:
        if (v != 0) {
            uint8_t speed = static_cast<uint8_t>(tone_portamento_speed(static_cast<uint8_t>(v)));
            if (c.module->compatible_portamento) ch.memory_tone_portamento = speed;
            else ch.memory_portamento_down = speed;
        }
        break;
    case VolumeCommand::Vibrato:
        if (v != 0) ch.vibrato_depth = static_cast<uint8_t>(v * 4);
        break;
    default: break;
    }
}

uint8_t tone_portamento_memory(const Core& c, const Channel& ch) {
    return c.module->compatible_portamento || !is_it(c) ? ch.memory_tone_portamento : ch.memory_portamento_down;
}

void volume_column_tick(Core& c, Channel& ch, const Cell& cell) {
    const int v = ch.memory_fine_volume_up;
    switch (cell.volume_command) {
    case VolumeCommand::SlideUp: slide_volume(ch, v); break;
    case VolumeCommand::SlideDown: slide_volume(ch, -v); break;
    case VolumeCommand::PortamentoUp: ch.period = period_clamped(c, ch.period - ch.memory_portamento_down * 4.0); break;
    case VolumeCommand::PortamentoDown: ch.period = period_clamped(c, ch.period + ch.memory_portamento_down * 4.0); break;
    case VolumeCommand::TonePortamento:
        if (cell.effect != G && cell.effect != L) slide_toward_target(c, ch, tone_portamento_memory(c, ch) * 4.0);
        break;
    case VolumeCommand::Vibrato:
        if (cell.effect != H && cell.effect != K && cell.effect != U) {
            apply_vibrato(c, ch, 7);
            advance_vibrato(ch);
        }
        break;
    default: break;
    }
}

void past_note_action(Core& c, int ci, int action) {
    for (int i = c.foreground_voices; i < static_cast<int>(c.voices.size()); ++i) {
        Voice& v = c.voices[static_cast<std::size_t>(i)];
        if (!v.active || v.from_channel != ci) continue;
        if (action == 0) {
            v.active = false;
        } else if (action == 1) {
            v.released = true;
            v.in_sustain = false;
            if (v.instrument != nullptr && (!v.instrument->volume.enabled || v.instrument->volume.loop)) v.fading = true;
        } else {
            v.fading = true;
        }
    }
}

void special_row(Core& c, int ci, Channel& ch, uint8_t p) {
    const int x = p & 15;
    switch (p >> 4) {
    case 0x1: ch.glissando = x != 0; break;
    case 0x3: ch.vibrato_waveform = static_cast<uint8_t>(x & 3); break;
    case 0x4: ch.tremolo_waveform = static_cast<uint8_t>(x & 3); break;
    case 0x5: ch.panbrello_waveform = static_cast<uint8_t>(x & 3); break;
    case 0x6:
        if (is_it(c)) c.fine_row_delay += x;
        break;
    case 0x7:
        if (!is_it(c)) break;
        if (x <= 2) past_note_action(c, ci, x);
        else if (x <= 6) {
            ch.has_nna_override = true;
            ch.nna_override = static_cast<NewNoteAction>(x - 3);
            if (Voice* v = voice_of(c, ch)) v->new_note_action = ch.nna_override;
        }
        break;
    case 0x8:
        ch.pan = x * 17;
        ch.surround = false;
        break;
    case 0x9:
        if (x == 1) ch.surround = true;
        else if (x == 0) ch.surround = false;
        break;
    case 0xA: ch.high_offset = x; break;
    case 0xB: pattern_loop(c, ch, x, true); break;
    case 0xC:
        if (x == 0 && is_it(c)) ch.cut_tick = 1;
        else ch.cut_tick = x == 0 ? -1 : x;
        break;
    case 0xE:
        if (c.row_delay == 0) c.row_delay = x;
        break;
    default: break;
    }
}

void effect_row(Core& c, int ci, const Cell& cell) {
    Channel& ch = c.channels[static_cast<std::size_t>(ci)];
    const uint8_t p = resolve_param(c, ch, cell);
    ch.row_param = p;
    ch.cut_tick = -1;
    const bool it = is_it(c);
    switch (cell.effect) {
    case A:
        if (p != 0) c.speed = p;
        break;
    case B: c.jump_order = cell.param; break;
    case C:
        // IT's row is hex; S3M's is read in decimal digits, as ProTracker's Dxx.
        c.break_row = is_it(c) ? cell.param : (cell.param >> 4) * 10 + (cell.param & 15);
        break;
    case D:
        slide_volume(ch, slide_amount(c, p, true));
        break;
    case E:
    case F: {
        const int sign = cell.effect == E ? 1 : -1;
        if (p >= 0xF0) ch.period = period_clamped(c, ch.period + sign * (p & 15) * 4.0);
        else if (p >= 0xE0) ch.period = period_clamped(c, ch.period + sign * (p & 15));
        break;
    }
    case G:
        if (!it && p != 0) ch.memory_tone_portamento = p;
        break;
    case H:
    case U:
        if (p >> 4) ch.vibrato_speed = p >> 4;
        if (p & 15) ch.vibrato_depth = static_cast<uint8_t>((p & 15) * (cell.effect == H ? 4 : 1));
        break;
    case I: break;
    case K:
    case L: slide_volume(ch, slide_amount(c, p, true)); break;
    case M:
        if (cell.param <= 64) ch.channel_volume = cell.param;
        break;
    case N: ch.channel_volume = clamp_int(ch.channel_volume + slide_amount(c, p, true), 0, 64); break;
    case O:
        if (cell.note >= 1 && cell.note <= 120) set_offset(c, ch, static_cast<uint32_t>(p) * 256u + static_cast<uint32_t>(ch.high_offset) * 65536u);
        break;
    case P: {
        const int x = p >> 4, y = p & 15;
        if (x == 0xF && y != 0) ch.pan = clamp_int(ch.pan + y * 4, 0, 255);
        else if (y == 0xF && x != 0) ch.pan = clamp_int(ch.pan - x * 4, 0, 255);
        break;
    }
    case R:
        if (p >> 4) ch.tremolo_speed = p >> 4;
        if (p & 15) ch.tremolo_depth = p & 15;
        break;
    case S: special_row(c, ci, ch, p); break;
    case T:
        if (p >= 0x20) c.tempo = p;
        break;
    case V:
        if (it) {
            if (cell.param <= 128) c.global_volume = cell.param;
        } else {
            c.global_volume = clamp_int(cell.param * 2, 0, 128);
        }
        break;
    case W: c.global_volume = clamp_int(c.global_volume + slide_amount(c, p, true), 0, 128); break;
    case X:
        if (it) ch.pan = cell.param;
        else if (cell.param <= 0x80) ch.pan = clamp_int(cell.param * 2, 0, 255);
        else if (cell.param == 0xA4) ch.surround = true;
        if (it || cell.param <= 0x80) ch.surround = false;
        break;
    default: break;
    }
}

// IT (without old effects) moves its vibrato on before each tick sounds, the first included;
// S3M sounds the position, then moves on, and leaves the first tick alone.
bool vibrato_every_tick(const Core& c) { return is_it(c) && !c.module->old_effects; }

void vibrato_tick(Core& c, Channel& ch) {
    if (vibrato_every_tick(c)) advance_vibrato(ch);
    // IT's linear slides swing half as far as S3M's periods for the same depth.
    apply_vibrato(c, ch, is_it(c) && c.pitch_mode == PitchMode::Linear ? 8 : 7);
    if (!vibrato_every_tick(c)) advance_vibrato(ch);
}

void effect_tick(Core& c, int ci, const Cell& cell) {
    Channel& ch = c.channels[static_cast<std::size_t>(ci)];
    const uint8_t p = ch.row_param;
    const int t = effect_tick(c);
    const bool it = is_it(c);
    switch (cell.effect) {
    case D: slide_volume(ch, slide_amount(c, p, false)); break;
    case E:
    case F:
        if (p < 0xE0) ch.period = period_clamped(c, ch.period + (cell.effect == E ? 1 : -1) * p * 4.0);
        break;
    case G: slide_toward_target(c, ch, tone_portamento_memory(c, ch) * 4.0); break;
    case H:
    case U:
        vibrato_tick(c, ch);
        break;
    case J: apply_arpeggio(c, ch, p, t); break;
    case K:
        vibrato_tick(c, ch);
        slide_volume(ch, slide_amount(c, p, false));
        break;
    case L:
        slide_toward_target(c, ch, tone_portamento_memory(c, ch) * 4.0);
        slide_volume(ch, slide_amount(c, p, false));
        break;
    case N: ch.channel_volume = clamp_int(ch.channel_volume + slide_amount(c, p, false), 0, 64); break;
    case P: {
        const int x = p >> 4, y = p & 15;
        if (x == 0 && y != 0) ch.pan = clamp_int(ch.pan + y * 4, 0, 255);
        else if (y == 0 && x != 0) ch.pan = clamp_int(ch.pan - x * 4, 0, 255);
        break;
    }
    case Q: {
        int interval = p & 15;
        if (interval != 0 && ++ch.retrigger_count >= interval) {
            ch.retrigger_count = 0;
            ch.volume = clamp_int(retrigger_volume(ch.volume, p >> 4), 0, 64);
            retrigger_voice(c, ch);
        }
        break;
    }
    case R: apply_tremolo(c, ch, 7, true); break;  // half ProTracker's depth
    case T:
        if (p < 0x10) c.tempo = clamp_int(c.tempo - p, 32, 255);
        else if (p < 0x20) c.tempo = clamp_int(c.tempo + (p & 15), 32, 255);
        break;
    case W: c.global_volume = clamp_int(c.global_volume + slide_amount(c, p, false), 0, 128); break;
    default: break;
    }
    if (ch.cut_tick >= 0 && t == ch.cut_tick) {
        if (it) cut_note(c, ch);
        else ch.volume = 0;
    }
}

// Effects that run on every tick, the first included. Tremor counts every tick (IT: on x, off
// y ticks; S3M and IT's old effects one more of each). Tremolo keeps its offset on the first
// tick; IT moves it on there too.
void every_tick(Core& c, Channel& ch, const Cell& cell) {
    const bool it = is_it(c);
    if (cell.effect == I) {
        const int extra = !it || c.module->old_effects ? 1 : 0;
        tremor_step(ch, (ch.row_param >> 4) + extra, (ch.row_param & 15) + extra);
    } else if (cell.effect == R && effect_tick(c) == 0) {
        apply_tremolo(c, ch, 7, it);
    } else if ((cell.effect == H || cell.effect == U || cell.effect == K) && effect_tick(c) == 0 && vibrato_every_tick(c)) {
        vibrato_tick(c, ch);
    } else if (cell.effect == Y && it) {
        // Panbrello: speed x steps of a 256-step cycle a tick, depth y of about half the width.
        const int speed = ch.row_param >> 4, depth = ch.row_param & 15;
        if (speed != 0) ch.panbrello_speed = static_cast<uint8_t>(speed);
        if (depth != 0) ch.panbrello_depth = static_cast<uint8_t>(depth);
        const int wave = waveform_value(ch.panbrello_waveform, ch.panbrello_position >> 2, c.random_state);
        ch.pan_offset = wave * ch.panbrello_depth / 32;
        ch.panbrello_position = static_cast<uint8_t>(ch.panbrello_position + ch.panbrello_speed);
    }
}

}  // namespace

void screamtracker_row(Core& c, int ci, const Cell& cell) {
    Channel& ch = c.channels[static_cast<std::size_t>(ci)];
    ch.tremor_mute = false;
    if (cell.effect != I) ch.tremor_count = 0;
    if (cell.effect != Q) ch.retrigger_count = 0;
    if (!is_note_delay(cell)) {
        take_note(c, ci, cell);
        volume_column_row(c, ch, cell);
    }
    effect_row(c, ci, cell);
    every_tick(c, ch, cell);
}

void screamtracker_tick(Core& c, int ci, const Cell& cell) {
    Channel& ch = c.channels[static_cast<std::size_t>(ci)];
    if (is_note_delay(cell)) {
        if (effect_tick(c) == (cell.param & 15) && c.tick < c.speed) {
            take_note(c, ci, cell);
            volume_column_row(c, ch, cell);
        }
        return;
    }
    every_tick(c, ch, cell);
    if (effect_tick(c) == 0) {
        // A delayed row's repeat runs its loop command again; the last repeat decides.
        if (cell.effect == S && (cell.param >> 4) == 0xB) {
            c.loop_to_row = -1;
            pattern_loop(c, ch, cell.param & 15, true);
        }
        return;
    }
    volume_column_tick(c, ch, cell);
    effect_tick(c, ci, cell);
}

}  // namespace tracker::detail
