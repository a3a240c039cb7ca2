// Stream tags through the exports: text that outlives the stream it came from, values of any
// size, and fields whose value holds a zero byte.
#include <cstdlib>
#include <string>

#include "engine_fixture.h"
#include "vorn.h"

namespace {

std::string fixture(const char* name) { return std::string(std::getenv("FIXTURES")) + "/" + name; }

class Tags : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        VORN_I_Init(0, 0, 0, 0, 0, 0);
    }
};

TEST_F(Tags, TextOutlivesTheTemporaryAndTheCurrentStream) {
    const char* value = VORN_S_GetTag(0, 3, fixture("tagged.ogg").c_str());
    EXPECT_EQ(engine("streams"), "0");
    // The temporary stream is closed, and another stream opens and closes in its place.
    ASSERT_EQ(VORN_C_Play(fixture("tagged.wav").c_str(), 9, 0, 0), 2);
    VORN_C_Play(fixture("tone.wav").c_str(), 9, 0, 0);
    EXPECT_STREQ(value, "Ogg Title");

    VORN_C_Play(fixture("tagged.wav").c_str(), 9, 0, 0);
    const char* name = VORN_S_GetTag(7, 2, "0");  // after the five ID3v1 fields
    VORN_C_Play(fixture("song.xm").c_str(), 1, 0, 0);  // the stream is closed
    EXPECT_STREQ(name, "TALB");
}

TEST_F(Tags, AValueStopsAtItsFirstZeroWhileItsLengthIsTheEngines) {
    std::string path = fixture("comment.wav");
    EXPECT_STREQ(VORN_S_GetTag(0, 2, path.c_str()), "COMM");
    EXPECT_STREQ(VORN_S_GetTag(0, 3, path.c_str()), "");  // the frame starts with its encoding, 0
    EXPECT_STREQ(VORN_S_GetTag(0, 4, path.c_str()), "27");
}

TEST_F(Tags, AMegabyteValueComesBackWhole) {
    const char* value = VORN_S_GetTag(0, 3, fixture("big.ogg").c_str());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value), std::string(1048576, 'v'));
    EXPECT_STREQ(VORN_S_GetTag(0, 4, fixture("big.ogg").c_str()), "1048576");
}

TEST_F(Tags, NullOrFailingSourcesGiveNullAndCallNothingTheyShouldNot) {
    EXPECT_EQ(calls_of([] { EXPECT_EQ(VORN_S_GetTag(0, 3, nullptr), nullptr); }), Calls{});
    EXPECT_EQ(calls_of([] { EXPECT_EQ(VORN_S_NumTags(nullptr), -1); }), Calls{});
    EXPECT_EQ(VORN_S_GetTag(0, 3, fixture("song.xm").c_str()), nullptr);  // not a stream
    EXPECT_EQ(engine("streams"), "0");
}

}  // namespace
