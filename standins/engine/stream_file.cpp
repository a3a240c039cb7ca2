/*
 * Turns the bytes of a sound file into a StreamFile: its rate, channels, length, tags and, for Ogg
 * and MP3, a table of where each page or frame ends. parse_stream picks the path by content: bytes
 * starting with "OggS" go to parse_ogg, while for others read_id3 first finds the tags and the
 * body between them, which is tried as a WAVE and then as an MP3. ogg_stream_kbps stands apart and
 * walks the Ogg pages itself, keeping no state between calls.
 */
#include "stream_file.h"

#include <cstring>

#include "mp3_frames.h"
#include "wave_file.h"

namespace standin {

namespace {

// The top byte is cast before its shift, since as an int a value of 0x80 or more would reach the
// sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint32_t be32(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
// Seven bits a byte, the top bit dropped: 00 00 02 01 gives 2 * 128 + 1 = 257.
uint32_t syncsafe(const uint8_t* p) { return (p[0] & 0x7F) << 21 | (p[1] & 0x7F) << 14 | (p[2] & 0x7F) << 7 | (p[3] & 0x7F); }

std::string trimmed(const uint8_t* p, std::size_t width) {
    // strnlen stops at the width, so a field filled to its last byte needs no zero after it.
    std::string text(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), width));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// ID3v2.3 / 2.4 frames; other versions are skipped whole.
void read_id3v2(const std::vector<uint8_t>& b, std::size_t end, std::vector<StreamTag>& tags) {
    int version = b[3];
    if (version != 3 && version != 4) return;
    uint64_t at = 10;  // 64-bit: sizes read from the file cannot wrap it
    if (b[5] & 0x40) {  // extended header
        if (at + 4 > end) return;
        // A 2.4 size counts its own four bytes, a 2.3 size does not, hence the 4 added.
        uint64_t size = version == 4 ? syncsafe(&b[at]) : be32(&b[at]) + uint64_t{4};
        at += size;
    }
    // A zero where a frame name should start is padding, which ends the frames.
    while (at + 10 <= end && b[at] != 0) {
        std::string id(reinterpret_cast<const char*>(&b[at]), 4);
        // The same bytes 00 00 02 01 mean 257 in version 2.4 and 513 in 2.3.
        uint64_t size = version == 4 ? syncsafe(&b[at + 4]) : be32(&b[at + 4]);
        at += 10;
        // The loop condition keeps `at` no greater than `end` here, so the subtraction cannot
        // wrap.
        if (size > end - at) break;
        tags.push_back(StreamTag{kTagId3v2, id, std::string(reinterpret_cast<const char*>(&b[at]), size)});
        at += size;
    }
}

void read_id3v1(const uint8_t* t, std::vector<StreamTag>& tags) {
    // Each text with the zero that ends it, counted in its length.
    auto add = [&tags](const char* name, std::string value) {
        if (!value.empty()) tags.push_back(StreamTag{kTagId3v1, name, std::move(value) + '\0'});
    };
    add("TITLE", trimmed(t + 3, 30));
    add("ARTIST", trimmed(t + 33, 30));
    add("ALBUM", trimmed(t + 63, 30));
    add("YEAR", trimmed(t + 93, 4));
    // The comment field covers bytes 97 to 126. A zero at 125 with a nonzero byte after it means
    // the last one is a track number, and the comment shrinks to 28 bytes.
    bool has_track = t[125] == 0 && t[126] != 0;  // ID3v1.1
    add("COMMENT", trimmed(t + 97, has_track ? 28 : 30));
    if (has_track) add("TRACK", std::to_string(t[126]));
    add("GENRE", std::to_string(t[127]));  // 255 (no genre) too
}

// Ogg pages of the first logical stream: the Vorbis identification and comment headers, and
// the last granule position as the length in samples.
bool parse_ogg(const std::vector<uint8_t>& b, StreamFile& stream) {
    std::size_t at = 0;
    uint32_t serial = 0;
    bool first = true;
    std::vector<std::string> packets;
    std::string packet;
    int64_t granule = -1;
    while (at + 27 <= b.size() && std::memcmp(&b[at], "OggS", 4) == 0) {
        int segments = b[at + 26];
        if (at + 27 + segments > b.size()) break;
        uint32_t page_serial = le32(&b[at + 14]);
        // Low half first; all bits set becomes -1, the mark of a page on which no packet ends.
        int64_t page_granule = static_cast<int64_t>(le32(&b[at + 6]) | (static_cast<uint64_t>(le32(&b[at + 10])) << 32));
        // The first page settles which logical stream is read. Pages with another serial are
        // stepped over, not recorded.
        if (first) serial = page_serial;
        first = false;
        std::size_t body = at + 27 + segments;
        std::size_t size = 0;
        for (int s = 0; s < segments; ++s) size += b[at + 27 + s];
        if (body + size > b.size()) break;
        if (page_serial == serial) {
            if (page_granule != -1) granule = page_granule;
            stream.pages.push_back(OggPage{static_cast<uint32_t>(body + size), page_granule});
            std::size_t p = body;
            // Only the two header packets are collected; later pages just add to the page table
            // and the granule.
            for (int s = 0; s < segments && packets.size() < 2; ++s) {
                int lace = b[at + 27 + s];
                packet.append(reinterpret_cast<const char*>(&b[p]), lace);
                p += lace;
                // A lace below 255 ends the packet: 600 bytes are laced 255, 255, 90, and 510
                // bytes 255, 255, 0. A packet still open at the end of a page goes on in the next.
                if (lace < 255) {
                    packets.push_back(std::move(packet));
                    packet.clear();
                }
            }
        }
        at = body + size;
    }
    if (packets.size() < 2) return false;
    const std::string& id = packets[0];
    const std::string& comments = packets[1];
    if (id.size() < 16 || id.compare(0, 7, "\x01vorbis") != 0) return false;
    if (comments.size() < 11 || comments.compare(0, 7, "\x03vorbis") != 0) return false;
    stream.channels = static_cast<uint8_t>(id[11]);
    stream.rate = static_cast<int>(le32(reinterpret_cast<const uint8_t*>(id.data()) + 12));
    if (stream.rate <= 0 || stream.channels <= 0) return false;
    stream.frames = granule > 0 ? static_cast<uint32_t>(std::min<int64_t>(granule, UINT32_MAX)) : 0;
    stream.bytes = static_cast<uint32_t>(std::min<std::size_t>(b.size(), UINT32_MAX));
    stream.position_base = stream.pages.front().end;
    const uint8_t* c = reinterpret_cast<const uint8_t*>(comments.data());
    std::size_t size = comments.size(), p = 7;
    // From here on a short or damaged comment header only costs tags: the stream is still
    // accepted, with ogg_comments_whole left false.
    if (p + 4 > size) return true;
    std::size_t vendor = le32(c + p);
    p += 4;
    // The vendor length is checked first, so that the second subtraction cannot wrap.
    if (vendor > size - p || size - p - vendor < 4) return true;
    p += vendor;
    uint32_t count = le32(c + p);
    p += 4;
    uint32_t i = 0;
    // The count comes from the file; the size check ends the loop when the data runs out first.
    for (; i < count && p + 4 <= size; ++i) {
        std::size_t length = le32(c + p);
        p += 4;
        if (length > size - p) break;
        std::string field(reinterpret_cast<const char*>(c + p), length);
        p += length;
        std::size_t equals = field.find('=');
        if (equals == std::string::npos) continue;
        stream.tags.push_back(StreamTag{kTagVorbis, field.substr(0, equals), field.substr(equals + 1)});
    }
    stream.ogg_comments_whole = i == count && p < size;  // the framing byte follows
    return true;
}

// An MP3 (its frames up to an ID3v1 tag at `end`): counted like an Ogg, in bytes of the whole
// file, read a frame at a time.
bool parse_mp3_stream(const std::vector<uint8_t>& bytes, std::size_t end, std::vector<StreamTag> tags,
                      StreamFile& stream) {
    Mp3Stream mp3;
    // Parsing starts at byte 0, not behind an ID3v2 tag, so frame offsets count from the start of
    // the file as `bytes` does.
    if (!parse_mp3(bytes.data(), end, mp3)) return false;
    stream.rate = mp3.rate;
    stream.channels = mp3.channels;
    stream.frames = static_cast<uint32_t>(std::min<uint64_t>(mp3.total_frames(), UINT32_MAX));
    stream.bytes = static_cast<uint32_t>(std::min<std::size_t>(bytes.size(), UINT32_MAX));
    stream.pages.reserve(mp3.frames.size());
    int64_t completed = 0;
    for (const Mp3Frame& frame : mp3.frames) {
        // The granule is a running total: at 1152 samples a frame the entries read 1152, 2304,
        // 3456.
        completed += mp3.frame_samples;
        stream.pages.push_back(OggPage{frame.offset + frame.size, completed});
    }
    stream.tags = std::move(tags);
    return true;
}

}  // namespace

void read_id3(const std::vector<uint8_t>& b, std::vector<StreamTag>& tags, std::size_t& body_begin,
              std::size_t& body_end) {
    body_begin = 0;
    body_end = b.size();
    if (b.size() >= 10 && std::memcmp(b.data(), "ID3", 3) == 0) {
        // The size field leaves out the 10-byte header and the optional footer: a field of 257
        // without a footer puts the body at 267.
        std::size_t size = 10 + static_cast<std::size_t>(syncsafe(&b[6])) + ((b[5] & 0x10) ? 10 : 0);
        // A tag claiming more than the file holds leaves an empty body, and the length taken below
        // cannot wrap.
        body_begin = size > b.size() ? b.size() : size;
    }
    // The real engine numbers the ID3v1 fields before the ID3v2 frames.
    if (body_end - body_begin >= 128 && std::memcmp(&b[body_end - 128], "TAG", 3) == 0) {
        read_id3v1(&b[body_end - 128], tags);
        body_end -= 128;
    }
    if (body_begin > 0) read_id3v2(b, body_begin, tags);
}

int ogg_stream_kbps(const std::vector<uint8_t>& b) {
    std::size_t at = 0;
    uint32_t serial = 0;
    bool first_page = true;
    int packets = 0;
    std::size_t packet = 0;  // bytes of the packet being read
    int rate = 0, short_block = 0, long_block = 0, previous_block = 0;
    uint8_t packet_start = 0;
    uint64_t bits = 0, samples = 0;
    while (at + 27 <= b.size() && std::memcmp(&b[at], "OggS", 4) == 0) {
        int segments = b[at + 26];
        if (at + 27 + segments > b.size()) break;
        uint32_t page_serial = le32(&b[at + 14]);
        if (first_page) serial = page_serial;
        first_page = false;
        // Unlike parse_ogg, which skips foreign pages, this stops at the first one.
        if (page_serial != serial) break;  // the next logical stream
        std::size_t p = at + 27 + segments;
        for (int s = 0; s < segments; ++s) {
            int lace = b[at + 27 + s];
            if (p + static_cast<std::size_t>(lace) > b.size()) return 0;
            if (packet == 0 && lace > 0) packet_start = b[p];
            if (packets == 0 && packet == 0 && lace >= 30) {  // the identification header
                rate = static_cast<int>(le32(&b[p + 12]));
                // Two exponents share the byte, short block in the low half: 0xB8 gives 256 and
                // 2048.
                short_block = 1 << (b[p + 28] & 15);
                long_block = 1 << (b[p + 28] >> 4);
            }
            packet += static_cast<std::size_t>(lace);
            p += static_cast<std::size_t>(lace);
            if (lace == 255) continue;
            // Packets 0 to 2 are the Vorbis headers; after them a clear lowest bit marks audio.
            if (packets >= 3 && (packet_start & 1) == 0) {  // an audio packet
                int block = (packet_start >> 1) & 1 ? long_block : short_block;
                if (previous_block > 0) {
                    bits += packet * 8;
                    // A packet yields a quarter of the block before it plus a quarter of its own:
                    // 2048 after 256 gives 64 + 512 = 576 samples.
                    samples += static_cast<uint64_t>(previous_block / 4 + block / 4);
                }
                previous_block = block;
            }
            ++packets;
            packet = 0;
        }
        if (b[at + 5] & 0x4) break;  // the stream's last page
        at = p;
    }
    if (samples == 0 || rate <= 0) return 0;
    // Multiplying before dividing keeps the precision: 128000 bits over 44100 samples at 44100 Hz
    // give 125.
    return static_cast<int>(bits * static_cast<uint64_t>(rate) / samples / 1024);
}

bool parse_stream(const std::vector<uint8_t>& bytes, StreamFile& stream) {
    stream = StreamFile{};
    // A file that starts as Ogg but fails to parse is refused, not tried as another format.
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0) return parse_ogg(bytes, stream);
    std::size_t begin, end;
    std::vector<StreamTag> tags;
    read_id3(bytes, tags, begin, end);
    std::vector<uint8_t> body(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                              bytes.begin() + static_cast<std::ptrdiff_t>(end));
    WaveFile wave;
    // The MP3 path gets the whole file and the end of its body, since its positions count from the
    // file's start.
    if (!parse_wave(body, wave)) return parse_mp3_stream(bytes, end, std::move(tags), stream);
    stream.rate = wave.rate;
    stream.channels = wave.channels;
    stream.frames = wave.frames;
    // 16-bit stereo gives 4. Nonzero also tells users of the StreamFile that byte positions
    // convert exactly to frames.
    stream.frame_bytes = static_cast<uint32_t>(wave.channels * wave.bits / 8);
    stream.bytes = static_cast<uint32_t>(std::min<std::size_t>(wave.data.size(), UINT32_MAX));
    stream.tags = std::move(tags);
    return true;
}

bool read_stream_file(const char* path, StreamFile& stream) {
    std::vector<uint8_t> bytes;
    return read_whole_file(path, bytes) && parse_stream(bytes, stream);
}

}  // namespace standin
