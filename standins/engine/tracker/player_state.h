// The player's inner state, shared by the sequencer (player.cpp), the voices (player_voices.cpp),
// the mixer (player_mix.cpp) and the two effect families (effects_protracker.cpp for MOD/XM,
// effects_screamtracker.cpp for S3M/IT). Nothing here allocates after the player is made.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "tracker/module.h"
#include "tracker/player.h"

namespace tracker::detail {

// A MOD cell's note n stands for the ProTracker period 428 * 2^((kModNoteOfPeriod428 - n) / 12):
// the readers map period 428 (ProTracker's C-2) to this note.
constexpr int kModNoteOfPeriod428 = 49;

// How a channel's pitch is held. Amiga: a period (frequency = clock / period, a larger period is
// lower). Linear: 64 units a semitone, a larger value is lower (XM's and IT's linear tables).
enum class PitchMode : uint8_t { Amiga, Linear };

struct EnvelopeState {
    int tick = 0;         // position in envelope ticks
    bool finished = false;  // passed the last point (no loop)
};

// A sounding sample: a channel's own voice or, after a new-note action, a background voice.
struct Voice {
    bool active = false;
    const Sample* sample = nullptr;
    const Instrument* instrument = nullptr;
    const Sample* swap_to = nullptr;  // MOD: the sample that takes over at the loop's end
    int owner = -1;             // the pattern channel whose voice this is; -1 in the background
    int from_channel = -1;      // the channel that played it (for IT's past-note actions)
    double position = 0;        // frames into the sample
    double step = 0;            // frames per output frame
    bool backwards = false;     // ping-pong loop running down
    bool in_sustain = true;     // IT sustain loop until the key is released
    bool released = false;      // key off: envelope sustains released
    bool fading = false;
    int fade = 65536;           // fadeout volume
    EnvelopeState volume_envelope, panning_envelope, pitch_envelope;
    int auto_vibrato_position = 0;
    int auto_vibrato_ticks = 0;  // since the note, for the sweep
    uint8_t note = 0;           // the note played (after the instrument's keyboard)
    NewNoteAction new_note_action = NewNoteAction::Cut;
    // Set each tick from the channel (or kept when in the background):
    double frequency = 0;       // Hz before envelopes and auto-vibrato
    double volume = 0;          // 0..1 before envelopes and fade
    int pan = 128;              // 0..255 before the panning envelope
    float gain_left = 0, gain_right = 0;   // what the mixer applies this tick
    float loudness = 0;         // for choosing which voice to drop
};

struct Channel {
    int voice = -1;             // index of its foreground voice in Core::voices
    const Sample* sample = nullptr;
    const Instrument* instrument = nullptr;
    int instrument_number = 0;  // last instrument (1-based) named in the channel
    uint8_t note = 0;           // last note played (1..120)
    uint8_t pattern_note = 61;  // the last note as the pattern wrote it (before a keyboard)
    double period = 0;          // see PitchMode; 0: nothing playing
    double target_period = 0;   // tone portamento
    double period_offset = 0;   // this tick's vibrato / arpeggio, not kept
    int volume = 64;            // 0..64
    int volume_offset = 0;      // this tick's tremolo / tremor, not kept
    int pan_offset = 0;         // this tick's panbrello, not kept
    bool tremor_mute = false;
    int pan = 128;              // 0..255
    int channel_volume = 64;    // IT 0..64
    bool surround = false;
    bool muted = false;
    // Effect memories (which one an effect uses is each family's rule).
    uint8_t last_param = 0;         // S3M: the shared memory
    uint8_t memory_portamento_up = 0, memory_portamento_down = 0, memory_tone_portamento = 0;
    uint8_t memory_fine_up = 0, memory_fine_down = 0, memory_extra_fine_up = 0, memory_extra_fine_down = 0;
    uint8_t memory_volume_slide = 0, memory_fine_volume_up = 0, memory_fine_volume_down = 0;
    uint8_t memory_vibrato = 0, memory_tremolo = 0, memory_offset = 0, memory_arpeggio = 0;
    uint8_t memory_retrigger = 0, memory_tremor = 0, memory_panning_slide = 0;
    uint8_t memory_global_slide = 0, memory_channel_volume_slide = 0, memory_tempo = 0;
    uint8_t memory_panbrello = 0, memory_special = 0;
    uint8_t vibrato_speed = 0, vibrato_depth = 0, vibrato_waveform = 0, vibrato_position = 0;
    uint8_t tremolo_speed = 0, tremolo_depth = 0, tremolo_waveform = 0, tremolo_position = 0;
    uint8_t panbrello_waveform = 0, panbrello_position = 0, panbrello_speed = 0, panbrello_depth = 0;
    int tremor_count = 0;
    int retrigger_count = 0;
    int high_offset = 0;        // IT SAx
    bool fine_vibrato = false;
    // Pattern loop.
    int loop_row = 0;
    int loop_count = 0;
    // A note delayed by EDx/SDx, or cut by ECx/SCx at a tick.
    int delay_tick = -1;
    int cut_tick = -1;
    int key_off_tick = -1;
    Cell delayed{};
    int8_t sample_finetune = 0;
    bool glissando = false;
    NewNoteAction nna_override = NewNoteAction::Cut;
    bool has_nna_override = false;
    uint8_t row_param = 0;          // the row's effect parameter after the family's memory rule
};

struct Core {
    const Module* module = nullptr;
    int rate = 44100;
    PitchMode pitch_mode = PitchMode::Amiga;
    bool protracker_family = true;  // MOD/XM; false: S3M/IT
    bool tempo_at_once = false;     // a tempo change sets the length of the tick it is on
    std::vector<Channel> channels;
    std::vector<Voice> voices;      // channels' voices first, then the background pool
    int foreground_voices = 0;

    // Sequencer.
    int order = 0, row = 0, pattern = 0;
    int speed = 6, tempo = 125;
    int tick = 0;                   // within the row, counting pattern delay repeats
    int row_delay = 0;              // EEx / SEx: extra times the row is played
    int row_delay_pending = -1;
    int fine_row_delay = 0;         // IT S6x: extra ticks
    int global_volume = 128;        // 0..128
    bool finished = false;
    bool looping = false;
    // Requests gathered while a row's first tick runs, applied when the row ends.
    int jump_order = -1;
    int break_row = -1;
    int loop_to_row = -1;
    // Mixing.
    int tick_frames_left = 0;       // of the current tick
    bool tick_started = false;
    int master_volume = 256;
    double speed_factor = 1.0;
    double pan_separation = 1.0;
    float overall_gain = 1.0f;
    int voice_limit = 0;            // background voices at most; <= 0 no limit
    int min_volume = 0;             // 0..256
    uint64_t frames_played = 0;
    RowStartHook row_start_hook = nullptr;
    void* hook_context = nullptr;
    uint32_t random_state = 0x12345678u;

    // Published for position(), as one snapshot: the sequence is odd while the fields change.
    std::atomic<uint32_t> published_sequence{0};
    std::atomic<int> published_order{0}, published_row{0}, published_pattern{0};
    std::atomic<int> published_speed{6}, published_tempo{125};
    std::atomic<bool> published_finished{false};
    std::atomic<uint64_t> published_frames{0};

    const Pattern* current_pattern() const;
    int rows_in(int pattern_index) const;
};

// Pitch (player_pitch.cpp).
double period_of_note(const Core& core, const Channel& channel, int note);  // note 1..120
double frequency_of_period(const Core& core, const Channel& channel, double period);
// The period `semitones` above (negative: below) the given one.
double period_shifted(const Core& core, double period, double semitones);
// Slides a period: positive `units` raise the pitch (the file's units: MOD periods, else x4).
double period_slid_up(const Core& core, double period, double units);
double period_clamped(const Core& core, double period);
int waveform_value(int waveform, int position, uint32_t& random_state);  // -255..255, 64 a cycle

// Notes and voices (player_voices.cpp).
const Sample* sample_for(const Core& core, Channel& channel, int instrument_number, int note, int* played_note);
// Starts the channel's note on its voice (moving an old voice to the background by its NNA).
void trigger_note(Core& core, int channel_index, int note, bool keep_position = false);
void set_sample_defaults(Core& core, Channel& channel);  // volume and pan of the sample/instrument
void release_key(Core& core, Channel& channel);          // key off
void cut_note(Core& core, Channel& channel);
void fade_note(Core& core, Channel& channel);
void set_offset(Core& core, Channel& channel, uint32_t offset);
void set_envelope_position(Core& core, Channel& channel, int tick);
void update_voices(Core& core);  // once a tick, after the effects: envelopes, gains, steps
Voice* voice_of(Core& core, Channel& channel);
void retrigger_voice(Core& core, Channel& channel);
void apply_new_note_action(Core& core, Channel& channel, NewNoteAction action);

// Mixing (player_mix.cpp): adds `frames` of every active voice into `sums` (or only moves the
// voices on when `sums` is null).
void mix_voices(Core& core, float* sums, uint32_t frames);

// The effect families. row(): the row's first tick (cell read); tick(): the other ticks.
void protracker_row(Core& core, int channel_index, const Cell& cell);
void protracker_tick(Core& core, int channel_index, const Cell& cell);
void screamtracker_row(Core& core, int channel_index, const Cell& cell);
void screamtracker_tick(Core& core, int channel_index, const Cell& cell);

inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace tracker::detail

namespace tracker::detail {

// Effect steps both families use (player_effects_shared.cpp).
void slide_toward_target(Core& core, Channel& channel, double units);  // tone portamento
void apply_vibrato(Core& core, Channel& channel, int depth_scale_shift);  // offset = wave*depth >> shift
void advance_vibrato(Channel& channel);
void apply_tremolo(Core& core, Channel& channel, int depth_scale_shift, bool advance = true);
// Tremor: the note sounds `on` ticks, then is silent `off` ticks, counted by the calls.
bool tremor_step(Channel& channel, int on, int off);
void apply_arpeggio(Core& core, Channel& channel, uint8_t param, int step);
// Multi retrigger's volume change (XM Rxy, S3M/IT Qxy), x the high nibble.
int retrigger_volume(int volume, int x);
void slide_volume(Channel& channel, int amount);
void pattern_loop(Core& core, Channel& channel, int x, bool next_loop_starts_after);
inline int effect_tick(const Core& core) { return core.speed > 0 ? core.tick % core.speed : core.tick; }

}  // namespace tracker::detail
