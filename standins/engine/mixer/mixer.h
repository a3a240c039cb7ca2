// The software mixer as the rest of the engine sees it: how a channel sounds (shared with the
// meters), what the engine's thread tells the mixer, and where streams hand their sound over.
#pragma once

#include <cstdint>

#include "engine.h"
#include "mixer/pcm_ring.h"

namespace standin {

class ModuleVoice;

// ---- how a channel sounds ----------------------------------------------------------------

struct SideGains {
    double left = 0, right = 0;
};
// Volume 0..255 linear, times the effects master volume unless the volume was set absolute;
// pan by the square-root law (pan p: sqrt(1 - p/255) left, sqrt(p/255) right), after pan
// separation `separation` (1: as set, 0: every pan at the centre). Stereo pan (-1): both
// sides at the volume.
SideGains channel_gains(const Channel& channel, double separation = 1.0);

// How a sample's bytes are laid out, from its mode bits.
enum SampleLayout : uint32_t { kLayoutWide = 1, kLayoutStereo = 2, kLayoutUnsigned = 4 };
uint32_t sample_layout(unsigned int mode);
int layout_frame_bytes(uint32_t layout);

// One frame of a sample's bytes, each side on the 16-bit scale (8-bit data times 256); a mono
// frame gives both sides the same value.
inline void read_sample_frame(const uint8_t* data, uint32_t layout, uint32_t frame, float& left, float& right) {
    if (layout & kLayoutWide) {
        const uint8_t* at = data + static_cast<std::size_t>(frame) * ((layout & kLayoutStereo) ? 4 : 2);
        left = static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
        right = (layout & kLayoutStereo) ? static_cast<int16_t>(static_cast<uint16_t>(at[2] | (at[3] << 8))) : left;
        return;
    }
    const uint8_t* at = data + static_cast<std::size_t>(frame) * ((layout & kLayoutStereo) ? 2 : 1);
    auto value = [layout](uint8_t byte) -> float {
        return 256.0f * static_cast<float>((layout & kLayoutUnsigned) ? byte - 128 : static_cast<int8_t>(byte));
    };
    left = value(at[0]);
    right = (layout & kLayoutStereo) ? value(at[1]) : left;
}

// ---- the engine's thread -----------------------------------------------------------------

// Whether anything wants the mix (a device or a mix file); while nothing does, the calls below
// return at once and nothing is mixed.
bool mixer_wanted();
// A channel started, stopped or changed how it sounds; one was moved to a new position.
void mixer_channel_changed(const Channel& channel);
void mixer_channel_moved(const Channel& channel);
// Every channel may have changed (the system channel's pause).
void mixer_all_channels_changed();
// A sound is being freed: no voice plays it from now on. Returns once the mixer no longer
// reads it (at most one render of the mixer thread later), so its data may go.
void mixer_source_gone(const void* handle);
// One step of the clock, before the channels move on: the voices take the channels' state and,
// unless a device pulls the mix, the step's frames are rendered (to the mix file).
void mixer_clock_step(uint32_t ms);
// FSOUND_Close and reset: every voice ends; the mix file's sizes are settled.
void mixer_close();
// The voice of a channel: where the mixer has it (frames of the sound since its start, within
// the loop), and whether it still plays. For tests that hold the mixer to the channels.
bool mixer_voice_position(int index, double& position);
// How many channels have a voice in the table; with none, a render only clears its buffer.
int mixer_live_voices();

// FSOUND_GetCPUUsage in the real clock: the time render took over the time of the sound it
// rendered since the last reading, in percent; false when nothing has been rendered.
bool measured_cpu_usage(float& percent);

// ---- streams -----------------------------------------------------------------------------

// The ring a stream's channel plays: its decoder fills it, the mixer (its one reader while it
// is attached) drains it at the channel's frequency, which starts at the ring's rate; an empty
// ring is silence. The owner keeps the ring alive until detaching, which returns once the
// mixer no longer reads it: then the ring may be freed, or cleared (after a seek) and attached
// again, and the voice starts afresh from what the ring holds.
void attach_stream_ring(const void* stream, PcmRing* ring);
void detach_stream_ring(const void* stream);

// ---- modules -----------------------------------------------------------------------------

// A playing module's voice (mixer/module_voice.h) is driven by the mixer while it is attached:
// each render moves it on by the frames rendered, mixed with the channels. The table is fixed;
// false when it is full (the song is then moved on by its owner, unheard). Detaching returns
// once the mixer no longer drives the voice: then the engine's thread may restart it, drive it
// itself or free it.
bool attach_module_voice(ModuleVoice* voice);
void detach_module_voice(ModuleVoice* voice);
// While a device pulls the mix, how long a song started now waits in the mix so that it starts
// one device buffer (`buffer_frames`) after the clock's time, where a device that keeps one
// buffer mixed ahead is mixing: the buffer less what the device has mixed beyond the clock,
// within 0..buffer_frames. A device that has just opened mixes its first buffer at once, after
// the start; one that mixes as it plays starts the song a buffer late. 0 while none pulls.
uint32_t mixer_start_delay(uint32_t buffer_frames);

}  // namespace standin
