// Scream Tracker 3 modules. Blocks are found through parapointers (16-byte units from the start
// of the file); headers must be whole, while sample and pattern data cut short keep what is there.
#include <algorithm>

#include "tracker/little_endian_bytes.h"
#include "tracker/module.h"

namespace tracker {

namespace {

constexpr std::size_t kHeaderSize = 0x60;
constexpr std::size_t kSampleHeaderSize = 0x50;
constexpr int kFileChannels = 32;
constexpr int kRows = 64;
// Cells name instruments with one byte and orders name patterns with one, so nothing past these
// can be played; the caps also bound what a hostile header can make us allocate.
constexpr std::size_t kMaxSamples = 255;
constexpr std::size_t kMaxPatterns = 256;
constexpr std::size_t kMaxTotalFrames = std::size_t{1} << 26;

// Scream Tracker pans in sixteenths, 0 (left) .. 15 (right).
uint8_t pan_from_sixteenths(int value) { return static_cast<uint8_t>(value * 17); }

// Octave in the high nibble, semitone in the low. Scream Tracker plays octave 4's C at the
// sample's C2Spd, the pitch Impulse Tracker calls C-5, so a stored octave is one below ours.
uint8_t note_from_file(uint8_t value) {
    if (value == 255) return kNoNote;
    if (value == 254) return kNoteCut;
    int octave = value >> 4, semitone = value & 15;
    if (semitone > 11) return kNoNote;
    int note = (octave + 1) * 12 + semitone + 1;
    return note <= 120 ? static_cast<uint8_t>(note) : kNoNote;
}

void read_sample(const LittleEndianBytes& file, std::size_t at, bool unsigned_data, std::size_t& frame_budget,
                 Sample& sample) {
    sample.file_name = file.text(at + 0x01, 12);
    sample.name = file.text(at + 0x30, 27);  // 28 bytes with their NUL
    sample.volume = std::min<uint8_t>(file.u8(at + 0x1C), 64);
    sample.c5_speed = file.u32(at + 0x20);
    if (file.u8(at) != 1) return;  // empty, or an AdLib instrument: kept as a silent sample

    const uint8_t flags = file.u8(at + 0x1F);
    sample.sixteen_bit = (flags & 4) != 0;
    sample.stereo_in_file = (flags & 2) != 0;
    const std::size_t data_at = (static_cast<std::size_t>(file.u8(at + 0x0D)) << 16 | file.u16(at + 0x0E)) << 4;
    const std::size_t bytes_per_frame = sample.sixteen_bit ? 2 : 1;
    std::size_t length = file.u32(at + 0x10);
    // Only the left (or only) channel has to be in the file; a missing right half plays the left.
    std::size_t present = data_at < file.size ? (file.size - data_at) / bytes_per_frame : 0;
    length = std::min({length, present, frame_budget});
    frame_budget -= length;

    auto value_at = [&](std::size_t index) -> int32_t {
        std::size_t byte = data_at + index * bytes_per_frame;
        if (sample.sixteen_bit) {
            int32_t v = file.u16(byte);
            return unsigned_data ? v - 32768 : static_cast<int16_t>(v);
        }
        int32_t v = file.u8(byte);
        return (unsigned_data ? v - 128 : static_cast<int8_t>(v)) * 256;
    };
    // A stereo sample stores its whole left channel, then its right: the mean is played.
    const std::size_t stored_length = file.u32(at + 0x10);
    const bool right_present = sample.stereo_in_file && stored_length <= present;
    const std::size_t right_frames = right_present ? std::min(stored_length, present - stored_length) : 0;
    sample.frames.resize(length);
    for (std::size_t i = 0; i < length; ++i) {
        int32_t v = value_at(i);
        if (i < right_frames) v = (v + value_at(stored_length + i)) / 2;
        sample.frames[i] = static_cast<int16_t>(v);
    }

    sample.loop_start = std::min<uint32_t>(file.u32(at + 0x14), static_cast<uint32_t>(length));
    sample.loop_end = std::min<uint32_t>(file.u32(at + 0x18), static_cast<uint32_t>(length));
    if ((flags & 1) && sample.loop_end > sample.loop_start) sample.loop = LoopType::Forward;
}

// Packed rows: a byte names the channel and which of note+instrument, volume and effect follow;
// a zero byte ends the row. Channels past the song's are read and dropped.
void read_pattern(const LittleEndianBytes& file, std::size_t at, int channels, Pattern& pattern) {
    pattern.rows = kRows;
    pattern.cells.assign(static_cast<std::size_t>(kRows) * static_cast<std::size_t>(channels), Cell{});
    if (at == 0 || !file.has(at, 2)) return;
    std::size_t pos = at + 2;
    for (int row = 0; row < kRows && pos < file.size;) {
        uint8_t what = file.u8(pos++);
        if (what == 0) {
            ++row;
            continue;
        }
        Cell cell;
        if (what & 32) {
            cell.note = note_from_file(file.u8(pos));
            cell.instrument = file.u8(pos + 1);
            pos += 2;
        }
        if (what & 64) {
            cell.volume_command = VolumeCommand::Volume;
            cell.volume_value = std::min<uint8_t>(file.u8(pos), 64);
            pos += 1;
        }
        if (what & 128) {
            uint8_t command = file.u8(pos);
            if (command >= 1 && command <= 26) {
                cell.effect = command;
                cell.param = file.u8(pos + 1);
            }
            pos += 2;
        }
        int channel = what & 31;
        if (channel < channels && pos <= file.size)
            pattern.cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)] = cell;
    }
}

}  // namespace

bool read_s3m(const uint8_t* data, std::size_t size, Module& out) {
    if (data == nullptr) return false;
    const LittleEndianBytes file{data, size};
    if (!file.has(0, kHeaderSize) || !file.magic(0x2C, "SCRM")) return false;
    const std::size_t order_count = file.u16(0x20);
    const std::size_t sample_count = file.u16(0x22);
    const std::size_t pattern_count = file.u16(0x24);
    const std::size_t sample_pointers = kHeaderSize + order_count;
    const std::size_t pattern_pointers = sample_pointers + sample_count * 2;
    const std::size_t pan_table = pattern_pointers + pattern_count * 2;
    if (!file.has(kHeaderSize, pan_table - kHeaderSize)) return false;

    Module module;
    module.format = Format::S3m;
    module.title = file.text(0x00, 27);  // 28 bytes with their NUL
    const uint16_t flags = file.u16(0x26);
    module.tracker_version = file.u16(0x28);
    const bool unsigned_samples = file.u16(0x2A) == 2;
    module.amiga_limits = (flags & 16) != 0;
    module.fast_volume_slides = (flags & 64) != 0 || module.tracker_version == 0x1300;
    module.initial_global_volume = std::min<int>(file.u8(0x30), 64) * 2;
    const uint8_t speed = file.u8(0x31), tempo = file.u8(0x32);
    module.initial_speed = speed == 0 || speed == 255 ? 6 : speed;
    module.initial_tempo = tempo < 32 ? 125 : tempo;  // Scream Tracker ignores slower tempos
    module.mix_volume = file.u8(0x33) & 0x7F;
    module.stereo = (file.u8(0x33) & 0x80) != 0;
    const bool pan_table_present = file.u8(0x35) == 252;

    // Channel settings: 0..7 left and 8..15 right sample channels, 16..31 AdLib ones, bit 7 set
    // (255 unused) off. File channel n is module channel n; the song ends at the last enabled one.
    int last_enabled = -1;
    for (int c = 0; c < kFileChannels; ++c)
        if (file.u8(0x40 + static_cast<std::size_t>(c)) < 128) last_enabled = c;
    module.channels = std::max(1, last_enabled + 1);
    for (int c = 0; c < module.channels; ++c) {
        const uint8_t setting = file.u8(0x40 + static_cast<std::size_t>(c));
        const int type = setting & 0x7F;
        uint8_t pan = 128;
        if (module.stereo && type < 8) pan = pan_from_sixteenths(3);
        if (module.stereo && type >= 8 && type < 16) pan = pan_from_sixteenths(12);
        const uint8_t table_entry = file.u8(pan_table + static_cast<std::size_t>(c));
        // Table pans stand in a mono song too (its mix is mono anyway): only the defaults centre.
        if (pan_table_present && (table_entry & 0x20)) pan = pan_from_sixteenths(table_entry & 15);
        module.channel_pan.push_back(pan);
        module.channel_surround.push_back(false);
        module.channel_volume.push_back(64);
        module.channel_muted.push_back(setting >= 128);
    }

    for (std::size_t i = 0; i < order_count; ++i) {
        const uint8_t order = file.u8(kHeaderSize + i);
        if (order == 255) break;
        module.orders.push_back(order);
    }

    std::size_t frame_budget = kMaxTotalFrames;
    module.samples.resize(std::min(sample_count, kMaxSamples));
    for (std::size_t i = 0; i < module.samples.size(); ++i) {
        const std::size_t at = static_cast<std::size_t>(file.u16(sample_pointers + i * 2)) << 4;
        if (at == 0) continue;  // no header: an empty slot
        if (!file.has(at, kSampleHeaderSize)) return false;
        read_sample(file, at, unsigned_samples, frame_budget, module.samples[i]);
    }

    module.patterns.resize(std::min(pattern_count, kMaxPatterns));
    for (std::size_t i = 0; i < module.patterns.size(); ++i) {
        const std::size_t at = static_cast<std::size_t>(file.u16(pattern_pointers + i * 2)) << 4;
        read_pattern(file, at, module.channels, module.patterns[i]);
    }

    out = std::move(module);
    return true;
}

}  // namespace tracker
