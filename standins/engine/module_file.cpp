#include "module_file.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include "wave_file.h"

namespace standin {

namespace {

using Bytes = std::vector<uint8_t>;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// A fixed-width text field: up to its first zero, trailing spaces dropped.
std::string field_text(const uint8_t* p, std::size_t width) {
    std::string text(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), width));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// A module's sample as the engine holds it: mono, signed, 2-D, with its loop bit.
unsigned int module_sample_mode(bool sixteen, unsigned int loop_bit) {
    return (sixteen ? 0x10u : 0x8u) | 0x20u | 0x100u | 0x2000u | loop_bit;
}

int frequency_of(int relative_note, int finetune_128ths) {
    double f = 8363.0 * std::pow(2.0, (relative_note + finetune_128ths / 128.0) / 12.0);
    return static_cast<int>(std::lround(std::clamp(f, 100.0, 705600.0)));
}

// ---- XM ----------------------------------------------------------------------------------

bool parse_xm(const Bytes& b, ModuleFile& m) {
    if (b.size() < 80 + 256 || std::memcmp(b.data(), "Extended Module: ", 17) != 0) return false;
    m.kind = ModuleFile::Kind::Xm;
    m.name = field_text(&b[17], 20);
    uint32_t header_size = le32(&b[60]);
    int order_count = le16(&b[64]);
    m.restart = le16(&b[66]);
    m.channels = le16(&b[68]);
    int pattern_count = le16(&b[70]);
    m.instruments = le16(&b[72]);
    m.speed = le16(&b[76]);
    m.bpm = le16(&b[78]);
    if (order_count > 256 || pattern_count > 256 || m.instruments > 128 || header_size < 20 + 256) return false;
    if (m.speed <= 0) m.speed = 6;
    if (m.bpm <= 0) m.bpm = 125;
    for (int i = 0; i < 256; ++i) m.order_table.push_back(b[80 + i]);
    m.orders.assign(m.order_table.begin(), m.order_table.begin() + order_count);
    if (m.restart >= order_count) m.restart = 0;

    // 64-bit offsets: sizes read from the file cannot wrap them past the bounds checks.
    uint64_t at = 60 + static_cast<uint64_t>(header_size);
    for (int p = 0; p < pattern_count; ++p) {
        if (at + 9 > b.size()) return false;
        uint32_t length = le32(&b[at]);
        int rows = le16(&b[at + 5]);
        uint16_t packed = le16(&b[at + 7]);
        if (length < 9) return false;
        m.pattern_rows.push_back(rows);
        at += length + packed;
    }
    // Instruments, each followed by its sample headers and then the samples' delta-coded data.
    for (int i = 0; i < m.instruments; ++i) {
        if (at + 29 > b.size()) return false;
        uint32_t size = le32(&b[at]);
        int sample_count = le16(&b[at + 27]);
        uint32_t sample_header_size = sample_count > 0 && at + 33 <= b.size() ? le32(&b[at + 29]) : 40;
        if (size < 29 || sample_header_size < 40 || sample_count > 16) return false;
        at += size;
        std::vector<ModuleSampleData> here;
        std::vector<uint32_t> byte_lengths;
        for (int s = 0; s < sample_count; ++s) {
            if (at + 40 > b.size()) return false;
            const uint8_t* h = &b[at];
            ModuleSampleData sample;
            uint32_t bytes = le32(h);
            int type = h[14];
            bool sixteen = (type & 0x10) != 0;
            sample.name = field_text(h + 18, 22);
            sample.volume = std::min(255, h[12] * 4);
            sample.pan = h[15];
            sample.frequency = frequency_of(static_cast<int8_t>(h[16]), static_cast<int8_t>(h[13]));
            sample.mode = module_sample_mode(sixteen, (type & 3) == 1 ? 0x2u : (type & 3) == 2 ? 0x4u : 0x1u);
            here.push_back(std::move(sample));
            byte_lengths.push_back(bytes);
            at += sample_header_size;
        }
        for (std::size_t s = 0; s < here.size(); ++s) {
            auto bytes = static_cast<std::size_t>(std::min<uint64_t>(byte_lengths[s], at <= b.size() ? b.size() - at : 0));
            ModuleSampleData& sample = here[s];
            bool sixteen = (sample.mode & 0x10u) != 0;
            if (sixteen) {
                bytes &= ~std::size_t{1};
                int16_t old = 0;
                for (std::size_t k = 0; k < bytes; k += 2) {
                    old = static_cast<int16_t>(old + static_cast<int16_t>(le16(&b[at + k])));
                    sample.data.push_back(static_cast<uint8_t>(old & 0xFF));
                    sample.data.push_back(static_cast<uint8_t>((old >> 8) & 0xFF));
                }
                sample.length = static_cast<uint32_t>(bytes / 2);
            } else {
                int8_t old = 0;
                for (std::size_t k = 0; k < bytes; ++k) {
                    old = static_cast<int8_t>(old + static_cast<int8_t>(b[at + k]));
                    sample.data.push_back(static_cast<uint8_t>(old));
                }
                sample.length = static_cast<uint32_t>(bytes);
            }
            at += byte_lengths[s];
            m.samples.push_back(std::move(sample));
        }
    }
    m.patterns = order_count == 0 ? 0 : pattern_count;
    return true;
}

// ---- MOD ---------------------------------------------------------------------------------

int mod_channels(const uint8_t* tag) {
    std::string id(reinterpret_cast<const char*>(tag), 4);
    if (id == "M.K." || id == "M!K!" || id == "FLT4" || id == "4CHN") return 4;
    if (id == "FLT8") return 8;
    if (id[1] == 'C' && id[2] == 'H' && id[3] == 'N' && id[0] >= '1' && id[0] <= '9') return id[0] - '0';
    if (std::isdigit(static_cast<unsigned char>(id[0])) && std::isdigit(static_cast<unsigned char>(id[1])) &&
        (id.substr(2) == "CH" || id.substr(2) == "CN")) {
        return (id[0] - '0') * 10 + (id[1] - '0');
    }
    return 0;
}

bool parse_mod(const Bytes& b, ModuleFile& m) {
    if (b.size() < 1084) return false;
    m.channels = mod_channels(&b[1080]);
    if (m.channels <= 0) return false;
    m.kind = ModuleFile::Kind::Mod;
    m.name = field_text(&b[0], 20);
    m.instruments = 0;
    int order_count = std::min<int>(b[950], 128);
    m.restart = b[951] < order_count ? b[951] : 0;
    int highest = 0;
    for (int i = 0; i < 128; ++i) {
        highest = std::max<int>(highest, b[952 + i]);
        m.order_table.push_back(b[952 + i]);
    }
    m.orders.assign(m.order_table.begin(), m.order_table.begin() + order_count);
    int pattern_count = highest + 1;
    m.patterns = pattern_count;
    std::size_t row_bytes = 4 * static_cast<std::size_t>(m.channels);
    std::size_t at = 1084;
    if (at + pattern_count * 64 * row_bytes > b.size()) return false;
    // Every MOD pattern holds 64 rows; playing one ends early at the first row with a pattern
    // break (D) or an order jump (B).
    for (int p = 0; p < pattern_count; ++p) {
        int rows = 64;
        for (int r = 0; r < 64 && rows == 64; ++r) {
            for (int c = 0; c < m.channels; ++c) {
                int effect = b[at + r * row_bytes + c * 4 + 2] & 0x0F;
                if (effect == 0xD || effect == 0xB) rows = r + 1;
            }
        }
        m.pattern_rows.push_back(64);
        m.played_rows.push_back(rows);
        at += 64 * row_bytes;
    }
    for (int s = 0; s < 31; ++s) {
        const uint8_t* h = &b[20 + 30 * s];
        ModuleSampleData sample;
        sample.name = field_text(h, 22);
        std::size_t bytes = static_cast<std::size_t>(be16(h + 22)) * 2;
        int finetune = (h[24] & 0x0F) >= 8 ? (h[24] & 0x0F) - 16 : (h[24] & 0x0F);
        sample.frequency = frequency_of(0, finetune * 16);
        sample.volume = std::min(255, std::min<int>(h[25], 64) * 4);
        sample.mode = module_sample_mode(false, be16(h + 28) > 1 ? 0x2u : 0x1u);
        std::size_t have = std::min(bytes, at <= b.size() ? b.size() - at : 0);
        sample.data.assign(b.begin() + static_cast<std::ptrdiff_t>(at),
                           b.begin() + static_cast<std::ptrdiff_t>(at + have));
        sample.length = static_cast<uint32_t>(have);
        at += bytes;
        m.samples.push_back(std::move(sample));
    }
    return true;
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

int ModuleFile::played_rows_at(int order) const {
    if (order < 0 || order >= static_cast<int>(orders.size())) return 0;
    const std::vector<int>& rows = played_rows.empty() ? pattern_rows : played_rows;
    int pattern = orders[order];
    return pattern < static_cast<int>(rows.size()) ? rows[pattern] : 64;
}

bool parse_module(const std::vector<uint8_t>& bytes, ModuleFile& module) {
    module = ModuleFile{};
    if (parse_xm(bytes, module)) return true;
    module = ModuleFile{};
    if (parse_midi(bytes, module)) return true;
    module = ModuleFile{};
    if (parse_mod(bytes, module)) return true;
    module = ModuleFile{};
    return false;
}

bool read_module_file(const char* path, ModuleFile& module) {
    std::vector<uint8_t> bytes;
    return read_whole_file(path, bytes) && parse_module(bytes, module);
}

}  // namespace standin
