// What a device plays: the engine's mix, or a test tone that shows the device path on its own
// (the device test compares what the machine's device received with it).
#include <atomic>
#include <cmath>

#include "mixer/mix_render.h"
#include "sound_devices.h"

namespace standin::outputs {

namespace {

// Set on the engine thread, read on the device thread; floats, so the atomics are lock-free on
// the 32-bit build too.
std::atomic<float> tone_left{0};
std::atomic<float> tone_right{0};
std::atomic<uint32_t> tone_serial{0};
std::atomic<uint32_t> frames_pulled{0};

constexpr double kTau = 6.283185307179586;
constexpr double kToneAmplitude = 16384.0;

// The device thread's own: the tone's phase carries on from block to block.
struct TonePhase {
    uint32_t serial = 0;
    double left = 0;
    double right = 0;
};
TonePhase phase;

void render_tone(int16_t* out, uint32_t frames, int rate, uint32_t serial, double left_hz, double right_hz) {
    if (serial != phase.serial) phase = {serial, 0, 0};
    double left_step = kTau * left_hz / rate;
    double right_step = kTau * right_hz / rate;
    for (uint32_t i = 0; i < frames; ++i) {
        out[2 * i] = static_cast<int16_t>(std::lround(kToneAmplitude * std::sin(phase.left)));
        out[2 * i + 1] = static_cast<int16_t>(std::lround(kToneAmplitude * std::sin(phase.right)));
        phase.left = std::fmod(phase.left + left_step, kTau);
        phase.right = std::fmod(phase.right + right_step, kTau);
    }
}

}  // namespace

void set_device_tone(double left_hz, double right_hz) {
    tone_left.store(static_cast<float>(left_hz), std::memory_order_relaxed);
    tone_right.store(static_cast<float>(right_hz), std::memory_order_relaxed);
    tone_serial.fetch_add(1, std::memory_order_release);
}

uint32_t device_frames_pulled() { return frames_pulled.load(std::memory_order_relaxed); }

void count_device_frames_from_zero() { frames_pulled.store(0, std::memory_order_relaxed); }

void render_for_device(int16_t* stereo_frames, uint32_t frames, int rate) {
    frames_pulled.fetch_add(frames, std::memory_order_relaxed);
    uint32_t serial = tone_serial.load(std::memory_order_acquire);
    double left_hz = tone_left.load(std::memory_order_relaxed);
    double right_hz = tone_right.load(std::memory_order_relaxed);
    if (left_hz > 0 || right_hz > 0) {
        render_tone(stereo_frames, frames, rate, serial, left_hz, right_hz);
        return;
    }
    render_mix(stereo_frames, frames);
}

}  // namespace standin::outputs
