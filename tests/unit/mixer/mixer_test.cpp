// The software mixer against closed-form signals. The mix is read back from the mix file
// (VORN_STANDIN_MIX_WAV, set for this process before the engine's first call), which the
// virtual clock fills as it steps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fmod_api.h"
#include "mixer/mix_file.h"
#include "mixer/mix_render.h"
#include "mixer/mixer.h"
#include "mix_capture.h"
#include "standin_control.h"

namespace {

using namespace mix_capture;

std::vector<int16_t> sine(int frames, double cycles_per_frame, double amplitude) {
    std::vector<int16_t> values;
    for (int i = 0; i < frames; ++i) values.push_back(static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kPi * cycles_per_frame * i))));
    return values;
}

// A 16-bit sample holding `values` (interleaved when stereo).
FSOUND_SAMPLE* make_sample(const std::vector<int16_t>& values, unsigned int loop, bool stereo = false) {
    int frames = static_cast<int>(values.size()) / (stereo ? 2 : 1);
    FSOUND_SAMPLE* sample =
        FSOUND_Sample_Alloc(FSOUND_FREE, frames, (stereo ? k16BitsStereo : k16BitsMono) | loop, 44100, 255, 128, 128);
    void *first, *second;
    unsigned int first_bytes, second_bytes;
    EXPECT_TRUE(FSOUND_Sample_Lock(sample, 0, static_cast<int>(values.size() * 2), &first, &second, &first_bytes,
                                   &second_bytes));
    std::memcpy(first, values.data(), first_bytes);
    FSOUND_Sample_Unlock(sample, first, second, first_bytes, second_bytes);
    return sample;
}

int play(FSOUND_SAMPLE* sample, int pan, int volume = 255) {
    int channel = FSOUND_PlaySoundEx(FSOUND_FREE, sample, nullptr, 1);
    FSOUND_SetPan(channel, pan);
    FSOUND_SetVolume(channel, volume);
    FSOUND_SetPaused(channel, 0);
    return channel;
}

class Mixer : public ::testing::Test {
protected:
    void SetUp() override {
        engine("reset");
        ASSERT_TRUE(FSOUND_Init(44100, 32, 0));
    }
    void TearDown() override {
        FSOUND_Close();
        EXPECT_EQ(engine("stale"), "");
    }
};

TEST_F(Mixer, PanAndVolumeSplitASineBetweenTheSidesBySquareRoots) {
    struct Case {
        int pan;
        bool stereo;  // a stereo sample: the right side holds minus half the left
        double left, right;
    };
    const double volume = 200 / 255.0;
    for (const Case& c : {Case{0, false, 1, 0}, Case{255, false, 0, 1},
                          Case{64, false, std::sqrt(191 / 255.0), std::sqrt(64 / 255.0)},
                          Case{FSOUND_STEREOPAN, false, 1, 1}, Case{FSOUND_STEREOPAN, true, 1, -0.5}}) {
        SCOPED_TRACE("pan " + std::to_string(c.pan) + (c.stereo ? " stereo" : " mono"));
        std::vector<int16_t> tone = sine(441, 1000 / 44100.0, 16000);  // ten whole cycles of 1 kHz
        std::vector<int16_t> values = tone;
        if (c.stereo) {
            values.clear();
            for (int16_t v : tone) values.insert(values.end(), {v, static_cast<int16_t>(-v / 2)});
        }
        FSOUND_SAMPLE* sample = make_sample(values, kLoopNormal, c.stereo);
        int channel = play(sample, c.pan, 200);
        Mix mix = mix_of(100);
        ASSERT_EQ(mix.frames(), 4410u);
        int wrong = 0;
        for (std::size_t i = 0; i < mix.frames(); ++i) {
            double v = tone[i % 441];
            double right = c.stereo ? static_cast<int16_t>(-tone[i % 441] / 2) * volume : v * volume * c.right;
            // Within rounding; a side the pan takes away is exactly silent.
            wrong += std::abs(mix.left(i) - v * volume * c.left) > (c.left == 0 ? 0 : 1) ||
                     std::abs(mix.right(i) - right) > (c.right == 0 ? 0 : 1);
        }
        EXPECT_EQ(wrong, 0);
        FSOUND_StopSound(channel);
        FSOUND_Sample_Free(sample);
    }
}

TEST_F(Mixer, DoubleTheFrequencyDoublesTheToneAndEndsInHalfTheTime) {
    std::vector<int16_t> tone = sine(4410, 1000 / 44100.0, 16000);  // 100 ms of 1 kHz, played once
    int channel = play(make_sample(tone, kLoopOff), FSOUND_STEREOPAN);
    FSOUND_SetFrequency(channel, 88200);
    Mix mix = mix_of(100);
    ASSERT_EQ(mix.frames(), 4410u);
    std::vector<int16_t> doubled = sine(2205, 2000 / 44100.0, 16000);
    int wrong = 0;
    for (std::size_t i = 0; i < mix.frames(); ++i) {
        int expected = i < doubled.size() ? doubled[i] : 0;
        wrong += std::abs(mix.left(i) - expected) > 1 || mix.right(i) != mix.left(i);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(FSOUND_IsPlaying(channel));
    // Played out, its voice leaves the table: the next render is a clear.
    EXPECT_EQ(standin::mixer_live_voices(), 0);
    int again = play(make_sample(tone, kLoopNormal), FSOUND_STEREOPAN);
    mix_of(10);
    EXPECT_EQ(standin::mixer_live_voices(), 1);
    FSOUND_StopSound(again);
    EXPECT_EQ(standin::mixer_live_voices(), 0);
}

// Half speed over a 64-frame sample: every other frame of the mix lies between two of the
// sample's, so the loop's seam is crossed by interpolation.
TEST_F(Mixer, LoopsRepeatWithTheirPeriodAndInterpolateAcrossTheSeam) {
    struct Case {
        const char* name;
        unsigned int loop;
        std::vector<int16_t> values;
        std::size_t period;    // frames of the mix
        int steepest;          // the largest step between neighbouring frames of the mix
        std::size_t seam;      // a frame of the mix at the seam, and what it holds
        int at_seam;
    };
    std::vector<int16_t> ramp;
    for (int i = 0; i < 64; ++i) ramp.push_back(static_cast<int16_t>(400 * i));
    std::vector<int16_t> cycle = sine(64, 1 / 64.0, 16000);
    const Case cases[] = {
        // One cycle of a sine: across the seam the mix runs on smoothly (a slope of at most
        // 16000 * 2 pi / 64 per frame of the sample, half that per frame of the mix).
        {"normal sine", kLoopNormal, cycle, 128, 786, 127, (cycle[63] + cycle[0]) / 2},
        // A ramp played back and forth: a triangle, its turn at frame 63 of the sample.
        {"bidirectional ramp", kLoopBidi, ramp, 252, 200, 126, 400 * 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FSOUND_SAMPLE* sample = make_sample(c.values, c.loop);
        int channel = play(sample, FSOUND_STEREOPAN);
        FSOUND_SetFrequency(channel, 22050);
        Mix mix = mix_of(100);
        int repeats_wrong = 0, steepest = 0;
        for (std::size_t i = 0; i + c.period < mix.frames(); ++i) repeats_wrong += mix.left(i) != mix.left(i + c.period);
        for (std::size_t i = 1; i < mix.frames(); ++i) steepest = std::max(steepest, std::abs(mix.left(i) - mix.left(i - 1)));
        EXPECT_EQ(repeats_wrong, 0);
        EXPECT_LE(steepest, c.steepest);
        EXPECT_NEAR(mix.left(c.seam), c.at_seam, 1);
        if (c.loop == kLoopBidi) {
            for (std::size_t j = 1; j < 126; ++j) ASSERT_EQ(mix.left(126 + j), mix.left(126 - j)) << j;
        }
        FSOUND_StopSound(channel);
        FSOUND_Sample_Free(sample);
    }
}

TEST_F(Mixer, ChannelsAddAndTheSumSaturatesAtSixteenBits) {
    for (auto [a, b, sum] : {std::tuple{10000, 5000, 15000}, std::tuple{20000, 15000, 32767},
                             std::tuple{-20000, -15000, -32768}, std::tuple{-32768, 32767, -1}}) {
        SCOPED_TRACE(std::to_string(a) + " + " + std::to_string(b));
        FSOUND_SAMPLE* first = make_sample(std::vector<int16_t>(100, static_cast<int16_t>(a)), kLoopNormal);
        FSOUND_SAMPLE* second = make_sample(std::vector<int16_t>(100, static_cast<int16_t>(b)), kLoopNormal);
        play(first, FSOUND_STEREOPAN);
        play(second, FSOUND_STEREOPAN);
        Mix mix = mix_of(10);
        EXPECT_EQ(std::count(mix.values.begin(), mix.values.end(), sum), static_cast<long>(mix.values.size()));
        FSOUND_Sample_Free(first);
        FSOUND_Sample_Free(second);
    }
}

// The formats a sample's bytes come in, each heard on the 16-bit scale.
TEST_F(Mixer, EightBitDataSignedOrNotAndStereoSidesAreReadAsHeld) {
    struct Case {
        const char* name;
        unsigned int mode;
        std::vector<uint8_t> bytes;  // one frame
        int left, right;
    };
    const Case cases[] = {
        {"8-bit signed", 0x8 | 0x20 | 0x100, {0x9C}, -100 * 256, -100 * 256},
        {"8-bit unsigned", 0x8 | 0x20 | 0x80, {228}, 100 * 256, 100 * 256},
        {"8-bit stereo", 0x8 | 0x40 | 0x100, {0x10, 0xF0}, 16 * 256, -16 * 256},
        {"16-bit stereo", k16BitsStereo, {0x34, 0x12, 0xCC, 0xED}, 0x1234, -0x1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FSOUND_SAMPLE* sample = FSOUND_Sample_Alloc(FSOUND_FREE, 1, c.mode | kLoopNormal, 44100, 255, 128, 128);
        void *first, *second;
        unsigned int first_bytes, second_bytes;
        ASSERT_TRUE(FSOUND_Sample_Lock(sample, 0, static_cast<int>(c.bytes.size()), &first, &second, &first_bytes,
                                       &second_bytes));
        std::memcpy(first, c.bytes.data(), c.bytes.size());
        FSOUND_Sample_Unlock(sample, first, second, first_bytes, second_bytes);
        play(sample, FSOUND_STEREOPAN);
        Mix mix = mix_of(10);
        EXPECT_EQ(mix.left(7), c.left);
        EXPECT_EQ(mix.right(7), c.right);
        FSOUND_Sample_Free(sample);
    }
}

TEST_F(Mixer, AnAbsoluteVolumeIsNotScaledByTheEffectsMasterVolume) {
    int channel = play(make_sample(std::vector<int16_t>(100, 10000), kLoopNormal), FSOUND_STEREOPAN);
    FSOUND_SetSFXMasterVolume(128);
    EXPECT_EQ(mix_of(10).left(5), 5020);  // 10000 * 128 / 255
    FSOUND_SetVolumeAbsolute(channel, 255);
    EXPECT_EQ(mix_of(10).left(5), 10000);
    FSOUND_SetVolume(channel, 51);
    EXPECT_EQ(mix_of(10).left(5), 1004);  // 10000 * 51 / 255 * 128 / 255
}

TEST_F(Mixer, PanSeparationNarrowsThePanAndSurroundInvertsTheRightSide) {
    int channel = play(make_sample(std::vector<int16_t>(100, 10000), kLoopNormal), 0);
    FSOUND_SetPanSeperation(0.5f);  // pan 0 sits at 64 now
    Mix mix = mix_of(10);
    EXPECT_EQ(mix.left(5), std::lround(10000 * std::sqrt(1 - 64 / 255.0)));
    EXPECT_EQ(mix.right(5), std::lround(10000 * std::sqrt(64 / 255.0)));
    FSOUND_SetPanSeperation(1.0f);
    FSOUND_SetSurround(channel, 1);  // at the centre, its right side inverted
    mix = mix_of(10);
    EXPECT_EQ(mix.left(5), std::lround(10000 * std::sqrt(127 / 255.0)));
    EXPECT_EQ(mix.right(5), -std::lround(10000 * std::sqrt(128 / 255.0)));
}

// Under DirectSound (the default output) a hardware sample plays on a hardware voice, after
// the software channels: heard in the mix, not metered, and not stopped by the effects unit.
TEST_F(Mixer, HardwareVoicesAreHeardButNotMetered) {
    FSOUND_SAMPLE* sample = FSOUND_Sample_Alloc(FSOUND_FREE, 100, k16BitsMono | kLoopNormal | 0x80000, 44100, 255,
                                                128, 128);
    void *first, *second;
    unsigned int first_bytes, second_bytes;
    ASSERT_TRUE(FSOUND_Sample_Lock(sample, 0, 200, &first, &second, &first_bytes, &second_bytes));
    std::vector<int16_t> values(100, 6000);
    std::memcpy(first, values.data(), 200);
    FSOUND_Sample_Unlock(sample, first, second, first_bytes, second_bytes);
    int channel = play(sample, FSOUND_STEREOPAN);
    ASSERT_GE(channel % 4096, 32) << "not on a hardware voice";
    FSOUND_DSP_SetActive(FSOUND_DSP_GetSFXUnit(), 0);
    Mix mix = mix_of(10);
    EXPECT_EQ(std::count(mix.values.begin(), mix.values.end(), 6000), static_cast<long>(mix.values.size()));
    float left = -1, right = -1;
    FSOUND_GetCurrentLevels(channel, &left, &right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
}

// Each silences the mix; undone, the sound is back where the channel's position says.
TEST_F(Mixer, PauseMuteTheSystemChannelAndTheEffectsUnitSilence) {
    std::vector<int16_t> ramp;
    for (int i = 0; i < 1000; ++i) ramp.push_back(static_cast<int16_t>(10 * i + 100));
    int channel = play(make_sample(ramp, kLoopNormal), FSOUND_STEREOPAN);
    struct Case {
        const char* name;
        void (*set)(int channel, bool on);
    };
    const Case cases[] = {
        {"pause", [](int ch, bool on) { FSOUND_SetPaused(ch, on); }},
        {"mute", [](int ch, bool on) { FSOUND_SetMute(ch, on); }},
        {"system pause", [](int, bool on) { FSOUND_SetPaused(FSOUND_SYSTEMCHANNEL, on); }},
        {"effects unit off", [](int, bool on) { FSOUND_DSP_SetActive(FSOUND_DSP_GetSFXUnit(), !on); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(channel, true);
        Mix silent = mix_of(30);
        EXPECT_EQ(std::count(silent.values.begin(), silent.values.end(), 0), static_cast<long>(silent.values.size()));
        c.set(channel, false);
        unsigned int position = FSOUND_GetCurrentPosition(channel);
        Mix heard = mix_of(10);
        EXPECT_EQ(heard.left(0), ramp[position]);
        double voice = -1;
        ASSERT_TRUE(standin::mixer_voice_position(channel % 4096, voice));
        EXPECT_EQ(voice, FSOUND_GetCurrentPosition(channel));
    }
}

// The mixer keeps its own voice positions; they stay where the channels report theirs.
TEST_F(Mixer, VoicesMoveWithTheChannelsAndASecondIsExactlyTheRate) {
    FSOUND_SAMPLE* sample = make_sample(sine(1000, 1 / 100.0, 1000), kLoopNormal);
    std::vector<int> channels;
    for (int frequency : {44100, 22050, 30000, 48000, 96100, -11000}) {
        channels.push_back(play(sample, 128));
        FSOUND_SetFrequency(channels.back(), frequency);
    }
    Mix first = mix_of(1003), second = mix_of(997);  // 44232.3 frames, then the rest of 88200
    EXPECT_EQ(first.frames() + second.frames(), 88200u);
    EXPECT_EQ(first.frames(), 44232u);
    FSOUND_SetCurrentPosition(channels[0], 777);
    mix_of(250);
    for (int channel : channels) {
        double voice = -1;
        ASSERT_TRUE(standin::mixer_voice_position(channel % 4096, voice));
        // The channel reports whole frames; the voice keeps the fraction too (round the loop).
        double ahead = std::remainder(voice - FSOUND_GetCurrentPosition(channel), 1000.0);
        EXPECT_GT(ahead, -1e-6) << "channel " << channel;
        EXPECT_LT(ahead, 1.0) << "channel " << channel;
    }
}

TEST_F(Mixer, AStreamPlaysWhatItsRingHoldsAndIsSilentWhenItRunsDry) {
    FSOUND_STREAM* stream = FSOUND_Stream_Open((std::string(getenv("FIXTURES")) + "/tone.wav").c_str(), 0, 0, 0);
    ASSERT_NE(stream, nullptr);
    // Attached after the start, which hands the mixer the stream's own decoded ring.
    int channel = FSOUND_Stream_Play(FSOUND_FREE, stream);
    auto ring = std::make_unique<standin::PcmRing>(1024, 1, 44100);
    standin::attach_stream_ring(stream, ring.get());
    std::vector<int16_t> values(441, 8000);
    ring->write(values.data(), 441);
    FSOUND_SetPan(channel, FSOUND_STEREOPAN);
    FSOUND_SetFrequency(channel, 44100);
    Mix mix = mix_of(20);
    // The last frame waits for the one after it, to interpolate towards.
    EXPECT_EQ(std::count(mix.values.begin(), mix.values.begin() + 880, 8000), 880);
    EXPECT_EQ(std::count(mix.values.begin() + 880, mix.values.end(), 0), static_cast<long>(mix.values.size() - 880));
    ring->write(values.data(), 100);
    mix = mix_of(10);
    EXPECT_EQ(mix.left(0), 8000);
    EXPECT_EQ(mix.left(100), 0);
    // Cleared and given again (as after a seek), the voice starts afresh on what it holds.
    standin::detach_stream_ring(stream);
    EXPECT_EQ(mix_of(10).left(0), 0);
    ring->clear();
    std::vector<int16_t> other(441, -3000);
    ring->write(other.data(), 441);
    standin::attach_stream_ring(stream, ring.get());
    mix = mix_of(10);
    EXPECT_EQ(mix.left(0), -3000);
    EXPECT_EQ(mix.left(439), -3000);
    standin::detach_stream_ring(stream);
    FSOUND_Stream_Close(stream);
}

// sine-1k-steps.wav: 1 kHz, peak 0.25 for its first half second, then 0.75.
TEST_F(Mixer, AStreamsLevelsShowTheBlockTheMixerTookLastFromItsRing) {
    FSOUND_STREAM* stream = FSOUND_Stream_Open((std::string(getenv("FIXTURES")) + "/sine-1k-steps.wav").c_str(), 0, 0, 0);
    ASSERT_NE(stream, nullptr);
    int channel = FSOUND_Stream_Play(FSOUND_FREE, stream);
    FSOUND_SetPan(channel, FSOUND_STEREOPAN);
    ASSERT_EQ(FSOUND_Stream_SetTime(stream, 400), 1);
    struct Case {
        uint64_t ms;
        double level;
    } cases[] = {{10, 0.25}, {200, 0.75}};  // before the step to the loud half, then past it
    for (const Case& c : cases) {
        Mix mix = mix_of(c.ms);
        ASSERT_GE(mix.frames(), 441u);
        int peak = 0;
        for (std::size_t frame = mix.frames() - 441; frame < mix.frames(); ++frame) peak = std::max(peak, std::abs(mix.left(frame)));
        EXPECT_NEAR(peak / 32768.0, c.level, 0.005) << c.ms;
        float left = -1, right = -1;
        ASSERT_EQ(FSOUND_GetCurrentLevels(channel, &left, &right), 1);
        EXPECT_NEAR(left, peak / 32768.0, 0.005) << c.ms;
        EXPECT_NEAR(right, peak / 32768.0, 0.005) << c.ms;
    }
    FSOUND_Stream_Close(stream);
}

TEST_F(Mixer, TheMixFileIsAWaveFileWhoseSizesFollowTheData) {
    FSOUND_SAMPLE* sample = make_sample(std::vector<int16_t>(100, 1234), kLoopNormal);
    play(sample, FSOUND_STEREOPAN);
    mix_of(10);
    std::size_t settled = file_bytes(kMixPath).size();
    engine("advance 2500");  // no settling asked: the sizes follow each second of data
    std::vector<uint8_t> bytes = file_bytes(kMixPath);
    uint32_t data = le32(bytes, 40);
    EXPECT_GE(data + 44, settled + 2 * 176400);
    EXPECT_LE(data + 44, bytes.size());
    FSOUND_Close();  // the sizes right at the close
    bytes = file_bytes(kMixPath);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(bytes, 20), 0x00020001u);  // PCM, two channels
    EXPECT_EQ(le32(bytes, 24), 44100u);
    EXPECT_EQ(le32(bytes, 28), 44100u * 4);
    EXPECT_EQ(le32(bytes, 32), 0x00100004u);  // 4-byte frames of 16 bits
    EXPECT_EQ(le32(bytes, 40), bytes.size() - 44);
    EXPECT_EQ(static_cast<int16_t>(bytes[bytes.size() - 2] | bytes[bytes.size() - 1] << 8), 1234);
    // sox reads it as the same sound.
    std::string command;
    for (const char* field : {"-r", "-c", "-b", "-s"}) command += std::string("soxi ") + field + " '" + kMixPath + "' 2>&1;";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    char text[256] = {};
    std::string said(text, std::fread(text, 1, sizeof text - 1, pipe.get()));
    EXPECT_EQ(said, "44100\n2\n16\n" + std::to_string((bytes.size() - 44) / 4) + "\n");
    ASSERT_TRUE(FSOUND_Init(44100, 32, 0));
}

// A host that ends without closing the engine still leaves the sizes right.
TEST(MixFile, IsSettledWhenTheHostExits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from its start: it takes the path from the parent.
    const char* given = getenv("MIXER_TEST_EXIT_FILE");
    std::string path = given ? given : ::testing::TempDir() + "vorn-mix-exit-" + std::to_string(getpid()) + ".wav";
    setenv("MIXER_TEST_EXIT_FILE", path.c_str(), 1);
    EXPECT_EXIT(
        {
            setenv("VORN_STANDIN_MIX_WAV", path.c_str(), 1);
            FSOUND_Init(44100, 8, 0);
            engine("advance 1500");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<uint8_t> bytes = file_bytes(path);
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(le32(bytes, 40), 1.5 * 44100 * 4);
    EXPECT_EQ(bytes.size(), 44 + 1.5 * 44100 * 4);
    std::remove(path.c_str());
}

// A device thread renders while the host starts, stops and frees sounds and restarts the
// engine; run under the thread sanitizer by make test-tsan.
TEST(MixerThread, RendersWhileTheHostPlaysStopsAndFrees) {
    engine("reset");
    ASSERT_TRUE(FSOUND_Init(44100, 16, 0));
    standin::mix_device_attached(true);
    std::atomic<bool> running{true};
    std::atomic<long> heard{0};
    std::thread device([&] {
        int16_t block[2 * 441];
        while (running.load()) {
            standin::render_mix(block, 441);
            heard += std::count_if(block, block + 2 * 441, [](int16_t v) { return v != 0; });
        }
    });
    for (int round = 0; round < 300; ++round) {
        FSOUND_SAMPLE* sample = make_sample(sine(500, 0.01, 8000), round % 2 ? kLoopNormal : kLoopBidi);
        int channel = play(sample, round % 256);
        FSOUND_SetFrequency(channel, 20000 + 100 * round);
        if (round % 3 == 0) FSOUND_StopSound(channel);
        if (round % 50 == 49) {
            FSOUND_Close();
            ASSERT_TRUE(FSOUND_Init(44100, 16, 0));
            continue;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        FSOUND_Sample_Free(sample);
    }
    FSOUND_Close();
    // Nothing plays now: what the device renders is silence.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    long before = heard.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    running = false;
    device.join();
    standin::mix_device_attached(false);
    EXPECT_GT(before, 0);
    EXPECT_EQ(heard.load(), before);
    EXPECT_EQ(engine("stale"), "");
}

}  // namespace
