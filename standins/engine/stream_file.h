// Reading files the engine opens as streams: RIFF WAVE (PCM) and MP3 with their tags (an ID3v2
// tag in front, an ID3v1 tag at the end), and Ogg Vorbis, whose comment header is read and whose
// length comes from the last page; an MP3's length comes from its frame headers. The audio itself
// is decoded as the stream plays (decoders/). Tag values are kept as the
// real engine hands them out: ID3v1 texts with a zero after them, ID3v2 frames whole (a text
// frame starts with its encoding byte), Vorbis comments as they are.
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
    std::string value;  // the bytes the engine hands out, its length the field's length
};

// Where an Ogg page (or an MP3 frame) of the stream ends in the file, and the last frame it
// completes.
struct OggPage {
    uint32_t end = 0;
    int64_t granule = -1;  // -1: no packet ends on the page
};

struct StreamFile {
    int rate = 44100;
    int channels = 2;
    uint32_t frames = 0;       // sample frames
    uint32_t bytes = 0;        // the engine's length unit: PCM data bytes of a WAV, the file of an Ogg or MP3
    uint32_t frame_bytes = 0;  // a WAV's bytes per frame; 0 for a compressed file
    std::vector<OggPage> pages;  // an Ogg's pages or an MP3's frames, in file order
    uint32_t position_base = 0;  // bytes read that the position does not count (an Ogg's first page)
    bool ogg_comments_whole = false;  // every length in an Ogg's comment header lies inside it
    std::vector<StreamTag> tags;
};

bool parse_stream(const std::vector<uint8_t>& bytes, StreamFile& stream);

// The bitrate the real engine reports for an Ogg Vorbis stream, in its kbit/s of 1024 bits a
// second, from the start of the stream: the audio packets of its first logical stream (all
// but the first, which only primes the decoder) over the samples they give. 0 when the bytes
// hold no such packets. Block sizes are taken from the packet's mode bit as the usual
// two-mode encoding has it (mode 0 short, mode 1 long).
int ogg_stream_kbps(const std::vector<uint8_t>& bytes);
bool read_stream_file(const char* path, StreamFile& stream);

// The tags alone (for tests): ID3v2 at the front, ID3v1 at the end; the bytes in between.
void read_id3(const std::vector<uint8_t>& bytes, std::vector<StreamTag>& tags, std::size_t& body_begin,
              std::size_t& body_end);

}  // namespace standin
