#include "wave_file.h"

#include <cstdio>
#include <cstring>

namespace standin {

namespace {

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void read_info_list(const uint8_t* list, std::size_t size, WaveFile& wave) {
    // "INFO" then sub-chunks of id, size, zero-terminated text, padded to even size.
    if (size < 4 || std::memcmp(list, "INFO", 4) != 0) return;
    std::size_t at = 4;
    while (at + 8 <= size) {
        uint32_t length = le32(list + at + 4);
        if (length > size - at - 8) break;
        const char* text = reinterpret_cast<const char*>(list + at + 8);
        wave.info.emplace_back(std::string(reinterpret_cast<const char*>(list + at), 4),
                               std::string(text, strnlen(text, length)));
        at += 8 + length + (length & 1);
    }
}

}  // namespace

bool read_whole_file(const char* path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (path == nullptr) return false;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    uint8_t buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool parse_wave(const std::vector<uint8_t>& bytes, WaveFile& wave) { return parse_wave(bytes.data(), bytes.size(), wave); }

bool parse_wave(const uint8_t* bytes, std::size_t total, WaveFile& wave) {
    wave = WaveFile{};
    if (total < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return false;
    bool have_format = false, have_data = false;
    std::size_t at = 12;
    while (at + 8 <= total) {
        const uint8_t* chunk = bytes + at;
        std::size_t size = le32(chunk + 4);
        std::size_t available = total - at - 8;
        if (size > available) size = available;  // a truncated last chunk: take what is there
        const uint8_t* body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            if (le16(body) != 1) return false;  // PCM only
            wave.channels = le16(body + 2);
            wave.rate = static_cast<int>(le32(body + 4));
            wave.bits = le16(body + 14);
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            wave.data.assign(body, body + size);
            have_data = true;
        } else if (std::memcmp(chunk, "LIST", 4) == 0) {
            read_info_list(body, size, wave);
        }
        at += 8 + size + (size & 1);
    }
    if (!have_format || !have_data) return false;
    if ((wave.channels != 1 && wave.channels != 2) || (wave.bits != 8 && wave.bits != 16) || wave.rate <= 0) return false;
    uint32_t block = static_cast<uint32_t>(wave.channels * wave.bits / 8);
    wave.frames = static_cast<uint32_t>(wave.data.size() / block);
    return true;
}

std::size_t skip_id3v2(const std::vector<uint8_t>& bytes, std::size_t at) {
    // "ID3", version, revision, flags, then the size in four 7-bit bytes (the 10-byte header
    // and a footer, flag 0x10, not counted).
    if (at > bytes.size() || bytes.size() - at < 10 || std::memcmp(bytes.data() + at, "ID3", 3) != 0) return at;
    const uint8_t* h = bytes.data() + at;
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return at;
    std::size_t size = (std::size_t{h[6]} << 21) | (std::size_t{h[7]} << 14) | (std::size_t{h[8]} << 7) | h[9];
    std::size_t end = at + 10 + size + ((h[5] & 0x10) ? 10 : 0);
    return end <= bytes.size() ? end : at;
}

bool read_wave_file(const char* path, WaveFile& wave) {
    std::vector<uint8_t> bytes;
    return read_whole_file(path, bytes) && parse_wave(bytes, wave);
}

}  // namespace standin
