#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "fmod_api.h"
#include "vorn.h"

using vorn::state;

namespace {

std::string fixture(const char* name) { return std::string(std::getenv("FIXTURES")) + "/" + name; }

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// The bytes the engine holds for a sample, through its own lock.
std::vector<uint8_t> sample_bytes(FSOUND_SAMPLE* sample, unsigned int size) {
    void *first = nullptr, *second = nullptr;
    unsigned int first_length = 0, second_length = 0;
    EXPECT_EQ(FSOUND_Sample_Lock(sample, 0, static_cast<int>(size), &first, &second, &first_length, &second_length), 1);
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(first), static_cast<uint8_t*>(first) + first_length);
    FSOUND_Sample_Unlock(sample, first, second, first_length, second_length);
    return bytes;
}

class Record : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(VORN_I_Init(44100, 8, 0, 0, 0, 0), 1);
        path_ = fixture(("unit-record-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                         ".wav").c_str());
        std::remove(path_.c_str());
    }
    void TearDown() override {
        std::remove(path_.c_str());
        EngineTest::TearDown();
    }
    std::string path_;
};

// The recording writes the device's sine into the sample in its own format, 8-bit data unsigned
// as capture devices deliver it; Save hands those exact bytes to the file after the header (no
// change of sign, order or width), which makes a correct WAV file of every format.
TEST_F(Record, SavedDataIsTheRecordedBytesOfEveryFormat) {
    struct Case {
        double format;
        int channels, bits;
    } cases[] = {{1, 1, 8}, {2, 1, 16}, {3, 2, 8}, {4, 2, 16}, {5, 1, 8}, {6, 1, 16}, {7, 2, 8}, {8, 2, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_EQ(VORN_R_New(400, 8000, 255, 128, c.format), 1);
        ASSERT_EQ(VORN_R_Start(0), 1);
        engine("advance 25");  // 200 of the 400 frames
        EXPECT_EQ(VORN_R_Position(), 200);
        unsigned int size = 400u * c.channels * c.bits / 8;
        std::vector<uint8_t> held = sample_bytes(state.RecordSample, size);
        ASSERT_EQ(VORN_R_Save(path_.c_str()), 1);
        std::vector<uint8_t> file = read_file(path_);
        ASSERT_EQ(file.size(), 44 + size);
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 44, file.end()), held);
        // Frame 2 of a 440 Hz sine at 8000 Hz is well above zero: the signal is there, and the
        // second half (not yet recorded) is silence.
        std::size_t frame = static_cast<std::size_t>(c.channels * c.bits / 8);
        int second_frame = c.bits == 16 ? static_cast<int16_t>(held[2 * frame] | (held[2 * frame + 1] << 8))
                                        : held[2 * frame] - 128;
        EXPECT_GT(second_frame, 0);
        EXPECT_TRUE(std::all_of(held.begin() + size / 2, held.end(), [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(VORN_R_Free(), 1);
    }
}

// Under DirectSound the primary device (0) reads the system's first device, as does recording
// with no device chosen: a 440 Hz sine; the second system device hears 1000 Hz. Told to hear
// silence, the devices record it as each width holds it: 128 for 8-bit data, 0 for 16-bit.
TEST_F(Record, EachDeviceHearsItsSignalAndSilenceIsSilenceOfEachWidth) {
    auto third_frame = [](double driver, double format) {
        if (driver != -1) {
            EXPECT_EQ(VORN_R_Driver(driver), 1);
        }
        EXPECT_EQ(VORN_R_New(400, 8000, 255, 128, format), 1);
        EXPECT_EQ(VORN_R_Start(0), 1);
        engine("advance 25");
        std::vector<uint8_t> held = sample_bytes(state.RecordSample, format == 1 ? 400 : 800);
        EXPECT_EQ(VORN_R_Free(), 1);
        return format == 1 ? held[2] - 128 : static_cast<int16_t>(held[4] | (held[5] << 8));
    };
    // Frame 2 at 8000 Hz: sin(2 pi 440 / 4000) of 16383 is 10443; 1000 Hz is the sine's top.
    EXPECT_EQ(third_frame(-1, 2), 10443);
    EXPECT_EQ(third_frame(0, 2), 10443);
    EXPECT_EQ(third_frame(1, 2), 10443);
    EXPECT_EQ(third_frame(2, 2), 16383);
    engine("record-signal silence");
    ASSERT_EQ(VORN_R_New(400, 8000, 255, 128, 1), 1);
    ASSERT_EQ(VORN_R_Start(0), 1);
    engine("advance 25");
    std::vector<uint8_t> held = sample_bytes(state.RecordSample, 400);
    EXPECT_TRUE(std::all_of(held.begin(), held.begin() + 200, [](uint8_t b) { return b == 128; }));
    EXPECT_EQ(VORN_R_Free(), 1);
    EXPECT_EQ(third_frame(0, 2), 0);
}

// The engine allocates with any default frequency: a recording at one that is not positive
// stays put, and one far above any device's rate goes round a looping sample without writing a
// frame more than once a tick (a second at 2^31 - 1 Hz would otherwise be two billion writes).
TEST_F(Record, RecordingAtAnyStoredFrequencyStaysBounded) {
    struct Case {
        double frequency;
        bool moves;
    } cases[] = {{-1, false}, {0, false}, {2147483647, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        ASSERT_EQ(VORN_R_New(1000, c.frequency, 255, 128, 2), 1);
        ASSERT_EQ(VORN_R_Start(1), 1);
        engine("advance 1000");
        double position = VORN_R_Position();
        EXPECT_GE(position, 0);
        EXPECT_LT(position, 1000);
        std::vector<uint8_t> held = sample_bytes(state.RecordSample, 2000);
        EXPECT_EQ(std::any_of(held.begin(), held.end(), [](uint8_t b) { return b != 0; }), c.moves);
        EXPECT_EQ(VORN_R_Stop(), 1);
        EXPECT_EQ(VORN_R_Free(), 1);
    }
}

TEST_F(Record, HeaderFieldsFollowModeLengthAndRate) {
    ASSERT_EQ(VORN_R_New(11025, 11025, 255, 128, 1), 1);
    ASSERT_EQ(VORN_R_Save(path_.c_str()), 1);
    std::vector<uint8_t> file = read_file(path_);
    ASSERT_EQ(file.size(), 44u + 11025);
    auto le32 = [&](std::size_t at) { return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24; };
    auto le16 = [&](std::size_t at) { return file[at] | file[at + 1] << 8; };
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(le32(4), 11061);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(16), 16);
    EXPECT_EQ(le16(20), 1);
    EXPECT_EQ(le16(22), 1);
    EXPECT_EQ(le32(24), 11025);
    EXPECT_EQ(le32(28), 11025);
    EXPECT_EQ(le16(32), 1);
    EXPECT_EQ(le16(34), 8);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(le32(40), 11025);
}

// A file that cannot be finished is removed and reported as a failure, not left behind short
// with a header that promises more.
TEST_F(Record, WriteFailingPartWayRemovesTheFileAndFails) {
    ASSERT_EQ(VORN_R_New(44100, 22050, 255, 128, 4), 1);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 1000;  // the header fits, the 176400 data bytes do not
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    double result = VORN_R_Save(path_.c_str());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(exists(path_));
    // The sample is untouched and a later save works.
    EXPECT_EQ(VORN_R_Save(path_.c_str()), 1);
    EXPECT_EQ(read_file(path_).size(), 176444u);
}

// A full device takes the bytes into the buffer and fails at the flush: that is a failure too,
// and the device itself is not removed.
TEST_F(Record, FullDeviceFailsAndIsLeftInPlace) {
    ASSERT_EQ(VORN_R_New(100, 8000, 255, 128, 1), 1);
    EXPECT_EQ(VORN_R_Save("/dev/full"), 0);
    struct stat info {};
    EXPECT_EQ(stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST_F(Record, RefusedLockWritesNoDataClosesAndRemovesTheFile) {
    ASSERT_EQ(VORN_R_Load(fixture("laser.wav").c_str(), 0), 1);
    engine("fail FSOUND_Sample_Lock");
    Calls calls = calls_of([&] { EXPECT_EQ(VORN_R_Save(path_.c_str()), 0); });
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().rfind("FSOUND_Sample_Lock(", 0), 0u) << calls.back();  // and no unlock after it
    EXPECT_NE(calls.back().find(", 0, 8820, &, &, &, &)"), std::string::npos) << calls.back();
    EXPECT_FALSE(exists(path_));
    // The file was closed: a later save to the same path succeeds.
    engine("restore FSOUND_Sample_Lock");
    EXPECT_EQ(VORN_R_Save(path_.c_str()), 1);
}

TEST_F(Record, NewAndLoadKeepThePreviousSampleInTheEngine) {
    ASSERT_EQ(VORN_R_New(100, 8000, 255, 128, 1), 1);
    FSOUND_SAMPLE* first = state.RecordSample;
    ASSERT_EQ(VORN_R_Load(fixture("bell.wav").c_str(), 0), 1);
    EXPECT_NE(state.RecordSample, first);
    EXPECT_EQ(engine("samples"), "2");
    // The first is still reachable in its slot, so the host can free it there.
    EXPECT_EQ(FSOUND_Sample_Get(0), first);
    EXPECT_EQ(VORN_SFX_Free(0), 0);
    EXPECT_EQ(engine("samples"), "1");
    EXPECT_EQ(VORN_R_Save(path_.c_str()), 1);
}

// The recording sample lives in an engine slot: freeing or loading over that slot through the
// effect exports frees it, and the library must then forget it.
TEST_F(Record, FreeingOrReplacingTheRecordingSlotForgetsTheRecordingSample) {
    ASSERT_EQ(VORN_R_New(100, 8000, 255, 128, 1), 1);
    EXPECT_EQ(VORN_SFX_Free(0), 0);
    EXPECT_EQ(state.RecordSample, nullptr);
    EXPECT_EQ(calls_of([] { EXPECT_EQ(VORN_R_Save("unused.wav"), 0); }), Calls{});
    EXPECT_EQ(VORN_R_Free(), 0);

    ASSERT_EQ(VORN_R_New(100, 8000, 255, 128, 1), 1);
    EXPECT_EQ(VORN_SFX_Load(0, fixture("bell.wav").c_str(), 0), 0);
    EXPECT_EQ(state.RecordSample, nullptr);
    EXPECT_EQ(VORN_R_Start(0), 0);
    // A different slot leaves it alone.
    ASSERT_EQ(VORN_R_New(100, 8000, 255, 128, 1), 1);
    Calls calls = calls_of([] { VORN_SFX_Load(5, fixture("bell.wav").c_str(), 0); });
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_NE(state.RecordSample, nullptr);
    EXPECT_EQ(VORN_R_Free(), 1);
}

// A null name loads nothing and reaches no engine call, so neither load replaces the recording
// sample: the export that loads into its slot leaves it, and the recording load reports it.
TEST_F(Record, NullNamesLeaveTheRecordingSampleAndCallNothing) {
    ASSERT_EQ(VORN_R_New(100, 8000, 255, 128, 1), 1);
    FSOUND_SAMPLE* sample = state.RecordSample;
    EXPECT_EQ(calls_of([] { EXPECT_EQ(VORN_SFX_Load(0, nullptr, 0), 0); }), Calls{});
    EXPECT_EQ(calls_of([] { EXPECT_EQ(VORN_R_Load(nullptr, 0), 1); }), Calls{});
    EXPECT_EQ(state.RecordSample, sample);
    EXPECT_EQ(FSOUND_Sample_Get(0), sample);
    EXPECT_EQ(VORN_R_Free(), 1);
    EXPECT_EQ(calls_of([] { EXPECT_EQ(VORN_R_Load(nullptr, 0), 0); }), Calls{});
}

TEST_F(Record, CloseAndRestartNeverHandBackTheFreedSample) {
    ASSERT_EQ(VORN_R_New(1000, 8000, 255, 128, 4), 1);
    ASSERT_EQ(VORN_R_Start(1), 1);
    VORN_I_Close();
    ASSERT_EQ(VORN_I_Init(44100, 8, 0, 0, 0, 0), 1);
    EXPECT_EQ(VORN_R_Save(path_.c_str()), 0);
    EXPECT_EQ(VORN_R_Defaults(0, 8000, 255, 128), 0);
    EXPECT_EQ(VORN_R_Play(1), -1);
    EXPECT_EQ(VORN_R_Free(), 0);
    EXPECT_EQ(engine("recording"), "stopped position 0 loop 0 sample null driver -1");
}

TEST_F(Record, LoopingRecordingWrapsAndPlainOneStopsAtTheEnd) {
    ASSERT_EQ(VORN_R_New(800, 8000, 255, 128, 2), 1);  // 100 ms
    ASSERT_EQ(VORN_R_Start(1), 1);
    engine("advance 130");
    EXPECT_EQ(VORN_R_Position(), 240);
    EXPECT_EQ(VORN_R_Stop(), 1);
    ASSERT_EQ(VORN_R_Start(0), 1);
    engine("advance 130");
    EXPECT_EQ(VORN_R_Position(), 800);
    EXPECT_EQ(engine("recording").rfind("stopped position 800", 0), 0u);
    EXPECT_EQ(VORN_R_Stop(), 1);  // the engine answers 1 also when nothing was recording
}

}  // namespace
