#include <cmath>
#include <cstdlib>
#include <string>

#include "engine_fixture.h"
#include "fmod_api.h"
#include "vorn.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Plays a looping 16-bit mono sine of `cycles` periods in 1024 frames at 44100 Hz on a free channel.
int play_sine(double cycles, int frequency = 44100, int volume = 255) {
    constexpr int kFrames = 4096;
    FSOUND_SAMPLE* sample = FSOUND_Sample_Alloc(FSOUND_FREE, kFrames, 0x10 | 0x20 | 0x2, 44100, 255, 128, 255);
    void *first = nullptr, *second = nullptr;
    unsigned int first_length = 0, second_length = 0;
    if (!FSOUND_Sample_Lock(sample, 0, kFrames * 2, &first, &second, &first_length, &second_length)) return -1;
    auto* frames = static_cast<int16_t*>(first);
    for (unsigned int i = 0; i < first_length / 2; ++i) {
        frames[i] = static_cast<int16_t>(std::lround(20000 * std::sin(2 * kPi * cycles * i / 1024)));
    }
    FSOUND_Sample_Unlock(sample, first, second, first_length, second_length);
    int channel = FSOUND_PlaySound(FSOUND_FREE, sample);
    FSOUND_SetFrequency(channel, frequency);
    FSOUND_SetVolume(channel, volume);
    return channel;
}

// The bin where the spectrum peaks, and whether every bin holds something.
struct Reading {
    int peak_bin = -1;
    double peak = 0;
    bool all_nonzero = true;
};
Reading read_spectrum() {
    Reading reading;
    for (int bin = 0; bin < 512; ++bin) {
        double value = VORN_V_Info(bin);
        if (value > reading.peak) reading = {bin, value, reading.all_nonzero};
        if (!(value > 0)) reading.all_nonzero = false;
    }
    return reading;
}

class Status : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        VORN_I_Init(0, 0, 0, 0, 0, 0);
    }
};

TEST_F(Status, DspUnitsByNumberWithQueryAndSet) {
    const char* getters[] = {"FSOUND_DSP_GetClearUnit()", "FSOUND_DSP_GetSFXUnit()", "FSOUND_DSP_GetMusicUnit()",
                             "FSOUND_DSP_GetFFTUnit()", "FSOUND_DSP_GetClipAndCopyUnit()"};
    for (int unit = 1; unit <= 5; ++unit) {
        Calls calls = calls_of([&] { EXPECT_EQ(VORN_FMOD_DSPState(unit, 0), 0); });
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0], getters[unit - 1]);
        EXPECT_EQ(calls[1].rfind("FSOUND_DSP_SetActive(", 0), 0u);
        EXPECT_EQ(VORN_FMOD_DSPState(unit, -1), 0);
        EXPECT_EQ(VORN_FMOD_DSPState(unit, 257), 0);
        EXPECT_EQ(VORN_FMOD_DSPState(unit, -1), 1);
        VORN_FMOD_DSPState(unit, 5);  // the engine keeps the byte; the answer is still on
        EXPECT_EQ(VORN_FMOD_DSPState(unit, -1), 1);
        EXPECT_EQ(VORN_FMOD_DSPPriority(unit, 350.8), 0);
        EXPECT_EQ(VORN_FMOD_DSPPriority(unit, -1), 350);
    }
    for (double outside : {0.0, 6.0, 2.5, -1.0, kNaN, kInf}) {
        EXPECT_EQ(calls_of([&] {
                      EXPECT_EQ(VORN_FMOD_DSPState(outside, -1), 0);
                      EXPECT_EQ(VORN_FMOD_DSPState(outside, 1), 0);
                      EXPECT_EQ(VORN_FMOD_DSPPriority(outside, -1), 0);
                      EXPECT_EQ(VORN_FMOD_DSPPriority(outside, 5), 0);
                  }),
                  Calls{})
            << outside;
    }
}

TEST_F(Status, SpectrumSwitchIsAnEngineFlagOnTheFftUnit) {
    EXPECT_EQ(VORN_FMOD_DSPState(4, -1), 0);
    VORN_V_Set(1);
    EXPECT_EQ(VORN_FMOD_DSPState(4, -1), 1);
    VORN_V_Set(256);
    EXPECT_EQ(VORN_FMOD_DSPState(4, -1), 0);
    VORN_V_Set(0.5);
    EXPECT_EQ(VORN_FMOD_DSPState(4, -1), 0);
}

TEST_F(Status, SpectrumBinsInsideAndOutsideTheArray) {
    engine("spectrum 0 0.25");
    engine("spectrum 511 0.5");
    EXPECT_EQ(VORN_V_Info(0), 0);  // FFT unit off: the engine's array holds zeros
    VORN_V_Set(1);
    EXPECT_EQ(VORN_V_Info(0), 0.25);
    EXPECT_EQ(VORN_V_Info(0.9), 0.25);
    EXPECT_EQ(VORN_V_Info(511), 0.5);
    for (double outside : {512.0, -1.0, 1e300, -kInf, kNaN}) EXPECT_EQ(VORN_V_Info(outside), outside != outside ? 0.25 : 0) << outside;
}

TEST_F(Status, SpectrumOfTheMixPeaksAtOneInTheBinOfItsTone) {
    struct Case {
        double cycles;  // per 1024 frames: the bin of a tone at the sample's own rate
        int frequency;  // of the channel
        int bin;
    } cases[] = {
        {10.2, 44100, 10},  // 440 Hz
        {23.2, 44100, 23},  // 1000 Hz
        {116.1, 44100, 116},
        {10.2, 88200, 20},  // played twice as fast, an octave up
        {40, 22050, 20},
    };
    VORN_V_Set(1);
    for (const Case& c : cases) {
        int channel = play_sine(c.cycles, c.frequency);
        ASSERT_GE(channel, 0);
        Reading reading = read_spectrum();
        EXPECT_EQ(reading.peak_bin, c.bin) << c.cycles << " at " << c.frequency;
        EXPECT_EQ(reading.peak, 1);
        EXPECT_TRUE(reading.all_nonzero) << c.cycles;
        FSOUND_StopSound(channel);
    }
    EXPECT_EQ(read_spectrum().peak_bin, -1);  // nothing plays: zeros
}

TEST_F(Status, SpectrumMixesTheAudibleChannelsByVolume) {
    VORN_V_Set(1);
    int loud = play_sine(10);
    int quiet = play_sine(116, 44100, 64);
    EXPECT_EQ(VORN_V_Info(10), 1);
    // A block of the mix is shorter than the transform: each tone spreads a little around its bin.
    EXPECT_NEAR(VORN_V_Info(116), 64.0 / 255, 0.02);
    EXPECT_LT(VORN_V_Info(60), 0.05);
    EXPECT_GT(VORN_FMOD_CPU(), 0);  // mixing costs a little

    FSOUND_SetPaused(loud, 1);  // no longer mixed: the quiet tone is the peak now
    EXPECT_EQ(VORN_V_Info(116), 1);
    FSOUND_SetMute(quiet, 1);
    EXPECT_EQ(read_spectrum().peak_bin, -1);
    EXPECT_EQ(VORN_FMOD_CPU(), 0);
    FSOUND_SetMute(quiet, 0);
    VORN_FMOD_Pause(1);  // the whole output paused
    EXPECT_EQ(read_spectrum().peak_bin, -1);
    VORN_FMOD_Pause(0);
    VORN_V_Set(0);  // the unit off: zeros while a tone plays
    EXPECT_EQ(read_spectrum().peak_bin, -1);
}

TEST_F(Status, LevelsAreThePeakOfTheNextBlockAfterVolumeAndPan) {
    constexpr double kPeak = 20000.0 / 32768;  // of play_sine's tone
    struct Case {
        int pan, volume;
        double left, right;
    } cases[] = {
        {FSOUND_STEREOPAN, 255, kPeak, kPeak},  // stereo pan: full level on both sides
        {0, 255, kPeak, 0},
        {64, 255, kPeak * std::sqrt(191.0 / 255), kPeak * std::sqrt(64.0 / 255)},
        {255, 255, 0, kPeak},
        {128, 64, kPeak * 64 / 255 * std::sqrt(127.0 / 255), kPeak * 64 / 255 * std::sqrt(128.0 / 255)},
    };
    for (const Case& c : cases) {
        int channel = play_sine(10, 44100, c.volume);
        FSOUND_SetPan(channel, c.pan);
        float left = -1, right = -1;
        ASSERT_EQ(FSOUND_GetCurrentLevels(channel, &left, &right), 1);
        EXPECT_NEAR(left, c.left, 0.005) << c.pan << " " << c.volume;
        EXPECT_NEAR(right, c.right, 0.005) << c.pan << " " << c.volume;
        FSOUND_StopSound(channel);
    }
}

TEST_F(Status, LevelsReadTheBlockMixedLast) {
    // Three 10 ms blocks at 44100 Hz, each of its own constant level.
    constexpr int kBlock = 441;
    const int16_t steps[] = {8192, 24576, 16384};  // 0.25, 0.75, 0.5 of full scale
    FSOUND_SAMPLE* sample = FSOUND_Sample_Alloc(FSOUND_FREE, 3 * kBlock, 0x10 | 0x20 | 0x1, 44100, 255, 128, 255);
    void *first = nullptr, *second = nullptr;
    unsigned int first_length = 0, second_length = 0;
    ASSERT_EQ(FSOUND_Sample_Lock(sample, 0, 3 * kBlock * 2, &first, &second, &first_length, &second_length), 1);
    for (unsigned int i = 0; i < first_length / 2; ++i) static_cast<int16_t*>(first)[i] = steps[i / kBlock];
    FSOUND_Sample_Unlock(sample, first, second, first_length, second_length);
    int channel = FSOUND_PlaySound(FSOUND_FREE, sample);
    FSOUND_SetPan(channel, FSOUND_STEREOPAN);
    float left = -1, right = -1;
    FSOUND_GetCurrentLevels(channel, &left, &right);
    EXPECT_FLOAT_EQ(left, 0.25f);  // nothing mixed yet: the block it takes first
    for (float expected : {0.25f, 0.75f}) {
        engine("advance 10");
        FSOUND_GetCurrentLevels(channel, &left, &right);
        EXPECT_FLOAT_EQ(left, expected);
        EXPECT_FLOAT_EQ(right, expected);
    }
}

TEST_F(Status, LevelsOnlyMeterWhatTheSoftwareMixerMixes) {
    float left = -1, right = -1;
    // A 2-D hardware sample plays outside the mixer (DirectSound, the default output).
    FSOUND_SAMPLE* hardware = FSOUND_Sample_Alloc(FSOUND_FREE, 1000, 0x80000 | 0x10 | 0x20 | 0x2, 44100, 255, 128, 255);
    ASSERT_NE(FSOUND_Sample_GetMode(hardware) & 0x80000, 0u);
    void *first = nullptr, *second = nullptr;
    unsigned int first_length = 0, second_length = 0;
    ASSERT_EQ(FSOUND_Sample_Lock(hardware, 0, 2000, &first, &second, &first_length, &second_length), 1);
    for (unsigned int i = 0; i < first_length / 2; ++i) static_cast<int16_t*>(first)[i] = 16000;
    FSOUND_Sample_Unlock(hardware, first, second, first_length, second_length);
    int channel = FSOUND_PlaySound(FSOUND_FREE, hardware);
    ASSERT_EQ(FSOUND_GetCurrentLevels(channel, &left, &right), 1);
    EXPECT_EQ(left + right, 0);
    FSOUND_StopSound(channel);

    // Accurate meters (start flag 8) read nothing until the mixer has taken a block.
    ASSERT_EQ(VORN_I_Init(44100, 16, 0, 0, 1, 0), 1);
    channel = play_sine(10);
    ASSERT_EQ(FSOUND_GetCurrentLevels(channel, &left, &right), 1);
    EXPECT_EQ(left + right, 0);
    engine("advance 10");
    FSOUND_GetCurrentLevels(channel, &left, &right);
    EXPECT_GT(left, 0.4);  // centre pan of a mono sound: 0.707 of the tone's 0.61 on each side
    EXPECT_GT(right, 0.4);
}

// sine-1k-steps.wav: 1 kHz mono at 44100 Hz, peak 0.25 for half a second, then 0.75.
constexpr double kQuiet = 0.25, kLoud = 0.75;

FSOUND_STREAM* open_sine_steps() {
    return FSOUND_Stream_Open((std::string(std::getenv("FIXTURES")) + "/sine-1k-steps.wav").c_str(), 0, 0, 0);
}

void expect_levels(int channel, double left, double right, const char* what) {
    float l = -1, r = -1;
    ASSERT_EQ(FSOUND_GetCurrentLevels(channel, &l, &r), 1) << what;
    EXPECT_NEAR(l, left, 0.005) << what;
    EXPECT_NEAR(r, right, 0.005) << what;
}

TEST_F(Status, StreamLevelsAreThePeakOfItsFramesAfterVolumeAndPan) {
    FSOUND_STREAM* stream = open_sine_steps();
    ASSERT_NE(stream, nullptr);
    struct Case {
        int pan;
        double left, right;
    } cases[] = {
        {0, kQuiet, 0},
        {255, 0, kQuiet},
        {128, kQuiet * std::sqrt(127.0 / 255), kQuiet * std::sqrt(128.0 / 255)},
    };
    for (const Case& c : cases) {
        int channel = FSOUND_Stream_Play(FSOUND_FREE, stream);
        ASSERT_GE(channel, 0);
        FSOUND_SetPan(channel, c.pan);
        expect_levels(channel, c.left, c.right, "not mixed yet: the first block");
        engine("advance 10");
        expect_levels(channel, c.left, c.right, "the block mixed last");
        expect_levels(FSOUND_SYSTEMCHANNEL, c.left, c.right, "the system channel's sum");
        FSOUND_SetPaused(channel, 1);
        expect_levels(channel, 0, 0, "paused");
        expect_levels(FSOUND_SYSTEMCHANNEL, 0, 0, "paused, the sum");
        FSOUND_Stream_Stop(stream);
    }
    // An effects stream takes a hardware voice (DirectSound): outside the software mixer.
    FSOUND_STREAM* hardware =
        FSOUND_Stream_Open((std::string(std::getenv("FIXTURES")) + "/sine-1k-steps.wav").c_str(), 0x100000, 0, 0);
    int channel = FSOUND_Stream_Play(FSOUND_FREE, hardware);
    ASSERT_GE(channel, 4096);
    engine("advance 10");
    expect_levels(channel, 0, 0, "hardware");
    FSOUND_Stream_Close(hardware);
    FSOUND_Stream_Close(stream);
}

TEST_F(Status, StreamLevelsFollowTheFramesAfterASeek) {
    FSOUND_STREAM* stream = open_sine_steps();
    int channel = FSOUND_Stream_Play(FSOUND_FREE, stream);
    FSOUND_SetPan(channel, FSOUND_STEREOPAN);
    engine("advance 100");
    expect_levels(channel, kQuiet, kQuiet, "first half");
    ASSERT_EQ(FSOUND_Stream_SetTime(stream, 600), 1);
    expect_levels(channel, kLoud, kLoud, "the next block from the seek on");
    engine("advance 100");
    expect_levels(channel, kLoud, kLoud, "mixed after the seek");
    ASSERT_EQ(FSOUND_Stream_SetPosition(stream, 0), 1);
    expect_levels(channel, kQuiet, kQuiet, "back to the start");
    // From 400 ms on, 200 ms of mixing passes the step to the loud half.
    ASSERT_EQ(FSOUND_Stream_SetTime(stream, 400), 1);
    engine("advance 10");
    expect_levels(channel, kQuiet, kQuiet, "before the step");
    engine("advance 200");
    expect_levels(channel, kLoud, kLoud, "after the step");
    FSOUND_Stream_Close(stream);
}

TEST_F(Status, SpectrumOfAStreamPeaksInTheBinOfItsTone) {
    VORN_V_Set(1);
    FSOUND_STREAM* stream = open_sine_steps();
    ASSERT_GE(FSOUND_Stream_Play(FSOUND_FREE, stream), 0);
    for (int step = 0; step < 3; ++step) {
        Reading reading = read_spectrum();
        EXPECT_EQ(reading.peak_bin, 23) << step;  // round(1000 * 1024 / 44100)
        EXPECT_EQ(reading.peak, 1) << step;
        engine("advance 10");
    }
    FSOUND_Stream_Stop(stream);
    EXPECT_EQ(read_spectrum().peak_bin, -1);
    FSOUND_Stream_Close(stream);
}

TEST_F(Status, LevelsBySelector) {
    engine("levels -1000 0.25 0.5");
    struct Case { double selector; double result; } cases[] = {
        {0, 0.75}, {1, 0.25}, {2, 0.5}, {3, 0}, {1.5, 0}, {-1, 0}, {kNaN, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(calls_of([&] { EXPECT_EQ(VORN_V_Levels(-1000, c.selector), c.result) << c.selector; }),
                  Calls{"FSOUND_GetCurrentLevels(-1000, &, &)"});
    }
    EXPECT_EQ(VORN_V_Levels(-1000.7, 0), 0.75);  // truncated to the system channel
    EXPECT_EQ(VORN_V_Levels(5000, 0), 0);        // a channel the engine does not know
}

TEST_F(Status, SystemPauseAndEngineFigures) {
    EXPECT_EQ(calls_of([] { EXPECT_EQ(VORN_FMOD_Pause(1), 1); }), Calls{"FSOUND_SetPaused(-1000, 1)"});
    EXPECT_EQ(calls_of([] { EXPECT_EQ(VORN_FMOD_Pause(256), 1); }), Calls{"FSOUND_SetPaused(-1000, 0)"});
    EXPECT_EQ(VORN_FMOD_Version(), 3.75);
    EXPECT_EQ(VORN_FMOD_GetHz(), 44100);
    EXPECT_EQ(VORN_FMOD_CPU(), 0);  // nothing mixed
    engine("answer FSOUND_GetCPUUsage 12.5");
    EXPECT_EQ(VORN_FMOD_CPU(), 12.5);
    VORN_I_Close();
    EXPECT_EQ(VORN_FMOD_Pause(1), 0);  // no engine running
}

}  // namespace
