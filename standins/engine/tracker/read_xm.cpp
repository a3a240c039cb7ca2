// FastTracker 2 XM files (the 0x0104 layout every later tracker writes): a header with the order
// table, packed patterns, then each instrument followed by its sample headers and their
// delta-coded data.
#include <algorithm>
#include <cstring>
#include <string>

#include "tracker/module.h"

namespace tracker {
namespace {

constexpr uint8_t kXmKeyOff = 97;
constexpr int kMaxRows = 1024;
// All the patterns' cells together: a bound far above any real song that keeps a damaged
// header from asking for gigabytes.
constexpr uint64_t kMaxCells = uint64_t{1} << 24;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

std::string field_text(const uint8_t* p, std::size_t width) {
    std::string text(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), width));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The volume column: 10..50 a volume, then a command in the high nibble and its value in the low.
void set_volume_column(uint8_t byte, Cell& cell) {
    VolumeCommand command = VolumeCommand::None;
    uint8_t value = byte & 0x0F;
    if (byte >= 0x10 && byte <= 0x50) {
        command = VolumeCommand::Volume;
        value = static_cast<uint8_t>(byte - 0x10);
    } else {
        switch (byte >> 4) {
            case 0x6: command = VolumeCommand::SlideDown; break;
            case 0x7: command = VolumeCommand::SlideUp; break;
            case 0x8: command = VolumeCommand::FineDown; break;
            case 0x9: command = VolumeCommand::FineUp; break;
            case 0xA: command = VolumeCommand::VibratoSpeed; break;
            case 0xB: command = VolumeCommand::Vibrato; break;
            case 0xC: command = VolumeCommand::Panning; break;
            case 0xD: command = VolumeCommand::PanSlideLeft; break;
            case 0xE: command = VolumeCommand::PanSlideRight; break;
            case 0xF: command = VolumeCommand::TonePortamento; break;
            default: value = 0; break;  // 00..0F and 51..5F do nothing
        }
    }
    cell.volume_command = command;
    cell.volume_value = command == VolumeCommand::None ? 0 : value;
}

// One pattern's packed cells: a byte with its top bit set says which of note, instrument,
// volume, effect and parameter follow; any other byte is a note with all four after it. A
// pattern whose data runs out early keeps its remaining cells empty.
void unpack_cells(const uint8_t* p, std::size_t size, Pattern& pattern) {
    std::size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? p[at++] : 0; };
    for (Cell& cell : pattern.cells) {
        if (at >= size) break;
        uint8_t first = next();
        uint8_t present = (first & 0x80) ? first : 0x1F;
        uint8_t note = (first & 0x80) ? ((present & 0x01) ? next() : 0) : first;
        uint8_t instrument = (present & 0x02) ? next() : 0;
        uint8_t volume = (present & 0x04) ? next() : 0;
        uint8_t effect = (present & 0x08) ? next() : 0;
        uint8_t param = (present & 0x10) ? next() : 0;
        if (note >= 1 && note < kXmKeyOff) {
            cell.note = note;
        } else if (note == kXmKeyOff) {
            cell.note = kNoteOff;
        }
        cell.instrument = instrument;
        set_volume_column(volume, cell);
        // Effects 0..35 are 0..F then the letters G..Z; 000 is no effect at all.
        if ((effect != 0 || param != 0) && effect <= 35) {
            cell.effect = effect;
            cell.param = param;
        }
    }
}

void read_envelope(const uint8_t* h, int point_bytes_at, int count_at, int sustain_at, int loop_start_at, int type_at,
                   bool panning, Envelope& envelope) {
    int count = std::min<int>(h[count_at], 12);
    for (int i = 0; i < count; ++i) {
        const uint8_t* point = h + point_bytes_at + 4 * i;
        int value = std::min<int>(le16(point + 2), 64);
        envelope.points.push_back({le16(point), static_cast<int8_t>(panning ? value - 32 : value)});
    }
    uint8_t type = h[type_at];
    // Indices stay within the points, so a player never reads past them.
    auto point_index = [count](uint8_t index) { return static_cast<uint8_t>(std::min<int>(index, std::max(0, count - 1))); };
    envelope.enabled = (type & 1) != 0 && count > 0;
    envelope.sustain = (type & 2) != 0;
    envelope.loop = (type & 4) != 0;
    envelope.sustain_start = envelope.sustain_end = point_index(h[sustain_at]);
    envelope.loop_start = point_index(h[loop_start_at]);
    envelope.loop_end = point_index(h[loop_start_at + 1]);
}

struct SampleHeader {
    uint32_t bytes = 0;  // as stored (an ADPCM sample holds fewer)
    uint32_t loop_start = 0, loop_length = 0;
    uint8_t type = 0;
    bool adpcm = false;  // ModPlug's 4-bit packing, marked in the reserved byte
};

uint64_t stored_bytes(const SampleHeader& header) {
    return header.adpcm ? 16 + (static_cast<uint64_t>(header.bytes) + 1) / 2 : header.bytes;
}

// Delta-coded PCM as far as the file holds it; ADPCM: a 16-entry table of steps, then a nibble
// a sample (low nibble first).
void decode_sample_data(const uint8_t* p, std::size_t have, const SampleHeader& header, Sample& sample) {
    if (header.adpcm) {
        if (have < 16) return;
        const uint8_t* steps = p;
        std::size_t frames = std::min<std::size_t>(header.bytes, (have - 16) * 2);
        sample.frames.resize(frames);
        int8_t value = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            uint8_t byte = p[16 + i / 2];
            value = static_cast<int8_t>(value + static_cast<int8_t>(steps[(i & 1) ? byte >> 4 : byte & 0x0F]));
            sample.frames[i] = static_cast<int16_t>(value * 256);
        }
    } else if (sample.sixteen_bit) {
        std::size_t frames = have / 2;
        sample.frames.resize(frames);
        int16_t value = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            value = static_cast<int16_t>(value + static_cast<int16_t>(le16(p + 2 * i)));
            sample.frames[i] = value;
        }
    } else {
        sample.frames.resize(have);
        int8_t value = 0;
        for (std::size_t i = 0; i < have; ++i) {
            value = static_cast<int8_t>(value + static_cast<int8_t>(p[i]));
            sample.frames[i] = static_cast<int16_t>(value * 256);
        }
    }
}

}  // namespace

bool read_xm(const uint8_t* data, std::size_t size, Module& out) {
    if (data == nullptr || size < 80 + 256 || std::memcmp(data, "Extended Module: ", 17) != 0) return false;
    Module m;
    m.format = Format::Xm;
    m.title = field_text(data + 17, 20);
    m.tracker_version = le16(data + 58);
    uint32_t header_size = le32(data + 60);
    int song_length = le16(data + 64);
    int restart = le16(data + 66);
    m.channels = le16(data + 68);
    int pattern_count = le16(data + 70);
    int instrument_count = le16(data + 72);
    m.linear_slides = (le16(data + 74) & 1) != 0;
    m.initial_speed = le16(data + 76);
    m.initial_tempo = le16(data + 78);
    if (song_length > 256 || pattern_count > 256 || instrument_count > 128 || header_size < 20 + 256) return false;
    if (m.channels < 1 || m.channels > 64) return false;
    if (m.initial_speed <= 0) m.initial_speed = 6;
    if (m.initial_tempo <= 0) m.initial_tempo = 125;
    m.initial_global_volume = 128;
    m.order_table.assign(data + 80, data + 80 + 256);
    m.orders.assign(m.order_table.begin(), m.order_table.begin() + song_length);
    m.restart = restart < song_length ? restart : 0;
    for (int c = 0; c < m.channels; ++c) {
        m.channel_pan.push_back(128);
        m.channel_volume.push_back(64);
        m.channel_surround.push_back(false);
        m.channel_muted.push_back(false);
    }

    // 64-bit offsets: sizes read from the file cannot wrap them past the bounds checks.
    uint64_t at = 60 + static_cast<uint64_t>(header_size);
    uint64_t cells = 0;
    for (int p = 0; p < pattern_count; ++p) {
        if (at + 9 > size) return false;
        uint32_t header_length = le32(data + at);
        int rows = le16(data + at + 5);
        uint16_t packed = le16(data + at + 7);
        if (header_length < 9 || rows > kMaxRows) return false;
        // A pattern of no rows is one of 64 empty rows.
        Pattern pattern;
        pattern.rows = rows == 0 ? 64 : rows;
        cells += static_cast<uint64_t>(pattern.rows) * static_cast<uint64_t>(m.channels);
        if (cells > kMaxCells) return false;
        at += header_length;
        if (at + packed > size) return false;
        pattern.cells.resize(static_cast<std::size_t>(pattern.rows) * static_cast<std::size_t>(m.channels));
        unpack_cells(data + at, packed, pattern);
        at += packed;
        m.patterns.push_back(std::move(pattern));
    }

    for (int i = 0; i < instrument_count; ++i) {
        if (at + 29 > size) return false;
        uint32_t instrument_size = le32(data + at);
        if (instrument_size < 29) return false;
        // The header as far as its size says, the fields past it read as zeros.
        uint8_t h[263] = {};
        std::memcpy(h, data + at, static_cast<std::size_t>(std::min<uint64_t>({instrument_size, sizeof h, size - at})));
        Instrument instrument;
        instrument.name = field_text(h + 4, 22);
        int sample_count = le16(h + 27);
        uint32_t sample_header_size = sample_count > 0 ? le32(h + 29) : 40;
        if (sample_count > 256 || (sample_count > 0 && sample_header_size < 40)) return false;
        for (std::size_t n = 0; n < instrument.note_of_note.size(); ++n) instrument.note_of_note[n] = static_cast<uint8_t>(n);
        AutoVibrato vibrato;
        if (sample_count > 0) {
            read_envelope(h, 129, 225, 227, 228, 233, false, instrument.volume);
            read_envelope(h, 177, 226, 230, 231, 234, true, instrument.panning);
            vibrato = {h[235], h[236], h[237], h[238]};
            // FT2 takes the fadeout from a volume of 32768 each tick: doubled on the 65536 scale.
            instrument.fadeout = le16(h + 239) * 2u;
            std::size_t first = m.samples.size();
            for (int n = 0; n < 96; ++n) {
                int within = h[33 + n];
                std::size_t sample = first + static_cast<std::size_t>(within) + 1;
                if (within < sample_count && sample <= 255) instrument.sample_of_note[static_cast<std::size_t>(n)] = static_cast<uint8_t>(sample);
            }
        }
        at += instrument_size;

        std::vector<SampleHeader> headers;
        std::size_t first = m.samples.size();
        for (int s = 0; s < sample_count; ++s) {
            if (at + 40 > size) return false;
            const uint8_t* sh = data + at;
            SampleHeader header;
            header.bytes = le32(sh);
            header.loop_start = le32(sh + 4);
            header.loop_length = le32(sh + 8);
            header.type = sh[14];
            header.adpcm = sh[17] == 0xAD && !(header.type & 0x10);
            Sample sample;
            sample.name = field_text(sh + 18, 22);
            sample.volume = std::min<uint8_t>(sh[12], 64);
            sample.finetune = static_cast<int8_t>(sh[13]);
            sample.sixteen_bit = (header.type & 0x10) != 0;
            sample.has_pan = true;
            sample.pan = sh[15];
            sample.relative_note = static_cast<int8_t>(sh[16]);
            sample.vibrato = vibrato;
            headers.push_back(header);
            m.samples.push_back(std::move(sample));
            at += sample_header_size;
        }
        for (std::size_t s = 0; s < headers.size(); ++s) {
            const SampleHeader& header = headers[s];
            Sample& sample = m.samples[first + s];
            uint64_t bytes = stored_bytes(header);
            std::size_t have = at < size ? static_cast<std::size_t>(std::min<uint64_t>(bytes, size - at)) : 0;
            decode_sample_data(data + (at < size ? at : size), have, header, sample);
            at += bytes;
            // Loops are in bytes; a 16-bit sample's frames are two of them.
            uint32_t unit = sample.sixteen_bit ? 2 : 1;
            uint64_t loop_start = header.loop_start / unit;
            uint64_t loop_end = std::min<uint64_t>(loop_start + header.loop_length / unit, sample.frames.size());
            // Type 3 (both bits set) is taken as ping-pong.
            uint8_t loop_type = header.type & 3;
            if (loop_type != 0 && loop_start < loop_end) {
                sample.loop = loop_type == 1 ? LoopType::Forward : LoopType::PingPong;
                sample.loop_start = static_cast<uint32_t>(loop_start);
                sample.loop_end = static_cast<uint32_t>(loop_end);
            }
        }
        m.instruments.push_back(std::move(instrument));
    }
    out = std::move(m);
    return true;
}

}  // namespace tracker
