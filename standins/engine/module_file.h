// Reading music modules the engine is handed by name: XM and MOD tracker files, and standard
// MIDI files, which load as a module of their own type (no orders, a length in time).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct ModuleSampleData {
    std::string name;
    std::vector<uint8_t> data;  // decoded PCM: 8-bit signed or 16-bit signed little-endian
    uint32_t length = 0;        // in samples
    unsigned int mode = 0;      // FSOUND mode bits: 0x8/0x10 bits, 0x20 mono, 0x100 signed, 0x2 loop, 0x4 bidi
    int frequency = 8363;
    int volume = 255;
    int pan = 128;
};

struct ModuleFile {
    enum class Kind { Mod, Xm, Midi };
    Kind kind = Kind::Xm;
    std::string name;
    int channels = 0;
    int instruments = 0;
    int restart = 0;               // order a looping song returns to
    std::vector<int> orders;       // pattern number of each order
    std::vector<int> pattern_rows; // rows each pattern holds, as the file's format has them
    std::vector<int> played_rows;  // rows each pattern plays: a MOD pattern break ends it early
    std::vector<ModuleSampleData> samples;
    int speed = 6;                 // ticks per row
    int bpm = 125;
    uint32_t midi_length_ms = 0;   // MIDI only: the song's length

    // Rows the pattern at an order holds, and those it plays; 0 for an order beyond the song.
    int rows_at(int order) const { return at_order(pattern_rows, order); }
    int played_rows_at(int order) const { return at_order(played_rows.empty() ? pattern_rows : played_rows, order); }

private:
    int at_order(const std::vector<int>& rows, int order) const {
        if (order < 0 || order >= static_cast<int>(orders.size())) return 0;
        int pattern = orders[order];
        return pattern >= 0 && pattern < static_cast<int>(rows.size()) ? rows[pattern] : 0;
    }
};

// False for a file that is none of the three formats, or is cut short where it matters.
bool parse_module(const std::vector<uint8_t>& bytes, ModuleFile& module);
bool read_module_file(const char* path, ModuleFile& module);

}  // namespace standin
