// The engine's sound devices: what the outputs play into and what recording reads from.
//
// Devices open only under the real clock. The virtual clock never opens one, so tests stay
// silent and deterministic. Natively, and on a Windows machine without a device of the kind,
// the "device" is a thread paced by time that pulls the mix and drops it (no sound).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin::outputs {

// ---- what the device plays ----------------------------------------------------------------

// Fills `frames` interleaved 16-bit stereo frames: the mix, or the test tone while one is set.
// Real-time safe: called on the device thread.
void render_for_device(int16_t* stereo_frames, uint32_t frames, int rate);
// A test tone instead of the mix (test control `device-tone`): a sine of left_hz on the left and
// right_hz on the right at half of full scale; 0 and 0 play the mix again.
void set_device_tone(double left_hz, double right_hz);
// How many frames the device has pulled since it opened.
uint32_t device_frames_pulled();
void count_device_frames_from_zero();

// ---- the machine's devices ----------------------------------------------------------------

// Whether the engine uses the machine's own devices: the Windows build under the real clock.
bool machine_devices_in_use();
// The machine's drivers for an output, as the engine lists them (DirectSound's primary driver
// first); nothing when the machine's devices are not in use or it has none of the kind (the
// stand-in's named devices stand in for them then).
std::optional<std::vector<std::string>> machine_output_drivers(int output);
// The machine's capture devices (waveIn), likewise; without DirectSound's primary device.
std::optional<std::vector<std::string>> machine_record_drivers();
// Forget what was enumerated (the machine's devices are read again when next asked).
void forget_machine_devices();

// ---- playing ------------------------------------------------------------------------------

struct OutputRequest {
    int output = 0;     // as FSOUND_SetOutput numbers them
    int driver = 0;     // an index into that output's driver list
    int rate = 44100;
    int buffer_ms = 200;
};

// Opens the device for a start under the real clock and begins pulling the mix. False when the
// machine lists a device for the output and none can be opened (the start fails then).
bool start_output(const OutputRequest& request);
// Stops pulling the mix and closes the device; nothing when none is open.
void stop_output();
// What plays now, for the test control `device`: "none", or "<kind> <rate> Hz <blocks> x
// <frames> frames, <N> pulled" with kind paced, waveout or dsound.
std::string output_description();

// The buffer the device is given: FSOUND_SetBufferSize's length, kept within what a device
// thread can work with, split into blocks of whole frames.
struct BufferShape {
    uint32_t blocks;
    uint32_t block_frames;
};
BufferShape buffer_shape(int buffer_ms, int rate);

// ---- recording ----------------------------------------------------------------------------

struct CaptureFormat {
    int rate = 44100;
    int channels = 1;  // 1 or 2
    int bits = 8;      // 8 (unsigned) or 16 (signed)
};

// Starts capturing from a machine device (-1: the system's default) in the sample's format.
bool start_capture(int device, const CaptureFormat& format);
// Engine thread: copies up to `capacity` bytes captured since the last call into `to`; answers
// how many. Whole frames only.
uint32_t take_captured(uint8_t* to, uint32_t capacity);
void stop_capture();
bool capture_running();

}  // namespace standin::outputs
