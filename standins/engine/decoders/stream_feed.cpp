#include "stream_feed.h"

namespace standin {

StreamFeed::StreamFeed(std::unique_ptr<PcmDecoder> decoder, uint32_t ring_frames, bool loop)
    : decoder_(std::move(decoder)), ring_(ring_frames, decoder_->format().channels, decoder_->format().rate), loop_(loop) {}

void StreamFeed::restart_at(uint64_t frame) {
    ring_.clear();
    ended_ = !decoder_->seek(frame);
}

void StreamFeed::fill() {
    bool wrapped = false;  // a loop that decodes nothing ends, rather than spinning
    while (!ended_) {
        uint32_t room = ring_.writable();
        if (room == 0) return;
        std::size_t got = decoder_->read(piece_, room < kPieceFrames ? room : kPieceFrames);
        if (got > 0) {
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
