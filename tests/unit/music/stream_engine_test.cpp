// Stream answers at the engine: which channel a stream plays on (an effects stream takes a
// hardware channel under DirectSound, a start on a channel another stream holds takes it over),
// and tag fields read with outputs left out.
#include <cstdlib>
#include <string>

#include "engine_fixture.h"
#include "fmod_api.h"

namespace {

std::string fixture(const char* name) { return std::string(std::getenv("FIXTURES")) + "/" + name; }

class StreamChannel : public EngineTest {
protected:
    void TearDown() override {
        FSOUND_Close();
        EngineTest::TearDown();
    }
    void start(int output) {
        FSOUND_SetOutput(output);
        ASSERT_TRUE(FSOUND_Init(44100, 32, 0));
    }
};

TEST_F(StreamChannel, AnEffectsStreamTakesTheFirstHardwareChannelFreeUnderDirectSoundOnly) {
    struct Case {
        int output;
        int expected;
    } cases[] = {{2, 4096 + 64}, {1, 4096}};  // 32 software channels, then the hardware ones
    for (const Case& c : cases) {
        start(c.output);
        FSOUND_STREAM* stream = FSOUND_Stream_Open(fixture("tone.wav").c_str(), 0x100000, 0, 0);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(FSOUND_Stream_Play(FSOUND_FREE, stream), c.expected) << "output " << c.output;
        FSOUND_Stream_Close(stream);
        FSOUND_Close();
    }
}

TEST_F(StreamChannel, AStreamStartedOnAHeldChannelTakesItOverAndFailuresAnswerAsTheEngine) {
    start(2);
    FSOUND_STREAM* a = FSOUND_Stream_Open(fixture("tone.wav").c_str(), 0, 0, 0);
    FSOUND_STREAM* b = FSOUND_Stream_Open(fixture("short.wav").c_str(), 0, 0, 0);
    int first = FSOUND_Stream_Play(5, a);
    EXPECT_EQ(first, 4096 + 5);
    EXPECT_EQ(FSOUND_Stream_Play(5, b), 2 * 4096 + 5);
    EXPECT_EQ(FSOUND_IsPlaying(first), 0);
    EXPECT_EQ(FSOUND_Stream_Play(5, b), 2 * 4096 + 5);  // already playing: the same channel
    EXPECT_EQ(FSOUND_Stream_Play(FSOUND_FREE, nullptr), 0);
    EXPECT_EQ(FSOUND_Stream_Play(9999, a), -1);
    FSOUND_Stream_Close(a);
    FSOUND_Stream_Close(b);
}

TEST_F(StreamChannel, ATagFieldFillsOnlyTheOutputsGivenAndNoIndexFromTheCountOn) {
    start(2);
    FSOUND_STREAM* stream = FSOUND_Stream_Open(fixture("tagged.ogg").c_str(), 0, 0, 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(FSOUND_Stream_GetTagField(stream, 0, nullptr, nullptr, nullptr, nullptr), 1);
    int length = -1;
    EXPECT_EQ(FSOUND_Stream_GetTagField(stream, 0, nullptr, nullptr, nullptr, &length), 1);
    EXPECT_EQ(length, 9);  // "Ogg Title"
    int type = -1;
    for (int index : {3, 4, -1}) {  // three fields: 3 is the count
        EXPECT_EQ(FSOUND_Stream_GetTagField(stream, index, &type, nullptr, nullptr, &length), 0) << index;
    }
    EXPECT_EQ(type, -1);
    FSOUND_Stream_Close(stream);
}

}  // namespace
