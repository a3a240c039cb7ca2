// A stream's sound decoded ahead of the mixer: the engine thread decodes into the stream's
// ring (on every step of the clock, virtual or caught up to real time, never on the mixing
// path), the mixer takes from it. A restart (a seek) is made only while nobody takes from the
// ring: the stream detaches it from the mixer first.
//
// The feed also keeps, on the engine thread, a copy of the frames it pushed lately (as many as
// the ring holds, and some already taken), so that the meters can read what the mixer takes
// next and what it took last without reading the ring the mixer drains.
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

    // Frames pushed into the ring since the last restart, and how many of them its reader has
    // taken (engine thread; the reader may take more meanwhile).
    uint64_t pushed() const { return pushed_; }
    uint64_t taken() const { return pushed_ - ring_.readable(); }
    // Frame `index` (counted from the last restart) on the 16-bit scale per side, a mono frame on
    // both; false when it was not pushed yet or is older than the copy keeps.
    bool recent_frame(uint64_t index, int16_t& left, int16_t& right) const;

private:
    void remember(const int16_t* frames, uint32_t count);

    std::unique_ptr<PcmDecoder> decoder_;
    PcmRing ring_;
    bool loop_;
    bool ended_ = false;
    uint64_t pushed_ = 0;
    // The recent frames, indexed by their count masked: the ring's capacity and a margin that
    // covers the block the mixer took last, at any frequency the meters read.
    static constexpr uint32_t kTakenMargin = 8192;
    uint32_t recent_capacity_;
    std::unique_ptr<int16_t[]> recent_;
    static constexpr uint32_t kPieceFrames = 1024;
    int16_t piece_[kPieceFrames * 2];
};

}  // namespace standin
