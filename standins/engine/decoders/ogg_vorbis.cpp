// The decoder is stb_vorbis (Debian libstb-dev): a single header that carries its own
// implementation, compiled in stb_vorbis_build.cpp.
#include "ogg_vorbis.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "pcm_decoder.h"
#include "stream_file.h"

#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

namespace standin {

namespace {

class VorbisDecoder final : public PcmDecoder {
public:
    ~VorbisDecoder() override {
        if (decoder_) stb_vorbis_close(decoder_);
    }

    // False if the bytes are not a Vorbis stream of one or two channels.
    bool open(std::vector<uint8_t> bytes) {
        bytes_ = std::move(bytes);
        if (bytes_.size() < 4 || bytes_.size() > INT_MAX || std::memcmp(bytes_.data(), "OggS", 4) != 0) return false;
        // stb_vorbis trusts the lengths in the comment header (one past the packet writes out of
        // bounds), so they are checked first.
        StreamFile file;
        if (!parse_stream(bytes_, file) || !file.ogg_comments_whole) return false;
        pages_ = std::move(file.pages);
        total_ = file.frames;
        // The decoder works in memory of ours: left to allocate its own, it leaks some when a
        // stream's headers are cut short. A larger arena is tried while it runs out.
        for (std::size_t size = 256 * 1024; !decoder_ && size <= 64u * 1024 * 1024; size *= 2) {
            arena_.assign(size, 0);
            stb_vorbis_alloc alloc{arena_.data(), static_cast<int>(arena_.size())};
            int error = 0;
            decoder_ = stb_vorbis_open_memory(bytes_.data(), static_cast<int>(bytes_.size()), &error, &alloc);
            if (!decoder_ && error != VORBIS_outofmem) return false;
        }
        if (!decoder_) return false;
        stb_vorbis_info info = stb_vorbis_get_info(decoder_);
        if ((info.channels != 1 && info.channels != 2) || info.sample_rate == 0 || info.sample_rate > INT_MAX) {
            return false;
        }
        format_ = PcmFormat{static_cast<int>(info.sample_rate), info.channels, 16};
        return true;
    }

    // Never past the last page's granule, which marks the end (pages after it are not this
    // stream's sound).
    std::size_t read(int16_t* out, std::size_t frames) override {
        if (total_ > 0) frames = static_cast<std::size_t>(std::min<uint64_t>(frames, total_ > next_ ? total_ - next_ : 0));
        std::size_t done = 0;
        while (done < frames && !ended_) {
            std::size_t want = frames - done;
            if (want > 1u << 20) want = 1u << 20;
            int values = static_cast<int>(want) * format_.channels;
            int got = stb_vorbis_get_samples_short_interleaved(decoder_, format_.channels,
                                                               out + done * static_cast<std::size_t>(format_.channels),
                                                               values);
            if (got <= 0) ended_ = true;
            else done += static_cast<std::size_t>(got);
        }
        next_ += done;
        return done;
    }

    // stb_vorbis's own seek lands hundreds of frames off the one asked for, so a seek decodes
    // its way there: on from where the decoder stands, or again from the start for a frame
    // behind it. Exact, at the cost of decoding what lies before the frame.
    bool seek(uint64_t frame) override {
        if (total_ > 0 && frame >= total_) {  // nothing at or past the end
            ended_ = true;
            return false;
        }
        if (frame < next_ || ended_) {
            stb_vorbis_seek_start(decoder_);
            next_ = 0;
            ended_ = false;
        }
        int16_t discard[4096];
        std::size_t piece = 4096 / static_cast<std::size_t>(format_.channels);
        while (next_ < frame) {
            if (read(discard, static_cast<std::size_t>(std::min<uint64_t>(piece, frame - next_))) == 0) break;
        }
        return next_ == frame;
    }

    uint64_t total_frames() const override { return total_; }

    // The end of the page that completes the frame: a page is read whole.
    uint64_t byte_offset(uint64_t frame) const override {
        for (const OggPage& page : pages_) {
            if (page.granule >= 0 && static_cast<uint64_t>(page.granule) >= frame) return page.end;
        }
        return bytes_.size();
    }

private:
    std::vector<uint8_t> bytes_;
    std::vector<char> arena_;
    stb_vorbis* decoder_ = nullptr;
    std::vector<OggPage> pages_;
    uint64_t total_ = 0;
    bool ended_ = false;
    uint64_t next_ = 0;  // the frame the next read gives
};

}  // namespace

std::unique_ptr<PcmDecoder> open_vorbis_decoder(std::vector<uint8_t> bytes) {
    auto decoder = std::make_unique<VorbisDecoder>();
    if (!decoder->open(std::move(bytes))) return nullptr;
    return decoder;
}

bool decode_ogg_vorbis(const uint8_t* bytes, std::size_t size, std::size_t max_bytes, WaveFile& sound) {
    sound = WaveFile{};
    auto decoder = open_vorbis_decoder(std::vector<uint8_t>(bytes, bytes + size));
    return decoder && decode_whole(*decoder, max_bytes, sound);
}

}  // namespace standin
