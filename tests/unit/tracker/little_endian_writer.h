// Builds module files byte by byte for the S3M and IT reader tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tracker_test {

class LittleEndianWriter {
public:
    std::size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    void u8(unsigned value) { bytes_.push_back(static_cast<uint8_t>(value)); }
    void u16(unsigned value) {
        u8(value & 0xFF);
        u8((value >> 8) & 0xFF);
    }
    void u32(uint32_t value) {
        u16(value & 0xFFFF);
        u16(value >> 16);
    }
    void raw(const std::vector<uint8_t>& data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
    // A text field of exactly `width` bytes, NUL padded.
    void text(const std::string& value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) u8(i < value.size() ? static_cast<uint8_t>(value[i]) : 0);
    }
    void pad_to(std::size_t length) {
        if (bytes_.size() < length) bytes_.resize(length, 0);
    }
    void align(std::size_t unit) { pad_to((bytes_.size() + unit - 1) / unit * unit); }

    void put_u8(std::size_t at, unsigned value) { bytes_.at(at) = static_cast<uint8_t>(value); }
    void put_u16(std::size_t at, unsigned value) {
        put_u8(at, value & 0xFF);
        put_u8(at + 1, (value >> 8) & 0xFF);
    }
    void put_u32(std::size_t at, uint32_t value) {
        put_u16(at, value & 0xFFFF);
        put_u16(at + 2, value >> 16);
    }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace tracker_test
