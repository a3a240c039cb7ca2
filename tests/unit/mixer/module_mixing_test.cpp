// Tracker songs in the mix: the mixer drives the player while the mix is wanted (here the mix
// file), on the virtual clock's steps or on a device's thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../music/tempo_break_timeline.h"
#include "fmod_api.h"
#include "mix_capture.h"
#include "mixer/mix_render.h"
#include "standin_control.h"
#include "tracker/module.h"
#include "tracker/player.h"
#include "wave_file.h"

extern "C" fmod_i8 FMOD_CALL FMUSIC_IsFinished(FMUSIC_MODULE* mod);

namespace {

using namespace mix_capture;

std::string fixture(const char* name) { return std::string(std::getenv("FIXTURES")) + "/" + name; }

double rms(const Mix& mix) {
    double sum = 0;
    for (int16_t v : mix.values) sum += static_cast<double>(v) * v;
    return mix.values.empty() ? 0 : std::sqrt(sum / static_cast<double>(mix.values.size()));
}

class ModuleMixing : public ::testing::Test {
protected:
    void SetUp() override {
        engine("reset");
        ASSERT_TRUE(FSOUND_Init(44100, 32, 0));
        song = FMUSIC_LoadSong(fixture("tempo-break.xm").c_str());
        ASSERT_NE(song, nullptr);
    }
    void TearDown() override {
        FMUSIC_FreeSong(song);
        FSOUND_Close();
        EXPECT_EQ(engine("stale"), "");
    }
    FMUSIC_MODULE* song = nullptr;
};

TEST_F(ModuleMixing, TheMixHoldsWhatThePlayerRendersAndTheSongKeepsItsTimeline) {
    // The same song rendered by a player of its own, at the engine's rate, from its start.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(standin::read_whole_file(fixture("tempo-break.xm").c_str(), bytes));
    tracker::Module module;
    ASSERT_TRUE(tracker::read_xm(bytes.data(), bytes.size(), module));
    tracker::Player player(module, 44100);
    std::vector<float> sums(2 * 44100 * 3, 0.0f);
    player.render(sums.data(), 44100 * 3);

    ASSERT_EQ(FMUSIC_PlaySong(song), 1);
    Mix mix;
    int now = 0;
    for (const tempo_break::Place& p : tempo_break::kTimeline) {
        if (p.ms > now) {
            Mix part = mix_of(static_cast<uint64_t>(p.ms - now));
            mix.values.insert(mix.values.end(), part.values.begin(), part.values.end());
            now = p.ms;
        }
        EXPECT_EQ(FMUSIC_GetOrder(song), p.order) << "at " << p.ms << " ms";
        EXPECT_EQ(FMUSIC_GetRow(song), p.row) << "at " << p.ms << " ms";
        EXPECT_EQ(FMUSIC_GetSpeed(song), p.speed) << "at " << p.ms << " ms";
        EXPECT_EQ(FMUSIC_GetBPM(song), p.bpm) << "at " << p.ms << " ms";
    }
    Mix rest = mix_of(static_cast<uint64_t>(tempo_break::kEndMs + 500 - now));
    EXPECT_EQ(FMUSIC_IsFinished(song), 1);
    mix.values.insert(mix.values.end(), rest.values.begin(), rest.values.end());
    ASSERT_EQ(mix.frames(), 44100u * (tempo_break::kEndMs + 500) / 1000);
    // Frame for frame: the sums rounded to 16 bits (the song stays far below saturation).
    std::size_t differing = 0;
    for (std::size_t i = 0; i < mix.values.size(); ++i) {
        if (mix.values[i] != static_cast<int16_t>(std::lrint(sums[i]))) ++differing;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(rms(Mix{std::vector<int16_t>(mix.values.begin(), mix.values.begin() + 2 * 44100)}), 500.0);
    // After the end: silence.
    EXPECT_EQ(rms(mix_of(200)), 0.0);
}

TEST_F(ModuleMixing, PauseMasterVolumeAndTheMusicUnitSilenceIt) {
    FMUSIC_PlaySong(song);
    EXPECT_GT(rms(mix_of(500)), 500.0);
    // Paused: silent, and it holds its place.
    FMUSIC_SetPaused(song, 1);
    int row = FMUSIC_GetRow(song);
    EXPECT_EQ(rms(mix_of(300)), 0.0);
    EXPECT_EQ(FMUSIC_GetRow(song), row);
    FMUSIC_SetPaused(song, 0);
    // Master volume 0 (from the song's next tick), or the music unit off: silent, and it moves on.
    FMUSIC_SetMasterVolume(song, 0);
    engine("advance 20");
    EXPECT_EQ(rms(mix_of(200)), 0.0);
    EXPECT_GT(FMUSIC_GetRow(song), row);
    FMUSIC_SetMasterVolume(song, 256);
    FSOUND_DSPUNIT* music = FSOUND_DSP_GetMusicUnit();
    FSOUND_DSP_SetActive(music, 0);
    engine("advance 10");  // the unit's state is taken at the next step
    row = FMUSIC_GetRow(song);
    EXPECT_EQ(rms(mix_of(200)), 0.0);
    EXPECT_GT(FMUSIC_GetRow(song), row);
    FSOUND_DSP_SetActive(music, 1);
    engine("advance 10");
    EXPECT_GT(rms(mix_of(200)), 500.0);
    // Half the master volume: half the amplitude, from the same start.
    FMUSIC_PlaySong(song);
    double full = rms(mix_of(1000));
    FMUSIC_SetMasterVolume(song, 128);
    FMUSIC_PlaySong(song);
    EXPECT_NEAR(rms(mix_of(1000)) / full, 0.5, 0.02);
}

// The mixer drives 32 songs at once; more move on too, unheard, from the engine's thread.
TEST_F(ModuleMixing, SongsBeyondTheMixersTableMoveOnUnheard) {
    std::vector<FMUSIC_MODULE*> songs;
    for (int i = 0; i < 40; ++i) {
        songs.push_back(FMUSIC_LoadSong(fixture("tempo-break.xm").c_str()));
        ASSERT_NE(songs.back(), nullptr);
        FMUSIC_SetMasterVolume(songs.back(), 4);  // 40 songs at full volume would saturate
        ASSERT_EQ(FMUSIC_PlaySong(songs.back()), 1);
    }
    EXPECT_GT(rms(mix_of(960)), 100.0);
    for (FMUSIC_MODULE* other : songs) {
        EXPECT_EQ(FMUSIC_GetRow(other), 8);
        EXPECT_EQ(FMUSIC_GetSpeed(other), 3);
    }
    // Freed, they leave room: a song started now is heard alone.
    for (FMUSIC_MODULE* other : songs) FMUSIC_FreeSong(other);
    EXPECT_EQ(rms(mix_of(10)), 0.0);
    FMUSIC_PlaySong(song);
    EXPECT_GT(rms(mix_of(100)), 500.0);
}

// The meters answer alike whether or not the mix is rendered, so they leave songs out: a song
// alone reads silent on the system channel and in the spectrum, heard as it is.
TEST_F(ModuleMixing, TheMetersLeaveTheSongOut) {
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    FMUSIC_PlaySong(song);
    EXPECT_GT(rms(mix_of(100)), 500.0);
    float left = -1, right = -1;
    ASSERT_EQ(FSOUND_GetCurrentLevels(FSOUND_SYSTEMCHANNEL, &left, &right), 1);
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 0.0f);
    const float* spectrum = FSOUND_DSP_GetSpectrum();
    ASSERT_NE(spectrum, nullptr);
    EXPECT_EQ(*std::max_element(spectrum, spectrum + 512), 0.0f);
}

TEST_F(ModuleMixing, ItsSamplesPlayAsSoundEffects) {
    FSOUND_SAMPLE* kick = FMUSIC_GetSample(song, 0);
    ASSERT_NE(kick, nullptr);
    EXPECT_EQ(FSOUND_Sample_GetLength(kick), 128u);
    EXPECT_EQ(FSOUND_Sample_GetMode(kick) & 0x7u, 0x2u);  // the song's loop: forward
    int channel = FSOUND_PlaySound(FSOUND_FREE, kick);
    ASSERT_GE(channel, 0);
    FSOUND_SetFrequency(channel, 44100);
    Mix mix = mix_of(10);
    // A square of +-64 on 8 bits, 16 frames a period: +-16384 split by the centre pan (128).
    double left = 16384 * std::sqrt(127.0 / 255), right = 16384 * std::sqrt(128.0 / 255);
    EXPECT_NEAR(mix.left(0), left, 1);
    EXPECT_NEAR(mix.right(0), right, 1);
    EXPECT_NEAR(mix.left(8), -left, 1);
    EXPECT_NEAR(mix.left(130), left, 1);  // round the loop
}

// Under the thread sanitizer (make test-tsan): a device thread renders while the host starts,
// jumps, pauses, stops and frees songs, and restarts the engine.
TEST(ModuleMixerThread, DrivesSongsWhileTheHostPlaysJumpsPausesAndFreesThem) {
    engine("reset");
    ASSERT_TRUE(FSOUND_Init(44100, 16, 0));
    standin::mix_device_attached(true);
    std::atomic<bool> running{true};
    std::atomic<long> heard{0};
    std::thread device([&] {
        int16_t block[2 * 441];
        while (running.load()) {
            standin::render_mix(block, 441);
            for (int16_t v : block) heard += v != 0;
        }
    });
    int furthest_row = 0;
    for (int round = 0; round < 40; ++round) {
        FMUSIC_MODULE* a = FMUSIC_LoadSong(fixture(round % 2 ? "song.xm" : "tempo-break.xm").c_str());
        FMUSIC_MODULE* b = FMUSIC_LoadSong(fixture("song.mod").c_str());
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        FMUSIC_PlaySong(a);
        FMUSIC_PlaySong(b);
        for (int step = 0; step < 20; ++step) {
            FMUSIC_SetOrder(a, step % 3);
            FMUSIC_SetMasterVolume(b, 64 * (step % 5));
            FMUSIC_SetMasterSpeed(a, 0.5f + static_cast<float>(step % 4));
            FMUSIC_SetPanSeperation(b, static_cast<float>(step % 3) / 2);
            FMUSIC_OptimizeChannels(a, step % 6, 10);
            FMUSIC_SetLooping(b, step % 2);
            FMUSIC_SetPaused(a, step % 7 == 3);
            if (step == 10) FMUSIC_PlaySong(b);  // a restart while the mixer plays it
            furthest_row = std::max(furthest_row, FMUSIC_GetRow(b));
            FMUSIC_GetOrder(a);
            FMUSIC_GetBPM(a);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        FMUSIC_StopSong(a);
        if (round % 10 == 9) {
            FSOUND_Close();  // b outlives the close, stopped
            ASSERT_TRUE(FSOUND_Init(44100, 16, 0));
        }
        FMUSIC_FreeSong(b);
        FMUSIC_FreeSong(a);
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
    EXPECT_GT(furthest_row, 0);
    EXPECT_EQ(heard.load(), before);
    EXPECT_EQ(engine("modules"), "0");
    EXPECT_EQ(engine("stale"), "");
}

}  // namespace
