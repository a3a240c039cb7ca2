// Pull decoders for the sound files the engine reads: RIFF WAVE (PCM), Ogg Vorbis and MPEG
// Layer III. Each hands out interleaved 16-bit frames on request, seeks to a frame, and knows
// which byte of the file a frame lies in, since the engine reports stream positions in bytes.
// Bad input gives a refusal at open, or the frames that decode and then an early end; a decoder
// never reads outside the bytes it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace standin {

struct WaveFile;

struct PcmFormat {
    int rate = 0;      // frames per second
    int channels = 0;  // 1 or 2
    int bits = 16;     // the file's sample width (8 or 16 for WAV; 16 for compressed files)
};

class PcmDecoder {
public:
    virtual ~PcmDecoder() = default;
    const PcmFormat& format() const { return format_; }
    // Up to `frames` frames into `out` (frames x channels values); fewer only at the end.
    virtual std::size_t read(int16_t* out, std::size_t frames) = 0;
    // The next read starts at this frame; false (and the decoder at its end) past the end.
    virtual bool seek(uint64_t frame) = 0;
    // The frames the whole file holds; 0 when it cannot be known without decoding it.
    virtual uint64_t total_frames() const = 0;
    // The byte of the file (as the engine counts it: a WAV's PCM data, else the whole file)
    // just past what has to be read to decode up to this frame.
    virtual uint64_t byte_offset(uint64_t frame) const = 0;

protected:
    PcmFormat format_;
};

// A decoder for the bytes (it keeps them), chosen by what they hold: an ID3v2 tag in front is
// skipped; null when no decoder takes them.
std::unique_ptr<PcmDecoder> open_decoder(std::vector<uint8_t> bytes);
std::unique_ptr<PcmDecoder> open_decoder_file(const char* path);

// Each format's own opener, for the bytes of that format (null when they are not).
std::unique_ptr<PcmDecoder> open_wave_decoder(std::vector<uint8_t> bytes);
std::unique_ptr<PcmDecoder> open_vorbis_decoder(std::vector<uint8_t> bytes);
std::unique_ptr<PcmDecoder> open_mp3_decoder(std::vector<uint8_t> bytes);

// Everything the decoder gives from where it stands, as 16-bit little-endian frames; false
// when that comes to more than max_bytes.
bool decode_whole(PcmDecoder& decoder, std::size_t max_bytes, WaveFile& sound);

}  // namespace standin
