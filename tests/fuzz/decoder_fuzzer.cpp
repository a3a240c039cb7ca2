// The engine's file readers and decoders on arbitrary bytes: what a stream open reads (lengths,
// pages, tags), then the decoder chosen for the bytes, read through, sought to a frame the input
// picks and read again. The sanitizers catch any read outside the input; a decoder must never
// give more frames than it says the file holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pcm_decoder.h"
#include "stream_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    standin::StreamFile file;
    standin::parse_stream(bytes, file);
    auto decoder = standin::open_decoder(std::move(bytes));
    if (!decoder) return 0;
    const standin::PcmFormat& format = decoder->format();
    if (format.channels != 1 && format.channels != 2) std::abort();
    int16_t piece[2048];
    uint64_t frames = 0;
    while (std::size_t got = decoder->read(piece, 1024)) {
        frames += got;
        if (frames > 1u << 22) break;  // enough of one input
    }
    uint64_t total = decoder->total_frames();
    if (total > 0 && frames > total) std::abort();
    uint64_t target = size > 0 ? data[size - 1] * (total / 256 + 1) : 0;
    decoder->seek(target);
    decoder->read(piece, 1024);
    decoder->byte_offset(target);
    return 0;
}
