// What mixing costs: N channels of 16-bit looping samples at different frequencies and pans,
// rendered through the device entry for 10 s of sound at 44.1 kHz ("Mix/N"), beside a loop
// that only adds the same samples into a stereo sum ("PlainAdd/N"). And a tracker song
// (FIXTURES/tempo-break.xm, looping): 10 s rendered through the device entry ("SongMixed"),
// beside its player rendering alone ("SongPlayerAlone"), and moved on by the virtual clock
// while nothing wants the mix ("SongUnmixed", what a test that never asks for sound pays).
// Printed as ratios by ratio_table.py; never asserted.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fmod_api.h"
#include "mixer/mix_render.h"
#include "standin_control.h"
#include "tracker/module.h"
#include "tracker/player.h"
#include "wave_file.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrames = 10 * kRate;
constexpr uint32_t kBlock = 441;  // 10 ms, as a device asks
constexpr int kSampleFrames = 44100;

std::vector<int16_t> tone() {
    std::vector<int16_t> values(kSampleFrames);
    for (int i = 0; i < kSampleFrames; ++i) values[i] = static_cast<int16_t>(8000 * std::sin(i * 0.0627));
    return values;
}

void start_channels(int count) {
    FSOUND_Init(kRate, 64, 0);
    std::vector<int16_t> values = tone();
    for (int i = 0; i < count; ++i) {
        FSOUND_SAMPLE* sample = FSOUND_Sample_Alloc(i, kSampleFrames, 0x10 | 0x20 | 0x100 | 0x2, 44100, 255, 128, 128);
        void *first, *second;
        unsigned int first_bytes, second_bytes;
        FSOUND_Sample_Lock(sample, 0, kSampleFrames * 2, &first, &second, &first_bytes, &second_bytes);
        std::memcpy(first, values.data(), first_bytes);
        FSOUND_Sample_Unlock(sample, first, second, first_bytes, second_bytes);
        int channel = FSOUND_PlaySound(FSOUND_FREE, sample);
        FSOUND_SetFrequency(channel, 22050 + 977 * i);
        FSOUND_SetPan(channel, (i * 37) % 256);
        FSOUND_SetVolume(channel, 255 / (1 + i % 3));
    }
}

void Mix(benchmark::State& state) {
    int count = static_cast<int>(state.range(0));
    start_channels(count);
    standin::mix_device_attached(true);
    std::vector<int16_t> block(2 * kBlock);
    for (auto _ : state) {
        for (uint32_t done = 0; done < kFrames; done += kBlock) {
            standin::render_mix(block.data(), kBlock);
            benchmark::DoNotOptimize(block.data());
        }
    }
    standin::mix_device_attached(false);
    FSOUND_Close();
}
BENCHMARK(Mix)->Arg(1)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

// Each channel's samples read in order and added to both sides of a float sum.
void PlainAdd(benchmark::State& state) {
    int count = static_cast<int>(state.range(0));
    std::vector<int16_t> values = tone();
    std::vector<float> sums(2 * kBlock);
    for (auto _ : state) {
        uint32_t at = 0;
        for (uint32_t done = 0; done < kFrames; done += kBlock) {
            std::fill(sums.begin(), sums.end(), 0.0f);
            for (int c = 0; c < count; ++c) {
                const int16_t* source = values.data() + (at + 97 * static_cast<uint32_t>(c)) % (kSampleFrames - kBlock);
                for (uint32_t i = 0; i < kBlock; ++i) {
                    sums[2 * i] += source[i];
                    sums[2 * i + 1] += source[i];
                }
            }
            at = (at + kBlock) % (kSampleFrames - kBlock);
            benchmark::DoNotOptimize(sums.data());
        }
    }
}
BENCHMARK(PlainAdd)->Arg(1)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

std::string song_path() {
    const char* folder = std::getenv("FIXTURES");
    return std::string(folder ? folder : ".") + "/tempo-break.xm";
}

FMUSIC_MODULE* start_song() {
    FSOUND_Init(kRate, 64, 0);
    FMUSIC_MODULE* song = FMUSIC_LoadSong(song_path().c_str());
    FMUSIC_SetLooping(song, 1);
    FMUSIC_PlaySong(song);
    return song;
}

void SongMixed(benchmark::State& state) {
    standin_control("reset");
    standin::mix_device_attached(true);  // before the start: the mixer takes the song from it
    FMUSIC_MODULE* song = start_song();
    if (!song) {
        standin::mix_device_attached(false);
        return state.SkipWithError("no FIXTURES/tempo-break.xm");
    }
    std::vector<int16_t> block(2 * kBlock);
    for (auto _ : state) {
        for (uint32_t done = 0; done < kFrames; done += kBlock) {
            standin::render_mix(block.data(), kBlock);
            benchmark::DoNotOptimize(block.data());
        }
    }
    standin::mix_device_attached(false);
    FMUSIC_FreeSong(song);
    FSOUND_Close();
}
BENCHMARK(SongMixed)->Unit(benchmark::kMillisecond);

void SongPlayerAlone(benchmark::State& state) {
    std::vector<uint8_t> bytes;
    tracker::Module module;
    if (!standin::read_whole_file(song_path().c_str(), bytes) || !tracker::read_xm(bytes.data(), bytes.size(), module)) {
        return state.SkipWithError("no FIXTURES/tempo-break.xm");
    }
    tracker::Player player(module, kRate);
    player.set_looping(true);
    std::vector<float> sums(2 * kBlock);
    for (auto _ : state) {
        for (uint32_t done = 0; done < kFrames; done += kBlock) {
            std::fill(sums.begin(), sums.end(), 0.0f);
            player.render(sums.data(), kBlock);
            benchmark::DoNotOptimize(sums.data());
        }
    }
}
BENCHMARK(SongPlayerAlone)->Unit(benchmark::kMillisecond);

// The virtual clock moved on 10 s in its 10 ms steps, with the song playing (nothing mixed).
void SongUnmixed(benchmark::State& state) {
    standin_control("reset");
    FMUSIC_MODULE* song = start_song();
    if (!song) return state.SkipWithError("no FIXTURES/tempo-break.xm");
    for (auto _ : state) standin_control("advance 10000");
    FMUSIC_FreeSong(song);
    FSOUND_Close();
}
BENCHMARK(SongUnmixed)->Unit(benchmark::kMillisecond);

// The same steps with nothing playing: what the clock costs by itself.
void ClockAlone(benchmark::State& state) {
    standin_control("reset");
    FSOUND_Init(kRate, 64, 0);
    for (auto _ : state) standin_control("advance 10000");
    FSOUND_Close();
}
BENCHMARK(ClockAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
