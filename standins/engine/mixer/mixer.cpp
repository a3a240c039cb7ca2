// The software mixer. The engine's thread publishes each channel's voice into a fixed table
// (one slot per channel, every field atomic, guarded by a per-slot sequence count so the mixer
// never takes half of an update); the mixer, on whatever thread renders, takes the slots and
// keeps its own voice positions. No allocation, lock or file access while rendering. A sound's
// data is freed only after the mixer has let go of it: the engine's thread unpublishes the
// voice, then waits out a render in progress (the render count is odd while one runs). Tracker
// songs are handed over the same way: a fixed table of voices (mixer/module_voice.h) that each
// render takes at its start and drives, detached before the engine's thread touches the player.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>

#include "mixer/mix_file.h"
#include "mixer/mix_render.h"
#include "mixer/mixer.h"
#include "mixer/module_voice.h"

namespace standin {

namespace {

constexpr int kMaxVoices = 1024 + 64;  // software channels at most, and the hardware voices
constexpr uint32_t kChunk = 256;       // frames mixed at a time (the sums stay on the stack)
constexpr uint32_t kStreamCache = 128; // frames of a stream's ring taken at a time
constexpr int kModuleSlots = 32;       // songs heard at once

enum class VoiceKind : uint32_t { None, Sample, Stream };
enum class LoopKind : uint32_t { Off, Normal, Bidirectional };
enum VoiceFlag : uint32_t { kAdvancing = 1, kAudible = 2, kSurround = 4 };

// What the engine's thread publishes for one channel.
struct VoiceSlot {
    std::atomic<uint32_t> sequence{0};  // odd while being written
    std::atomic<uint32_t> kind{0};
    std::atomic<uint32_t> start{0};     // which start this is: a new one restarts the voice
    std::atomic<uint32_t> moves{0};     // position sets since the start
    std::atomic<uint32_t> position{0};  // where the start or the last move put it
    std::atomic<const uint8_t*> data{nullptr};
    std::atomic<uint32_t> length{0};
    std::atomic<uint32_t> layout{0};
    std::atomic<PcmRing*> ring{nullptr};
    std::atomic<int32_t> frequency{0};
    std::atomic<uint32_t> loop{0};
    std::atomic<float> gain_left{0};
    std::atomic<float> gain_right{0};
    std::atomic<uint32_t> flags{0};
    std::atomic<uint32_t> finished{0};  // the start whose sound the mixer played to its end
};

struct Voice {  // one slot as read
    VoiceKind kind;
    uint32_t start, moves, position;
    const uint8_t* data;
    uint32_t length, layout;
    PcmRing* ring;
    int32_t frequency;
    LoopKind loop;
    float gain_left, gain_right;
    uint32_t flags;
};

// The mixer's own state of a voice.
struct VoiceState {
    uint32_t start = 0, moves = 0;
    bool alive = false;
    double at = 0;  // frames of the sound since its start, kept within the loop's period
    // A stream: the two frames being interpolated, how far between them, and frames taken
    // from the ring but not yet played.
    float before[2] = {0, 0}, after[2] = {0, 0};
    double phase = 0;
    int16_t cache[kStreamCache * 2] = {};
    uint32_t cached = 0, used = 0;
};

VoiceSlot slots[kMaxVoices];
VoiceState states[kMaxVoices];
std::atomic<int> slot_count{0};
std::atomic<int> live_slots{0};       // slots with a voice; none: the render is a memset
std::atomic<int> output_rate{44100};
std::atomic<uint32_t> renders{0};     // odd while a render runs
std::atomic<uint64_t> busy_ns{0};     // time spent rendering, and the frames it rendered
std::atomic<uint64_t> rendered_frames{0};
// The modules the mixer drives: written by the engine's thread (attach, detach), read at the
// start of each render.
std::atomic<ModuleVoice*> module_slots[kModuleSlots];
std::atomic<int> live_modules{0};
std::atomic<uint64_t> device_frames{0};  // rendered for a device since it opened

// ---- the engine's thread -----------------------------------------------------------------

struct Published {
    const void* source = nullptr;
    uint64_t serial = 0;
    uint32_t uses = 0;   // the channel's use count at its start: it changes when stopped on request
    uint32_t moves = 0;
    bool live = false;
};
Published published[kMaxVoices];
std::map<const void*, PcmRing*> stream_rings;
bool device_attached = false;
uint64_t device_opened_ms = 0;  // the clock when the device opened
uint64_t step_remainder = 0;  // ms times rate not yet rendered as whole frames

// The fields are stored with release and read with acquire: a reader that took any field of
// an update then reads the count as odd or moved on, and drops what it took.
void write_slot(int index, const Voice& v) {
    VoiceSlot& s = slots[index];
    uint32_t sequence = s.sequence.load(std::memory_order_relaxed);
    s.sequence.store(sequence + 1, std::memory_order_relaxed);
    s.kind.store(static_cast<uint32_t>(v.kind), std::memory_order_release);
    s.start.store(v.start, std::memory_order_release);
    s.moves.store(v.moves, std::memory_order_release);
    s.position.store(v.position, std::memory_order_release);
    s.data.store(v.data, std::memory_order_release);
    s.length.store(v.length, std::memory_order_release);
    s.layout.store(v.layout, std::memory_order_release);
    s.ring.store(v.ring, std::memory_order_release);
    s.frequency.store(v.frequency, std::memory_order_release);
    s.loop.store(static_cast<uint32_t>(v.loop), std::memory_order_release);
    s.gain_left.store(v.gain_left, std::memory_order_release);
    s.gain_right.store(v.gain_right, std::memory_order_release);
    s.flags.store(v.flags, std::memory_order_release);
    s.sequence.store(sequence + 2, std::memory_order_release);
}

void set_live(int index, bool live) {
    if (published[index].live == live) return;
    published[index].live = live;
    live_slots.fetch_add(live ? 1 : -1, std::memory_order_release);
}

void unpublish(int index) {
    Voice none{};
    none.kind = VoiceKind::None;
    write_slot(index, none);
    set_live(index, false);
    published[index] = Published{};
}

// Waits out a render that may still hold what was unpublished before the call. Both sides
// change the render count by read-modify-writes, so either the render in progress is seen
// here, or the next render sees what was unpublished.
void wait_for_render() {
    uint32_t now = renders.fetch_add(0, std::memory_order_acq_rel);
    if (!(now & 1)) return;
    while (renders.load(std::memory_order_acquire) == now) std::this_thread::yield();
}

LoopKind loop_kind(unsigned int mode) {
    if (mode & 0x2u) return LoopKind::Normal;
    if (mode & 0x4u) return LoopKind::Bidirectional;
    return LoopKind::Off;
}

void publish(const Channel& channel) {
    int index = channel.index;
    if (index < 0 || index >= kMaxVoices || channel.source == Channel::Source::None) return;
    Published& was = published[index];
    if (channel.start_serial != was.serial) {
        if (!channel.playing) return;  // never heard while it played
        was = Published{channel.source_handle, channel.start_serial, channel.uses, 0, was.live};
    }
    if (!channel.playing) {
        // Stopped on request: silent now. A natural end the voice reaches by itself; the slot
        // is cleared once the mixer has played it out.
        bool played_out = slots[index].finished.load(std::memory_order_acquire) ==
                          static_cast<uint32_t>(channel.start_serial);
        if (channel.uses != was.uses || played_out) unpublish(index);
        return;
    }
    Voice v{};
    v.start = static_cast<uint32_t>(channel.start_serial);
    v.moves = was.moves;
    v.position = channel.position;
    v.frequency = channel.frequency;
    v.loop = loop_kind(channel.loop_mode);
    if (channel.source == Channel::Source::Sample) {
        const Sample* sample = live_sample(channel.source_handle);
        if (!sample) return unpublish(index);
        v.kind = VoiceKind::Sample;
        v.layout = sample_layout(sample->mode);
        v.length = std::min<uint32_t>(
            sample->length, static_cast<uint32_t>(sample->data.size() / layout_frame_bytes(v.layout)));
        if (v.length == 0) return unpublish(index);
        v.data = sample->data.data();
    } else {
        v.kind = VoiceKind::Stream;
        auto ring = stream_rings.find(channel.source_handle);
        v.ring = ring == stream_rings.end() ? nullptr : ring->second;
    }
    const Channel* system = find_channel(FSOUND_SYSTEMCHANNEL);
    bool advancing = !channel.paused && !(system && system->paused);
    // Hardware voices play beside the software mixer: its sound-effect unit does not stop them.
    bool heard = advancing && !channel.mute && (is_hardware(channel) || dsp_unit_active(DspUnitKind::Sfx));
    SideGains gains = channel_gains(channel, std::clamp(static_cast<double>(settings.pan_separation), 0.0, 1.0));
    v.gain_left = static_cast<float>(gains.left);
    v.gain_right = static_cast<float>(gains.right);
    v.flags = (advancing ? kAdvancing : 0u) | (heard ? kAudible : 0u) | (channel.surround ? kSurround : 0u);
    write_slot(index, v);
    set_live(index, true);
}

void publish_all() {
    int count = 0;
    for (int number = 0; number < kMaxVoices; ++number) {
        const Channel* channel = find_channel(number);
        if (!channel) break;
        publish(*channel);
        count = number + 1;
    }
    if (count > slot_count.load(std::memory_order_relaxed)) slot_count.store(count, std::memory_order_release);
}

// ---- the render --------------------------------------------------------------------------

bool read_slot(const VoiceSlot& s, Voice& v) {
    uint32_t before = s.sequence.load(std::memory_order_acquire);
    if (before & 1) return false;
    v.kind = static_cast<VoiceKind>(s.kind.load(std::memory_order_acquire));
    v.start = s.start.load(std::memory_order_acquire);
    v.moves = s.moves.load(std::memory_order_acquire);
    v.position = s.position.load(std::memory_order_acquire);
    v.data = s.data.load(std::memory_order_acquire);
    v.length = s.length.load(std::memory_order_acquire);
    v.layout = s.layout.load(std::memory_order_acquire);
    v.ring = s.ring.load(std::memory_order_acquire);
    v.frequency = s.frequency.load(std::memory_order_acquire);
    v.loop = static_cast<LoopKind>(s.loop.load(std::memory_order_acquire));
    v.gain_left = s.gain_left.load(std::memory_order_acquire);
    v.gain_right = s.gain_right.load(std::memory_order_acquire);
    v.flags = s.flags.load(std::memory_order_acquire);
    return s.sequence.load(std::memory_order_relaxed) == before;
}

// Keeps a voice's travel within its loop's period; false when a sound played once has ended.
// A bidirectional loop runs forward over frames 0..L-1 and back, a period of 2(L-1) frames.
inline bool wrap(double& at, double length, LoopKind loop) {
    if (at >= 0 && at < length && loop != LoopKind::Bidirectional) return true;
    switch (loop) {
        case LoopKind::Off: return false;
        case LoopKind::Normal:
            at = std::fmod(at, length);
            if (at < 0) at += length;
            return true;
        case LoopKind::Bidirectional: {
            double period = 2 * (length - 1);
            if (period <= 0) {
                at = 0;
            } else if (at < 0 || at >= period) {
                at = std::fmod(at, period);
                if (at < 0) at += period;
            }
            return true;
        }
    }
    return false;
}

template <uint32_t Layout>
void mix_sample_frames(const Voice& v, VoiceState& s, double step, float* sums, uint32_t frames) {
    const double length = v.length;
    const uint32_t last = v.length - 1;
    const float gain_left = v.gain_left;
    const float gain_right = (v.flags & kSurround) ? -v.gain_right : v.gain_right;
    for (uint32_t i = 0; i < frames; ++i) {
        double place = s.at;
        if (v.loop == LoopKind::Bidirectional && place > last) place = 2.0 * last - place;
        auto whole = static_cast<uint32_t>(place);
        if (whole > last) whole = last;
        float part = static_cast<float>(place - whole);
        // The neighbour across the seam: the loop's start, the turn, or silence after the end.
        float left, right, next_left = 0, next_right = 0;
        read_sample_frame(v.data, Layout, whole, left, right);
        if (whole < last) {
            read_sample_frame(v.data, Layout, whole + 1, next_left, next_right);
        } else if (v.loop == LoopKind::Normal) {
            read_sample_frame(v.data, Layout, 0, next_left, next_right);
        } else if (v.loop == LoopKind::Bidirectional) {
            next_left = left;
            next_right = right;
        }
        sums[2 * i] += (left + (next_left - left) * part) * gain_left;
        sums[2 * i + 1] += (right + (next_right - right) * part) * gain_right;
        s.at += step;
        if (!wrap(s.at, length, v.loop)) {
            s.alive = false;
            return;
        }
    }
}

void mix_sample(const Voice& v, VoiceState& s, double step, float* sums, uint32_t frames) {
    if (!(v.flags & kAudible)) {  // muted: it moves on unheard
        s.at += step * frames;
        if (!wrap(s.at, v.length, v.loop)) s.alive = false;
        return;
    }
    switch (v.layout & (kLayoutWide | kLayoutStereo | kLayoutUnsigned)) {
        case 0: return mix_sample_frames<0>(v, s, step, sums, frames);
        case kLayoutStereo: return mix_sample_frames<kLayoutStereo>(v, s, step, sums, frames);
        case kLayoutUnsigned: return mix_sample_frames<kLayoutUnsigned>(v, s, step, sums, frames);
        case kLayoutUnsigned | kLayoutStereo:
            return mix_sample_frames<kLayoutUnsigned | kLayoutStereo>(v, s, step, sums, frames);
        case kLayoutWide: return mix_sample_frames<kLayoutWide>(v, s, step, sums, frames);
        default: return mix_sample_frames<kLayoutWide | kLayoutStereo>(v, s, step, sums, frames);
    }
}

// The next frame of a stream's ring into `after`; false when the ring is empty.
bool take_stream_frame(PcmRing& ring, VoiceState& s) {
    if (s.used == s.cached) {
        s.cached = ring.read(s.cache, kStreamCache);
        s.used = 0;
        if (s.cached == 0) return false;
    }
    int sides = ring.channels();
    const int16_t* frame = s.cache + s.used * static_cast<uint32_t>(sides);
    ++s.used;
    s.before[0] = s.after[0];
    s.before[1] = s.after[1];
    s.after[0] = frame[0];
    s.after[1] = sides == 2 ? frame[1] : frame[0];
    return true;
}

// A stream plays what its ring holds, interpolated at the channel's frequency; where the ring
// runs dry it is silent and waits for more.
void mix_stream(const Voice& v, VoiceState& s, double step, float* sums, uint32_t frames) {
    if (!v.ring || step <= 0) return;
    bool heard = (v.flags & kAudible) != 0;
    const float gain_left = v.gain_left;
    const float gain_right = (v.flags & kSurround) ? -v.gain_right : v.gain_right;
    for (uint32_t i = 0; i < frames; ++i) {
        while (s.phase >= 1) {
            if (!take_stream_frame(*v.ring, s)) return;
            s.phase -= 1;
        }
        float part = static_cast<float>(s.phase);
        if (heard) {
            sums[2 * i] += (s.before[0] + (s.after[0] - s.before[0]) * part) * gain_left;
            sums[2 * i + 1] += (s.before[1] + (s.after[1] - s.before[1]) * part) * gain_right;
        }
        s.phase += step;
    }
}

void mix_voice(int index, float* sums, uint32_t frames, double rate) {
    Voice v;
    if (!read_slot(slots[index], v)) return;  // being rewritten: taken at the next chunk
    VoiceState& s = states[index];
    if (v.kind == VoiceKind::None) {
        s.alive = false;
        s.start = 0;
        return;
    }
    if (v.start != s.start || v.moves != s.moves) {
        bool restart = v.start != s.start;  // else moved (a stream: given its ring anew)
        s.start = v.start;
        s.moves = v.moves;
        s.alive = true;
        s.at = v.position;
        if (restart || v.kind == VoiceKind::Stream) {
            s.phase = 2;  // two frames are taken before the first is heard
            s.cached = s.used = 0;
            s.before[0] = s.before[1] = s.after[0] = s.after[1] = 0;
        }
        if (v.kind == VoiceKind::Sample && !wrap(s.at, v.length, v.loop)) s.alive = false;
    }
    if (!s.alive || !(v.flags & kAdvancing)) {
        if (!s.alive) slots[index].finished.store(s.start, std::memory_order_release);
        return;
    }
    double step = v.frequency / rate;
    if (v.kind == VoiceKind::Sample) {
        mix_sample(v, s, step, sums, frames);
    } else {
        mix_stream(v, s, step, sums, frames);
    }
    if (!s.alive) slots[index].finished.store(s.start, std::memory_order_release);
}

// Sums to 16 bits: rounded to nearest, and saturated where they go beyond.
void to_pcm(const float* sums, int16_t* out, uint32_t values) {
    for (uint32_t i = 0; i < values; ++i) {
        float value = std::clamp(sums[i], -32768.0f, 32767.0f);
        out[i] = static_cast<int16_t>(std::lrint(value));
    }
}

void mix_into(int16_t* out, uint32_t frames) {
    renders.fetch_add(1, std::memory_order_acq_rel);
    if (live_slots.load(std::memory_order_acquire) == 0 && live_modules.load(std::memory_order_acquire) == 0) {
        std::memset(out, 0, frames * 2 * sizeof(int16_t));
    } else {
        int count = slot_count.load(std::memory_order_acquire);
        double rate = output_rate.load(std::memory_order_relaxed);
        // The songs of this render: one detached from here on waits for the render to end.
        ModuleVoice* songs[kModuleSlots];
        int song_count = 0;
        for (auto& slot : module_slots) {
            if (ModuleVoice* voice = slot.load(std::memory_order_acquire)) songs[song_count++] = voice;
        }
        float sums[kChunk * 2];
        while (frames > 0) {
            uint32_t chunk = std::min(frames, kChunk);
            std::fill(sums, sums + chunk * 2, 0.0f);
            for (int index = 0; index < count; ++index) mix_voice(index, sums, chunk, rate);
            for (int song = 0; song < song_count; ++song) songs[song]->play(sums, chunk);
            to_pcm(sums, out, chunk * 2);
            out += chunk * 2;
            frames -= chunk;
        }
    }
    renders.fetch_add(1, std::memory_order_release);
}

using Clock = std::chrono::steady_clock;

void count_render(Clock::time_point began, uint32_t frames) {
    auto spent = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - began).count();
    busy_ns.fetch_add(static_cast<uint64_t>(spent), std::memory_order_relaxed);
    rendered_frames.fetch_add(frames, std::memory_order_relaxed);
}

}  // namespace

// ---- how a channel sounds ----------------------------------------------------------------

SideGains channel_gains(const Channel& channel, double separation) {
    double gain = std::clamp(channel.volume, 0, 255) / 255.0;
    if (!channel.volume_absolute) gain *= std::clamp(settings.sfx_master_volume, 0, 255) / 255.0;
    if (channel.pan == FSOUND_STEREOPAN) return {gain, gain};
    double pan = std::clamp(channel.pan, 0, 255);
    if (separation != 1.0) pan = 128 + (pan - 128) * separation;
    double right = std::clamp(pan, 0.0, 255.0) / 255.0;
    return {gain * std::sqrt(1 - right), gain * std::sqrt(right)};
}

uint32_t sample_layout(unsigned int mode) {
    uint32_t layout = 0;
    if (mode & 0x10u) layout |= kLayoutWide;
    if (mode & 0x40u) layout |= kLayoutStereo;
    // 8-bit data is signed when the mode says so, else as a WAV file stores it.
    if (!(mode & 0x10u) && !(mode & 0x100u)) layout |= kLayoutUnsigned;
    return layout;
}

int layout_frame_bytes(uint32_t layout) {
    return ((layout & kLayoutWide) ? 2 : 1) * ((layout & kLayoutStereo) ? 2 : 1);
}

// ---- the engine's thread -----------------------------------------------------------------

bool mixer_wanted() { return device_attached || mix_file_open(); }

void mixer_channel_changed(const Channel& channel) {
    if (!mixer_wanted()) return;
    if (channel.index >= slot_count.load(std::memory_order_relaxed)) publish_all();
    publish(channel);
}

void mixer_channel_moved(const Channel& channel) {
    if (!mixer_wanted() || channel.index < 0 || channel.index >= kMaxVoices) return;
    if (published[channel.index].serial == channel.start_serial) ++published[channel.index].moves;
    publish(channel);
}

void mixer_all_channels_changed() {
    if (mixer_wanted()) publish_all();
}

void mixer_source_gone(const void* handle) {
    if (!mixer_wanted()) return;  // nothing renders
    if (live_slots.load(std::memory_order_relaxed) > 0) {
        for (int index = 0; index < kMaxVoices; ++index) {
            if (published[index].source == handle && published[index].live) unpublish(index);
        }
    }
    // Also when its channels were just stopped: a render may still hold the sound.
    wait_for_render();
}

void mixer_clock_step(uint32_t ms) {
    if (!settings.started || !mixer_wanted()) return;
    output_rate.store(settings.mix_rate, std::memory_order_relaxed);
    mix_file_started(settings.mix_rate);
    publish_all();
    if (device_attached) {
        prepare_mix_file_for_device();  // a device attached before the start
        return;
    }
    // Whole frames of the step; the fractions add up, so 1000 ms are exactly `rate` frames.
    step_remainder += static_cast<uint64_t>(ms) * static_cast<uint64_t>(settings.mix_rate);
    auto frames = static_cast<uint32_t>(step_remainder / 1000);
    step_remainder %= 1000;
    static int16_t block[2 * 1024];  // 10 ms at the highest rate fits
    while (frames > 0) {
        uint32_t part = std::min<uint32_t>(frames, 1024);
        Clock::time_point began = Clock::now();
        mix_into(block, part);
        count_render(began, part);
        write_mix(block, part);
        frames -= part;
    }
}

void mixer_close() {
    for (int index = 0; index < kMaxVoices; ++index) {
        if (published[index].live || published[index].serial) unpublish(index);
    }
    wait_for_render();
    slot_count.store(0, std::memory_order_release);
    step_remainder = 0;
    settle_mix_file();
}

bool mixer_voice_position(int index, double& position) {
    if (index < 0 || index >= kMaxVoices || !states[index].alive) return false;
    position = states[index].at;
    return true;
}

int mixer_live_voices() { return live_slots.load(std::memory_order_relaxed); }

bool measured_cpu_usage(float& percent) {
    static uint64_t last_busy = 0, last_frames = 0;
    static float last_percent = 0;
    static bool measured = false;
    uint64_t busy = busy_ns.load(std::memory_order_relaxed);
    uint64_t frames = rendered_frames.load(std::memory_order_relaxed);
    if (frames > last_frames) {
        double sound_ns = static_cast<double>(frames - last_frames) * 1e9 / output_rate.load();
        last_percent = static_cast<float>(100.0 * static_cast<double>(busy - last_busy) / sound_ns);
        last_busy = busy;
        last_frames = frames;
        measured = true;
    }
    percent = last_percent;
    return measured;
}

namespace {

// The stream's channels take its ring as it now is: their voices start afresh on it.
void republish_stream(const void* stream) {
    if (!mixer_wanted()) return;
    for (int number = 0; number < kMaxVoices; ++number) {
        const Channel* channel = find_channel(number);
        if (!channel) break;
        if (channel->source_handle == stream && channel->playing) mixer_channel_moved(*channel);
    }
}

}  // namespace

void attach_stream_ring(const void* stream, PcmRing* ring) {
    stream_rings[stream] = ring;
    republish_stream(stream);
}

void detach_stream_ring(const void* stream) {
    auto found = stream_rings.find(stream);
    if (found == stream_rings.end()) return;
    stream_rings.erase(found);
    republish_stream(stream);  // published without the ring
    wait_for_render();
}

bool attach_module_voice(ModuleVoice* voice) {
    for (auto& slot : module_slots) {
        if (slot.load(std::memory_order_relaxed) == voice) return true;
    }
    for (auto& slot : module_slots) {
        if (slot.load(std::memory_order_relaxed) != nullptr) continue;
        slot.store(voice, std::memory_order_release);
        live_modules.fetch_add(1, std::memory_order_release);
        return true;
    }
    return false;
}

void detach_module_voice(ModuleVoice* voice) {
    for (auto& slot : module_slots) {
        if (slot.load(std::memory_order_relaxed) != voice) continue;
        slot.store(nullptr, std::memory_order_release);
        live_modules.fetch_sub(1, std::memory_order_release);
        wait_for_render();
        return;
    }
}

uint32_t mixer_start_delay(uint32_t buffer_frames) {
    if (!device_attached) return 0;
    uint64_t due = (now_ms() - device_opened_ms) * static_cast<uint64_t>(settings.mix_rate) / 1000 + buffer_frames;
    uint64_t rendered = device_frames.load(std::memory_order_relaxed);
    return rendered < due ? static_cast<uint32_t>(std::min<uint64_t>(due - rendered, buffer_frames)) : 0;
}

void render_mix(int16_t* stereo_frames, uint32_t frames) {
    device_frames.fetch_add(frames, std::memory_order_relaxed);
    Clock::time_point began = Clock::now();
    mix_into(stereo_frames, frames);
    count_render(began, frames);
    write_mix_from_device(stereo_frames, frames);
}

void mix_device_attached(bool attached) {
    device_attached = attached;
    if (attached) {  // before the device's thread starts
        device_opened_ms = now_ms();
        device_frames.store(0, std::memory_order_relaxed);
    }
    if (attached && settings.started) {
        output_rate.store(settings.mix_rate, std::memory_order_relaxed);
        mix_file_started(settings.mix_rate);
        prepare_mix_file_for_device();
        publish_all();
    }
}

}  // namespace standin
