// The Windows build's MP3 decoding: the system's MPEG Layer-3 ACM codec against lame's decoder
// (the fixtures hold its output), within the tolerance the native decoder is held to, and a
// seek against a decode from the start.
#include <cstdio>
#include <memory>
#include <vector>

#include "pcm_compare.h"
#include "pcm_decoder.h"

namespace {

std::vector<uint8_t> read_file(const char* path) {
    std::vector<uint8_t> bytes;
    if (std::FILE* file = std::fopen(path, "rb")) {
        int c;
        while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(file);
    }
    return bytes;
}

std::vector<int16_t> decode(standin::PcmDecoder& decoder, std::size_t limit_frames) {
    std::size_t channels = static_cast<std::size_t>(decoder.format().channels);
    std::vector<int16_t> values, piece(1024 * channels);
    while (values.size() / channels < limit_frames) {
        std::size_t want = limit_frames - values.size() / channels;
        std::size_t got = decoder.read(piece.data(), want < 1024 ? want : 1024);
        if (got == 0) break;
        values.insert(values.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got * channels));
    }
    return values;
}

int failures = 0;

void check(bool ok, const char* what, const char* file) {
    if (!ok) {
        std::printf("FAILED: %s: %s\n", file, what);
        ++failures;
    }
}

}  // namespace

// Arguments: pairs of an MP3 file and lame's decoding of it (16-bit little-endian frames).
int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* file = argv[i];
        auto decoder = standin::open_mp3_decoder(read_file(file));
        check(decoder != nullptr, "the ACM codec opens it", file);
        if (!decoder) continue;
        int channels = decoder->format().channels;
        std::vector<int16_t> ours = decode(*decoder, SIZE_MAX);
        std::vector<int16_t> reference = pcm_compare::read_raw(argv[i + 1]);
        check(!reference.empty(), "the reference is there", file);
        check(ours.size() == decoder->total_frames() * static_cast<uint64_t>(channels), "every frame decodes", file);
        pcm_compare::Match m = pcm_compare::best_alignment(ours, reference, channels, 3000);
        std::printf("%s: %zu frames, lag %ld, correlation %.6f, max difference %d LSB over %zu values\n", file,
                    ours.size() / static_cast<std::size_t>(channels), m.lag, m.correlation, m.max_difference,
                    m.compared);
        // The same figures the native decoder is held to (decoders_test.cpp).
        check(m.lag == 1105, "the codec's delay is the native decoder's", file);
        check(m.compared == reference.size(), "ours covers the reference", file);
        check(m.correlation > 0.999, "correlation above 0.999", file);
        check(m.max_difference <= 4, "at most 4 LSB apart", file);

        std::size_t frame = ours.size() / static_cast<std::size_t>(channels) / 2 + 7;
        check(decoder->seek(frame), "a seek inside the file", file);
        std::vector<int16_t> after = decode(*decoder, 3000);
        check(after.size() == 3000u * static_cast<std::size_t>(channels), "the frames after a seek", file);
        // The codec restarted a few frames back rounds a little differently from one that ran
        // from the start (natively the values are the very same): the sound must be found at
        // the frame asked for, within the tolerance.
        pcm_compare::Match there = pcm_compare::best_alignment(ours, after, channels, static_cast<long>(frame) + 600);
        std::printf("after the seek to frame %zu: found at frame %ld, at most %d LSB apart\n", frame, there.lag,
                    there.max_difference);
        check(there.lag == static_cast<long>(frame), "a seek lands on its frame", file);
        check(there.max_difference <= 4, "a seek gives the sound within 4 LSB", file);
    }
    std::printf("%s\n", failures ? "FAILED" : "passed");
    return failures ? 1 : 0;
}
