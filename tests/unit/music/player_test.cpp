// The player and progress exports against engine answers the files cannot give.
#include <cstdlib>
#include <string>

#include "engine_fixture.h"
#include "vorn.h"

namespace {

std::string fixture(const char* name) { return std::string(std::getenv("FIXTURES")) + "/" + name; }

class Player : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        VORN_I_Init(0, 0, 0, 0, 0, 0);
    }
};

TEST_F(Player, ProgressNeverGivesNanOrInfinity) {
    ASSERT_EQ(VORN_C_Play(fixture("song.xm").c_str(), 1, 0, 0), 1);
    // Orders the engine says are none, or a failure count: the loop ends at once.
    for (const char* orders : {"0", "-5"}) {
        engine(std::string("answer FMUSIC_GetNumOrders ") + orders);
        EXPECT_EQ(VORN_C_PercentComplete(1), 0) << orders;
    }
    engine("restore FMUSIC_GetNumOrders");
    // Pattern lengths of 0: a total of 0.
    engine("answer FMUSIC_GetPatternLength 0");
    EXPECT_EQ(VORN_C_PercentComplete(1), 0);
    engine("restore FMUSIC_GetPatternLength");

    VORN_C_Play(fixture("tone.wav").c_str(), 9, 0, 0);
    engine("advance 100");
    engine("answer FSOUND_Stream_GetLengthMs 0");
    EXPECT_EQ(VORN_C_PercentComplete(9), 0);
    engine("restore FSOUND_Stream_GetLengthMs");
    ASSERT_GT(VORN_C_Time(), 0);
    EXPECT_FLOAT_EQ(VORN_C_PercentComplete(9), static_cast<float>(VORN_C_Time()) / 2000.0f);

    VORN_CD_Play(1);
    engine("answer FSOUND_CD_GetTrackLength 0");
    EXPECT_EQ(VORN_C_PercentComplete(9), 0);
    engine("restore FSOUND_CD_GetTrackLength");
    VORN_CD_Stop();
}

TEST_F(Player, RowsPlayedAreExactForAnyEngineAnswers) {
    ASSERT_EQ(VORN_C_Play(fixture("song.xm").c_str(), 1, 0, 0), 1);
    engine("answer FMUSIC_GetPatternLength 2147483647");
    VORN_M_Order(2);
    engine("advance 10");  // the jump lands at the next mix
    EXPECT_EQ(VORN_M_InfoStatic(6, "0"), 3.0 * 2147483647);
    EXPECT_EQ(VORN_M_InfoDynamic(5), 2.0 * 2147483647);
}

TEST_F(Player, AFailedStartLeavesNoSongAndNoFreedHandle) {
    ASSERT_EQ(VORN_C_Play(fixture("tagged.wav").c_str(), 9, 1, 0), 2);
    int channel = static_cast<int>(VORN_C_Channels(1));
    EXPECT_EQ(VORN_C_IsPlaying(channel), 1);
    EXPECT_EQ(VORN_C_Play(fixture("missing.wav").c_str(), 9, 1, 0), 0);
    EXPECT_EQ(vorn::state.CurrentStream, nullptr);
    EXPECT_EQ(VORN_C_IsPlaying(channel), 0);  // the stream's channel went with it
    EXPECT_STREQ(VORN_C_Current(), fixture("tagged.wav").c_str());
    // Every control now works on no song, and hands the engine nothing stale.
    VORN_C_Pause(0);
    VORN_C_Volume(10);
    VORN_C_Pan(10);
    VORN_S_Position(1);
    VORN_Net_Status(1);
    EXPECT_EQ(engine("streams"), "0");
}

TEST_F(Player, TheStreamChannelFollowsTheStream) {
    ASSERT_EQ(VORN_C_Play(fixture("short.wav").c_str(), 9, 1, 0), 2);  // half a second
    int channel = static_cast<int>(VORN_C_Channels(1));
    EXPECT_EQ(VORN_C_Frequency(channel), 8000);
    VORN_C_Pause(0);
    engine("advance 1000");
    EXPECT_EQ(VORN_C_Time(), 0);
    VORN_C_Pause(0);
    engine("advance 250");
    EXPECT_EQ(VORN_C_Time(), 208);  // 9 mixing blocks of 1024 at 44.1 kHz: the engine's latency
    VORN_C_Stop();
    EXPECT_EQ(VORN_C_IsPlaying(-1), 0);
    EXPECT_EQ(VORN_C_IsPlaying(channel), 0);
}

}  // namespace
