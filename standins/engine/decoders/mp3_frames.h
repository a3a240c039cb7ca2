// The frames of an MPEG audio Layer III file, read from their headers alone: where each frame
// lies, and the format and length they give. The decoders (libmpg123 natively, the system's
// ACM codec under Windows) are handed these frames and nothing else, so both decode the same
// audio and the length is known before decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace standin {

struct Mp3Frame {
    uint32_t offset = 0;  // in the file
    uint32_t size = 0;    // header included
};

struct Mp3Stream {
    int rate = 0;
    int channels = 0;
    int frame_samples = 0;  // frames of sound per MPEG frame: 1152 (MPEG-1) or 576 (MPEG-2 and 2.5)
    int version = 0;        // 1, 2, or 25 for MPEG-2.5
    int first_bitrate = 0;  // kbit/s of the first audio frame
    std::vector<Mp3Frame> frames;  // the audio frames, a leading Xing/Info/VBRI frame left out

    uint64_t total_frames() const { return frames.size() * static_cast<uint64_t>(frame_samples); }
};

// Layer III frames from the first pair of consistent headers after an ID3v2 tag, as far as
// they agree with the first one in version, rate and channel count; a frame cut short by the end
// is left out, junk between frames is skipped. False when no frame is found.
bool parse_mp3(const uint8_t* bytes, std::size_t size, Mp3Stream& stream);

}  // namespace standin
