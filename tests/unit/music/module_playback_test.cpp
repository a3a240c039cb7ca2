// Tracker songs played by the engine on the virtual clock, nothing mixed: the position the
// player reports through the FMUSIC calls as the clock moves, for a song whose pace changes.
#include <cstdlib>
#include <string>

#include "engine_fixture.h"
#include "fmod_api.h"
#include "tempo_break_timeline.h"

extern "C" fmod_i8 FMOD_CALL FMUSIC_IsFinished(FMUSIC_MODULE* mod);

namespace {

std::string fixture(const char* name) { return std::string(std::getenv("FIXTURES")) + "/" + name; }

class ModulePlayback : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(FSOUND_Init(44100, 32, 0), 1);
        song = FMUSIC_LoadSong(fixture("tempo-break.xm").c_str());
        ASSERT_NE(song, nullptr);
    }
    void TearDown() override {
        FMUSIC_FreeSong(song);
        FSOUND_Close();
        EngineTest::TearDown();
    }
    // Moves the clock to `ms` after `origin`.
    void clock_to(int ms, int origin = 0) {
        int now = std::stoi(engine("clock"));
        ASSERT_LE(now, origin + ms);
        engine("advance " + std::to_string(origin + ms - now));
    }
    std::string where() {
        return "order " + std::to_string(FMUSIC_GetOrder(song)) + " row " + std::to_string(FMUSIC_GetRow(song)) +
               " speed " + std::to_string(FMUSIC_GetSpeed(song)) + " bpm " + std::to_string(FMUSIC_GetBPM(song));
    }
    static std::string place(const tempo_break::Place& p) {
        return "order " + std::to_string(p.order) + " row " + std::to_string(p.row) + " speed " + std::to_string(p.speed) +
               " bpm " + std::to_string(p.bpm);
    }
    FMUSIC_MODULE* song = nullptr;
};

TEST_F(ModulePlayback, RowsFollowTheSongsOwnSpeedTempoAndBreakToItsEnd) {
    ASSERT_EQ(FMUSIC_PlaySong(song), 1);
    for (const tempo_break::Place& p : tempo_break::kTimeline) {
        clock_to(p.ms);
        EXPECT_EQ(where(), place(p)) << "at " << p.ms << " ms";
        EXPECT_EQ(FMUSIC_GetPattern(song), p.order) << "at " << p.ms << " ms";
        EXPECT_EQ(FMUSIC_GetTime(song), p.ms);
        EXPECT_EQ(FMUSIC_IsPlaying(song), 1) << "at " << p.ms << " ms";
    }
    clock_to(tempo_break::kEndMs + 10);
    EXPECT_EQ(FMUSIC_IsPlaying(song), 0);
    EXPECT_EQ(FMUSIC_IsFinished(song), 1);
    EXPECT_EQ(FMUSIC_GetOrder(song), 1);
    EXPECT_EQ(FMUSIC_GetRow(song), 15);
    int time = FMUSIC_GetTime(song);
    EXPECT_GE(time, tempo_break::kEndMs);
    EXPECT_LE(time, tempo_break::kEndMs + 10);
    engine("advance 500");  // ended: everything stays
    EXPECT_EQ(FMUSIC_GetTime(song), time);
    EXPECT_EQ(FMUSIC_GetRow(song), 15);
}

TEST_F(ModulePlayback, ALoopingSongGoesBackToItsRestartOrder) {
    FMUSIC_SetLooping(song, 1);
    FMUSIC_PlaySong(song);
    clock_to(tempo_break::kEndMs - 1);
    EXPECT_EQ(where(), "order 1 row 15 speed 3 bpm 150");
    clock_to(tempo_break::kEndMs);
    EXPECT_EQ(where(), "order 1 row 0 speed 3 bpm 150");  // the restart order, from its first row
    clock_to(tempo_break::kEndMs + 200);
    EXPECT_EQ(where(), "order 1 row 4 speed 3 bpm 150");
    EXPECT_EQ(FMUSIC_IsPlaying(song), 1);
    EXPECT_EQ(FMUSIC_IsFinished(song), 0);
    EXPECT_EQ(FMUSIC_GetTime(song), tempo_break::kEndMs + 200);
    // Looping switched off while it plays: it ends at the end of the order list.
    FMUSIC_SetLooping(song, 0);
    clock_to(tempo_break::kEndMs + 800);
    EXPECT_EQ(FMUSIC_IsPlaying(song), 0);
    EXPECT_EQ(FMUSIC_IsFinished(song), 1);
}

TEST_F(ModulePlayback, TheMasterSpeedScalesTheRowsButNotTheTime) {
    FMUSIC_SetMasterSpeed(song, 2.0f);
    FMUSIC_PlaySong(song);
    for (const tempo_break::Place& p : tempo_break::kTimeline) {
        // Up to the break: a 150-BPM tick at twice the speed is 367 frames, not 367.5, so the
        // rows after it come a little sooner than at half the time.
        if (p.ms > 1840) break;
        // A row's last millisecond is the one before the next row's start, which comes twice as soon.
        int at = p.ms % 2 ? (p.ms + 1) / 2 - 1 : p.ms / 2;
        clock_to(at);
        EXPECT_EQ(where(), place(p)) << "at " << at << " ms";
        EXPECT_EQ(FMUSIC_GetTime(song), at);
    }
    // Held still by a factor of 0: no row, no time.
    std::string held = where();
    int time = FMUSIC_GetTime(song);
    FMUSIC_SetMasterSpeed(song, 0.0f);
    engine("advance 1000");
    EXPECT_EQ(where(), held);
    EXPECT_EQ(FMUSIC_GetTime(song), time);
    EXPECT_EQ(FMUSIC_IsPlaying(song), 1);
}

TEST_F(ModulePlayback, APausedSongHoldsItsRowAndTime) {
    FMUSIC_PlaySong(song);
    clock_to(1000);  // row 8 of speed 3
    FMUSIC_SetPaused(song, 1);
    engine("advance 3000");
    EXPECT_EQ(where(), "order 0 row 8 speed 3 bpm 125");
    EXPECT_EQ(FMUSIC_GetTime(song), 1000);
    EXPECT_EQ(FMUSIC_IsPlaying(song), 1);
    // On from where it stopped: row 9 starts 20 ms of playing later.
    FMUSIC_SetPaused(song, 0);
    engine("advance 19");
    EXPECT_EQ(FMUSIC_GetRow(song), 8);
    engine("advance 1");
    EXPECT_EQ(FMUSIC_GetRow(song), 9);
    EXPECT_EQ(FMUSIC_GetTime(song), 1020);
    // An order asked for while paused waits for the song to move again.
    FMUSIC_SetPaused(song, 1);
    FMUSIC_SetOrder(song, 1);
    engine("advance 100");
    EXPECT_EQ(FMUSIC_GetOrder(song), 0);
    FMUSIC_SetPaused(song, 0);
    engine("advance 20");
    EXPECT_EQ(FMUSIC_GetOrder(song), 1);
    EXPECT_EQ(FMUSIC_GetRow(song), 0);
}

TEST_F(ModulePlayback, AnOrderJumpLandsOnItsFirstRowAtTheSongsPace) {
    FMUSIC_PlaySong(song);
    clock_to(300);  // order 0 row 2, 120 ms a row
    FMUSIC_SetOrder(song, 1);
    EXPECT_EQ(FMUSIC_GetOrder(song), 0);  // at the next mix
    engine("advance 20");                 // a tick
    EXPECT_EQ(where(), "order 1 row 0 speed 6 bpm 125");
    // The pace is the one the song had: 120 ms later, row 1.
    int landed = std::stoi(engine("clock"));
    clock_to(99, landed);  // it landed within the last tick
    EXPECT_EQ(FMUSIC_GetRow(song), 0);
    clock_to(121, landed);
    EXPECT_EQ(FMUSIC_GetRow(song), 1);
    // Stopping forgets a jump not made yet, and a start is at order 0, row 0, the song's pace.
    FMUSIC_SetOrder(song, 0);
    FMUSIC_StopSong(song);
    EXPECT_EQ(where(), "order 1 row 1 speed 6 bpm 125");  // a stopped song keeps its place
    FMUSIC_PlaySong(song);
    EXPECT_EQ(where(), "order 0 row 0 speed 6 bpm 125");
    engine("advance 960");
    EXPECT_EQ(where(), "order 0 row 8 speed 3 bpm 125");
}

}  // namespace
