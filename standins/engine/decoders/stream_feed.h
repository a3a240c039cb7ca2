// A stream's sound decoded ahead of the mixer: the engine thread decodes into the stream's
// ring (on every step of the clock, virtual or caught up to real time, never on the mixing
// path), the mixer takes from it. A seek restarts decoding at its frame; the frames decoded
// before it are dropped by the taking side, so the two sides never write the same counter.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "pcm_decoder.h"
#include "mixer/pcm_ring.h"

namespace standin {

class StreamFeed {
public:
    // A looping feed starts again from the first frame at the decoder's end.
    StreamFeed(std::unique_ptr<PcmDecoder> decoder, uint32_t ring_frames, bool loop);

    // Engine thread.
    void seek(uint64_t frame);
    // Decodes until the ring is full or the sound has ended (no allocation).
    void fill();
    bool ended() const { return ended_; }

    // The mixer: up to `frames` frames, oldest first.
    uint32_t take(int16_t* out, uint32_t frames);

    PcmRing& ring() { return ring_; }
    const PcmFormat& format() const { return decoder_->format(); }

private:
    std::unique_ptr<PcmDecoder> decoder_;
    PcmRing ring_;
    bool loop_;
    bool ended_ = false;
    std::atomic<bool> stale_{false};  // a seek was made: what the ring holds is dropped before taking
    static constexpr uint32_t kPieceFrames = 1024;
    int16_t piece_[kPieceFrames * 2];
};

}  // namespace standin
