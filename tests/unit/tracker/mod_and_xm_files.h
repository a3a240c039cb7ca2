// Small MOD and XM files written from a description, for the readers' tests: every field the
// readers take is set here, so a test names only what it checks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "module_bytes.h"

namespace tracker_test {

// ---- MOD ---------------------------------------------------------------------------------

struct ModSample {
    std::string name;
    std::vector<int8_t> pcm;
    uint8_t finetune = 0;  // the nibble as stored
    uint8_t volume = 64;
    uint16_t loop_start_words = 0, loop_length_words = 1;
    int header_words = -1;  // the length field, when it differs from the data's
};

struct ModCell {
    int pattern = 0, row = 0, channel = 0;
    uint16_t period = 0;
    uint8_t sample = 0, effect = 0, param = 0;
};

struct ModSong {
    std::string title = "mod";
    std::string tag = "M.K.";
    int sample_slots = 31;    // 15: the early layout, without a tag
    int channels = 4;         // channels a stored pattern holds (FLT8: 4)
    int stored_patterns = 1;  // patterns in the file
    std::vector<uint8_t> orders{0};
    uint8_t song_length = 0xFF;  // 0xFF: the orders' count
    uint8_t restart = 127;
    std::vector<ModSample> samples;
    std::vector<ModCell> cells;
};

inline std::vector<uint8_t> mod_file(const ModSong& song) {
    ModuleBytes b;
    b.text(song.title, 20);
    for (int i = 0; i < song.sample_slots; ++i) {
        ModSample s = i < static_cast<int>(song.samples.size()) ? song.samples[static_cast<std::size_t>(i)] : ModSample{};
        int words = s.header_words >= 0 ? s.header_words : static_cast<int>(s.pcm.size() / 2);
        b.text(s.name, 22).be16(static_cast<unsigned>(words)).u8(s.finetune).u8(s.volume);
        b.be16(s.loop_start_words).be16(s.loop_length_words);
    }
    b.u8(song.song_length == 0xFF ? song.orders.size() : song.song_length).u8(song.restart);
    for (int i = 0; i < 128; ++i) b.u8(i < static_cast<int>(song.orders.size()) ? song.orders[static_cast<std::size_t>(i)] : 0);
    if (song.sample_slots == 31) b.text(song.tag, 4);
    std::size_t patterns_at = b.size();
    std::size_t pattern_bytes = 64 * static_cast<std::size_t>(song.channels) * 4;
    b.zeros(pattern_bytes * static_cast<std::size_t>(song.stored_patterns));
    for (const ModCell& c : song.cells) {
        std::size_t at = patterns_at + static_cast<std::size_t>(c.pattern) * pattern_bytes +
                         (static_cast<std::size_t>(c.row) * static_cast<std::size_t>(song.channels) + static_cast<std::size_t>(c.channel)) * 4;
        b.put_u8(at, (c.sample & 0xF0) | ((c.period >> 8) & 0x0F));
        b.put_u8(at + 1, c.period & 0xFF);
        b.put_u8(at + 2, ((c.sample & 0x0F) << 4) | (c.effect & 0x0F));
        b.put_u8(at + 3, c.param);
    }
    for (const ModSample& s : song.samples) {
        for (int8_t v : s.pcm) b.u8(static_cast<uint8_t>(v));
    }
    return b.bytes();
}

// ---- XM ----------------------------------------------------------------------------------

struct XmSample {
    std::string name;
    std::vector<int16_t> pcm{};  // 8-bit samples: -128..127
    bool sixteen = false;
    uint32_t loop_start = 0, loop_length = 0;  // frames; written in bytes
    uint8_t loop_type = 0;
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t pan = 128;
    int8_t relative_note = 0;
};

struct XmEnvelope {
    std::vector<std::pair<uint16_t, uint16_t>> points{};  // tick, value
    uint8_t sustain = 0, loop_start = 0, loop_end = 0;
    uint8_t type = 0;  // 1 on, 2 sustain, 4 loop
};

struct XmInstrument {
    std::string name;
    std::vector<XmSample> samples{};
    std::array<uint8_t, 96> sample_map{};
    XmEnvelope volume{}, panning{};
    uint8_t vibrato_type = 0, vibrato_sweep = 0, vibrato_depth = 0, vibrato_rate = 0;
    uint16_t fadeout = 0;
};

struct XmPattern {
    int rows = 64;
    std::vector<uint8_t> packed;  // the pattern's data as stored
};

// One cell in full (five bytes), or packed with only what is not zero.
inline std::vector<uint8_t> xm_cell(uint8_t note, uint8_t instrument, uint8_t volume, uint8_t effect, uint8_t param) {
    return {note, instrument, volume, effect, param};
}
inline std::vector<uint8_t> xm_packed_cell(uint8_t note, uint8_t instrument, uint8_t volume, uint8_t effect, uint8_t param) {
    std::vector<uint8_t> out{0x80};
    const uint8_t fields[] = {note, instrument, volume, effect, param};
    for (int i = 0; i < 5; ++i) {
        if (fields[i] != 0) {
            out[0] = static_cast<uint8_t>(out[0] | (1 << i));
            out.push_back(fields[i]);
        }
    }
    return out;
}
// Cells for a whole pattern: `rows` x `channels`, empty but where `set` puts bytes.
inline std::vector<uint8_t> xm_cells(int rows, int channels, const std::vector<std::pair<int, std::vector<uint8_t>>>& set) {
    std::vector<uint8_t> out;
    for (int i = 0; i < rows * channels; ++i) {
        bool placed = false;
        for (const auto& [index, bytes] : set) {
            if (index == i) {
                out.insert(out.end(), bytes.begin(), bytes.end());
                placed = true;
            }
        }
        if (!placed) out.push_back(0x80);
    }
    return out;
}

struct XmSong {
    std::string title = "xm";
    uint16_t version = 0x0104;
    int channels = 4;
    std::vector<uint8_t> orders{0};
    uint16_t restart = 0;
    uint16_t flags = 1;
    uint16_t speed = 6, tempo = 125;
    std::vector<XmPattern> patterns{XmPattern{}};
    std::vector<XmInstrument> instruments;
};

inline std::vector<uint8_t> xm_file(const XmSong& song) {
    ModuleBytes b;
    b.text("Extended Module: ", 17).text(song.title, 20).u8(0x1A).text("tests", 20, ' ').le16(song.version).le32(276);
    b.le16(static_cast<unsigned>(song.orders.size())).le16(song.restart).le16(static_cast<unsigned>(song.channels));
    b.le16(static_cast<unsigned>(song.patterns.size())).le16(static_cast<unsigned>(song.instruments.size()));
    b.le16(song.flags).le16(song.speed).le16(song.tempo);
    for (int i = 0; i < 256; ++i) b.u8(i < static_cast<int>(song.orders.size()) ? song.orders[static_cast<std::size_t>(i)] : 0);
    for (const XmPattern& p : song.patterns) {
        b.le32(9).u8(0).le16(static_cast<unsigned>(p.rows)).le16(static_cast<unsigned>(p.packed.size())).append(p.packed);
    }
    for (const XmInstrument& in : song.instruments) {
        std::size_t start = b.size();
        b.le32(263).text(in.name, 22).u8(0).le16(static_cast<unsigned>(in.samples.size()));
        if (!in.samples.empty()) {
            b.le32(40);
            for (uint8_t s : in.sample_map) b.u8(s);
            for (const XmEnvelope* e : {&in.volume, &in.panning}) {
                for (std::size_t i = 0; i < 12; ++i) {
                    auto point = i < e->points.size() ? e->points[i] : std::pair<uint16_t, uint16_t>{0, 0};
                    b.le16(point.first).le16(point.second);
                }
            }
            b.u8(static_cast<unsigned>(in.volume.points.size())).u8(static_cast<unsigned>(in.panning.points.size()));
            b.u8(in.volume.sustain).u8(in.volume.loop_start).u8(in.volume.loop_end);
            b.u8(in.panning.sustain).u8(in.panning.loop_start).u8(in.panning.loop_end);
            b.u8(in.volume.type).u8(in.panning.type);
            b.u8(in.vibrato_type).u8(in.vibrato_sweep).u8(in.vibrato_depth).u8(in.vibrato_rate).le16(in.fadeout);
        }
        b.zeros(263 - (b.size() - start));
        std::vector<uint8_t> data;
        for (const XmSample& s : in.samples) {
            unsigned unit = s.sixteen ? 2 : 1;
            b.le32(static_cast<uint32_t>(s.pcm.size() * unit)).le32(s.loop_start * unit).le32(s.loop_length * unit);
            b.u8(s.volume).u8(static_cast<uint8_t>(s.finetune)).u8(static_cast<unsigned>(s.loop_type | (s.sixteen ? 0x10 : 0)));
            b.u8(s.pan).u8(static_cast<uint8_t>(s.relative_note)).u8(0).text(s.name, 22);
            int old = 0;
            for (int16_t v : s.pcm) {
                int delta = v - old;
                old = v;
                data.push_back(static_cast<uint8_t>(delta & 0xFF));
                if (s.sixteen) data.push_back(static_cast<uint8_t>((delta >> 8) & 0xFF));
            }
        }
        b.append(data);
    }
    return b.bytes();
}

}  // namespace tracker_test
