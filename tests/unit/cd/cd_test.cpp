// The CD exports over the stand-in drives: CdPlaying follows the library's requests, not the
// drive, and the drive's play modes decide what happens at a track's end.
#include <vector>

#include "engine_fixture.h"
#include "vorn.h"

namespace {

class Cd : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        VORN_I_Init(0, 0, 0, 0, 0, 0);
    }
};

// Like the real engine's, the stand-in's drives answer only while the engine runs, and a
// machine without a drive (`cd none`) fails every call.
TEST_F(Cd, EveryCallFailsBeforeStartUpAndWithoutADrive) {
    auto every_result = [] {
        return std::vector<double>{VORN_CD_NumTracks(), VORN_CD_TrackLength(1), VORN_CD_Play(1),
                                   VORN_CD_Track(),     VORN_CD_TrackTime(0),   VORN_CD_Pause(2),
                                   VORN_CD_TrackTime(500)};
    };
    const std::vector<double> failed(7, 0.0);
    EXPECT_EQ(every_result(), (std::vector<double>{6, 180000, 1, 1, 0, 1, 1}));
    VORN_CD_Stop();
    VORN_I_Close();
    EXPECT_EQ(every_result(), failed);
    VORN_CD_Stop();
    VORN_I_Init(0, 0, 0, 0, 0, 0);
    engine("cd none");
    EXPECT_EQ(every_result(), failed);
    EXPECT_EQ(engine("cd state 0"), "error: no drive 0");
}

TEST_F(Cd, TheFlagFollowsRequestsWhileTheDriveFollowsItsDisc) {
    engine("cd insert 0 1000,2000");
    VORN_CD_PlayMode(1);  // once: the drive stops at the track's end
    EXPECT_EQ(VORN_CD_Play(1), 1);
    engine("advance 1000");
    EXPECT_EQ(engine("cd state 0"), "disc 1 track 1 time 0 playing 0 paused 0 volume 255 mode 1");
    EXPECT_EQ(VORN_CD_Play(0), 1);              // still on: the library did not stop it
    EXPECT_EQ(VORN_C_PercentComplete(1), 0);    // and progress reads the stopped drive
    EXPECT_EQ(VORN_CD_Pause(2), 0);             // the engine refuses to pause a stopped drive
    engine("cd remove 0");
    EXPECT_EQ(VORN_CD_Play(0), 1);
    EXPECT_EQ(VORN_CD_Play(1), 0);              // no disc: refused, yet on
    EXPECT_EQ(VORN_CD_Play(0), 1);
    EXPECT_EQ(calls_of([] { VORN_CD_Eject(); }), (Calls{"FSOUND_CD_Stop(0)", "FSOUND_CD_Eject(0)"}));
    EXPECT_EQ(VORN_CD_Play(0), 0);
}

TEST_F(Cd, PlayModesAtTheEndOfATrack) {
    struct Case {
        double mode;
        const char* after;  // the drive's state 1500 ms after track 1 (1000 ms) started
    } cases[] = {
        {0, "disc 1 track 2 time 500 playing 1"},  // continuous
        {1, "disc 1 track 1 time 0 playing 0"},    // once
        {2, "disc 1 track 1 time 500 playing 1"},  // looped
    };
    for (const Case& c : cases) {
        engine("cd insert 0 1000,1000,1000");
        VORN_CD_PlayMode(c.mode);
        VORN_CD_Play(1);
        engine("advance 1500");
        EXPECT_EQ(engine("cd state 0").rfind(c.after, 0), 0u) << c.mode << ": " << engine("cd state 0");
        VORN_CD_Stop();
    }
    // Continuous play stops after the last track; random play keeps going on the disc.
    engine("cd insert 0 1000,1000");
    VORN_CD_PlayMode(0);
    VORN_CD_Play(2);
    engine("advance 1000");
    EXPECT_EQ(VORN_CD_TrackTime(0), 0);
    EXPECT_EQ(engine("cd state 0").rfind("disc 1 track 2 time 0 playing 0", 0), 0u);
    VORN_CD_PlayMode(3);
    VORN_CD_Play(1);
    engine("advance 5000");
    double track = VORN_CD_Track();
    EXPECT_TRUE(track == 1 || track == 2) << track;
    EXPECT_NE(engine("cd state 0").find("playing 1"), std::string::npos);
}

TEST_F(Cd, DrivesByLetterInEitherCase) {
    engine("cd insert G 5000");
    VORN_CD_SetDrive("g:");
    EXPECT_EQ(VORN_CD_NumTracks(), 1);
    EXPECT_EQ(calls_of([] { VORN_CD_TrackLength(1); }), Calls{"FSOUND_CD_GetTrackLength(103, 1)"});
    EXPECT_EQ(VORN_CD_TrackLength(1), 5000);
    VORN_CD_SetDrive("Q");
    EXPECT_EQ(VORN_CD_NumTracks(), 0);  // no such drive
    EXPECT_EQ(VORN_CD_Play(1), 0);
    VORN_CD_SetDrive("0");
    EXPECT_EQ(VORN_CD_NumTracks(), 6);  // the default drive's disc
}

}  // namespace
