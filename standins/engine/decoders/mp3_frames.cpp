#include "mp3_frames.h"

#include <cstring>

namespace standin {

namespace {

struct Header {
    int version = 0;  // 1, 2 or 25
    int bitrate = 0;  // kbit/s
    int rate = 0;
    int channels = 0;
    uint32_t size = 0;
};

constexpr int kBitrates[2][16] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},  // MPEG-1
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},       // MPEG-2 and 2.5
};
constexpr std::size_t kSearchBytes = 4096;  // how far after the tag the first frame may lie
constexpr int kRates[3] = {44100, 48000, 32000};  // MPEG-1; halved for MPEG-2, quartered for 2.5

// A Layer III header at p (4 bytes); free-format and reserved values are refused.
bool read_header(const uint8_t* p, Header& h) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    int version_bits = (p[1] >> 3) & 3;
    int layer_bits = (p[1] >> 1) & 3;
    int bitrate_index = p[2] >> 4;
    int rate_index = (p[2] >> 2) & 3;
    if (version_bits == 1 || layer_bits != 1 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) {
        return false;
    }
    h.version = version_bits == 3 ? 1 : version_bits == 2 ? 2 : 25;
    h.bitrate = kBitrates[h.version == 1 ? 0 : 1][bitrate_index];
    h.rate = kRates[rate_index] / (h.version == 1 ? 1 : h.version == 2 ? 2 : 4);
    h.channels = (p[3] >> 6) == 3 ? 1 : 2;
    int padding = (p[2] >> 1) & 1;
    uint32_t per = h.version == 1 ? 144 : 72;  // bytes per kbit/s and Hz: samples per frame / 8
    h.size = per * 1000 * static_cast<uint32_t>(h.bitrate) / static_cast<uint32_t>(h.rate) + static_cast<uint32_t>(padding);
    return true;
}

bool same_stream(const Header& a, const Header& b) {
    return a.version == b.version && a.rate == b.rate && a.channels == b.channels;
}

// A first frame that carries an encoder's summary (Xing or Info after the side information,
// VBRI 32 bytes in) instead of sound.
bool is_summary_frame(const uint8_t* frame, const Header& h) {
    std::size_t side = h.version == 1 ? (h.channels == 2 ? 32 : 17) : (h.channels == 2 ? 17 : 9);
    if (4 + side + 4 <= h.size) {
        const uint8_t* tag = frame + 4 + side;
        if (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0) return true;
    }
    return 36 + 4 <= h.size && std::memcmp(frame + 36, "VBRI", 4) == 0;
}

}  // namespace

bool parse_mp3(const uint8_t* b, std::size_t size, Mp3Stream& stream) {
    stream = Mp3Stream{};
    if (size > UINT32_MAX) size = UINT32_MAX;  // offsets are kept in 32 bits, as the engine's are
    std::size_t at = 0;
    if (size >= 10 && std::memcmp(b, "ID3", 3) == 0 && !((b[6] | b[7] | b[8] | b[9]) & 0x80)) {
        at = 10 + (std::size_t{b[6]} << 21 | std::size_t{b[7]} << 14 | std::size_t{b[8]} << 7 | b[9]) +
             ((b[5] & 0x10) ? 10 : 0);
    }
    // The stream starts near the tag, with a header whose frame is followed by two more like
    // it (or by the end), so that a stray sync word in another kind of file is not taken for one.
    Header first;
    std::size_t search_end = at + kSearchBytes < size ? at + kSearchBytes : size;
    bool found = false;
    for (; at + 4 <= search_end; ++at) {
        if (!read_header(b + at, first) || first.size > size - at) continue;
        found = true;
        std::size_t next = at + first.size;
        for (int more = 0; found && more < 2 && next != size; ++more) {
            Header h;
            found = next + 4 <= size && read_header(b + next, h) && same_stream(first, h) && h.size <= size - next;
            next += found ? h.size : 0;
        }
        if (found) break;
    }
    if (!found) return false;
    stream.version = first.version;
    stream.rate = first.rate;
    stream.channels = first.channels;
    stream.frame_samples = first.version == 1 ? 1152 : 576;
    bool leading = true;
    while (at + 4 <= size) {
        Header h;
        if (!read_header(b + at, h) || !same_stream(h, first)) {
            ++at;  // junk: look for the next frame
            continue;
        }
        if (h.size > size - at) break;  // cut short
        if (!(leading && is_summary_frame(b + at, h))) {
            if (stream.frames.empty()) stream.first_bitrate = h.bitrate;
            stream.frames.push_back(Mp3Frame{static_cast<uint32_t>(at), h.size});
        }
        leading = false;
        at += h.size;
    }
    return !stream.frames.empty();
}

}  // namespace standin
