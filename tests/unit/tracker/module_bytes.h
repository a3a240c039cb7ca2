// The bytes of a module file, built in memory for the readers' tests: integers of either byte
// order, fixed-width text, and fields patched after they were written (sizes, counts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tracker_test {

class ModuleBytes {
public:
    ModuleBytes& u8(unsigned value) {
        bytes_.push_back(static_cast<uint8_t>(value));
        return *this;
    }
    ModuleBytes& le16(unsigned value) { return u8(value).u8(value >> 8); }
    ModuleBytes& le32(uint32_t value) { return le16(value & 0xFFFF).le16(value >> 16); }
    ModuleBytes& be16(unsigned value) { return u8(value >> 8).u8(value); }
    ModuleBytes& be32(uint32_t value) { return be16(value >> 16).be16(value & 0xFFFF); }
    // `text` cut or padded with `fill` to exactly `width` bytes.
    ModuleBytes& text(std::string_view text, std::size_t width, char fill = '\0') {
        for (std::size_t i = 0; i < width; ++i) u8(static_cast<uint8_t>(i < text.size() ? text[i] : fill));
        return *this;
    }
    ModuleBytes& zeros(std::size_t count) {
        bytes_.insert(bytes_.end(), count, 0);
        return *this;
    }
    ModuleBytes& append(const std::vector<uint8_t>& more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    ModuleBytes& append(const ModuleBytes& more) { return append(more.bytes()); }

    void put_u8(std::size_t at, unsigned value) { bytes_.at(at) = static_cast<uint8_t>(value); }
    void put_le16(std::size_t at, unsigned value) {
        put_u8(at, value);
        put_u8(at + 1, value >> 8);
    }
    void put_le32(std::size_t at, uint32_t value) {
        put_le16(at, value & 0xFFFF);
        put_le16(at + 2, value >> 16);
    }
    void put_be16(std::size_t at, unsigned value) {
        put_u8(at, value >> 8);
        put_u8(at + 1, value);
    }

    std::size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    const uint8_t* data() const { return bytes_.data(); }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace tracker_test
