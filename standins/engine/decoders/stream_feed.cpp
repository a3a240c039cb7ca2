/*
 * Moves frames from a decoder into a ring in small pieces, copying each piece into a second,
 * mask-indexed buffer on the way. The count pushed_ ties the two together: it gives the slot in
 * that buffer and, less what the ring still holds, what the reader has taken. A restart therefore
 * resets ring, count and decoder together, and fill carries on from there.
 */
#include "stream_feed.h"

#include <algorithm>
#include <cstring>

namespace standin {

namespace {

uint32_t power_of_two_at_least(uint64_t frames) {
    uint32_t capacity = 1;
    while (capacity < frames && capacity < (1u << 30)) capacity <<= 1;
    return capacity;
}

}  // namespace

// decoder_ is declared before ring_, so it is already set when the ring's arguments ask for its
// format.
StreamFeed::StreamFeed(std::unique_ptr<PcmDecoder> decoder, uint32_t ring_frames, bool loop)
    : decoder_(std::move(decoder)),
      ring_(ring_frames, decoder_->format().channels, decoder_->format().rate),
      loop_(loop),
      recent_capacity_(power_of_two_at_least(static_cast<uint64_t>(ring_.capacity()) + kTakenMargin)),
      recent_(new int16_t[static_cast<std::size_t>(recent_capacity_) * static_cast<std::size_t>(ring_.channels())]) {}

void StreamFeed::restart_at(uint64_t frame) {
    ring_.clear();
    pushed_ = 0;
    ended_ = !decoder_->seek(frame);
}

void StreamFeed::remember(const int16_t* frames, uint32_t count) {
    auto sides = static_cast<std::size_t>(ring_.channels());
    uint32_t mask = recent_capacity_ - 1;
    while (count > 0) {
        // With a capacity of 16384 and pushed_ at 16000, 1000 frames go in as 384 up to the end
        // and 616 from slot 0.
        uint32_t at = static_cast<uint32_t>(pushed_) & mask;
        uint32_t run = std::min(count, recent_capacity_ - at);
        std::memcpy(recent_.get() + at * sides, frames, run * sides * sizeof(int16_t));
        frames += run * sides;
        count -= run;
        pushed_ += run;
    }
}

bool StreamFeed::recent_frame(uint64_t index, int16_t& left, int16_t& right) const {
    // With 20000 pushed and a capacity of 16384, frame 3616 is the oldest still held; 3615 has
    // been overwritten.
    if (index >= pushed_ || pushed_ - index > recent_capacity_) return false;
    auto sides = static_cast<std::size_t>(ring_.channels());
    const int16_t* frame = recent_.get() + (static_cast<uint32_t>(index) & (recent_capacity_ - 1)) * sides;
    left = frame[0];
    right = sides == 2 ? frame[1] : frame[0];
    return true;
}

void StreamFeed::fill() {
    bool wrapped = false;  // a loop that decodes nothing ends, rather than spinning
    while (!ended_) {
        uint32_t room = ring_.writable();
        if (room == 0) return;
        // Asking for no more than the room lets the ring take the whole piece, which keeps pushed_
        // in step with it.
        std::size_t got = decoder_->read(piece_, room < kPieceFrames ? room : kPieceFrames);
        if (got > 0) {
            // Kept before the ring has it: once it is in, the mixer may take it at once.
            remember(piece_, static_cast<uint32_t>(got));
            ring_.write(piece_, static_cast<uint32_t>(got));
            wrapped = false;
            continue;
        }
        if (!loop_ || wrapped) {
            ended_ = true;
        } else {
            wrapped = true;
            ended_ = !decoder_->seek(0);
        }
    }
}

}  // namespace standin
