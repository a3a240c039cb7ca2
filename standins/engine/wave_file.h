// Reading files the engine is handed by name: whole files, and RIFF WAVE (PCM) files, also
// behind an ID3v2 tag.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace standin {

bool read_whole_file(const char* path, std::vector<uint8_t>& bytes);

struct WaveFile {
    int channels = 0;         // 1 or 2
    int bits = 0;             // 8 (unsigned) or 16 (signed little-endian)
    int rate = 0;             // frames per second
    std::vector<uint8_t> data;
    uint32_t frames = 0;      // data.size() / block size
    // The RIFF INFO list, if the file has one: (four-letter id, text).
    std::vector<std::pair<std::string, std::string>> info;
};

// A PCM RIFF WAVE file with 1 or 2 channels of 8 or 16 bits; false for anything else.
bool read_wave_file(const char* path, WaveFile& wave);
bool parse_wave(const std::vector<uint8_t>& bytes, WaveFile& wave);
bool parse_wave(const uint8_t* bytes, std::size_t size, WaveFile& wave);

// Where the file's own header starts when an ID3v2 tag stands at `at`: just after the tag (and
// its footer); `at` itself when there is no tag there.
std::size_t skip_id3v2(const std::vector<uint8_t>& bytes, std::size_t at);

}  // namespace standin
