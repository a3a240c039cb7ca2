// What the software mixer hears: the FFT unit's spectrum of the mix and the mixing load. Only
// sample channels are heard here (streams and modules are not rendered); a channel counts while
// it plays unpaused and unmuted on a software channel, the system channel is not paused and the
// sound-effect unit runs.
#include <cmath>
#include <complex>

#include "engine.h"

namespace standin {

namespace {

constexpr int kBlock = 2 * kSpectrumBins;  // frames of the mix one analysis takes
constexpr double kPi = 3.14159265358979323846;

bool audible(const Channel& channel) {
    return channel.playing && !channel.paused && !channel.mute && channel.volume > 0 &&
           channel.source == Channel::Source::Sample;
}

template <class Visit>
void for_each_audible(Visit visit) {
    const Channel* system = find_channel(FSOUND_SYSTEMCHANNEL);
    if (!system || system->paused || !dsp_unit_active(DspUnitKind::Sfx)) return;
    for (int number = 0; number < settings.software_channels; ++number) {
        const Channel* channel = find_channel(number);
        if (!channel || !audible(*channel)) continue;
        const Sample* sample = live_sample(channel->source_handle);
        if (sample && sample->length > 0) visit(*channel, *sample);
    }
}

// One frame of a sample as a mono value in -1..1.
double frame_value(const Sample& sample, uint32_t frame) {
    bool wide = (sample.mode & 0x10) != 0;
    int channels = (sample.mode & 0x40) ? 2 : 1;
    std::size_t at = static_cast<std::size_t>(frame) * channels * (wide ? 2 : 1);
    if (at + channels * (wide ? 2 : 1) > sample.data.size()) return 0;
    double sum = 0;
    for (int c = 0; c < channels; ++c) {
        if (wide) {
            auto low = sample.data[at], high = sample.data[at + 1];
            sum += static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8))) / 32768.0;
            at += 2;
        } else {
            // 8-bit data is signed when the mode says so, otherwise as a WAV file stores it.
            int value = (sample.mode & 0x100) ? static_cast<int8_t>(sample.data[at]) : sample.data[at] - 128;
            sum += value / 128.0;
            at += 1;
        }
    }
    return sum / channels;
}

// Adds the next block the mixer takes from a channel, from its position on at its frequency.
void mix_channel(const Channel& channel, const Sample& sample, double* mix) {
    double gain = channel.volume / 255.0;
    if (!channel.volume_absolute) gain *= settings.sfx_master_volume / 255.0;
    if (channel.pan != FSOUND_STEREOPAN) {
        // Both sides summed: the square-root pan law spreads the power evenly.
        double right = channel.pan / 255.0;
        gain *= (std::sqrt(1 - right) + std::sqrt(right)) / 2;
    }
    double step = static_cast<double>(channel.frequency) / settings.mix_rate;
    double length = sample.length;
    for (int i = 0; i < kBlock; ++i) {
        double at = channel.position + channel.position_fraction + i * step;
        if (at < 0 || at >= length) {
            if (channel.loop_mode == 1) continue;  // nothing past either end of a sound played once
            at = std::fmod(at, length);
            if (at < 0) at += length;
        }
        mix[i] += gain * frame_value(sample, static_cast<uint32_t>(at));
    }
}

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

void mix_spectrum(float* bins) {
    double mix[kBlock] = {};
    bool heard = false;
    for_each_audible([&](const Channel& channel, const Sample& sample) {
        mix_channel(channel, sample, mix);
        heard = true;
    });
    for (int i = 0; i < kSpectrumBins; ++i) bins[i] = 0;
    if (!heard) return;
    // A Hann window keeps a tone between two bins from smearing over the whole spectrum.
    static std::complex<double> data[kBlock];
    for (int i = 0; i < kBlock; ++i) data[i] = mix[i] * (0.5 - 0.5 * std::cos(2 * kPi * i / kBlock));
    transform(data, kBlock);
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
