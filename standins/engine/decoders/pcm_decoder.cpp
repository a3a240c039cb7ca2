/*
 * Picks a decoder from a file's leading bytes, serves WAV data through a decoder of its own, and
 * can drain a decoder into one whole sound. The bytes are moved into the chosen opener, and a null
 * from it goes back to the caller unchanged. Sound is then pulled forward with read, where zero
 * frames means the end.
 */
#include "pcm_decoder.h"

#include <cstring>

#include "wave_file.h"

namespace standin {

namespace {

// A WAV's PCM data as it is: 8-bit unsigned or 16-bit signed, widened to 16 bits.
class WaveDecoder final : public PcmDecoder {
public:
    explicit WaveDecoder(WaveFile wave) : wave_(std::move(wave)) {
        format_ = PcmFormat{wave_.rate, wave_.channels, wave_.bits};
        frame_bytes_ = static_cast<std::size_t>(wave_.channels * wave_.bits / 8);
    }

    // next_ never exceeds wave_.frames, since seek clamps it and read advances by no more than
    // what is left. The subtraction therefore cannot wrap, and at the end the call returns 0.
    std::size_t read(int16_t* out, std::size_t frames) override {
        std::size_t left = wave_.frames - next_;
        if (frames > left) frames = left;
        const uint8_t* p = wave_.data.data() + next_ * frame_bytes_;
        std::size_t values = frames * static_cast<std::size_t>(wave_.channels);
        if (wave_.bits == 16) {
            for (std::size_t i = 0; i < values; ++i) out[i] = static_cast<int16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        } else {
            // Silence in unsigned 8-bit data is 128, so that comes off first: 0 becomes -32768,
            // 128 becomes 0 and 255 becomes 32512.
            for (std::size_t i = 0; i < values; ++i) out[i] = static_cast<int16_t>((p[i] - 128) * 256);
        }
        next_ += frames;
        return frames;
    }

    bool seek(uint64_t frame) override {
        bool inside = frame < wave_.frames;
        next_ = inside ? static_cast<std::size_t>(frame) : wave_.frames;
        return inside;
    }

    uint64_t total_frames() const override { return wave_.frames; }
    uint64_t byte_offset(uint64_t frame) const override {
        // A stereo 16-bit frame takes 4 bytes, so frame 100 gives 400; a frame past the end gives
        // the end of the data.
        return (frame < wave_.frames ? frame : wave_.frames) * frame_bytes_;
    }

private:
    WaveFile wave_;
    std::size_t frame_bytes_ = 0;
    std::size_t next_ = 0;
};

}  // namespace

std::unique_ptr<PcmDecoder> open_wave_decoder(std::vector<uint8_t> bytes) {
    std::size_t header = skip_id3v2(bytes, 0);
    WaveFile wave;
    if (!parse_wave(bytes.data() + header, bytes.size() - header, wave)) return nullptr;
    return std::make_unique<WaveDecoder>(std::move(wave));
}

std::unique_ptr<PcmDecoder> open_decoder(std::vector<uint8_t> bytes) {
    std::size_t header = skip_id3v2(bytes, 0);
    // The tag is passed over only for this test: the opener gets all the bytes and skips it again
    // itself.
    if (bytes.size() - header >= 4 && std::memcmp(bytes.data() + header, "RIFF", 4) == 0) {
        return open_wave_decoder(std::move(bytes));
    }
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0) return open_vorbis_decoder(std::move(bytes));
    // Last, because it has no fixed signature to test here: parse_mp3 searches for consistent
    // headers and refuses bytes without them.
    return open_mp3_decoder(std::move(bytes));
}

std::unique_ptr<PcmDecoder> open_decoder_file(const char* path) {
    std::vector<uint8_t> bytes;
    if (!read_whole_file(path, bytes)) return nullptr;
    return open_decoder(std::move(bytes));
}

bool decode_whole(PcmDecoder& decoder, std::size_t max_bytes, WaveFile& sound) {
    sound = WaveFile{};
    const PcmFormat& format = decoder.format();
    std::size_t frame_bytes = static_cast<std::size_t>(format.channels) * 2;
    // In pieces, so that a sound longer than the engine can hold is refused before all of it
    // is in memory.
    int16_t piece[4096];
    std::size_t piece_frames = 4096 / static_cast<std::size_t>(format.channels);
    while (std::size_t frames = decoder.read(piece, piece_frames)) {
        std::size_t count = frames * static_cast<std::size_t>(format.channels);
        // Tested before the piece is appended, so exactly max_bytes still passes; a refusal leaves
        // the earlier pieces in sound.data.
        if (sound.data.size() + count * 2 > max_bytes) return false;
        for (std::size_t i = 0; i < count; ++i) {
            auto v = static_cast<uint16_t>(piece[i]);
            sound.data.push_back(static_cast<uint8_t>(v & 0xFF));
            sound.data.push_back(static_cast<uint8_t>(v >> 8));
        }
    }
    sound.channels = format.channels;
    // 16 even for an 8-bit WAV, since read has already widened its samples.
    sound.bits = 16;
    sound.rate = format.rate;
    sound.frames = static_cast<uint32_t>(sound.data.size() / frame_bytes);
    return true;
}

}  // namespace standin
