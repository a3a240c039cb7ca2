#include "module_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "wave_file.h"

namespace standin {

namespace {

using Bytes = std::vector<uint8_t>;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// A module's sample as the engine holds it: mono, signed, 2-D, with its loop bit.
unsigned int module_sample_mode(bool sixteen, unsigned int loop_bit) {
    return (sixteen ? 0x10u : 0x8u) | 0x20u | 0x100u | 0x2000u | loop_bit;
}

int frequency_of(int relative_note, int finetune_128ths) {
    double f = 8363.0 * std::pow(2.0, (relative_note + finetune_128ths / 128.0) / 12.0);
    return static_cast<int>(std::lround(std::clamp(f, 100.0, 705600.0)));
}

// ---- Tracker files ------------------------------------------------------------------------

ModuleSampleData sample_data_of(const tracker::Sample& s, tracker::Format format) {
    ModuleSampleData sample;
    sample.name = s.name;
    sample.length = static_cast<uint32_t>(s.frames.size());
    // Back to the width the file stored: 8-bit samples as signed bytes, 16-bit little-endian.
    if (s.sixteen_bit) {
        sample.data.resize(s.frames.size() * 2);
        for (std::size_t i = 0; i < s.frames.size(); ++i) {
            auto value = static_cast<uint16_t>(s.frames[i]);
            sample.data[2 * i] = static_cast<uint8_t>(value & 0xFF);
            sample.data[2 * i + 1] = static_cast<uint8_t>(value >> 8);
        }
    } else {
        sample.data.resize(s.frames.size());
        for (std::size_t i = 0; i < s.frames.size(); ++i) sample.data[i] = static_cast<uint8_t>(s.frames[i] >> 8);
    }
    unsigned int loop_bit = s.loop == tracker::LoopType::Forward ? 0x2u : s.loop == tracker::LoopType::PingPong ? 0x4u : 0x1u;
    sample.mode = module_sample_mode(s.sixteen_bit, loop_bit);
    bool middle_c_rate = format == tracker::Format::S3m || format == tracker::Format::It;
    sample.frequency = middle_c_rate ? static_cast<int>(std::clamp<uint32_t>(s.c5_speed, 100, 705600))
                                     : frequency_of(s.relative_note, s.finetune);
    sample.volume = std::min(255, s.volume * 4);
    sample.pan = s.has_pan ? s.pan : 128;
    return sample;
}

ModuleFile::Kind kind_of(tracker::Format format) {
    switch (format) {
        case tracker::Format::Mod: return ModuleFile::Kind::Mod;
        case tracker::Format::S3m: return ModuleFile::Kind::S3m;
        case tracker::Format::Xm: return ModuleFile::Kind::Xm;
        case tracker::Format::It: return ModuleFile::Kind::It;
    }
    return ModuleFile::Kind::Mod;
}

// The figures FMUSIC reports, from the module as the player sees it.
void take_figures(std::shared_ptr<const tracker::Module> module, ModuleFile& m) {
    const tracker::Module& t = *module;
    m.kind = kind_of(t.format);
    m.name = t.title;
    m.channels = t.channels;
    m.instruments = static_cast<int>(t.instruments.size());
    m.restart = t.restart;
    m.speed = t.initial_speed;
    m.bpm = t.initial_tempo;
    m.orders.assign(t.orders.begin(), t.orders.end());
    const std::vector<uint8_t>& table = t.order_table.empty() ? t.orders : t.order_table;
    m.order_table.assign(table.begin(), table.end());
    // An XM song without orders counts no patterns, whatever the file holds.
    m.patterns = t.format == tracker::Format::Xm && t.orders.empty() ? 0 : static_cast<int>(t.patterns.size());
    for (const tracker::Pattern& pattern : t.patterns) m.pattern_rows.push_back(pattern.rows);
    for (const tracker::Sample& sample : t.samples) m.samples.push_back(sample_data_of(sample, t.format));
    m.tracker_module = std::move(module);
}

// ---- MIDI --------------------------------------------------------------------------------

bool read_varlen(const Bytes& b, std::size_t& at, std::size_t end, uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= end) return false;
        uint8_t byte = b[at++];
        value = (value << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) return true;
    }
    return false;
}

bool parse_midi(const Bytes& b, ModuleFile& m) {
    if (b.size() < 14 || std::memcmp(b.data(), "MThd", 4) != 0 || be32(&b[4]) < 6) return false;
    m.kind = ModuleFile::Kind::Midi;
    m.channels = 16;
    m.speed = 0;
    m.bpm = 120;
    int tracks = be16(&b[10]);
    uint16_t division = be16(&b[12]);
    std::map<uint64_t, uint32_t> tempo;  // tick -> microseconds per quarter note
    std::set<int> programs;
    uint64_t end_tick = 0;
    bool named = false;
    uint64_t at = 8 + static_cast<uint64_t>(be32(&b[4]));
    for (int t = 0; t < tracks && at + 8 <= b.size(); ++t) {
        if (std::memcmp(&b[at], "MTrk", 4) != 0) return false;
        auto end = static_cast<std::size_t>(std::min<uint64_t>(b.size(), at + 8 + be32(&b[at + 4])));
        auto p = static_cast<std::size_t>(at + 8);
        uint64_t tick = 0;
        uint8_t running = 0;
        while (p < end) {
            uint32_t delta;
            if (!read_varlen(b, p, end, delta) || p >= end) break;
            tick += delta;
            uint8_t status = b[p];
            if (status & 0x80) {
                ++p;
            } else if (running) {
                status = running;
            } else {
                break;
            }
            if (status == 0xFF) {
                if (p >= end) break;
                uint8_t type = b[p++];
                uint32_t length;
                if (!read_varlen(b, p, end, length) || length > end - p) break;
                if (type == 0x03 && t == 0 && !named) {
                    m.name.assign(reinterpret_cast<const char*>(&b[p]), length);
                    named = true;
                }
                if (type == 0x51 && length == 3) tempo[tick] = (b[p] << 16) | (b[p + 1] << 8) | b[p + 2];
                p += length;
                if (type == 0x2F) break;
            } else if (status == 0xF0 || status == 0xF7) {
                uint32_t length;
                if (!read_varlen(b, p, end, length) || length > end - p) break;
                p += length;
            } else {
                running = status;
                int data = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
                if (p + data > end) break;
                if ((status & 0xF0) == 0xC0) programs.insert(b[p]);
                p += data;
            }
        }
        end_tick = std::max(end_tick, tick);
        at = end;
    }
    m.instruments = static_cast<int>(programs.size());
    double ms = 0;
    if (division & 0x8000) {
        int fps = -static_cast<int8_t>(division >> 8);
        int per_frame = division & 0xFF;
        if (fps > 0 && per_frame > 0) ms = end_tick * 1000.0 / (fps * per_frame);
    } else if (division > 0) {
        uint64_t last_tick = 0;
        uint32_t us_per_quarter = 500000;
        for (auto [change_tick, value] : tempo) {
            if (change_tick >= end_tick) break;
            ms += (change_tick - last_tick) * us_per_quarter / 1000.0 / division;
            last_tick = change_tick;
            us_per_quarter = value;
        }
        ms += (end_tick - last_tick) * us_per_quarter / 1000.0 / division;
        if (!tempo.empty() && tempo.begin()->second > 0) m.bpm = static_cast<int>(60000000 / tempo.begin()->second);
    }
    m.midi_length_ms = static_cast<uint32_t>(std::min(ms, 4.0e9));
    return true;
}

}  // namespace

int ModuleFile::rows_at(int order) const {
    if (kind == Kind::Midi) return 0;
    int pattern = order >= 0 && order < static_cast<int>(order_table.size()) ? order_table[order] : 0;
    return pattern < static_cast<int>(pattern_rows.size()) ? pattern_rows[pattern] : 64;
}

bool parse_module(const std::vector<uint8_t>& bytes, ModuleFile& module) {
    module = ModuleFile{};
    if (parse_midi(bytes, module)) return true;
    module = ModuleFile{};
    auto tracker_module = std::make_shared<tracker::Module>();
    if (!tracker::read_any(bytes.data(), bytes.size(), *tracker_module)) return false;
    take_figures(std::move(tracker_module), module);
    return true;
}

bool read_module_file(const char* path, ModuleFile& module) {
    std::vector<uint8_t> bytes;
    return read_whole_file(path, bytes) && parse_module(bytes, module);
}

}  // namespace standin
