// How long the engine's decoder takes over a whole file: prints the best of RUNS full decodes
// (open included), in seconds, and the frames decoded. decode_ratio.py sets it against oggdec.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pcm_decoder.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: decode_timing FILE RUNS\n");
        return 2;
    }
    int runs = std::atoi(argv[2]);
    double best = 1e30;
    std::size_t frames = 0;
    std::vector<int16_t> piece(4096 * 2);
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        auto decoder = standin::open_decoder_file(argv[1]);
        if (!decoder) {
            std::fprintf(stderr, "decode_timing: no decoder takes %s\n", argv[1]);
            return 1;
        }
        frames = 0;
        while (std::size_t got = decoder->read(piece.data(), 4096)) frames += got;
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds < best) best = seconds;
    }
    std::printf("%.6f %zu\n", best, frames);
    return 0;
}
