// Reading files the engine opens as streams: RIFF WAVE (PCM) with its tags (an ID3v2 tag in
// front, an ID3v1 tag at the end), and Ogg Vorbis, whose comment header is read and whose
// length comes from the last page; the audio itself is not decoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

// Tag field types as the engine numbers them.
enum TagType { kTagVorbis = 0, kTagId3v1 = 1, kTagId3v2 = 2, kTagShoutcast = 3, kTagIcecast = 4, kTagAsf = 5 };

struct StreamTag {
    int type = 0;
    std::string name;
    std::string value;  // the bytes as the file holds them (text frames without their encoding byte)
};

struct StreamFile {
    int rate = 44100;
    int channels = 2;
    uint32_t length = 0;  // in samples (frames)
    std::vector<StreamTag> tags;
};

bool parse_stream(const std::vector<uint8_t>& bytes, StreamFile& stream);
bool read_stream_file(const char* path, StreamFile& stream);

// The tags alone (for tests): ID3v2 at the front, ID3v1 at the end; the bytes in between.
void read_id3(const std::vector<uint8_t>& bytes, std::vector<StreamTag>& tags, std::size_t& body_begin,
              std::size_t& body_end);

}  // namespace standin
