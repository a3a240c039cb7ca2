// The entry an output device pulls the mix through.
#pragma once

#include <cstdint>

namespace standin {

// The next `frames` frames of the mix, 16-bit stereo interleaved at the rate the engine was
// started with: every channel that plays a sample or a stream, summed and saturated to 16 bits.
// Real-time safe (no allocation, no lock, no file access); call it from one thread at a time.
// With a mix file set, what it renders also goes to the file.
void render_mix(int16_t* stereo_frames, uint32_t frames);

// From the engine's thread: a device pulls the mix with render_mix from now on (true, before
// its thread starts), or no longer (false, after its thread has stopped). While none does, the
// engine renders the mix itself on each clock step, when a mix file wants it.
void mix_device_attached(bool attached);

}  // namespace standin
