// Bounded little-endian reads of a module file held in memory (the S3M and IT readers): every
// read past the end answers 0, so that a reader checks `has` only where a cut matters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace tracker {

struct LittleEndianBytes {
    const uint8_t* data;
    std::size_t size;

    bool has(std::size_t at, std::size_t count) const { return at <= size && count <= size - at; }
    uint8_t u8(std::size_t at) const { return at < size ? data[at] : 0; }
    uint16_t u16(std::size_t at) const { return static_cast<uint16_t>(u8(at) | u8(at + 1) << 8); }
    uint32_t u32(std::size_t at) const {
        return static_cast<uint32_t>(u16(at)) | static_cast<uint32_t>(u16(at + 2)) << 16;
    }
    bool magic(std::size_t at, const char* text) const {
        std::size_t n = std::strlen(text);
        return has(at, n) && std::memcmp(data + at, text, n) == 0;
    }
    // A fixed-size text field: up to its first NUL.
    std::string text(std::size_t at, std::size_t count) const {
        std::string out;
        for (std::size_t i = 0; i < count && at + i < size && data[at + i] != 0; ++i)
            out.push_back(static_cast<char>(data[at + i]));
        return out;
    }
};

}  // namespace tracker
