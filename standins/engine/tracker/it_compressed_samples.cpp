#include "tracker/it_compressed_samples.h"

#include <algorithm>

namespace tracker {

namespace {

// The stream is read least significant bit first within each byte.
class BitReader {
public:
    BitReader(const uint8_t* data, std::size_t size) : data_(data), bits_(size * 8) {}
    bool read(int count, uint32_t& value) {
        if (static_cast<std::size_t>(count) > bits_ - position_) return false;
        value = 0;
        for (int i = 0; i < count;) {
            std::size_t byte = position_ >> 3;
            int shift = static_cast<int>(position_ & 7);
            int take = std::min(8 - shift, count - i);
            uint32_t chunk = (static_cast<uint32_t>(data_[byte]) >> shift) & ((1u << take) - 1);
            value |= chunk << i;
            i += take;
            position_ += static_cast<std::size_t>(take);
        }
        return true;
    }

private:
    const uint8_t* data_;
    std::size_t bits_;
    std::size_t position_ = 0;
};

int32_t sign_extend(uint32_t value, int bits) {
    uint32_t sign = 1u << (bits - 1);
    value &= (sign << 1) - 1;
    return static_cast<int32_t>(value ^ sign) - static_cast<int32_t>(sign);
}

// One block: the bit width starts at the widest (9 or 17, where the top bit flags a width
// change) and changes on marker values; every other value is a delta. Returns the frames written.
uint32_t decode_block(BitReader& bits, uint32_t count, bool sixteen_bit, bool it215, int16_t* out) {
    const int widest = sixteen_bit ? 17 : 9;
    const int sample_bits = sixteen_bit ? 16 : 8;
    int width = widest;
    int32_t delta = 0, integrated = 0;
    uint32_t written = 0;
    while (written < count) {
        if (width < 1 || width > widest) break;  // a width no encoder writes: the block is bad
        uint32_t value = 0;
        if (!bits.read(width, value)) break;
        if (width < 7) {
            // The lowest widths: a lone top bit announces a new width in the next 3 (or 4) bits.
            if (value == 1u << (width - 1)) {
                uint32_t next = 0;
                if (!bits.read(sixteen_bit ? 4 : 3, next)) break;
                int chosen = static_cast<int>(next) + 1;
                width = chosen < width ? chosen : chosen + 1;
                continue;
            }
        } else if (width < widest) {
            // Middle widths: the 8 (or 16) values just below the top of the range are markers.
            uint32_t border = ((sixteen_bit ? 0xFFFFu : 0xFFu) >> (widest - width)) - (sixteen_bit ? 8u : 4u);
            if (value > border && value <= border + (sixteen_bit ? 16u : 8u)) {
                int chosen = static_cast<int>(value - border);
                width = chosen < width ? chosen : chosen + 1;
                continue;
            }
        } else if (value & (1u << sample_bits)) {
            width = static_cast<int>((value + 1) & 0xFF);
            continue;
        }
        delta += sign_extend(value, std::min(width, sample_bits));
        delta = sign_extend(static_cast<uint32_t>(delta), sample_bits);
        integrated = sign_extend(static_cast<uint32_t>(integrated + delta), sample_bits);
        int32_t frame = it215 ? integrated : delta;
        out[written++] = static_cast<int16_t>(sixteen_bit ? frame : frame * 256);
    }
    return written;
}

}  // namespace

uint32_t decode_it_compressed(const uint8_t* data, std::size_t size, uint32_t frames, bool sixteen_bit,
                              bool it215, int16_t* out, std::size_t& consumed) {
    const uint32_t block_frames = sixteen_bit ? 0x4000 : 0x8000;
    uint32_t written = 0;
    std::size_t at = 0;
    while (written < frames && size - at >= 2) {
        std::size_t length = static_cast<std::size_t>(data[at]) | static_cast<std::size_t>(data[at + 1]) << 8;
        at += 2;
        std::size_t available = std::min(length, size - at);
        uint32_t want = std::min(block_frames, frames - written);
        BitReader bits(data + at, available);
        uint32_t got = decode_block(bits, want, sixteen_bit, it215, out + written);
        written += got;
        at += available;
        if (got < want) break;
    }
    consumed = at;
    return written;
}

}  // namespace tracker
