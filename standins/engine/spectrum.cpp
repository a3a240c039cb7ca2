// What the software mixer hears, as the meters and the FFT unit show it: the levels of each
// channel, the spectrum of the mix and the mixing load. Only sample channels count here; a
// channel counts while it plays unpaused and unmuted on a software channel, the system channel
// is not paused and the sound-effect unit runs. Levels and the spectrum look at the block of
// 10 ms (the clock's step) the mixer took last from each channel, or at the one it takes next
// from a channel it has not mixed yet. They keep this reading of their own rather than taking
// the rendered mix (mixer/): they answer as the real engine was measured to also when nothing
// renders (no device, no mix file), and for blocks not yet rendered. Samples are read and gains
// applied with the mixer's own functions, so both hear a channel alike.
#include <algorithm>
#include <cmath>
#include <complex>
#include <map>

#include "engine.h"
#include "mixer/mixer.h"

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
           channel.source == Channel::Source::Sample;
}

bool mixing() {
    const Channel* system = find_channel(FSOUND_SYSTEMCHANNEL);
    return system && !system->paused && dsp_unit_active(DspUnitKind::Sfx);
}

// The sample an audible software channel plays, or null: hardware voices play outside the
// software mixer (no meter, no spectrum).
const Sample* heard_sample(const Channel& channel) {
    if (!audible(channel) || is_hardware(channel)) return nullptr;
    const Sample* sample = live_sample(channel.source_handle);
    if (!sample || sample->length == 0) return nullptr;
    return sample;
}

template <class Visit>
void for_each_audible(Visit visit) {
    if (!mixing()) return;
    for (int number = 0; number < settings.software_channels; ++number) {
        const Channel* channel = find_channel(number);
        if (!channel) continue;
        if (const Sample* sample = heard_sample(*channel)) visit(*channel, *sample);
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
void channel_block(const Channel& channel, const Sample& sample, Visit visit) {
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

void tick(uint32_t ms) {
    if (!settings.started) return;
    // Only the starts still on a channel are kept.
    std::map<uint64_t, double> kept;
    bool on = mixing();
    for (int number = 0; number < settings.software_channels; ++number) {
        const Channel* channel = find_channel(number);
        if (!channel || !channel->playing) continue;
        auto found = mixed_frames.find(channel->start_serial);
        bool heard = on && heard_sample(*channel);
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
    const Sample* sample = heard_sample(channel);
    if (!sample) return;
    if ((settings.init_flags & kAccurateLevels) && !mixed_frames.count(channel.start_serial)) return;
    double peak_left = 0, peak_right = 0;
    channel_block(channel, *sample, [&](int, double l, double r) {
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
    for_each_audible([&](const Channel& channel, const Sample& sample) {
        channel_block(channel, sample, [&](int i, double l, double r) { data[i] += (l + r) / 2; });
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
    for_each_audible([&](const Channel&, const Sample&) { ++count; });
    return count;
}

}  // namespace standin
