// ProTracker-style MOD files: 31 samples, a 128-entry order table, then 64-row patterns of 4 bytes
// a cell, then the samples' 8-bit signed data. The tag at offset 1080 says how many channels a
// row holds. Files without a tag are the early Soundtracker layout (15 samples, 4 channels), read
// only when every field holds what such a file can hold: nothing marks them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "tracker/module.h"

namespace tracker {
namespace {

constexpr int kRows = 64;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

std::string field_text(const uint8_t* p, std::size_t width) {
    std::string text(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), width));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

struct Layout {
    int channels = 0;
    bool amiga = false;  // a 4-channel Amiga tracker's file: periods stay in the Amiga's range
    bool flt8 = false;   // Startrekker's 8 channels: each pattern stored as two 4-channel halves
    int samples = 31;
    std::size_t header_size = 1084;  // title, sample headers, song length, orders, the tag
    bool loop_start_in_bytes = false;
};

constexpr Layout kSoundtracker{4, true, false, 15, 600, true};

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

Layout layout_of(const uint8_t* tag) {
    auto is = [tag](const char* text) { return std::memcmp(tag, text, 4) == 0; };
    if (is("M.K.") || is("M!K!") || is("M&K!") || is("FLT4")) return {4, true, false};
    if (is("FLT8")) return {8, false, true};
    if (is("CD81") || is("OKTA") || is("OCTA")) return {8, false, false};
    if (is_digit(tag[0]) && std::memcmp(tag + 1, "CHN", 3) == 0) return {tag[0] - '0', false, false};
    if (std::memcmp(tag, "TDZ", 3) == 0 && is_digit(tag[3])) return {tag[3] - '0', false, false};
    if (is_digit(tag[0]) && is_digit(tag[1]) && (std::memcmp(tag + 2, "CH", 2) == 0 || std::memcmp(tag + 2, "CN", 2) == 0)) {
        return {(tag[0] - '0') * 10 + (tag[1] - '0'), false, false};
    }
    return {};
}

// ProTracker's periods for finetune 0, its octaves 1 to 3 (C-1 = 856 .. B-3 = 113).
constexpr std::array<uint16_t, 36> kPeriods = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                               428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                               214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
constexpr int kFirstTableNote = 37;  // ProTracker's C-1: see Format::Mod in module.h

// The period of a note 1..120: the table's within it, halved or doubled per octave beyond.
double period_of_note(int note) {
    int semitone = (note - 1) % 12;
    int octave = (note - kFirstTableNote) >= 0 ? (note - kFirstTableNote) / 12 : -((kFirstTableNote - note + 11) / 12);
    if (octave < 0) return kPeriods[semitone] * std::ldexp(1.0, -octave);
    if (octave > 2) return kPeriods[24 + semitone] * std::ldexp(1.0, -(octave - 2));
    return kPeriods[octave * 12 + semitone];
}

// Every 12-bit period's nearest note (nearest in pitch), worked out once.
const std::array<uint8_t, 4096>& note_of_period() {
    static const std::array<uint8_t, 4096> table = [] {
        std::array<uint8_t, 4096> notes{};
        for (int period = 1; period < 4096; ++period) {
            int best = 1;
            double best_distance = 1e9;
            for (int note = 1; note <= 120; ++note) {
                double distance = std::fabs(std::log2(period / period_of_note(note)));
                if (distance < best_distance) {
                    best_distance = distance;
                    best = note;
                }
            }
            notes[static_cast<std::size_t>(period)] = static_cast<uint8_t>(best);
        }
        return notes;
    }();
    return table;
}

bool is_text(const uint8_t* p, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        if (p[i] != 0 && (p[i] < 32 || p[i] > 126)) return false;
    }
    return true;
}

// A file without a tag is taken for a 15-sample Soundtracker module only when its names are
// text, its samples and song are within that tracker's limits and every cell names one of the
// 15 samples and a period of the Amiga's range (or none).
bool is_soundtracker(const uint8_t* data, std::size_t size) {
    const Layout& l = kSoundtracker;
    if (size < l.header_size + kRows * 4 * 4 || !is_text(data, 20)) return false;
    for (int s = 0; s < l.samples; ++s) {
        const uint8_t* h = data + 20 + 30 * s;
        if (!is_text(h, 22) || h[24] != 0 || h[25] > 64 || be16(h + 22) > 32768) return false;
    }
    int song_length = data[470];
    if (song_length < 1 || song_length > 128) return false;
    int highest = 0;
    for (int i = 0; i < 128; ++i) highest = std::max<int>(highest, data[472 + i]);
    if (highest >= 64) return false;
    std::size_t cells = static_cast<std::size_t>(highest + 1) * kRows * 4;
    if (l.header_size + cells * 4 > size) return false;
    for (std::size_t i = 0; i < cells; ++i) {
        const uint8_t* cell = data + l.header_size + 4 * i;
        int period = ((cell[0] & 0x0F) << 8) | cell[1];
        if ((cell[0] & 0xF0) != 0 || (period != 0 && (period < 108 || period > 907))) return false;
    }
    return true;
}

Cell cell_of(const uint8_t* p) {
    Cell cell;
    int period = ((p[0] & 0x0F) << 8) | p[1];
    cell.note = period == 0 ? kNoNote : note_of_period()[static_cast<std::size_t>(period)];
    cell.instrument = static_cast<uint8_t>((p[0] & 0xF0) | (p[2] >> 4));
    int effect = p[2] & 0x0F;
    if (effect != 0 || p[3] != 0) {  // 000 is no effect; 0xy with a parameter is an arpeggio
        cell.effect = static_cast<uint8_t>(effect);
        cell.param = p[3];
    }
    return cell;
}

}  // namespace

bool read_mod(const uint8_t* data, std::size_t size, Module& out) {
    if (data == nullptr || size < kSoundtracker.header_size) return false;
    Layout layout = size >= 1084 ? layout_of(data + 1080) : Layout{};
    if (layout.channels == 0 && is_soundtracker(data, size)) layout = kSoundtracker;
    if (layout.channels < 1 || layout.channels > 32) return false;

    Module m;
    m.format = Format::Mod;
    m.title = field_text(data, 20);
    if (layout.samples == 31) m.signature.assign(reinterpret_cast<const char*>(data + 1080), 4);
    m.channels = layout.channels;
    m.amiga_limits = layout.amiga;
    m.initial_speed = 6;
    m.initial_tempo = 125;

    // Every entry of the table counts towards the patterns the file holds, not only the song's.
    const uint8_t* song = data + 20 + 30 * layout.samples;
    int song_length = std::min<int>(song[0], 128);
    int highest = 0;
    for (int i = 0; i < 128; ++i) {
        uint8_t entry = layout.flt8 ? static_cast<uint8_t>(song[2 + i] / 2) : song[2 + i];
        m.order_table.push_back(entry);
        highest = std::max<int>(highest, entry);
    }
    m.orders.assign(m.order_table.begin(), m.order_table.begin() + song_length);
    // ProTracker writes 127 here; Noisetracker's restart order is kept when the song has it.
    // (Soundtracker's byte is a tempo of its own: no restart.)
    m.restart = layout.samples == 31 && song[1] < song_length ? song[1] : 0;

    const int pattern_count = highest + 1;
    const std::size_t stored_channels = layout.flt8 ? 4 : static_cast<std::size_t>(layout.channels);
    const std::size_t stored_pattern = kRows * stored_channels * 4;
    const std::size_t stored_patterns = static_cast<std::size_t>(pattern_count) * (layout.flt8 ? 2 : 1);
    if (layout.header_size + stored_patterns * stored_pattern > size) return false;
    const uint8_t* patterns = data + layout.header_size;
    for (int p = 0; p < pattern_count; ++p) {
        Pattern pattern;
        pattern.rows = kRows;
        pattern.cells.reserve(static_cast<std::size_t>(kRows * layout.channels));
        for (int row = 0; row < kRows; ++row) {
            for (int channel = 0; channel < layout.channels; ++channel) {
                // FLT8: channels 5..8 of pattern p are the second stored pattern of its pair.
                std::size_t stored = layout.flt8 ? static_cast<std::size_t>(2 * p + channel / 4) : static_cast<std::size_t>(p);
                std::size_t column = layout.flt8 ? static_cast<std::size_t>(channel % 4) : static_cast<std::size_t>(channel);
                const uint8_t* at = patterns + stored * stored_pattern + (static_cast<std::size_t>(row) * stored_channels + column) * 4;
                pattern.cells.push_back(cell_of(at));
            }
        }
        m.patterns.push_back(std::move(pattern));
    }

    // Sample data follows the patterns, each sample's bytes after the last; a file cut short
    // keeps what it holds of them.
    std::size_t at = layout.header_size + stored_patterns * stored_pattern;
    for (int s = 0; s < layout.samples; ++s) {
        const uint8_t* h = data + 20 + 30 * s;
        Sample sample;
        sample.name = field_text(h, 22);
        std::size_t bytes = static_cast<std::size_t>(be16(h + 22)) * 2;
        int finetune = h[24] & 0x0F;
        sample.finetune = static_cast<int8_t>((finetune >= 8 ? finetune - 16 : finetune) * 16);
        sample.volume = std::min<uint8_t>(h[25], 64);
        std::size_t have = std::min(bytes, at <= size ? size - at : 0);
        sample.frames.resize(have);
        for (std::size_t i = 0; i < have; ++i) sample.frames[i] = static_cast<int16_t>(static_cast<int8_t>(data[at + i]) * 256);
        at += bytes;
        // A repeat of one word is ProTracker's "no loop". Soundtracker gives its start in bytes.
        uint32_t loop_start = be16(h + 26) * (layout.loop_start_in_bytes ? 1u : 2u);
        uint32_t loop_length = be16(h + 28) * 2u;
        uint32_t frames = static_cast<uint32_t>(have);
        if (bytes != 0 && loop_length == 0) m.mod_saved_by_pc_tracker = true;
        if (loop_length > 2 && loop_start < frames) {
            sample.loop = LoopType::Forward;
            sample.loop_start = loop_start;
            sample.loop_end = std::min(frames, loop_start + loop_length);
        }
        m.samples.push_back(std::move(sample));
    }

    // Amiga panning: channels 1 and 4 left, 2 and 3 right, and so on for each four.
    for (int c = 0; c < m.channels; ++c) {
        m.channel_pan.push_back(c % 4 == 0 || c % 4 == 3 ? 0 : 255);
        m.channel_volume.push_back(64);
        m.channel_surround.push_back(false);
        m.channel_muted.push_back(false);
    }
    out = std::move(m);
    return true;
}

}  // namespace tracker
