// Natively MPEG frames are decoded by libmpg123 (Debian libmpg123-dev), fed in memory.
#include <mpg123.h>

#include "mp3_codec.h"

namespace standin {

namespace {

class Mpg123Codec final : public Mp3Codec {
public:
    ~Mpg123Codec() override {
        if (handle_) mpg123_delete(handle_);
    }

    bool open(const Mp3Stream& stream) {
        static const bool initialised = mpg123_init() == MPG123_OK;
        if (!initialised) return false;
        handle_ = mpg123_new(nullptr, nullptr);
        if (!handle_) return false;
        // Quiet on bad frames; every frame decoded as it is (no encoder-delay trimming), as the
        // Windows codec does, so that both builds give the same frames.
        mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        mpg123_param(handle_, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
        if (mpg123_format_none(handle_) != MPG123_OK ||
            mpg123_format(handle_, stream.rate, stream.channels == 1 ? MPG123_MONO : MPG123_STEREO,
                          MPG123_ENC_SIGNED_16) != MPG123_OK) {
            return false;
        }
        return restart();
    }

    bool restart() override {
        mpg123_close(handle_);
        return mpg123_open_feed(handle_) == MPG123_OK;
    }

    bool decode(const uint8_t* frame, std::size_t size, std::vector<int16_t>& out) override {
        const unsigned char* input = frame;
        std::size_t input_size = size;
        for (;;) {
            int16_t pcm[1152 * 2 * 2];
            std::size_t done = 0;
            int result = mpg123_decode(handle_, input, input_size, reinterpret_cast<unsigned char*>(pcm), sizeof pcm, &done);
            input = nullptr;
            input_size = 0;
            out.insert(out.end(), pcm, pcm + done / 2);
            if (result == MPG123_NEED_MORE) return true;
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT) return false;
        }
    }

private:
    mpg123_handle* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<Mp3Codec> make_mp3_codec(const Mp3Stream& stream) {
    auto codec = std::make_unique<Mpg123Codec>();
    if (!codec->open(stream)) return nullptr;
    return codec;
}

}  // namespace standin
