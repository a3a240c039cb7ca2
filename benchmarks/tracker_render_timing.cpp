// The tracker player's cost against libopenmpt's: the wall-clock time to render 60 s of an XM,
// an IT and an S3M of the module corpus (build/module-corpus/, tools/fetch_module_corpus.sh) at
// 44100 Hz, both with linear interpolation, best of three runs. Printed, never asserted.
//
// usage: tracker_render_timing CORPUS_FOLDER
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <libopenmpt/libopenmpt.hpp>
#include <string>
#include <vector>

#include "renderings.h"

#if TRACKER_REFERENCE_HAS_PLAYER
#include "tracker/module.h"
#include "tracker/player.h"
#endif

namespace {

constexpr int kRate = 44100;
constexpr uint64_t kFrames = 60ull * kRate;
constexpr uint32_t kBlock = 1024;  // a device period
constexpr int kRuns = 3;

template <class Render>
double best_seconds(Render render) {
    double best = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        auto start = std::chrono::steady_clock::now();
        render();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

volatile float sink = 0;  // keeps the renders from being optimised away

double libopenmpt_seconds(const std::vector<uint8_t>& file) {
    return best_seconds([&] {
        openmpt::module module(file);
        module.set_repeat_count(-1);
        module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
        module.set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 0);
        std::vector<float> out(2 * kBlock);
        for (uint64_t done = 0; done < kFrames; done += kBlock) module.read_interleaved_stereo(kRate, kBlock, out.data());
        sink = out[0];
    });
}

#if TRACKER_REFERENCE_HAS_PLAYER
double player_seconds(const std::vector<uint8_t>& file) {
    tracker::Module module;
    if (!tracker::read_any(file.data(), file.size(), module)) return -1;
    return best_seconds([&] {
        tracker::Player player(module, kRate);
        player.set_looping(true);
        player.restart();
        std::vector<float> out(2 * kBlock);
        for (uint64_t done = 0; done < kFrames; done += kBlock) {
            std::fill(out.begin(), out.end(), 0.0f);
            player.render(out.data(), kBlock);
        }
        sink = out[0];
    });
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tracker_render_timing CORPUS_FOLDER\n");
        return 2;
    }
    const char* modules[] = {"menu.xm", "bizjung.it", "fdn-arab.s3m"};
    std::printf("tracker player against libopenmpt: 60 s rendered at %d Hz, linear interpolation, best of %d\n", kRate, kRuns);
    std::printf("%-14s %12s %16s %18s\n", "module", "player ms", "libopenmpt ms", "player/libopenmpt");
    for (const char* name : modules) {
        auto file = tracker_reference::read_file(std::string(argv[1]) + "/" + name);
        double reference = libopenmpt_seconds(file);
#if TRACKER_REFERENCE_HAS_PLAYER
        double ours = player_seconds(file);
        if (ours < 0) {
            std::printf("%-14s %12s %16.1f %18s\n", name, "unreadable", reference * 1e3, "-");
            continue;
        }
        std::printf("%-14s %12.1f %16.1f %18.2f\n", name, ours * 1e3, reference * 1e3, ours / reference);
#else
        std::printf("%-14s %12s %16.1f %18s\n", name, "not built", reference * 1e3, "-");
#endif
    }
    return 0;
}
