// What decodes MPEG Layer III frames for the MP3 decoder: libmpg123 natively, the system's ACM
// codec (msacm32) in the Windows build. It is handed whole frames, one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "mp3_frames.h"

namespace standin {

class Mp3Codec {
public:
    virtual ~Mp3Codec() = default;
    // Forget every frame given so far (the next frame starts a fresh stream).
    virtual bool restart() = 0;
    // Decode one whole frame, appending its interleaved 16-bit values to `out`; false on a
    // fault that ends the stream.
    virtual bool decode(const uint8_t* frame, std::size_t size, std::vector<int16_t>& out) = 0;
};

// Null when the system has no codec for the stream's format.
std::unique_ptr<Mp3Codec> make_mp3_codec(const Mp3Stream& stream);

}  // namespace standin
