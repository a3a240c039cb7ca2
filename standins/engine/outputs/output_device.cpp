// Which device plays at a start: under the real clock the machine's waveOut or DirectSound
// device where the Windows build has one, else a thread paced by time that pulls the mix and
// drops it; under the virtual clock none (the engine mixes on its own clock steps).
#include <algorithm>
#include <chrono>
#include <vector>

#include "engine.h"
#include "machine_devices.h"
#include "mixer/mix_render.h"
#include "sound_devices.h"

#if !defined(_WIN32)
#include <thread>
#endif

namespace standin::outputs {

namespace {

// FSOUND_SetBufferSize is never range-checked; the devices work within these bounds.
constexpr int kMinBufferMs = 40;
constexpr int kMaxBufferMs = 2000;
constexpr uint32_t kBlocks = 4;

// Pulls the mix block by block as time passes and drops it: the mixer runs (positions, levels
// and the spectrum move) but nothing is heard. Like a device whose buffer is filled before it
// plays, it keeps one buffer mixed ahead of the time.
class PacedDevice {
public:
    bool open(int rate, BufferShape shape) {
        rate_ = rate;
        shape_ = shape;
        block_.assign(static_cast<std::size_t>(shape.block_frames) * 2, 0);
        return thread_.start(&PacedDevice::loop, this);
    }
    void close() { thread_.stop(); }

private:
    using Clock = std::chrono::steady_clock;

    static void pause_briefly(std::chrono::milliseconds ms) {
#if defined(_WIN32)
        Sleep(static_cast<DWORD>(ms.count()));
#else
        std::this_thread::sleep_for(ms);
#endif
    }

    static void loop(void* self, const std::atomic<bool>& stopping) {
        auto* device = static_cast<PacedDevice*>(self);
        const Clock::time_point begun = Clock::now();
        uint64_t frames_done = 0;
        const auto block_ms = std::chrono::milliseconds(
            std::max<int64_t>(1, int64_t{device->shape_.block_frames} * 1000 / device->rate_));
        while (!stopping.load(std::memory_order_relaxed)) {
            auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begun).count();
            const uint64_t buffer = uint64_t{device->shape_.blocks} * device->shape_.block_frames;
            auto due = static_cast<uint64_t>(elapsed) * static_cast<uint64_t>(device->rate_) / 1000000 + buffer;
            // A thread held up for long (a debugger, a loaded machine) catches up by at most one
            // buffer, as a device that had run dry would.
            if (due > frames_done + buffer) frames_done = due - buffer;
            while (frames_done + device->shape_.block_frames <= due) {
                render_for_device(device->block_.data(), device->shape_.block_frames, device->rate_);
                frames_done += device->shape_.block_frames;
            }
            pause_briefly(block_ms / 2 + std::chrono::milliseconds(1));
        }
    }

    int rate_ = 44100;
    BufferShape shape_{kBlocks, 441};
    std::vector<int16_t> block_;
    DeviceThread thread_;
};

PacedDevice& paced() {
    static PacedDevice device;
    return device;
}

// What plays: plain values, set before any constructor runs, because the engine's start-up
// state (set while the library's statics are made) already closes the device.
struct Playing {
    const char* kind;  // null: nothing
    int rate;
    BufferShape shape;
};
constinit Playing playing{nullptr, 0, {0, 0}};

}  // namespace

BufferShape buffer_shape(int buffer_ms, int rate) {
    int ms = std::clamp(buffer_ms, kMinBufferMs, kMaxBufferMs);
    auto frames = static_cast<uint32_t>(int64_t{rate} * ms / 1000);
    return {kBlocks, std::max<uint32_t>(frames / kBlocks, 1)};
}

bool start_output(const OutputRequest& request) {
    stop_output();
    if (!real_clock()) return true;
    BufferShape shape = buffer_shape(request.buffer_ms, request.rate);
    count_device_frames_from_zero();
    const char* kind = nullptr;
    // The mixer learns of the device before its thread first pulls, and renders on its own again
    // only once the thread has stopped.
    mix_device_attached(true);
    bool opened = false;
    if (machine_devices_in_use() && machine_output_drivers(request.output)) {
        opened = open_machine_output(request, shape, kind);
    } else {
        opened = paced().open(request.rate, shape);
        kind = "paced";
    }
    if (!opened) {
        mix_device_attached(false);
        return false;
    }
    playing = {kind, request.rate, shape};
    return true;
}

void stop_output() {
    if (!playing.kind) return;
    paced().close();
    close_machine_output();
    mix_device_attached(false);
    playing = {nullptr, 0, {0, 0}};
}

std::string output_description() {
    if (!playing.kind) return "none";
    return std::string(playing.kind) + " " + std::to_string(playing.rate) + " Hz " + std::to_string(playing.shape.blocks) +
           " x " + std::to_string(playing.shape.block_frames) + " frames, " + std::to_string(device_frames_pulled()) +
           " pulled";
}

namespace {

void reset() {
    stop_output();
    stop_capture();
    forget_machine_devices();
    set_device_tone(0, 0);
}

bool control(const Words& words, std::string& answer) {
    // device: what plays now
    if (words[0] == "device" && words.size() == 1) {
        answer = output_description();
        return true;
    }
    // device-tone LEFT_HZ RIGHT_HZ: the devices play a test tone instead of the mix (0 0: the mix)
    if (words[0] == "device-tone" && words.size() == 3) {
        double left = std::stod(words[1]);
        double right = std::stod(words[2]);
        if (!(left >= 0 && right >= 0 && left < 1e6 && right < 1e6)) {
            answer = "error: tone frequencies are 0 or more Hz";
        } else {
            set_device_tone(left, right);
        }
        return true;
    }
    return false;
}

const AreaRegistration kArea({"outputs", nullptr, nullptr, reset, control});

}  // namespace

}  // namespace standin::outputs
