// Notes on voices: choosing the sample (an instrument's keyboard), starting and stopping notes,
// IT's new-note actions into background voices, and once a tick each voice's envelopes,
// fadeout, auto-vibrato, and from them its gains and step for the mixer.
#include <cmath>

#include "tracker/player_state.h"

namespace tracker::detail {

namespace {

bool has_frames(const Sample* s) { return s != nullptr && !s->frames.empty(); }

// The envelope's value (volume 0..64, panning/pitch -32..32) at the state's tick.
double envelope_value(const Envelope& env, const EnvelopeState& st) {
    const auto& p = env.points;
    if (p.empty()) return 0;
    if (st.tick <= p.front().tick) return p.front().value;
    for (std::size_t i = 1; i < p.size(); ++i) {
        if (st.tick <= p[i].tick) {
            int t0 = p[i - 1].tick, t1 = p[i].tick;
            if (t1 <= t0) return p[i].value;
            return p[i - 1].value + (p[i].value - p[i - 1].value) * static_cast<double>(st.tick - t0) / (t1 - t0);
        }
    }
    return p.back().value;
}

// IT runs a loop to its end point inclusive; XM goes back on reaching the end point.
void envelope_advance(const Envelope& env, EnvelopeState& st, bool released, bool end_inclusive) {
    const auto& p = env.points;
    if (p.empty() || st.finished) return;
    const int last = static_cast<int>(p.size()) - 1;
    auto tick_of = [&](int index) { return p[static_cast<std::size_t>(clamp_int(index, 0, last))].tick; };
    if (!end_inclusive) {
        // XM: a sustain point holds unless the loop goes back from it; the loop goes back on
        // reaching its end point (not from past it, after an Lxx), except after the key off
        // when its end is the sustain point (as libopenmpt plays it).
        const bool loops_here = env.loop && tick_of(env.loop_end) == st.tick;
        if (env.sustain && !released && st.tick == tick_of(env.sustain_end) && !loops_here) return;
        ++st.tick;
        const bool end_is_sustain = env.sustain && env.loop_end == env.sustain_end;
        if (env.loop && !(released && end_is_sustain) && st.tick == tick_of(env.loop_end)) {
            st.tick = tick_of(env.loop_start);
        } else if (env.sustain && !released && st.tick > tick_of(env.sustain_end) && st.tick - 1 <= tick_of(env.sustain_end)) {
            st.tick = tick_of(env.sustain_end);
        } else if (st.tick > p.back().tick) {
            st.tick = p.back().tick;
            st.finished = true;
        }
        return;
    }
    if (env.sustain && !released && env.sustain_start == env.sustain_end && st.tick == tick_of(env.sustain_end)) return;
    ++st.tick;
    const int past = 1;
    if (env.sustain && !released && st.tick >= tick_of(env.sustain_end) + past) {
        st.tick = tick_of(env.sustain_start);
    } else if (env.loop && st.tick >= tick_of(env.loop_end) + past) {
        st.tick = tick_of(env.loop_start);
    } else if (st.tick > p.back().tick) {
        st.tick = p.back().tick;
        st.finished = true;
    }
}

bool is_it(const Core& c) { return c.module->format == Format::It; }

int find_background_slot(Core& c) {
    int quietest = -1;
    for (int i = c.foreground_voices; i < static_cast<int>(c.voices.size()); ++i) {
        if (!c.voices[static_cast<std::size_t>(i)].active) return i;
        if (quietest < 0 || c.voices[static_cast<std::size_t>(i)].loudness < c.voices[static_cast<std::size_t>(quietest)].loudness)
            quietest = i;
    }
    return quietest;
}

// IT: a released note fades when its instrument has no volume envelope, or one that loops
// (and so would never end).
bool it_release_fades(const Voice& v) {
    return v.instrument != nullptr && (!v.instrument->volume.enabled || v.instrument->volume.loop);
}

void release_voice(Voice& v) {
    v.released = true;
    v.in_sustain = false;
    if (it_release_fades(v)) v.fading = true;
}

}  // namespace

Voice* voice_of(Core& c, Channel& ch) {
    if (ch.voice < 0 || static_cast<std::size_t>(ch.voice) >= c.voices.size()) return nullptr;
    return &c.voices[static_cast<std::size_t>(ch.voice)];
}

const Sample* sample_for(const Core& c, Channel& ch, int instrument_number, int note, int* played_note) {
    const Module& m = *c.module;
    *played_note = note;
    if (instrument_number <= 0) return nullptr;
    std::size_t index = static_cast<std::size_t>(instrument_number - 1);
    if (m.instruments.empty()) {
        ch.instrument = nullptr;
        return index < m.samples.size() ? &m.samples[index] : nullptr;
    }
    if (index >= m.instruments.size()) {
        ch.instrument = nullptr;
        return nullptr;
    }
    const Instrument& ins = m.instruments[index];
    ch.instrument = &ins;
    if (note < 1 || note > 120) return ch.sample;
    int sample_number = ins.sample_of_note[static_cast<std::size_t>(note - 1)];
    if (m.format == Format::It) *played_note = ins.note_of_note[static_cast<std::size_t>(note - 1)] + 1;
    if (sample_number <= 0 || static_cast<std::size_t>(sample_number) > m.samples.size()) return nullptr;
    return &m.samples[static_cast<std::size_t>(sample_number - 1)];
}

void set_sample_defaults(Core& c, Channel& ch) {
    (void)c;
    if (ch.sample == nullptr) return;
    ch.volume = ch.sample->volume > 64 ? 64 : ch.sample->volume;
    if (ch.sample->has_pan) ch.pan = ch.sample->pan;
    else if (ch.instrument != nullptr && ch.instrument->has_pan) ch.pan = ch.instrument->pan;
    if (ch.instrument != nullptr && ch.instrument->has_pan && c.module->format == Format::It) ch.pan = ch.instrument->pan;
    if (ch.sample->has_pan && c.module->format == Format::It) ch.pan = ch.sample->pan;
}

void apply_new_note_action(Core& c, Channel& ch, NewNoteAction action) {
    Voice* v = voice_of(c, ch);
    if (v == nullptr || !v->active) return;
    if (action == NewNoteAction::Cut) {
        v->active = false;
        return;
    }
    int slot = find_background_slot(c);
    if (slot < 0) {
        v->active = false;
        return;
    }
    Voice& bg = c.voices[static_cast<std::size_t>(slot)];
    bg = *v;
    bg.owner = -1;
    if (action == NewNoteAction::NoteOff) release_voice(bg);
    else if (action == NewNoteAction::NoteFade) bg.fading = true;
    v->active = false;
}

void trigger_note(Core& c, int channel_index, int note, bool keep_position) {
    Channel& ch = c.channels[static_cast<std::size_t>(channel_index)];
    Voice* v = voice_of(c, ch);
    if (v == nullptr) return;
    if (is_it(c) && v->active && v->instrument != nullptr) {
        NewNoteAction action = ch.has_nna_override ? ch.nna_override : v->new_note_action;
        // Duplicate check: a voice of this channel (the playing one included) playing the same
        // thing takes the instrument's duplicate action instead of continuing.
        const Instrument* ins = ch.instrument;
        if (ins != nullptr && ins->duplicate_check != DuplicateCheck::Off) {
            auto duplicate = [&](const Voice& other) {
                if (!other.active || other.from_channel != channel_index || other.instrument != ins) return false;
                return ins->duplicate_check == DuplicateCheck::Instrument ||
                       (ins->duplicate_check == DuplicateCheck::Sample && other.sample == ch.sample) ||
                       (ins->duplicate_check == DuplicateCheck::Note && other.note == note);
            };
            for (int i = c.foreground_voices; i < static_cast<int>(c.voices.size()); ++i) {
                Voice& bg = c.voices[static_cast<std::size_t>(i)];
                if (!duplicate(bg)) continue;
                if (ins->duplicate_action == DuplicateAction::Cut) bg.active = false;
                else if (ins->duplicate_action == DuplicateAction::NoteOff) release_voice(bg);
                else bg.fading = true;
            }
            if (duplicate(*v)) {
                action = ins->duplicate_action == DuplicateAction::Cut       ? NewNoteAction::Cut
                         : ins->duplicate_action == DuplicateAction::NoteOff ? NewNoteAction::NoteOff
                                                                             : NewNoteAction::NoteFade;
            }
        }
        apply_new_note_action(c, ch, action);
    }
    ch.has_nna_override = false;
    ch.note = static_cast<uint8_t>(note);
    ch.period = period_of_note(c, ch, note);
    ch.target_period = ch.period;
    if (!has_frames(ch.sample)) {
        v->active = false;
        return;
    }
    double old_position = v->position;
    bool was_active = v->active && v->sample == ch.sample;
    Voice fresh;
    fresh.owner = channel_index;
    fresh.from_channel = channel_index;
    fresh.active = true;
    fresh.sample = ch.sample;
    fresh.instrument = ch.instrument;
    fresh.note = static_cast<uint8_t>(note);
    fresh.new_note_action = ch.instrument != nullptr ? ch.instrument->new_note_action : NewNoteAction::Cut;
    if (keep_position && was_active) fresh.position = old_position;
    *v = fresh;
    ch.vibrato_position = (ch.vibrato_waveform & 4) ? ch.vibrato_position : 0;
    ch.tremolo_position = (ch.tremolo_waveform & 4) ? ch.tremolo_position : 0;
    ch.retrigger_count = 0;
    ch.tremor_count = 0;
}

void retrigger_voice(Core& c, Channel& ch) {
    Voice* v = voice_of(c, ch);
    if (v == nullptr || !has_frames(ch.sample) || ch.period <= 0) return;
    v->active = true;
    v->sample = ch.sample;
    v->position = 0;
    v->backwards = false;
}

void release_key(Core& c, Channel& ch) {
    Voice* v = voice_of(c, ch);
    if (v == nullptr || !v->active) return;
    v->released = true;
    v->in_sustain = false;
    if (c.module->format == Format::Xm) {
        // Without a volume envelope a key off silences the note at once.
        if (v->instrument == nullptr || !v->instrument->volume.enabled) ch.volume = 0;
        else v->fading = true;
    } else if (c.module->format == Format::It) {
        // A bare sample only leaves its sustain loop.
        if (it_release_fades(*v)) v->fading = true;
    } else {
        v->active = false;
    }
}

void cut_note(Core& c, Channel& ch) {
    Voice* v = voice_of(c, ch);
    if (v != nullptr) v->active = false;
}

void fade_note(Core& c, Channel& ch) {
    Voice* v = voice_of(c, ch);
    if (v != nullptr && v->active) v->fading = true;
}

void set_offset(Core& c, Channel& ch, uint32_t offset) {
    Voice* v = voice_of(c, ch);
    if (v == nullptr || !v->active || v->sample == nullptr) return;
    uint32_t length = static_cast<uint32_t>(v->sample->frames.size());
    if (v->sample->loop != LoopType::None && v->sample->loop_end > v->sample->loop_start) length = v->sample->loop_end;
    if (offset < length) {
        v->position = offset;
    } else if (c.module->format == Format::Mod && v->sample->loop != LoopType::None) {
        v->position = v->sample->loop_start;  // ProTracker goes on in the loop
    } else if (c.module->format == Format::It || c.module->format == Format::S3m) {
        v->position = 0;  // past the end: from the start (libopenmpt, old effects or not)
    } else {
        v->active = false;
    }
}

void set_envelope_position(Core& c, Channel& ch, int tick) {
    Voice* v = voice_of(c, ch);
    (void)c;
    if (v == nullptr) return;
    v->volume_envelope.tick = tick;
    v->volume_envelope.finished = false;
    v->panning_envelope.tick = tick;
    v->panning_envelope.finished = false;
}

void update_voices(Core& c) {
    const Module& m = *c.module;
    // The channels hand their pitch, volume and pan to their voices.
    for (std::size_t i = 0; i < c.channels.size(); ++i) {
        Channel& ch = c.channels[i];
        Voice* v = voice_of(c, ch);
        if (v == nullptr) continue;
        if (!v->active) {
            ch.period_offset = 0;
            ch.volume_offset = 0;
            ch.pan_offset = 0;
            continue;
        }
        double period = period_clamped(c, ch.period + ch.period_offset);
        v->frequency = ch.period > 0 ? frequency_of_period(c, ch, period) : 0;
        int volume = ch.tremor_mute ? 0 : clamp_int(ch.volume + ch.volume_offset, 0, 64);
        double gain = volume / 64.0;
        if (m.format == Format::It) {
            gain *= ch.channel_volume / 64.0;
            if (v->sample != nullptr) gain *= v->sample->global_volume / 64.0;
            if (v->instrument != nullptr) gain *= v->instrument->global_volume / 128.0;
        }
        v->volume = ch.muted ? 0 : gain;
        v->pan = ch.surround ? 128 : clamp_int(ch.pan + ch.pan_offset, 0, 255);
        ch.period_offset = 0;
        ch.volume_offset = 0;
        ch.pan_offset = 0;
    }
    const double master = c.master_volume / 256.0 * c.global_volume / 128.0 * c.overall_gain;
    const double floor_volume = c.min_volume / 256.0;
    int active_count = 0;
    for (std::size_t i = 0; i < c.voices.size(); ++i) {
        Voice& v = c.voices[i];
        if (!v.active) continue;
        const Instrument* ins = v.instrument;
        double volume = v.volume;
        double pan = v.pan;
        double frequency = v.frequency;
        if (ins != nullptr) {
            if (ins->volume.enabled && !ins->volume.points.empty()) {
                volume *= envelope_value(ins->volume, v.volume_envelope) / 64.0;
                // IT: the tick after the one that reached the envelope's end starts the fade.
                const bool ended = v.volume_envelope.finished;
                envelope_advance(ins->volume, v.volume_envelope, v.released, is_it(c));
                if (m.format == Format::It && ended) {
                    if (ins->volume.points.back().value == 0) v.active = false;
                    else v.fading = true;
                }
            }
            if (ins->panning.enabled && !ins->panning.points.empty()) {
                double e = envelope_value(ins->panning, v.panning_envelope);
                double room = 128.0 - std::fabs(pan - 128.0);
                pan += e * room / 32.0;
                envelope_advance(ins->panning, v.panning_envelope, v.released, is_it(c));
            }
            if (ins->pitch.enabled && !ins->pitch.filter && !ins->pitch.points.empty()) {
                frequency *= std::exp2(envelope_value(ins->pitch, v.pitch_envelope) / 24.0);
                envelope_advance(ins->pitch, v.pitch_envelope, v.released, is_it(c));
            }
            if (v.fading) {
                int step = static_cast<int>(ins->fadeout);
                if (m.format == Format::It && step == 0 && !ins->volume.enabled) step = 0;
                // The tick's fadeout is taken before it sounds: a fade of n steps is silent on
                // its n-th tick (XM's K04 and IT's note fade as libopenmpt plays them).
                v.fade = v.fade > step ? v.fade - step : 0;
                volume *= v.fade / 65536.0;
                if (v.fade == 0 && m.format == Format::It) v.active = false;
            }
        } else if (v.fading) {
            volume *= v.fade / 65536.0;
            v.fade = 0;
            if (m.format == Format::It) v.active = false;
        }
        // Auto-vibrato: the sample's own, growing over its sweep.
        if (v.sample != nullptr && v.sample->vibrato.depth != 0 && v.sample->vibrato.rate != 0) {
            const AutoVibrato& av = v.sample->vibrato;
            double sweep = 1.0;
            if (m.format == Format::Xm) {
                if (av.sweep != 0 && v.auto_vibrato_ticks < av.sweep) sweep = static_cast<double>(v.auto_vibrato_ticks) / av.sweep;
            } else if (av.sweep != 0) {
                sweep = std::fmin(1.0, v.auto_vibrato_ticks * av.sweep / 256.0 / av.depth);
            }
            int wave_type = av.type == 1 ? 2 : (av.type == 2 ? 1 : (av.type == 3 ? 3 : 0));
            int wave = waveform_value(wave_type, v.auto_vibrato_position >> 2, c.random_state);
            if (av.type == 3 && m.format == Format::Xm) wave = -waveform_value(1, v.auto_vibrato_position >> 2, c.random_state);
            double units = wave / 255.0 * av.depth * sweep;  // 1/64 semitone
            frequency *= std::exp2(units / 768.0);
            v.auto_vibrato_position = (v.auto_vibrato_position + av.rate) & 255;
            ++v.auto_vibrato_ticks;
        }
        if (!v.active) continue;
        pan = 127.5 + (pan - 127.5) * c.pan_separation;  // 0: both sides alike
        if (pan < 0) pan = 0;
        if (pan > 255) pan = 255;
        double g = volume * master;
        v.gain_left = static_cast<float>(g * std::sqrt(1.0 - pan / 255.0));
        v.gain_right = static_cast<float>(g * std::sqrt(pan / 255.0));
        v.loudness = static_cast<float>(volume);
        v.step = frequency > 0 ? frequency / c.rate : 0;
        if (v.owner < 0 && floor_volume > 0 && volume < floor_volume) v.active = false;
        if (v.active) ++active_count;
    }
    // The voice limit: the quietest background voices go first.
    if (c.voice_limit > 0) {
        while (active_count > c.voice_limit) {
            int quietest = -1;
            for (int i = c.foreground_voices; i < static_cast<int>(c.voices.size()); ++i) {
                const Voice& v = c.voices[static_cast<std::size_t>(i)];
                if (v.active && (quietest < 0 || v.loudness < c.voices[static_cast<std::size_t>(quietest)].loudness)) quietest = i;
            }
            if (quietest < 0) break;
            c.voices[static_cast<std::size_t>(quietest)].active = false;
            --active_count;
        }
    }
}

}  // namespace tracker::detail
