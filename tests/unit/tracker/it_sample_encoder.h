// An encoder for Impulse Tracker's compressed samples (the 2.14 scheme, and 2.15's with the
// deltas taken twice), for the decoder's tests: every value is written at the narrowest width
// that can hold it, so a varied signal goes through every kind of width change.
#pragma once

#include <cstdint>
#include <vector>

namespace tracker_test {

class BitWriter {
public:
    // Least significant bit first, as the decoder reads.
    void put(uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i, ++position_) {
            if (position_ % 8 == 0) bytes_.push_back(0);
            bytes_.back() = static_cast<uint8_t>(bytes_.back() | ((value >> i) & 1) << (position_ % 8));
        }
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int position_ = 0;
};

class ItSampleEncoder {
public:
    explicit ItSampleEncoder(bool sixteen_bit) : sixteen_(sixteen_bit) {}

    int widest() const { return sixteen_ ? 17 : 9; }
    int sample_bits() const { return sixteen_ ? 16 : 8; }

    // Whether `value` can be written at `width` without reading as a width change.
    bool fits(int32_t value, int width) const {
        if (width >= widest()) return true;
        const int32_t half = 1 << (width - 1);
        if (width < 7) return value > -half && value < half;
        const int32_t reserved = sixteen_ ? 8 : 4;
        return value >= -half + reserved && value < half - reserved;
    }

    void change_width(BitWriter& bits, int from, int to) const {
        const uint32_t shifted = static_cast<uint32_t>(to < from ? to : to - 1);
        if (from < 7) {
            bits.put(1u << (from - 1), from);
            bits.put(shifted - 1, sixteen_ ? 4 : 3);
        } else if (from < widest()) {
            const uint32_t border = (1u << (from - 1)) - 1 - (sixteen_ ? 8u : 4u);
            bits.put(border + shifted, from);
        } else {
            bits.put((1u << sample_bits()) | static_cast<uint32_t>(to - 1), from);
        }
    }

    int32_t wrap(int32_t value) const {
        return sixteen_ ? static_cast<int16_t>(value) : static_cast<int8_t>(value);
    }

    // `frames` in the sample's own range (-128..127 or -32768..32767).
    std::vector<uint8_t> encode(const std::vector<int32_t>& frames, bool it215) const {
        const std::size_t block = sixteen_ ? 0x4000 : 0x8000;
        std::vector<uint8_t> out;
        for (std::size_t start = 0; start < frames.size(); start += block) {
            BitWriter bits;
            int width = widest();
            int32_t previous = 0, previous_delta = 0;
            for (std::size_t i = start; i < frames.size() && i < start + block; ++i) {
                const int32_t delta = wrap(frames[i] - previous);
                previous = frames[i];
                const int32_t value = it215 ? wrap(delta - previous_delta) : delta;
                previous_delta = delta;
                int need = 1;
                while (!fits(value, need)) ++need;
                if (need != width) {
                    change_width(bits, width, need);
                    width = need;
                }
                const int keep = width < widest() ? width : sample_bits();
                bits.put(static_cast<uint32_t>(value) & ((1u << keep) - 1), width);
            }
            out.push_back(static_cast<uint8_t>(bits.bytes().size() & 0xFF));
            out.push_back(static_cast<uint8_t>(bits.bytes().size() >> 8));
            out.insert(out.end(), bits.bytes().begin(), bits.bytes().end());
        }
        return out;
    }

private:
    bool sixteen_;
};

// A signal with silent, quiet, smooth and wild stretches, in the sample's own range.
inline std::vector<int32_t> varied_signal(std::size_t count, bool sixteen_bit) {
    std::vector<int32_t> out(count);
    const int32_t top = sixteen_bit ? 32767 : 127;
    uint32_t seed = 12345;
    auto random = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int32_t>(seed >> 8);
    };
    int32_t smooth = 0, step = 1;
    for (std::size_t i = 0; i < count; ++i) {
        switch ((i / 300) % 4) {
            case 0: out[i] = 0; break;
            case 1: out[i] = random() % 4 - 2; break;
            case 2:
                smooth += step * (sixteen_bit ? 300 : 3);
                if (smooth > top / 2 || smooth < -top / 2) step = -step;
                out[i] = smooth;
                break;
            default: out[i] = random() % (2 * top + 2) - (top + 1); break;
        }
    }
    return out;
}

}  // namespace tracker_test
