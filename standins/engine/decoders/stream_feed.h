// A stream's sound decoded ahead of the mixer: the engine thread decodes into the stream's
// ring (on every step of the clock, virtual or caught up to real time, never on the mixing
// path), the mixer takes from it. A restart (a seek) is made only while nobody takes from the
// ring: the stream detaches it from the mixer first.
#pragma once

#include <cstdint>
#include <memory>

#include "mixer/pcm_ring.h"
#include "pcm_decoder.h"

namespace standin {

class StreamFeed {
public:
    // A looping feed starts again from the first frame at the decoder's end.
    StreamFeed(std::unique_ptr<PcmDecoder> decoder, uint32_t ring_frames, bool loop);

    // Empties the ring and decodes from the frame on; nothing may take from the ring meanwhile.
    void restart_at(uint64_t frame);
    // Decodes until the ring is full or the sound has ended (no allocation).
    void fill();
    bool ended() const { return ended_; }

    PcmRing& ring() { return ring_; }
    const PcmFormat& format() const { return decoder_->format(); }

private:
    std::unique_ptr<PcmDecoder> decoder_;
    PcmRing ring_;
    bool loop_;
    bool ended_ = false;
    static constexpr uint32_t kPieceFrames = 1024;
    int16_t piece_[kPieceFrames * 2];
};

}  // namespace standin
