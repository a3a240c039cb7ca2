// The engine's device under the real clock, natively: a thread paced by time that pulls the mix
// from start-up to close, with the buffer FSOUND_SetBufferSize gives. Runs with
// VORN_STANDIN_CLOCK=real (and under the thread sanitizer: the device thread runs while the host
// starts, stops and resets the engine).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "fmod_api.h"
#include "standin_control.h"

namespace {

std::string command(const char* text) { return standin_control(text); }

// The frames pulled, from the device's "..., N pulled".
long pulled() {
    std::string device = command("device");
    auto comma = device.rfind(", ");
    return comma == std::string::npos ? -1 : std::stol(device.substr(comma + 2));
}

class SoundDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_STREQ(std::getenv("VORN_STANDIN_CLOCK"), "real");
        command("reset");
    }
    void TearDown() override { command("reset"); }
};

TEST_F(SoundDevice, OpensAtStartAndClosesWithTheEngine) {
    EXPECT_EQ(command("device"), "none");
    ASSERT_TRUE(FSOUND_SetOutput(0));
    ASSERT_TRUE(FSOUND_Init(44100, 32, 0));
    EXPECT_EQ(command("device").rfind("paced 44100 Hz 4 x 2205 frames, ", 0), 0u) << command("device");
    FSOUND_Close();
    EXPECT_EQ(command("device"), "none");
    // A start on an output without drivers opens nothing.
    FSOUND_SetOutput(7);
    EXPECT_FALSE(FSOUND_Init(44100, 32, 0));
    EXPECT_EQ(command("device"), "none");
}

TEST_F(SoundDevice, BlocksFollowTheBufferSizeWithinBounds) {
    struct Case {
        int buffer_ms;
        int rate;
        const char* shape;
    };
    for (Case c : {Case{200, 44100, "4 x 2205"}, Case{100, 22050, "4 x 551"}, Case{0, 44100, "4 x 441"},
                   Case{-1, 48000, "4 x 480"}, Case{100000, 8000, "4 x 4000"}}) {
        command("reset");
        FSOUND_SetOutput(2);
        FSOUND_SetBufferSize(c.buffer_ms);
        ASSERT_TRUE(FSOUND_Init(c.rate, 32, 0));
        std::string expected = "paced " + std::to_string(c.rate) + " Hz " + c.shape + " frames, ";
        EXPECT_EQ(command("device").rfind(expected, 0), 0u) << c.buffer_ms << " ms: " << command("device");
    }
}

TEST_F(SoundDevice, PullsTheMixInRealTimeABufferAhead) {
    FSOUND_SetOutput(0);
    FSOUND_SetBufferSize(40);  // blocks of 10 ms
    ASSERT_TRUE(FSOUND_Init(44100, 32, 0));
    auto begun = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    long frames = pulled();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    // A buffer (4 blocks) ahead of the time, never more; behind that by no more than a loaded
    // machine's scheduling may hold a thread up (200 ms), where a device that did not keep pace
    // would be 300 ms behind at half speed.
    const long buffer = 4 * 441;
    EXPECT_LE(frames, static_cast<long>(seconds * 44100) + buffer);
    EXPECT_GE(frames, static_cast<long>(0.6 * 44100) + buffer - 20 * 441);
    FSOUND_Close();
}

TEST_F(SoundDevice, HostCallsRaceTheDeviceThread) {
    // The host's calls race the device thread here; the thread sanitizer watches.
    for (int round = 0; round < 20; ++round) {
        FSOUND_SetOutput(round % 3);
        FSOUND_SetBufferSize(40);
        ASSERT_TRUE(FSOUND_Init(22050 + 1000 * round, 16, 0));
        command(round % 2 ? "device-tone 440 880" : "device-tone 0 0");
        // A sound plays while the device pulls the mix, and goes while it plays.
        FSOUND_SAMPLE* sample = FSOUND_Sample_Alloc(FSOUND_FREE, 4096, 0x10 | 0x2, 22050, 255, 128, 255);
        ASSERT_NE(sample, nullptr);
        EXPECT_GE(FSOUND_PlaySound(FSOUND_FREE, sample), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        if (round % 3 == 0) FSOUND_Sample_Free(sample);
        if (round % 4 == 0) {
            ASSERT_TRUE(FSOUND_Init(44100, 16, 0));  // a start while started
        }
        if (round % 5 == 0) {
            command("reset");
        } else {
            FSOUND_Close();
        }
        EXPECT_EQ(command("device"), "none") << "round " << round;
    }
}

TEST_F(SoundDevice, ToneCommandChecksItsFrequencies) {
    EXPECT_EQ(command("device-tone 440 -1").rfind("error:", 0), 0u);
    EXPECT_EQ(command("device-tone 440"), "error: unknown command: device-tone 440");
    EXPECT_EQ(command("device-tone 440 1000"), "");
}

}  // namespace
