// MP3 files: the frames found by parse_mp3, decoded one at a time by the system's codec. A seek
// restarts the codec some frames before the one wanted, since a frame's sound also depends on
// the frames before it (the bit reservoir and the overlap of the transform), and drops what
// comes before the wanted frame.
#include <algorithm>
#include <cstring>

#include "mp3_codec.h"
#include "pcm_decoder.h"

namespace standin {

namespace {

// Enough frames back for the bit reservoir of the smallest frames (511 bytes, at 96-byte
// frames) and the overlap.
constexpr std::size_t kPrerollFrames = 10;
// The codec's synthesis filter works through a window whose place cycles every 8 frames (of
// either size); restarting at a multiple of 8 keeps its rounding as a plain decode has it, so a
// seek gives the very values a decode from the start gives.
constexpr std::size_t kPhaseFrames = 8;

class Mp3Decoder final : public PcmDecoder {
public:
    bool open(std::vector<uint8_t> bytes) {
        bytes_ = std::move(bytes);
        if (!parse_mp3(bytes_.data(), bytes_.size(), stream_)) return false;
        codec_ = make_mp3_codec(stream_);
        if (!codec_) return false;
        format_ = PcmFormat{stream_.rate, stream_.channels, 16};
        return seek(0);
    }

    std::size_t read(int16_t* out, std::size_t frames) override {
        std::size_t channels = static_cast<std::size_t>(format_.channels);
        std::size_t done = 0;
        while (done < frames) {
            if (taken_ == pending_.size() / channels) {
                if (!decode_next()) break;
                continue;
            }
            std::size_t n = std::min(frames - done, pending_.size() / channels - taken_);
            std::memcpy(out + done * channels, pending_.data() + taken_ * channels, n * channels * sizeof(int16_t));
            taken_ += n;
            done += n;
        }
        return done;
    }

    bool seek(uint64_t frame) override {
        pending_.clear();
        taken_ = 0;
        uint64_t total = stream_.total_frames();
        if (frame >= total) {
            next_frame_ = stream_.frames.size();
            return frame == 0 && total == 0;
        }
        std::size_t wanted = static_cast<std::size_t>(frame / static_cast<uint64_t>(stream_.frame_samples));
        next_frame_ = wanted > kPrerollFrames ? (wanted - kPrerollFrames) / kPhaseFrames * kPhaseFrames : 0;
        skip_to_ = frame;
        failed_ = !codec_->restart();
        return !failed_;
    }

    uint64_t total_frames() const override { return stream_.total_frames(); }

    uint64_t byte_offset(uint64_t frame) const override {
        std::size_t index = static_cast<std::size_t>(frame / static_cast<uint64_t>(stream_.frame_samples));
        if (index >= stream_.frames.size()) return bytes_.size();
        return stream_.frames[index].offset + stream_.frames[index].size;
    }

private:
    // Decodes the next frame into pending_. What the codec gives is taken to end where the
    // frames fed so far end: a codec that gives nothing for a frame it cannot decode yet (its
    // bit reservoir is not there after a restart) shifts nothing that follows.
    bool decode_next() {
        if (failed_ || next_frame_ >= stream_.frames.size()) return false;
        const Mp3Frame& frame = stream_.frames[next_frame_++];
        pending_.clear();
        taken_ = 0;
        if (!codec_->decode(bytes_.data() + frame.offset, frame.size, pending_)) {
            failed_ = true;
            return false;
        }
        std::size_t channels = static_cast<std::size_t>(format_.channels);
        uint64_t end = next_frame_ * static_cast<uint64_t>(stream_.frame_samples);
        uint64_t got = pending_.size() / channels;
        uint64_t begin = end > got ? end - got : 0;
        if (skip_to_ > begin) taken_ = static_cast<std::size_t>(std::min(skip_to_ - begin, got));
        return true;
    }

    std::vector<uint8_t> bytes_;
    Mp3Stream stream_;
    std::unique_ptr<Mp3Codec> codec_;
    std::vector<int16_t> pending_;  // what the last frame decoded to
    std::size_t taken_ = 0;         // frames of it handed out (or dropped before a seek's frame)
    std::size_t next_frame_ = 0;    // the MPEG frame to decode next
    uint64_t skip_to_ = 0;          // the frame a seek asked for: what comes before is dropped
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<PcmDecoder> open_mp3_decoder(std::vector<uint8_t> bytes) {
    auto decoder = std::make_unique<Mp3Decoder>();
    if (!decoder->open(std::move(bytes))) return nullptr;
    return decoder;
}

}  // namespace standin
