// Streams decoded while a device thread mixes them: on the real clock the paced device pulls
// the mix on its own thread while the host starts, seeks and closes streams, whose rings the
// engine's thread fills at each call (under the thread sanitizer in make test-tsan). The real
// clock is set for this process before the engine's first call.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "fmod_api.h"
#include "standin_control.h"

namespace {

const bool kRealClock = setenv("VORN_STANDIN_CLOCK", "real", 1) == 0;

std::string fixture(const std::string& name) { return std::string(std::getenv("FIXTURES")) + "/" + name; }

TEST(StreamDevice, StreamsStartSeekAndCloseWhileTheDeviceMixesThem) {
    ASSERT_TRUE(kRealClock);
    standin_control("reset");
    ASSERT_TRUE(FSOUND_Init(44100, 16, 0));
    ASSERT_EQ(std::string(standin_control("device")).rfind("paced", 0), 0u) << "a device pulls the mix";
    const char* files[] = {"tone.wav", "tone.ogg", "tone.mp3"};
    for (int round = 0; round < 9; ++round) {
        FSOUND_STREAM* stream = FSOUND_Stream_Open(fixture(files[round % 3]).c_str(), round % 2 ? 0x2 : 0, 0, 0);
        ASSERT_NE(stream, nullptr);
        ASSERT_GE(FSOUND_Stream_Play(FSOUND_FREE, stream), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the time counts blocks heard: 3 behind
        EXPECT_GT(FSOUND_Stream_GetTime(stream), 0) << files[round % 3] << " plays on";
        ASSERT_TRUE(FSOUND_Stream_SetTime(stream, 1000 + 50 * round));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_GE(FSOUND_Stream_GetTime(stream), 1000 + 50 * round);
        if (round % 3 == 2) FSOUND_Stream_Stop(stream);
        FSOUND_Stream_Close(stream);  // its ring goes while the device may be mixing it
    }
    FSOUND_Close();
    standin_control("reset");
}

}  // namespace
