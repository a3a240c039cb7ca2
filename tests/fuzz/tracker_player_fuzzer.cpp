// The tracker player on whatever module the readers accept. The whole input is the module; its
// last bytes (read backwards, so a module seed plays unchanged up to its sample data) also steer
// the player between chunks: jumps, looping, extreme master speeds, volume, pan separation and
// voice limits. Each input plays a bounded number of output frames; what the sums hold must be
// finite and within what the voices could add. A hang shows as libFuzzer's timeout.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "tracker/module.h"
#include "tracker/player.h"

namespace {

// FUZZ_TRACE=1: every step an input takes, on stderr.
const bool kTrace = std::getenv("FUZZ_TRACE") != nullptr;

constexpr int kRate = 44100;
constexpr uint32_t kChunk = 2205;  // 50 ms
// Per input: 20 s of song time, at most 4 s of it mixed (the rest advanced). A master speed
// above 1 plays more song per output frame, up to a tick a frame; the budget counts song time
// so that a fast song costs no more ticks than a slow one.
constexpr double kSongFrames = 20.0 * kRate;
constexpr uint64_t kMixedFrames = 4ull * kRate;
constexpr double kFastestFactor = 1000.0;

void require(bool holds) {
    if (!holds) std::abort();
}

// The input's bytes from its end backwards; zeros once they run out.
class Controls {
public:
    Controls(const uint8_t* data, std::size_t size) : data_(data), left_(size) {}
    uint8_t next() { return left_ > 0 ? data_[--left_] : 0; }
    bool empty() const { return left_ == 0; }

private:
    const uint8_t* data_;
    std::size_t left_;
};

double speed_factor_of(uint8_t code) {
    static const double factors[] = {1.0, 0.0, -1.0, 1e-9, 0.001, 0.5, 2.0, 16.0, 1000.0, 1e9,
                                     std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN(), 1e-300, 3.7};
    return factors[code % (sizeof factors / sizeof factors[0])];
}

double separation_of(uint8_t code) {
    static const double separations[] = {1.0, 0.0, 0.5, -3.0, 7.0, std::numeric_limits<double>::quiet_NaN()};
    return separations[code % (sizeof separations / sizeof separations[0])];
}

// One setter (or none) chosen by the next control byte; the song's pace as it is now.
void steer(tracker::Player& player, Controls& controls, const tracker::Module& module, double& factor) {
    if (controls.empty()) return;
    const uint8_t op = controls.next();
    if (kTrace && op % 12 <= 6) std::fprintf(stderr, "setter %d\n", op % 12);
    switch (op % 12) {
        case 0: {
            int order = static_cast<int8_t>(controls.next());
            if (order > 100) order = 1 << 30;
            player.jump_to_order(order % 3 == 0 ? static_cast<int>(module.orders.size()) + order : order);
            break;
        }
        case 1: player.set_looping((op & 0x10) != 0); break;
        case 2: {
            factor = speed_factor_of(controls.next());
            if (kTrace) std::fprintf(stderr, "speed factor %g\n", factor);
            player.set_speed_factor(factor);
            break;
        }
        case 3: player.set_master_volume(static_cast<int>(controls.next()) * 3 - 100); break;
        case 4: player.set_pan_separation(separation_of(controls.next())); break;
        case 5: {
            int voices = static_cast<int8_t>(controls.next());
            int min_volume = static_cast<int>(controls.next()) * 2 - 40;
            player.optimise_channels(voices, min_volume);
            break;
        }
        case 6: player.restart(); break;
        default: break;  // most chunks just play on
    }
}

// Every voice adds at most one full-scale frame on each side, scaled by at most a few gains;
// far beyond that (or not finite) the mix went wrong.
void check_sums(const float* sums, uint32_t frames, std::size_t voices) {
    const float bound = 32768.0f * 16.0f * static_cast<float>(voices + 1);
    for (uint32_t i = 0; i < 2 * frames; ++i) require(std::isfinite(sums[i]) && std::fabs(sums[i]) <= bound);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    tracker::Module module;
    if (!tracker::read_any(data, size, module)) return 0;
    Controls controls(data, size);
    tracker::Player player(module, kRate);
    player.set_looping((controls.next() & 1) != 0);
    const std::size_t voices = static_cast<std::size_t>(module.channels) + 64;
    static float sums[2 * kChunk];
    double factor = 1.0, song_frames = 0;
    uint64_t mixed = 0;
    while (song_frames < kSongFrames) {
        steer(player, controls, module, factor);
        const uint8_t how = controls.empty() ? 0x0F : controls.next();
        const uint32_t frames = 1 + (how & 0x0F) * (kChunk - 1) / 15;  // 1 .. kChunk
        song_frames += frames * (factor > 1.0 ? (factor < kFastestFactor ? factor : kFastestFactor) : 1.0);
        if ((how & 0x30) == 0x30 || mixed >= kMixedFrames) {
            player.advance(frames);
        } else {
            for (uint32_t i = 0; i < 2 * frames; ++i) sums[i] = 0.0f;
            player.render(sums, frames);
            mixed += frames;
            check_sums(sums, frames, voices);
        }
        const tracker::Position p = player.position();
        if (kTrace)
            std::fprintf(stderr, "%s %u: order %d row %d speed %d tempo %d%s\n", (how & 0x30) == 0x30 ? "advance" : "render",
                         frames, p.order, p.row, p.speed, p.tempo, p.finished ? " finished" : "");
        require(p.order >= 0 && p.row >= 0);
        if (!module.orders.empty()) require(p.order < static_cast<int>(module.orders.size()));
        if (p.finished && (how & 0x40) == 0) break;  // sometimes steered on after the end
    }
    return 0;
}
