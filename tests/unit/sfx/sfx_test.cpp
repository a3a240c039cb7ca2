#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "fmod_api.h"
#include "ogg_vorbis.h"
#include "vorn.h"

using vorn::state;

namespace {

// FIXTURES must be set in the environment: getenv otherwise returns null, from which a std::string
// cannot be built.
std::string fixture(const char* name) { return std::string(std::getenv("FIXTURES")) + "/" + name; }

class Sfx : public EngineTest {
protected:
    void SetUp() override {
        // The base set-up comes before initialisation, and a failed assertion here keeps the test
        // body from running.
        EngineTest::SetUp();
        ASSERT_EQ(VORN_I_Init(44100, 4, 0, 0, 0, 0), 1);
    }
};

// The file decides width, layout, length and default frequency, held signed; the load mode
// adds its mixing flags with what they bring under DirectSound (2-D, and for effects
// streamable and 2-D hardware). A loaded file has no name, priority 255, and a stereo one
// stereo pan.
TEST_F(Sfx, LoadedWaveFilesTakeFormatLengthAndRateFromTheFile) {
    constexpr unsigned int kHeld = 0x100 | 0x1;  // signed, no loop
    constexpr unsigned int kEffectsBring = 0x100000 | 0x80000 | 0x4000 | 0x2000;
    struct Case {
        const char* file;
        double selector;
        unsigned int mode;
        double length, frequency, pan;
    } cases[] = {
        {"laser.wav", 0, kHeld | 0x10 | 0x40, 2205, 22050, -1},
        {"bell.wav", 1, kHeld | 0x8 | 0x20 | 0x80000 | 0x2000, 2205, 11025, 128},
        {"odd.wav", 4, kHeld | 0x8 | 0x20 | 0x1000 | kEffectsBring, 1001, 8000, 128},
        {"long-name.wav", 3, kHeld | 0x10 | 0x20 | kEffectsBring, 50, 8000, 128},
        {"tagged.ogg", 2, kHeld | 0x10 | 0x20 | 0x1000, 4000, 8000, 128},
        {"tagged.wav", 0, kHeld | 0x10 | 0x40, 88200, 44100, -1},
    };
    FSOUND_SAMPLE* first = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(VORN_SFX_Load(3, fixture(c.file).c_str(), c.selector), 0);
        FSOUND_SAMPLE* sample = FSOUND_Sample_Get(3);
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(FSOUND_Sample_GetMode(sample), c.mode);
        EXPECT_EQ(VORN_SFX_GetLength(3), c.length);
        EXPECT_EQ(VORN_SFX_GetDefaults(3, 1), c.frequency);
        EXPECT_EQ(VORN_SFX_GetDefaults(3, 2), 255);
        EXPECT_EQ(VORN_SFX_GetDefaults(3, 3), c.pan);
        EXPECT_EQ(VORN_SFX_GetDefaults(3, 4), 255);
        EXPECT_STREQ(VORN_SFX_Name(3), "");
        // Loading over the occupied slot replaces the sound in the same sample object.
        if (!first) first = sample;
        EXPECT_EQ(sample, first);
    }
    EXPECT_EQ(engine("samples"), "1");
}

TEST_F(Sfx, SoundsEndOnTheClockUnlessTheyLoop) {
    VORN_SFX_Load(0, fixture("bell.wav").c_str(), 0);  // 2205 samples at 11025 Hz: 200 ms
    double plain = VORN_SFX_Play(0, 0);
    double looped = VORN_SFX_PlayExt(0, -1, -1, -1, 1, 0);
    double doubled = VORN_SFX_PlayExt(0, -1, -1, 22050, 3, 0);  // twice as fast: 100 ms
    // Handles of each channel's first use: the index plus 4096.
    ASSERT_EQ(plain, 4096);
    ASSERT_EQ(looped, 4097);
    ASSERT_EQ(doubled, 4098);
    engine("advance 90");
    EXPECT_EQ(FSOUND_IsPlaying(2), 1);
    engine("advance 20");
    EXPECT_EQ(FSOUND_IsPlaying(2), 0);
    EXPECT_EQ(FSOUND_IsPlaying(0), 1);
    engine("advance 100");
    EXPECT_EQ(FSOUND_IsPlaying(0), 0);
    EXPECT_EQ(FSOUND_IsPlaying(1), 1);
    engine("advance 1000");
    EXPECT_EQ(FSOUND_IsPlaying(1), 1);
    // 1210 ms at 11025 Hz is 13340 samples: six times round and 110 in.
    EXPECT_EQ(VORN_SFX_Position(1, 1, 0), 13340 - 6 * 2205);
    // A paused channel stands still.
    EXPECT_EQ(VORN_SFX_Pause(1, 1), 1);
    engine("advance 500");
    EXPECT_EQ(VORN_SFX_Position(1, 1, 0), 13340 - 6 * 2205);
}

TEST_F(Sfx, StagedReverbKeepsTheHostsRealsUnconverted) {
    EXPECT_EQ(VORN_FX_I3DL2Reverb1(2.9, -999.9, 1e300, kNaN), 1);
    EXPECT_EQ(state.PendingReverb[0], 2.9);
    EXPECT_EQ(state.PendingReverb[1], -999.9);
    EXPECT_EQ(state.PendingReverb[2], 1e300);
    EXPECT_TRUE(std::isnan(state.PendingReverb[3]));
    // Conversion waits for this second call: 2.9 and -999.9 are cut toward zero, 1e300 is clamped
    // to the largest int, and NaN passes through as the fourth value. The staged values are then
    // zeroed.
    Calls calls = calls_of([] { EXPECT_EQ(VORN_FX_I3DL2Reverb2(1, 2, 3, 4, 5, 6, 7, 8, 9), 0); });
    EXPECT_EQ(calls, Calls{"FSOUND_FX_SetI3DL2Reverb(2, -999, 2147483647, nan, 1, 2, 3, 4, 5, 6, 7, 8, 9)"});
    for (double value : state.PendingReverb) EXPECT_EQ(value, 0);
}

TEST_F(Sfx, DisableReturnsTheQuietNaNOfSinglePrecision) {
    double result = VORN_FX_Disable(-1);
    ASSERT_TRUE(std::isnan(result));
    uint64_t bits;
    // NaN compares unequal even to itself, so the exact sign and payload can only be checked on
    // the bits.
    std::memcpy(&bits, &result, sizeof bits);
    EXPECT_EQ(bits, 0x7FF8000000000000ull);  // the float quiet NaN 0x7FC00000, widened
}

// The engine's lock gives the sample's own bytes (8-bit file data made signed). A lock past the
// end continues at the start; one longer than the sample is cut to its size; a failed one
// clears the outputs; unlocking is not checked.
TEST_F(Sfx, LockGivesTheSampleBytesAndWrapsPastTheEnd) {
    VORN_SFX_Load(0, fixture("odd.wav").c_str(), 0);  // file bytes (i * 7) & 0xFF, 1001 of them
    FSOUND_SAMPLE* sample = FSOUND_Sample_Get(0);
    void *first = nullptr, *second = nullptr;
    unsigned int first_length = 0, second_length = 0;
    ASSERT_EQ(FSOUND_Sample_Lock(sample, 1000, 3, &first, &second, &first_length, &second_length), 1);
    EXPECT_EQ(first_length, 1u);
    EXPECT_EQ(static_cast<uint8_t*>(first)[0], ((1000 * 7) & 0xFF) ^ 0x80);
    EXPECT_EQ(second_length, 2u);
    EXPECT_EQ(static_cast<uint8_t*>(second)[1], 7 ^ 0x80);
    EXPECT_EQ(FSOUND_Sample_Unlock(sample, second, first, 5, 6), 1);

    struct Case {
        int offset, length;
        int result;
        unsigned int first_length;
    } cases[] = {{0, 1001, 1, 1001}, {0, 1002, 1, 1001}, {0, 0, 1, 0}, {500, 0, 1, 0},
                 {1001, 1, 0, 0},    {1001, 0, 0, 0},    {-1, 1, 0, 0}, {0, -1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << ", " << c.length);
        first = second = sample;  // something the lock must overwrite
        first_length = second_length = 77;
        EXPECT_EQ(FSOUND_Sample_Lock(sample, c.offset, c.length, &first, &second, &first_length, &second_length),
                  c.result);
        EXPECT_EQ(first_length, c.first_length);
        EXPECT_EQ(first == nullptr, c.result == 0);
        EXPECT_EQ(second, nullptr);
        EXPECT_EQ(second_length, 0u);
    }
    // The real engine faults writing a missing output: here the lock is refused, writing nothing.
    first = second = sample;
    first_length = 77;
    EXPECT_EQ(FSOUND_Sample_Lock(sample, 0, 10, &first, nullptr, &first_length, &second_length), 0);
    EXPECT_EQ(FSOUND_Sample_Lock(sample, 0, 10, &first, &second, &first_length, nullptr), 0);
    EXPECT_EQ(first, sample);
    EXPECT_EQ(second, sample);
    EXPECT_EQ(first_length, 77u);
}

// Force-mono mixes a 16-bit stereo file down to the mean of its two sides; the 8-bit mode bit
// also narrows that to its top byte (signed, as the engine holds 8-bit data).
TEST_F(Sfx, ConvertingLoadsMixDownAndNarrowTheFilesFrames) {
    std::ifstream in(fixture("laser.wav"), std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(file.size(), 44u);
    ASSERT_EQ(std::memcmp(file.data() + 36, "data", 4), 0);  // sox writes no other chunk first
    auto side = [&](std::size_t frame, int channel) {
        std::size_t at = 44 + frame * 4 + static_cast<std::size_t>(channel) * 2;
        return static_cast<int16_t>(file[at] | (file[at + 1] << 8));
    };
    struct Case {
        unsigned int mode, held_mode;
    } cases[] = {{0x40000, 0x40000 | 0x100 | 0x10 | 0x20 | 0x1}, {0x8, 0x100 | 0x8 | 0x20 | 0x1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        FSOUND_SAMPLE* sample = FSOUND_Sample_Load(0, fixture("laser.wav").c_str(), c.mode, 0, 0);
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(FSOUND_Sample_GetMode(sample), c.held_mode);
        ASSERT_EQ(FSOUND_Sample_GetLength(sample), 2205u);
        bool wide = (c.held_mode & 0x10) != 0;
        void *first = nullptr, *second = nullptr;
        unsigned int first_length = 0, second_length = 0;
        ASSERT_EQ(FSOUND_Sample_Lock(sample, 0, wide ? 4410 : 2205, &first, &second, &first_length, &second_length), 1);
        const auto* held = static_cast<const uint8_t*>(first);
        int wrong = 0;
        for (std::size_t f = 0; f < 2205; ++f) {
            int mean = (side(f, 0) + side(f, 1)) / 2;
            int got = wide ? static_cast<int16_t>(held[2 * f] | (held[2 * f + 1] << 8)) : static_cast<int8_t>(held[f]);
            int want = wide ? mean : static_cast<int8_t>(static_cast<uint8_t>((mean >> 8) & 0xFF));
            wrong += got != want;
        }
        EXPECT_EQ(wrong, 0);
        FSOUND_Sample_Unlock(sample, first, second, first_length, second_length);
    }
}

// What the mixing bits bring depends on the output: hardware buffers exist under DirectSound
// only, so elsewhere the 2-D hardware bit becomes plain 2-D and effects bring no hardware bit.
TEST_F(Sfx, MixingBitsOfALoadFollowTheOutput) {
    struct Case {
        int output;
        unsigned int asked, held;
    } cases[] = {
        {2, 0x80002, 0x80000 | 0x2000 | 0x152},
        {1, 0x80002, 0x2000 | 0x152},
        {2, 0x100002, 0x100000 | 0x80000 | 0x4000 | 0x2000 | 0x152},
        {1, 0x100002, 0x100000 | 0x4000 | 0x2000 | 0x152},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.output << " " << c.asked);
        VORN_I_Close();
        ASSERT_EQ(VORN_B_SetOutput(c.output), 1);
        ASSERT_EQ(VORN_I_Init(44100, 4, 0, 0, 0, 0), 1);
        FSOUND_SAMPLE* sample = FSOUND_Sample_Load(0, fixture("tone.wav").c_str(), c.asked, 0, 0);
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(FSOUND_Sample_GetMode(sample), c.held);
    }
}

// The readers behind a load stay inside the bytes for every cut of a file (the sanitizer build
// sees an overrun); an Ogg stream that decodes to more than the engine may hold is refused.
TEST(SampleFiles, EveryCutIsReadSafelyAndTheDecodedSizeIsBounded) {
    std::vector<uint8_t> ogg, tagged;
    ASSERT_TRUE(standin::read_whole_file(fixture("tagged.ogg").c_str(), ogg));
    ASSERT_TRUE(standin::read_whole_file(fixture("comment.wav").c_str(), tagged));
    standin::WaveFile sound;
    for (std::size_t size = 0; size < ogg.size(); size += 3) {
        standin::decode_ogg_vorbis(ogg.data(), size, 1u << 28, sound);
    }
    EXPECT_FALSE(standin::decode_ogg_vorbis(ogg.data(), 60, 1u << 28, sound));
    for (std::size_t size = 0; size < tagged.size(); ++size) {
        std::vector<uint8_t> cut(tagged.begin(), tagged.begin() + static_cast<std::ptrdiff_t>(size));
        std::size_t header = standin::skip_id3v2(cut, 0);
        ASSERT_LE(header, size);
        standin::parse_wave(cut.data() + header, size - header, sound);
    }
    // 4000 mono 16-bit frames: 8000 bytes.
    ASSERT_TRUE(standin::decode_ogg_vorbis(ogg.data(), ogg.size(), 8000, sound));
    EXPECT_EQ(sound.frames, 4000u);
    EXPECT_EQ(sound.channels, 1);
    EXPECT_EQ(sound.rate, 8000);
    EXPECT_FALSE(standin::decode_ogg_vorbis(ogg.data(), ogg.size(), 7999, sound));
}

TEST_F(Sfx, MasterVolumeScalesLevelsExceptOfAbsoluteVolumes) {
    VORN_SFX_Load(0, fixture("bell.wav").c_str(), 0);
    VORN_SFX_PlayExt(0, -1, 255, -1, 1, 0);
    // The clock stands still, so every reading meters the same block of the sound.
    float full_left = 0, full_right = 0;
    FSOUND_GetCurrentLevels(0, &full_left, &full_right);
    ASSERT_GT(full_left + full_right, 0.1f);
    VORN_SFX_MasterVolume(51);
    float left = 0, right = 0;
    FSOUND_GetCurrentLevels(0, &left, &right);
    EXPECT_NEAR(left + right, 0.2f * (full_left + full_right), 1e-5);
    VORN_SFX_VolumeAbsolute(0, 255);
    FSOUND_GetCurrentLevels(0, &left, &right);
    EXPECT_FLOAT_EQ(left + right, full_left + full_right);
}

TEST_F(Sfx, TheBankOutlivesTheCloseAndNothingStaleReachesTheEngine) {
    ASSERT_EQ(VORN_SFX_LoadBank(fixture("song.xm").c_str()), 1);
    VORN_SFX_Load(0, fixture("laser.wav").c_str(), 0);
    VORN_I_Close();
    ASSERT_EQ(VORN_I_Init(44100, 4, 0, 0, 0, 0), 1);
    EXPECT_EQ(VORN_SFX_Play(0, 0), -1);  // the slots were emptied
    EXPECT_GE(VORN_SFX_Play(0, 1), 0);   // the bank's samples play again
    Calls calls = calls_of([] { EXPECT_EQ(VORN_SFX_LoadBank(fixture("song.xm").c_str()), 1); });
    EXPECT_EQ(calls.front().rfind("FMUSIC_FreeSong(#", 0), 0u) << calls.front();  // the old bank goes
    EXPECT_EQ(engine("modules"), "1");
}

}  // namespace
