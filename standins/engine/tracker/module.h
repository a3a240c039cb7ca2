// A tracker module as the player sees it, whatever file it came from (MOD, S3M, XM or IT).
// The readers fill it; the player only reads it. Everything is in the file's own units except
// where a field says otherwise, so that the player can follow each format's own rules.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tracker {

// C-5 is note 61 in every format: IT stores it as 60 (0-based) and XM as 61 (1-based). S3M
// note bytes (octave nibble, semitone nibble) are read one octave up: Scream Tracker plays
// octave 4's C (byte 0x40) at the sample's C2Spd, the pitch IT calls C-5 and plays at C5Speed,
// so byte 0x40 is note 61 and both formats play note 61 at `Sample::c5_speed`.
// Mod: a cell's Amiga period becomes the nearest note of ProTracker's table, numbered as XM
// numbers its notes: period 428 (ProTracker's C-2, the note a sample of finetune 0 plays at
// 8363 Hz) is note 49, as XM's C-4 with relative note 0. So ProTracker's octaves 1..3 (periods
// 856..113) are notes 37..72; periods beyond the table go on by octaves (halved or doubled).
enum class Format : uint8_t { Mod, S3m, Xm, It };

// Notes: 1..120 are C-0..B-9 (note n is semitone n-1 above C-0); the rest are events.
constexpr uint8_t kNoNote = 0;
constexpr uint8_t kNoteFade = 253;  // IT "~~~": the note fades out
constexpr uint8_t kNoteCut = 254;   // S3M/IT "^^^": the note stops at once
constexpr uint8_t kNoteOff = 255;   // XM key off, IT "===": the sustain is released

// The volume column, the same commands for XM and IT (S3M has only Volume). `value` is the
// file's own figure: XM's low nibble, or IT's 0..9 / 0..64; see each reader.
enum class VolumeCommand : uint8_t {
    None,
    Volume,          // 0..64
    Panning,         // 0..64 (IT) / 0..15 (XM, in sixteenths of the width)
    SlideUp,         // every tick but the first
    SlideDown,
    FineUp,          // the first tick only
    FineDown,
    VibratoSpeed,    // XM only
    Vibrato,         // depth (XM: with the last speed; IT: Hxy with depth only)
    PanSlideLeft,    // XM only
    PanSlideRight,
    TonePortamento,  // XM: value x16; IT: its table of 10 speeds, indexed by value
    PortamentoDown,  // IT only: value x4, shares memory with Exx
    PortamentoUp,    // IT only: value x4, shares memory with Fxx
};

// Effects keep their family's numbering. MOD and XM: 0x0..0xF as ProTracker, with Exy kept as
// effect 0xE and its param, and XM's letters after F numbered on: G=16 (global volume), H=17
// (global volume slide), K=20 (key off), L=21 (envelope position), P=25 (panning slide),
// R=27 (multi retrigger), T=29 (tremor), X=33 (extra fine portamento: param 0x1y up, 0x2y down).
// S3M and IT: the letter's place in the alphabet, A=1 .. Z=26, with param as the file has it.
constexpr uint8_t kNoEffect = 0xFF;

struct Cell {
    uint8_t note = kNoNote;
    uint8_t instrument = 0;  // 1-based: an instrument (XM, IT with instruments) or a sample
    VolumeCommand volume_command = VolumeCommand::None;
    uint8_t volume_value = 0;
    uint8_t effect = kNoEffect;
    uint8_t param = 0;
};

struct Pattern {
    int rows = 64;
    std::vector<Cell> cells;  // rows x the module's channels, row after row
    const Cell& at(int row, int channel, int channels) const {
        return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
    }
};

enum class LoopType : uint8_t { None, Forward, PingPong };

struct AutoVibrato {  // XM keeps it per instrument; the reader copies it into each sample
    uint8_t type = 0;   // 0 sine, 1 square, 2 ramp down, 3 ramp up (XM) / random (IT 3)
    uint8_t sweep = 0;  // XM: ticks to full depth; IT: rate the depth grows by per tick
    uint8_t depth = 0;
    uint8_t rate = 0;
};

struct Sample {
    std::string name;
    std::string file_name;            // S3M/IT DOS file name field
    std::vector<int16_t> frames;      // mono, on the 16-bit scale (8-bit data times 256)
    bool sixteen_bit = false;         // as stored in the file (what FMUSIC_GetSample reports)
    bool stereo_in_file = false;      // IT stereo samples are played as the mean of both sides
    uint32_t loop_start = 0, loop_end = 0;  // frames, end exclusive; clipped to the data
    LoopType loop = LoopType::None;
    uint32_t sustain_start = 0, sustain_end = 0;  // IT sustain loop
    LoopType sustain_loop = LoopType::None;
    uint8_t volume = 64;              // default volume 0..64
    uint8_t global_volume = 64;       // IT sample global volume 0..64; 64 elsewhere
    bool has_pan = false;             // XM always; IT when its default pan is on
    uint8_t pan = 128;                // 0..255 (IT 0..64 scaled by 4, 256 read as 255)
    int8_t finetune = 0;              // MOD/XM, in 1/128 semitone (MOD's nibble times 16)
    int8_t relative_note = 0;         // XM
    uint32_t c5_speed = 8363;         // S3M/IT: the rate that plays middle C (C-5)
    AutoVibrato vibrato;              // IT per sample; XM copied from its instrument
};

struct Envelope {
    struct Point {
        uint16_t tick = 0;
        int8_t value = 0;  // volume 0..64; panning and pitch -32..32
    };
    std::vector<Point> points;
    bool enabled = false, loop = false, sustain = false, carry = false;
    bool filter = false;  // IT pitch envelope used as a filter envelope: not played
    uint8_t loop_start = 0, loop_end = 0;        // point indices
    uint8_t sustain_start = 0, sustain_end = 0;  // XM: one point, start == end
};

enum class NewNoteAction : uint8_t { Cut, Continue, NoteOff, NoteFade };
enum class DuplicateCheck : uint8_t { Off, Note, Sample, Instrument };
enum class DuplicateAction : uint8_t { Cut, NoteOff, NoteFade };

struct Instrument {
    std::string name;
    std::array<uint8_t, 120> sample_of_note{};  // 1-based sample, 0 none
    std::array<uint8_t, 120> note_of_note{};    // the note (0..119) played; XM: itself
    Envelope volume, panning, pitch;
    uint32_t fadeout = 0;  // per tick, from a fade volume that starts at 65536
    NewNoteAction new_note_action = NewNoteAction::Cut;
    DuplicateCheck duplicate_check = DuplicateCheck::Off;
    DuplicateAction duplicate_action = DuplicateAction::Cut;
    uint8_t global_volume = 128;  // IT 0..128
    bool has_pan = false;
    uint8_t pan = 128;            // 0..255
    int8_t pitch_pan_separation = 0;
    uint8_t pitch_pan_centre = 60;
    uint8_t random_volume = 0, random_pan = 0;  // IT, percent
};

struct Module {
    Format format = Format::Mod;
    std::string title;
    std::string signature;        // MOD: the 4 bytes at 1080 ("M.K.", "8CHN", ...); else empty
    int channels = 4;             // pattern channels the song uses
    std::vector<uint8_t> orders;  // the order list; S3M/IT 254 (skip) kept, ends at the first 255
    // The header's whole order table, the song's orders and what follows them (MOD 128 entries,
    // XM 256; S3M/IT as the file has it). An order may name a pattern the file lacks (XM): it
    // plays as 64 empty rows.
    std::vector<uint8_t> order_table;
    std::vector<Pattern> patterns;
    std::vector<Sample> samples;
    std::vector<Instrument> instruments;  // empty: cells name samples (MOD, S3M, IT sample mode)
    int restart = 0;              // order a looping song goes back to
    int initial_speed = 6;
    int initial_tempo = 125;
    int initial_global_volume = 128;  // normalised to 0..128 (S3M/XM 0..64 doubled)
    int mix_volume = 48;          // IT mixing volume 0..128; S3M master volume; 48 elsewhere
    std::vector<uint8_t> channel_pan;     // 0..255 per channel, the song's initial panning
    std::vector<bool> channel_surround;   // IT channel surround
    std::vector<uint8_t> channel_volume;  // IT 0..64; 64 elsewhere
    std::vector<bool> channel_muted;      // S3M/IT disabled channels
    bool linear_slides = false;   // XM/IT flag: linear frequency table, otherwise Amiga periods
    bool amiga_limits = false;    // S3M flag, and MOD: periods held within the Amiga's range
    bool fast_volume_slides = false;  // S3M: volume slides on the first tick too
    bool old_effects = false;     // IT flag
    bool compatible_portamento = false;  // IT flag: Gxx keeps its own memory, new notes slide
    bool stereo = true;           // S3M master mono flag clear / IT stereo flag
    int pan_separation = 128;     // IT 0..128: how far channel pans reach from the centre
    int tracker_version = 0;      // the file's "made with" field (S3M/IT Cwt/v, XM version)
    // MOD: a sample with data has a repeat length of 0 words (ProTracker writes 1): the file
    // comes from a PC tracker, whose Fxx tempo times the very tick it is on.
    bool mod_saved_by_pc_tracker = false;
};

// Readers: false when the bytes are not that format or are cut short where it matters. They
// never read outside `size` bytes and bound every count read from the file.
bool read_mod(const uint8_t* data, std::size_t size, Module& out);
bool read_s3m(const uint8_t* data, std::size_t size, Module& out);
bool read_xm(const uint8_t* data, std::size_t size, Module& out);
bool read_it(const uint8_t* data, std::size_t size, Module& out);
// Whichever of the four the bytes are (XM, IT, S3M by their magic; MOD last).
bool read_any(const uint8_t* data, std::size_t size, Module& out);

}  // namespace tracker
