// What the software mixer hears, as the meters and the FFT unit show it: the levels of each
// channel, the spectrum of the mix and the mixing load. Sample channels and file streams'
// channels count here (an internet stream's sound is not decoded, so it is not heard); a
// channel counts while it plays unpaused and unmuted on a software channel, the system channel
// is not paused and the sound-effect unit runs. Levels and the spectrum look at the block of
// 10 ms (the clock's step) the mixer took last from each channel, or at the one it takes next
// from a channel it has not mixed yet. They keep this reading of their own rather than taking
// the rendered mix (mixer/): they answer as the real engine was measured to also when nothing
// renders (no device, no mix file), and for blocks not yet rendered. Samples are read and gains
// applied with the mixer's own functions, so both hear a channel alike; a stream is read from
// its feed's copy of the frames it pushed into the ring, counted from what the ring's reader
// has taken, so the mixer's ring is never touched here.
#include <algorithm>
#include <cmath>
#include <complex>
#include <map>

#include "engine.h"
#include "mixer/mixer.h"
#include "stream_feed.h"

namespace standin {

namespace {

constexpr int kTransform = 2 * kSpectrumBins;  // points of the transform, the block padded with zeros
constexpr double kPi = 3.14159265358979323846;
constexpr unsigned int kAccurateLevels = 0x08;  // start flag: meters read only what was mixed

// For each start (by serial) the mixer has taken sound from: how many frames of the sound.
std::map<uint64_t, double> mixed_frames;

// Frames of the mix in one block.
int block_frames() { return std::clamp(settings.mix_rate / 100, 1, kTransform); }

bool audible(const Channel& channel) {
    return channel.playing && !channel.paused && !channel.mute && channel.volume > 0 &&
           (channel.source == Channel::Source::Sample || channel.source == Channel::Source::Stream);
}

bool mixing() {
    const Channel* system = find_channel(FSOUND_SYSTEMCHANNEL);
    return system && !system->paused && dsp_unit_active(DspUnitKind::Sfx);
}

// What an audible software channel plays: a sample or a stream's decoded frames; neither when
// it is silent. Hardware voices play outside the software mixer (no meter, no spectrum), and
// the mixer plays a stream forwards only.
struct Heard {
    const Sample* sample = nullptr;
    const StreamFeed* feed = nullptr;
    explicit operator bool() const { return sample || feed; }
};

Heard heard_sound(const Channel& channel) {
    if (!audible(channel) || is_hardware(channel)) return {};
    if (channel.source == Channel::Source::Stream) {
        if (channel.frequency <= 0) return {};
        return {nullptr, stream_feed(channel.source_handle)};
    }
    const Sample* sample = live_sample(channel.source_handle);
    if (!sample || sample->length == 0) return {};
    return {sample, nullptr};
}

template <class Visit>
void for_each_audible(Visit visit) {
    if (!mixing()) return;
    for (int number = 0; number < settings.software_channels; ++number) {
        const Channel* channel = find_channel(number);
        if (!channel) continue;
        if (Heard heard = heard_sound(*channel)) visit(*channel, heard);
    }
}

struct Frame {
    double left = 0, right = 0;
};

// One frame of a sample in -1..1 per side, read as the mixer reads it.
Frame frame_value(const Sample& sample, uint32_t frame) {
    uint32_t layout = sample_layout(sample.mode);
    auto bytes = static_cast<std::size_t>(layout_frame_bytes(layout));
    if ((static_cast<std::size_t>(frame) + 1) * bytes > sample.data.size()) return {};
    float left, right;
    read_sample_frame(sample.data.data(), layout, frame, left, right);
    return {left / 32768.0, right / 32768.0};
}

// The block the mixer took last from a channel (the frames up to its position, none from
// before its start), or the one it takes next if it has mixed none yet, at the channel's
// frequency and after its gains; `visit(i, left, right)` for each frame of it that has sound.
template <class Visit>
void sample_block(const Channel& channel, const Sample& sample, Visit visit) {
    SideGains gains = channel_gains(channel);
    double step = static_cast<double>(channel.frequency) / settings.mix_rate;
    double length = sample.length;
    bool looping = (channel.loop_mode & 0x6u) != 0;
    int frames = block_frames();
    auto mixed = mixed_frames.find(channel.start_serial);
    for (int i = 0; i < frames; ++i) {
        double offset = i * step;
        if (mixed != mixed_frames.end()) {
            double back = (frames - i) * std::fabs(step);
            if (back > mixed->second + 1e-9) continue;  // before the sound started
            offset = (i - frames) * step;
        }
        double at = channel.position + channel.position_fraction + offset;
        if (at < 0 || at >= length) {
            if (!looping) continue;  // nothing past either end of a sound played once
            at = std::fmod(at, length);
            if (at < 0) at += length;
        }
        Frame f = frame_value(sample, static_cast<uint32_t>(at));
        visit(i, gains.left * f.left, gains.right * f.right);
    }
}

// The same for a stream: the mixer's place is what it has taken from the ring since decoding
// last restarted (a start or a seek); with nothing taken yet, the block from there on. Frames
// not decoded yet (past the end of a stream played once) are silence.
template <class Visit>
void stream_block(const Channel& channel, const StreamFeed& feed, Visit visit) {
    SideGains gains = channel_gains(channel);
    double step = static_cast<double>(channel.frequency) / settings.mix_rate;
    int frames = block_frames();
    auto taken = static_cast<double>(feed.taken());
    for (int i = 0; i < frames; ++i) {
        double at = taken + (taken > 0 ? i - frames : i) * step;
        if (at < 0) continue;  // before decoding restarted
        int16_t left, right;
        if (!feed.recent_frame(static_cast<uint64_t>(at), left, right)) continue;
        visit(i, gains.left * left / 32768.0, gains.right * right / 32768.0);
    }
}

template <class Visit>
void channel_block(const Channel& channel, const Heard& heard, Visit visit) {
    if (heard.sample) {
        sample_block(channel, *heard.sample, visit);
    } else {
        stream_block(channel, *heard.feed, visit);
    }
}

void tick(uint32_t ms) {
    if (!settings.started) return;
    // Only the starts still on a channel are kept.
    std::map<uint64_t, double> kept;
    bool on = mixing();
    for (int number = 0; number < settings.software_channels; ++number) {
        const Channel* channel = find_channel(number);
        if (!channel || !channel->playing) continue;
        auto found = mixed_frames.find(channel->start_serial);
        bool heard = on && heard_sound(*channel);
        if (found == mixed_frames.end() && !heard) continue;
        double& frames = kept[channel->start_serial];
        if (found != mixed_frames.end()) frames = found->second;
        if (heard) frames += std::fabs(static_cast<double>(channel->frequency)) * ms / 1000.0;
    }
    mixed_frames = std::move(kept);
}

void forget() { mixed_frames.clear(); }

const AreaRegistration kArea({"mixer", tick, forget, forget, nullptr});

// In-place radix-2 transform of a power-of-two length.
void transform(std::complex<double>* data, int size) {
    for (int i = 1, j = 0; i < size; ++i) {
        int bit = size >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    for (int length = 2; length <= size; length <<= 1) {
        std::complex<double> turn = std::polar(1.0, -2 * kPi / length);
        for (int start = 0; start < size; start += length) {
            std::complex<double> w = 1;
            for (int k = 0; k < length / 2; ++k) {
                std::complex<double> even = data[start + k], odd = data[start + k + length / 2] * w;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
                w *= turn;
            }
        }
    }
}

}  // namespace

void channel_levels(const Channel& channel, float& left, float& right) {
    left = right = 0;
    if (!settings.started || !mixing()) return;
    Heard heard = heard_sound(channel);
    if (!heard) return;
    if ((settings.init_flags & kAccurateLevels) && !mixed_frames.count(channel.start_serial)) return;
    double peak_left = 0, peak_right = 0;
    channel_block(channel, heard, [&](int, double l, double r) {
        peak_left = std::max(peak_left, std::fabs(l));
        peak_right = std::max(peak_right, std::fabs(r));
    });
    left = static_cast<float>(std::min(peak_left, 1.0));
    right = static_cast<float>(std::min(peak_right, 1.0));
}

void mix_spectrum(float* bins) {
    for (int i = 0; i < kSpectrumBins; ++i) bins[i] = 0;
    static std::complex<double> data[kTransform];
    for (auto& value : data) value = 0;
    bool heard = false;
    for_each_audible([&](const Channel& channel, const Heard& sound) {
        channel_block(channel, sound, [&](int i, double l, double r) { data[i] += (l + r) / 2; });
        heard = true;
    });
    if (!heard) return;
    // The block as it is (no window), padded to the transform's length.
    transform(data, kTransform);
    double peak = 0;
    for (int i = 0; i < kSpectrumBins; ++i) peak = std::fmax(peak, std::abs(data[i]));
    if (!(peak > 0)) return;
    for (int i = 0; i < kSpectrumBins; ++i) bins[i] = static_cast<float>(std::abs(data[i]) / peak);
}

int mixed_channel_count() {
    int count = 0;
    for_each_audible([&](const Channel&, const Heard&) { ++count; });
    return count;
}

}  // namespace standin
