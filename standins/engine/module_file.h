// Reading music modules the engine is handed by name: tracker files (MOD, S3M, XM, IT), read by
// the tracker's readers into the model its player plays, and standard MIDI files, which load as a
// module of their own type (no orders, a length in time). What FMUSIC reports of a tracker file
// is worked out here from that model.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tracker/module.h"

namespace standin {

struct ModuleSampleData {
    std::string name;
    std::vector<uint8_t> data;  // decoded PCM: 8-bit signed or 16-bit signed little-endian
    uint32_t length = 0;        // in samples
    // FSOUND mode bits as the engine reports a module's sample: 0x8/0x10 bits, 0x20 mono, 0x100
    // signed, 0x2000 2-D, and the loop bit (0x1 off, 0x2 normal, 0x4 bidirectional).
    unsigned int mode = 0;
    int frequency = 8363;
    int volume = 255;
    int pan = 128;
};

struct ModuleFile {
    enum class Kind { Mod, S3m, Xm, It, Midi };
    Kind kind = Kind::Xm;
    std::string name;
    int channels = 0;
    int instruments = 0;           // MOD, S3M and IT in sample mode have samples only: 0
    int patterns = 0;              // as the engine counts them: none for a song without orders
    int restart = 0;               // order a looping song returns to
    std::vector<int> orders;       // pattern number of each order of the song
    std::vector<int> order_table;  // the whole order table of the header (XM 256, MOD 128 entries)
    std::vector<int> pattern_rows; // rows each pattern holds, as the file's format has them
    std::vector<ModuleSampleData> samples;
    int speed = 6;                 // ticks per row
    int bpm = 125;
    uint32_t midi_length_ms = 0;   // MIDI only: the song's length
    // The whole module for the player (tracker files only; null for MIDI). Shared, so a song
    // being played keeps it while the engine's copy of the figures goes.
    std::shared_ptr<const tracker::Module> tracker_module;

    // Rows of the pattern an order names. The order is not checked against the song's length:
    // the header's table answers beyond it, an order outside the table reads pattern 0, and a
    // pattern the file lacks is an empty one of 64 rows (XM's rule; MOD patterns are all 64).
    // A MIDI file has no patterns: 0.
    int rows_at(int order) const;
};

// False for a file that is none of the formats, or is cut short where it matters.
bool parse_module(const std::vector<uint8_t>& bytes, ModuleFile& module);
bool read_module_file(const char* path, ModuleFile& module);

}  // namespace standin
