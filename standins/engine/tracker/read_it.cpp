// Impulse Tracker modules. Instruments, samples and patterns are found through 32-bit file
// offsets; headers must be whole, while sample and pattern data cut short keep what is there.
#include <algorithm>
#include <array>

#include "tracker/it_compressed_samples.h"
#include "tracker/little_endian_bytes.h"
#include "tracker/module.h"

namespace tracker {

namespace {

constexpr std::size_t kHeaderSize = 0xC0;
constexpr std::size_t kInstrumentSize = 550;  // the last envelope's end (files pad to 554)
constexpr std::size_t kOldInstrumentSize = 554;
constexpr std::size_t kSampleHeaderSize = 0x50;
constexpr int kMaxChannels = 64;
constexpr int kMaxRows = 1024;
// Cells and keyboards name instruments and samples with one byte and orders name patterns with
// one, so nothing past these can be played; the caps also bound what a header can allocate.
constexpr std::size_t kMaxInstruments = 255;
constexpr std::size_t kMaxSamples = 255;
constexpr std::size_t kMaxPatterns = 256;
constexpr std::size_t kMaxTotalFrames = std::size_t{1} << 26;

// IT pans 0..64; the model's 0..255.
uint8_t pan_from_file(int value) { return value >= 64 ? 255 : static_cast<uint8_t>(value * 4); }

uint8_t note_from_file(uint8_t value) {
    if (value < 120) return static_cast<uint8_t>(value + 1);
    if (value == 255) return kNoteOff;
    if (value == 254) return kNoteCut;
    return kNoteFade;
}

void volume_column(uint8_t value, Cell& cell) {
    struct Range {
        uint8_t first, last;
        VolumeCommand command;
    };
    static constexpr Range kRanges[] = {
        {0, 64, VolumeCommand::Volume},           {65, 74, VolumeCommand::FineUp},
        {75, 84, VolumeCommand::FineDown},        {85, 94, VolumeCommand::SlideUp},
        {95, 104, VolumeCommand::SlideDown},      {105, 114, VolumeCommand::PortamentoDown},
        {115, 124, VolumeCommand::PortamentoUp},  {128, 192, VolumeCommand::Panning},
        {193, 202, VolumeCommand::TonePortamento}, {203, 212, VolumeCommand::Vibrato},
    };
    cell.volume_command = VolumeCommand::None;
    cell.volume_value = 0;
    for (const Range& range : kRanges) {
        if (value >= range.first && value <= range.last) {
            cell.volume_command = range.command;
            cell.volume_value = static_cast<uint8_t>(value - range.first);
            return;
        }
    }
}

// Loop and sustain points are node indices; ones outside the nodes turn that loop off, and
// every index is kept to a node that exists.
void check_envelope_points(Envelope& envelope) {
    const std::size_t count = envelope.points.size();
    if (envelope.loop_start > envelope.loop_end || envelope.loop_end >= count) envelope.loop = false;
    if (envelope.sustain_start > envelope.sustain_end || envelope.sustain_end >= count) envelope.sustain = false;
    if (count == 0) envelope.enabled = false;
    const uint8_t last = static_cast<uint8_t>(count == 0 ? 0 : count - 1);
    for (uint8_t* index : {&envelope.loop_start, &envelope.loop_end, &envelope.sustain_start, &envelope.sustain_end})
        *index = std::min(*index, last);
}

// Flags, node count, loop and sustain node indices, then 25 nodes of (value, tick).
Envelope read_envelope(const LittleEndianBytes& file, std::size_t at) {
    Envelope envelope;
    const uint8_t flags = file.u8(at);
    envelope.enabled = (flags & 1) != 0;
    envelope.loop = (flags & 2) != 0;
    envelope.sustain = (flags & 4) != 0;
    envelope.carry = (flags & 8) != 0;
    envelope.filter = (flags & 0x80) != 0;
    envelope.loop_start = file.u8(at + 2);
    envelope.loop_end = file.u8(at + 3);
    envelope.sustain_start = file.u8(at + 4);
    envelope.sustain_end = file.u8(at + 5);
    const std::size_t count = std::min<std::size_t>(file.u8(at + 1), 25);
    for (std::size_t i = 0; i < count; ++i) {
        Envelope::Point point;
        point.value = static_cast<int8_t>(file.u8(at + 6 + i * 3));
        point.tick = file.u16(at + 7 + i * 3);
        envelope.points.push_back(point);
    }
    check_envelope_points(envelope);
    return envelope;
}

void read_keyboard(const LittleEndianBytes& file, std::size_t at, Instrument& instrument) {
    for (std::size_t i = 0; i < 120; ++i) {
        const uint8_t note = file.u8(at + i * 2);
        instrument.note_of_note[i] = note < 120 ? note : static_cast<uint8_t>(i);
        instrument.sample_of_note[i] = file.u8(at + i * 2 + 1);
    }
}

// The fade volume starts at 1024 in IT and the instrument's figure is taken off it every tick:
// the model's start is 65536, 64 times as much. (Old instruments start at 512: 128 times.)
constexpr uint32_t kFadeoutScale = 64;
constexpr uint32_t kOldFadeoutScale = 128;

void read_instrument(const LittleEndianBytes& file, std::size_t at, Instrument& instrument) {
    instrument.name = file.text(at + 0x20, 26);
    const uint8_t nna = file.u8(at + 0x11), dct = file.u8(at + 0x12), dca = file.u8(at + 0x13);
    instrument.new_note_action = nna <= 3 ? static_cast<NewNoteAction>(nna) : NewNoteAction::Cut;
    instrument.duplicate_check = dct <= 3 ? static_cast<DuplicateCheck>(dct) : DuplicateCheck::Off;
    instrument.duplicate_action = dca <= 2 ? static_cast<DuplicateAction>(dca) : DuplicateAction::Cut;
    instrument.fadeout = file.u16(at + 0x14) * kFadeoutScale;
    instrument.pitch_pan_separation = static_cast<int8_t>(file.u8(at + 0x16));
    instrument.pitch_pan_centre = std::min<uint8_t>(file.u8(at + 0x17), 119);
    instrument.global_volume = std::min<uint8_t>(file.u8(at + 0x18), 128);
    const uint8_t pan = file.u8(at + 0x19);
    instrument.has_pan = (pan & 0x80) == 0;
    instrument.pan = pan_from_file(pan & 0x7F);
    instrument.random_volume = std::min<uint8_t>(file.u8(at + 0x1A), 100);
    instrument.random_pan = std::min<uint8_t>(file.u8(at + 0x1B), 100);
    read_keyboard(file, at + 0x40, instrument);
    instrument.volume = read_envelope(file, at + 0x130);
    instrument.panning = read_envelope(file, at + 0x130 + 82);
    instrument.pitch = read_envelope(file, at + 0x130 + 164);
    instrument.volume.filter = false;  // the flag means something only on the pitch envelope
    instrument.panning.filter = false;
}

// Before IT 2.00 (compatible version below 0x200): a volume envelope only, its nodes as
// (tick, value) pairs ending at tick 255, and a duplicate note check that is on or off.
void read_old_instrument(const LittleEndianBytes& file, std::size_t at, Instrument& instrument) {
    instrument.name = file.text(at + 0x20, 26);
    const uint8_t flags = file.u8(at + 0x11);
    Envelope& volume = instrument.volume;
    volume.enabled = (flags & 1) != 0;
    volume.loop = (flags & 2) != 0;
    volume.sustain = (flags & 4) != 0;
    volume.loop_start = file.u8(at + 0x12);
    volume.loop_end = file.u8(at + 0x13);
    volume.sustain_start = file.u8(at + 0x14);
    volume.sustain_end = file.u8(at + 0x15);
    instrument.fadeout = file.u16(at + 0x18) * kOldFadeoutScale;
    const uint8_t nna = file.u8(at + 0x1A);
    instrument.new_note_action = nna <= 3 ? static_cast<NewNoteAction>(nna) : NewNoteAction::Cut;
    instrument.duplicate_check = file.u8(at + 0x1B) != 0 ? DuplicateCheck::Note : DuplicateCheck::Off;
    read_keyboard(file, at + 0x40, instrument);
    for (std::size_t i = 0; i < 25; ++i) {
        const uint8_t tick = file.u8(at + 0x1F8 + i * 2);
        if (tick == 0xFF) break;
        Envelope::Point point;
        point.tick = tick;
        point.value = static_cast<int8_t>(std::min<uint8_t>(file.u8(at + 0x1F9 + i * 2), 64));
        volume.points.push_back(point);
    }
    check_envelope_points(volume);
}

// Uncompressed data: the whole left (or only) channel, then the right; the mean is played.
void read_plain_frames(const LittleEndianBytes& file, std::size_t data_at, std::size_t length, uint8_t convert,
                       std::size_t& frame_budget, Sample& sample) {
    const bool is_signed = (convert & 1) != 0, big_endian = (convert & 2) != 0, delta = (convert & 4) != 0;
    const std::size_t bytes_per_frame = sample.sixteen_bit ? 2 : 1;
    const std::size_t present = data_at < file.size ? (file.size - data_at) / bytes_per_frame : 0;
    const std::size_t frames = std::min({length, present, frame_budget});
    frame_budget -= frames;
    const std::size_t right_frames =
        sample.stereo_in_file && length <= present ? std::min(frames, present - length) : 0;

    auto channel = [&](std::size_t first, std::size_t count, std::vector<int32_t>& into) {
        into.resize(count);
        int32_t running = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t byte = data_at + (first + i) * bytes_per_frame;
            int32_t v;
            if (sample.sixteen_bit) {
                v = big_endian ? (file.u8(byte) << 8 | file.u8(byte + 1)) : file.u16(byte);
                if (delta) v = running = static_cast<uint16_t>(running + v);
                v = is_signed ? static_cast<int16_t>(v) : v - 32768;
            } else {
                v = file.u8(byte);
                if (delta) v = running = static_cast<uint8_t>(running + v);
                v = (is_signed ? static_cast<int8_t>(v) : v - 128) * 256;
            }
            into[i] = v;
        }
    };
    std::vector<int32_t> left, right;
    channel(0, frames, left);
    channel(length, right_frames, right);
    sample.frames.resize(frames);
    for (std::size_t i = 0; i < frames; ++i)
        sample.frames[i] = static_cast<int16_t>(i < right_frames ? (left[i] + right[i]) / 2 : left[i]);
}

void read_compressed_frames(const LittleEndianBytes& file, std::size_t data_at, std::size_t length,
                            uint8_t convert, std::size_t& frame_budget, Sample& sample) {
    if (data_at >= file.size) return;
    const uint8_t* data = file.data + data_at;
    const std::size_t size = file.size - data_at;
    // A frame takes at least one bit, which bounds what the data can hold.
    const std::size_t bound = std::min({length, size * 8, frame_budget, std::size_t{0xFFFFFFFF}});
    const bool it215 = (convert & 4) != 0;
    std::vector<int16_t> left(bound), right;
    std::size_t consumed = 0;
    const uint32_t got_left = decode_it_compressed(data, size, static_cast<uint32_t>(bound), sample.sixteen_bit,
                                                   it215, left.data(), consumed);
    uint32_t got_right = 0;
    if (sample.stereo_in_file) {
        right.resize(got_left);
        std::size_t unused = 0;
        got_right = decode_it_compressed(data + consumed, size - consumed, got_left, sample.sixteen_bit, it215,
                                         right.data(), unused);
    }
    // The conversion flags still apply to the decoded values: unsigned data is offset by half.
    const int16_t flip = (convert & 1) ? 0 : static_cast<int16_t>(0x8000);
    sample.frames.resize(got_left);
    for (uint32_t i = 0; i < got_left; ++i) {
        int32_t v = static_cast<int16_t>(left[i] ^ flip);
        if (i < got_right) v = (v + static_cast<int16_t>(right[i] ^ flip)) / 2;
        sample.frames[i] = static_cast<int16_t>(v);
    }
    frame_budget -= got_left;
}

LoopType loop_type(bool on, bool ping_pong) {
    return !on ? LoopType::None : ping_pong ? LoopType::PingPong : LoopType::Forward;
}

void read_sample(const LittleEndianBytes& file, std::size_t at, std::size_t& frame_budget, Sample& sample) {
    sample.file_name = file.text(at + 0x04, 12);
    sample.global_volume = std::min<uint8_t>(file.u8(at + 0x11), 64);
    const uint8_t flags = file.u8(at + 0x12);
    sample.volume = std::min<uint8_t>(file.u8(at + 0x13), 64);
    sample.name = file.text(at + 0x14, 26);
    const uint8_t convert = file.u8(at + 0x2E);
    const uint8_t pan = file.u8(at + 0x2F);
    sample.has_pan = (pan & 0x80) != 0;
    sample.pan = pan_from_file(pan & 0x7F);
    sample.c5_speed = file.u32(at + 0x3C);
    // IT's vibrato waveforms are sine, ramp down, square, random; the model's order differs.
    static constexpr uint8_t kVibratoType[4] = {0, 2, 1, 3};
    sample.vibrato.rate = file.u8(at + 0x4C);
    sample.vibrato.depth = file.u8(at + 0x4D);
    sample.vibrato.sweep = file.u8(at + 0x4E);
    sample.vibrato.type = kVibratoType[file.u8(at + 0x4F) & 3];

    sample.sixteen_bit = (flags & 2) != 0;
    sample.stereo_in_file = (flags & 4) != 0;
    if (flags & 1) {
        const std::size_t length = file.u32(at + 0x30);
        const std::size_t data_at = file.u32(at + 0x48);
        if (flags & 8)
            read_compressed_frames(file, data_at, length, convert, frame_budget, sample);
        else
            read_plain_frames(file, data_at, length, convert, frame_budget, sample);
    }
    const uint32_t frames = static_cast<uint32_t>(sample.frames.size());
    sample.loop_start = std::min(file.u32(at + 0x34), frames);
    sample.loop_end = std::min(file.u32(at + 0x38), frames);
    sample.loop = loop_type((flags & 16) && sample.loop_end > sample.loop_start, (flags & 64) != 0);
    sample.sustain_start = std::min(file.u32(at + 0x40), frames);
    sample.sustain_end = std::min(file.u32(at + 0x44), frames);
    sample.sustain_loop = loop_type((flags & 32) && sample.sustain_end > sample.sustain_start, (flags & 128) != 0);
}

// Packed rows: a channel byte (0 ends the row; bit 7: a new mask follows), then the fields the
// channel's mask names; mask bits 4..7 repeat that channel's last note, instrument, volume
// column or effect. `visit(row, channel, cell, mask)` sees every cell read whole.
template <typename Visit>
void unpack_pattern(const LittleEndianBytes& file, std::size_t begin, std::size_t end, int rows, Visit&& visit) {
    std::array<uint8_t, kMaxChannels> masks{};
    std::array<Cell, kMaxChannels> last{};
    std::size_t pos = begin;
    bool cut_short = false;
    auto next = [&]() -> uint8_t {
        if (pos >= end) {
            cut_short = true;
            return 0;
        }
        return file.u8(pos++);
    };
    for (int row = 0; row < rows && pos < end;) {
        const uint8_t channel_byte = next();
        if (channel_byte == 0) {
            ++row;
            continue;
        }
        const int channel = (channel_byte - 1) & (kMaxChannels - 1);
        if (channel_byte & 0x80) masks[static_cast<std::size_t>(channel)] = next();
        const uint8_t mask = masks[static_cast<std::size_t>(channel)];
        Cell& memory = last[static_cast<std::size_t>(channel)];
        Cell cell;
        if (mask & 1) memory.note = note_from_file(next());
        if (mask & 2) memory.instrument = next();
        if (mask & 4) volume_column(next(), memory);
        if (mask & 8) {
            const uint8_t command = next(), param = next();
            memory.effect = command >= 1 && command <= 26 ? command : kNoEffect;
            memory.param = command >= 1 && command <= 26 ? param : 0;
        }
        if (cut_short) break;
        if (mask & (1 | 16)) cell.note = memory.note;
        if (mask & (2 | 32)) cell.instrument = memory.instrument;
        if (mask & (4 | 64)) {
            cell.volume_command = memory.volume_command;
            cell.volume_value = memory.volume_value;
        }
        if (mask & (8 | 128)) {
            cell.effect = memory.effect;
            cell.param = memory.param;
        }
        visit(row, channel, cell, mask);
    }
}

struct PatternSpan {
    std::size_t begin = 0, end = 0;
    int rows = 64;
};

// A zero offset is an empty 64-row pattern, as is one whose 8-byte header is cut off.
PatternSpan pattern_span(const LittleEndianBytes& file, std::size_t at) {
    PatternSpan span;
    if (at == 0 || !file.has(at, 8)) return span;
    const int rows = file.u16(at + 2);
    span.rows = rows == 0 ? 64 : std::min(rows, kMaxRows);
    span.begin = at + 8;
    span.end = span.begin + std::min<std::size_t>(file.u16(at), file.size - span.begin);
    return span;
}

}  // namespace

bool read_it(const uint8_t* data, std::size_t size, Module& out) {
    if (data == nullptr) return false;
    const LittleEndianBytes file{data, size};
    if (!file.has(0, kHeaderSize) || !file.magic(0, "IMPM")) return false;
    const std::size_t order_count = file.u16(0x20);
    const std::size_t instrument_count = file.u16(0x22);
    const std::size_t sample_count = file.u16(0x24);
    const std::size_t pattern_count = file.u16(0x26);
    const std::size_t instrument_offsets = kHeaderSize + order_count;
    const std::size_t sample_offsets = instrument_offsets + instrument_count * 4;
    const std::size_t pattern_offsets = sample_offsets + sample_count * 4;
    if (!file.has(kHeaderSize, pattern_offsets + pattern_count * 4 - kHeaderSize)) return false;

    Module module;
    module.format = Format::It;
    module.title = file.text(0x04, 26);
    module.tracker_version = file.u16(0x28);
    const uint16_t compatible_version = file.u16(0x2A);
    const uint16_t flags = file.u16(0x2C);
    module.stereo = (flags & 1) != 0;
    const bool use_instruments = (flags & 4) != 0;
    module.linear_slides = (flags & 8) != 0;
    module.old_effects = (flags & 16) != 0;
    module.compatible_portamento = (flags & 32) != 0;
    module.initial_global_volume = std::min<int>(file.u8(0x30), 128);
    module.mix_volume = std::min<int>(file.u8(0x31), 128);
    const uint8_t speed = file.u8(0x32), tempo = file.u8(0x33);
    module.initial_speed = speed == 0 ? 6 : speed;
    module.initial_tempo = tempo < 32 ? 125 : tempo;
    module.pan_separation = std::min<int>(file.u8(0x34), 128);

    for (std::size_t i = 0; i < order_count; ++i) {
        const uint8_t order = file.u8(kHeaderSize + i);
        if (order == 255) break;
        module.orders.push_back(order);
    }

    // Instruments only in instrument mode: in sample mode the cells name samples.
    if (use_instruments) {
        module.instruments.resize(std::min(instrument_count, kMaxInstruments));
        for (std::size_t i = 0; i < module.instruments.size(); ++i) {
            const std::size_t at = file.u32(instrument_offsets + i * 4);
            if (at == 0) continue;
            const bool old_format = compatible_version < 0x200;
            if (!file.has(at, old_format ? kOldInstrumentSize : kInstrumentSize)) return false;
            if (old_format)
                read_old_instrument(file, at, module.instruments[i]);
            else
                read_instrument(file, at, module.instruments[i]);
        }
    }

    std::size_t frame_budget = kMaxTotalFrames;
    module.samples.resize(std::min(sample_count, kMaxSamples));
    for (std::size_t i = 0; i < module.samples.size(); ++i) {
        const std::size_t at = file.u32(sample_offsets + i * 4);
        if (at == 0) continue;
        if (!file.has(at, kSampleHeaderSize)) return false;
        read_sample(file, at, frame_budget, module.samples[i]);
    }
    // A key that names a sample the file does not have plays nothing.
    for (Instrument& instrument : module.instruments)
        for (uint8_t& sample : instrument.sample_of_note)
            if (sample > module.samples.size()) sample = 0;

    // The header always sets up 64 channels, so the song's channels are those the patterns use:
    // up to the last one that any pattern gives a field.
    std::vector<PatternSpan> spans(std::min(pattern_count, kMaxPatterns));
    int used_channels = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        spans[i] = pattern_span(file, file.u32(pattern_offsets + i * 4));
        unpack_pattern(file, spans[i].begin, spans[i].end, spans[i].rows,
                       [&](int, int channel, const Cell&, uint8_t mask) {
                           if (mask != 0) used_channels = std::max(used_channels, channel + 1);
                       });
    }
    module.channels = std::max(1, used_channels);
    const std::size_t channels = static_cast<std::size_t>(module.channels);
    for (std::size_t c = 0; c < channels; ++c) {
        const uint8_t pan = file.u8(0x40 + c);
        module.channel_muted.push_back(pan >= 128);
        module.channel_surround.push_back((pan & 0x7F) == 100);
        module.channel_pan.push_back((pan & 0x7F) == 100 ? 128 : pan_from_file(pan & 0x7F));
        module.channel_volume.push_back(std::min<uint8_t>(file.u8(0x80 + c), 64));
    }

    module.patterns.resize(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        Pattern& pattern = module.patterns[i];
        pattern.rows = spans[i].rows;
        pattern.cells.assign(static_cast<std::size_t>(pattern.rows) * channels, Cell{});
        unpack_pattern(file, spans[i].begin, spans[i].end, spans[i].rows,
                       [&](int row, int channel, const Cell& cell, uint8_t) {
                           if (static_cast<std::size_t>(channel) < channels)
                               pattern.cells[static_cast<std::size_t>(row) * channels + static_cast<std::size_t>(channel)] = cell;
                       });
    }

    out = std::move(module);
    return true;
}

}  // namespace tracker
