// The stand-in engine's module reader and the module song position on the virtual clock.
#include <cstdlib>
#include <string>

#include "engine_fixture.h"
#include "fmod_api.h"
#include "module_file.h"
#include "tracker/it_file_builder.h"
#include "tracker/s3m_file_builder.h"
#include "vorn.h"
#include "wave_file.h"

// The stand-in has this engine function beyond the interface the library imports.
extern "C" fmod_i8 FMOD_CALL FMUSIC_IsFinished(FMUSIC_MODULE* mod);

namespace {

std::string fixture(const char* name) { return std::string(std::getenv("FIXTURES")) + "/" + name; }

using standin::ModuleFile;

ModuleFile read(const char* name) {
    ModuleFile m;
    EXPECT_TRUE(standin::read_module_file(fixture(name).c_str(), m)) << name;
    return m;
}

std::vector<int> rows_per_order(const ModuleFile& m, int (ModuleFile::*rows_at)(int) const) {
    std::vector<int> rows;
    for (int i = 0; i < static_cast<int>(m.orders.size()); ++i) rows.push_back((m.*rows_at)(i));
    return rows;
}

TEST(ModuleFile, TrackerFilesGiveTheirStructure) {
    struct Case {
        const char* file;
        ModuleFile::Kind kind;
        const char* name;
        int channels, instruments, patterns;
        std::vector<int> rows;          // per order: rows the pattern holds
        std::vector<int> beyond;        // rows at the order after the last, at -1 and at 999
        std::vector<std::string> samples;  // first ones
    } cases[] = {
        {"song.xm", ModuleFile::Kind::Xm, "Test Song", 4, 2, 3, {64, 32, 64}, {64, 64, 64},
         {"kick drum", "bass 16-bit", "bass high"}},
        // Every MOD pattern holds 64 rows (the second one's pattern break only shortens its
        // playing). A MOD has samples but no instruments.
        {"song.mod", ModuleFile::Kind::Mod, "Mod Song", 4, 0, 3, {64, 64, 64}, {64, 64, 64},
         {"kick drum", "snare", ""}},
        {"rows-64-64-32.xm", ModuleFile::Kind::Xm, "Three Orders", 4, 2, 2, {64, 64, 32}, {64, 64, 64},
         {"kick drum"}},
        // Beyond the song the header's table names pattern 0, of 1 row.
        {"rows-any.xm", ModuleFile::Kind::Xm, "Odd Rows", 4, 1, 3, {256, 100, 1, 100}, {1, 1, 1},
         {"kick drum"}},
        // The file holds one pattern, but a song without orders counts none.
        {"no-orders.xm", ModuleFile::Kind::Xm, "Empty Order List", 4, 1, 0, {}, {64, 64, 64}, {"kick drum"}},
    };
    for (const Case& c : cases) {
        ModuleFile m = read(c.file);
        EXPECT_EQ(m.kind, c.kind) << c.file;
        EXPECT_EQ(m.name, c.name) << c.file;
        EXPECT_EQ(m.channels, c.channels) << c.file;
        EXPECT_EQ(m.instruments, c.instruments) << c.file;
        EXPECT_EQ(m.patterns, c.patterns) << c.file;
        EXPECT_EQ(rows_per_order(m, &ModuleFile::rows_at), c.rows) << c.file;
        int count = static_cast<int>(m.orders.size());
        EXPECT_EQ((std::vector<int>{m.rows_at(count), m.rows_at(-1), m.rows_at(999)}), c.beyond) << c.file;
        ASSERT_GE(m.samples.size(), c.samples.size()) << c.file;
        for (std::size_t i = 0; i < c.samples.size(); ++i) EXPECT_EQ(m.samples[i].name, c.samples[i]) << c.file;
    }
}

TEST(ModuleFile, SampleDataIsDecoded) {
    ModuleFile xm = read("song.xm");
    ASSERT_EQ(xm.samples.size(), 3u);
    EXPECT_EQ(xm.samples[0].length, 128u);
    EXPECT_EQ(xm.samples[0].mode, 0x2129u);  // 8-bit mono signed, 2-D, loop off
    EXPECT_EQ(static_cast<int8_t>(xm.samples[0].data[0]), 64);   // delta coding undone
    EXPECT_EQ(static_cast<int8_t>(xm.samples[0].data[8]), -64);
    EXPECT_EQ(xm.samples[1].length, 256u);                      // 16-bit: samples, not bytes
    EXPECT_EQ(xm.samples[1].mode, 0x2131u);
    EXPECT_EQ(static_cast<int16_t>(xm.samples[1].data[16] | (xm.samples[1].data[17] << 8)), -8000);
    ModuleFile mod = read("song.mod");
    ASSERT_EQ(mod.samples.size(), 31u);
    EXPECT_EQ(mod.samples[1].length, 96u);
    EXPECT_EQ(static_cast<int8_t>(mod.samples[1].data[0]), 48);
    EXPECT_EQ(mod.samples[5].length, 0u);
    EXPECT_EQ(mod.samples[0].mode, 0x2129u);
}

// S3M and IT figures as the formats have them: an S3M's "instruments" are its samples (cells
// name them, there is no instrument of their own: 0 instruments); an IT counts instruments only
// in instrument mode. Samples report the rate that plays middle C, their width as stored and
// their loop kind.
TEST(ModuleFile, ScreamAndImpulseTrackerFilesGiveTheirFigures) {
    tracker_test::S3mSong scream;
    scream.title = "Scream figures";
    scream.orders = {1, 0, 1, 255};
    tracker_test::S3mSample looped;
    looped.name = "looped";
    looped.flags = 1;
    looped.length = 64;
    looped.loop_start = 8;
    looped.loop_end = 40;
    looped.volume = 48;
    looped.c2spd = 22050;
    looped.data.assign(64, 0x30);
    tracker_test::S3mSample wide;
    wide.name = "sixteen";
    wide.flags = 4;
    wide.length = 4;
    wide.data = {0x34, 0x12, 0x00, 0x80, 0xFF, 0xFF, 0x01, 0x00};
    scream.samples = {looped, wide, tracker_test::S3mSample{}};
    scream.patterns = {{}, {{0, 0, 0x40, 1}}};
    ModuleFile s3m;
    ASSERT_TRUE(standin::parse_module(tracker_test::build_s3m(scream), s3m));
    EXPECT_EQ(s3m.kind, ModuleFile::Kind::S3m);
    EXPECT_EQ(s3m.name, "Scream figures");
    EXPECT_EQ(s3m.instruments, 0);
    EXPECT_EQ(s3m.patterns, 2);
    EXPECT_EQ(s3m.orders, (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(rows_per_order(s3m, &ModuleFile::rows_at), (std::vector<int>{64, 64, 64}));
    ASSERT_EQ(s3m.samples.size(), 3u);
    EXPECT_EQ(s3m.samples[0].name, "looped");
    EXPECT_EQ(s3m.samples[0].mode, 0x212Au);  // 8-bit, normal loop
    EXPECT_EQ(s3m.samples[0].frequency, 22050);
    EXPECT_EQ(s3m.samples[0].volume, 192);
    EXPECT_EQ(s3m.samples[0].length, 64u);
    EXPECT_EQ(static_cast<int8_t>(s3m.samples[0].data[0]), 0x30);
    EXPECT_EQ(s3m.samples[1].mode, 0x2131u);  // 16-bit, no loop
    EXPECT_EQ(s3m.samples[1].length, 4u);
    EXPECT_EQ(s3m.samples[1].data, wide.data);
    EXPECT_EQ(s3m.samples[2].length, 0u);
    ASSERT_NE(s3m.tracker_module, nullptr);
    EXPECT_EQ(s3m.tracker_module->format, tracker::Format::S3m);

    tracker_test::ItSong impulse;
    impulse.title = "Impulse figures";
    impulse.orders = {0, 1, 0, 255};
    impulse.instruments.resize(2);
    tracker_test::ItSample bouncing;
    bouncing.name = "ping-pong";
    bouncing.flags = 1 | 2 | 16 | 64;
    bouncing.length = 3;
    bouncing.loop_end = 3;
    bouncing.c5 = 44100;
    bouncing.pan = 0x80 | 16;
    bouncing.data = {0x00, 0x10, 0x00, 0xF0, 0x34, 0x12};
    impulse.samples = {bouncing, tracker_test::ItSample{}};
    impulse.patterns = {{32, std::vector<uint8_t>(32, 0)}, {100, std::vector<uint8_t>(100, 0)}};
    ModuleFile it;
    ASSERT_TRUE(standin::parse_module(tracker_test::build_it(impulse), it));
    EXPECT_EQ(it.kind, ModuleFile::Kind::It);
    EXPECT_EQ(it.name, "Impulse figures");
    EXPECT_EQ(it.instruments, 2);
    EXPECT_EQ(it.patterns, 2);
    EXPECT_EQ(rows_per_order(it, &ModuleFile::rows_at), (std::vector<int>{32, 100, 32}));
    ASSERT_EQ(it.samples.size(), 2u);
    EXPECT_EQ(it.samples[0].mode, 0x2134u);  // 16-bit, bidirectional loop
    EXPECT_EQ(it.samples[0].frequency, 44100);
    EXPECT_EQ(it.samples[0].pan, 64);
    EXPECT_EQ(it.samples[0].data, bouncing.data);
    EXPECT_EQ(it.samples[1].pan, 128);  // no pan of its own

    impulse.flags = 1 | 8;  // sample mode: the instruments are not used
    ASSERT_TRUE(standin::parse_module(tracker_test::build_it(impulse), it));
    EXPECT_EQ(it.instruments, 0);
}

TEST(ModuleFile, MidiFilesAreModulesWithoutOrders) {
    ModuleFile tune = read("tune.mid");
    EXPECT_EQ(tune.kind, ModuleFile::Kind::Midi);
    EXPECT_EQ(tune.name, "MIDI Tune");
    EXPECT_TRUE(tune.orders.empty());
    EXPECT_EQ(tune.midi_length_ms, 2000u);  // four quarter notes at 120 BPM
    EXPECT_EQ(tune.bpm, 120);
    EXPECT_EQ(read("long-name.mid").name, std::string(300, 'N') + "end");
}

TEST(ModuleFile, OtherFilesAndEveryTruncationAreRefusedOrReadSafely) {
    ModuleFile m;
    EXPECT_FALSE(standin::read_module_file(fixture("not-a-module.txt").c_str(), m));
    EXPECT_FALSE(standin::read_module_file(fixture("tone.wav").c_str(), m));
    EXPECT_FALSE(standin::read_module_file(fixture("missing.xm").c_str(), m));
    EXPECT_FALSE(standin::read_module_file(nullptr, m));
    // Every prefix of each format: the reader must stay inside the bytes (the sanitizer build
    // sees any overrun) and refuse files cut inside the headers or patterns.
    for (const char* name : {"song.xm", "song.mod", "tune.mid"}) {
        std::vector<uint8_t> whole;
        ASSERT_TRUE(standin::read_whole_file(fixture(name).c_str(), whole));
        for (std::size_t size = 0; size < whole.size(); ++size) {
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
            bool ok = standin::parse_module(cut, m);
            if (std::string(name) == "song.xm" && size < 336) {
                EXPECT_FALSE(ok) << size;
            }
            if (std::string(name) == "song.mod" && size < 1084 + 3 * 1024) {
                EXPECT_FALSE(ok) << size;
            }
        }
    }
}

class EngineModule : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        FSOUND_Init(44100, 32, 0);
    }
    FMUSIC_MODULE* load(const char* name) {
        FMUSIC_MODULE* mod = FMUSIC_LoadSong(fixture(name).c_str());
        EXPECT_NE(mod, nullptr) << name;
        return mod;
    }
};

TEST_F(EngineModule, RowsFollowTheMasterSpeedAndTimeFollowsTheClock) {
    FMUSIC_MODULE* mod = load("song.xm");  // speed 6, 125 BPM: 120 ms a row
    // Speed and tempo exist once the song plays.
    EXPECT_EQ(FMUSIC_GetSpeed(mod), 0);
    EXPECT_EQ(FMUSIC_GetBPM(mod), 0);
    EXPECT_EQ(FMUSIC_PlaySong(mod), 1);
    EXPECT_EQ(FMUSIC_GetSpeed(mod), 6);
    EXPECT_EQ(FMUSIC_GetBPM(mod), 125);
    engine("advance 119");
    EXPECT_EQ(FMUSIC_GetRow(mod), 0);
    engine("advance 1");
    EXPECT_EQ(FMUSIC_GetRow(mod), 1);
    engine("advance " + std::to_string(79 * 120));  // 80 rows: order 1, row 16
    EXPECT_EQ(FMUSIC_GetOrder(mod), 1);
    EXPECT_EQ(FMUSIC_GetRow(mod), 16);
    EXPECT_EQ(FMUSIC_GetPattern(mod), 1);
    EXPECT_EQ(FMUSIC_GetTime(mod), 9600);
    // Paused, nothing moves.
    FMUSIC_SetPaused(mod, 1);
    engine("advance 1200");
    EXPECT_EQ(FMUSIC_GetRow(mod), 16);
    EXPECT_EQ(FMUSIC_GetTime(mod), 9600);
    FMUSIC_SetPaused(mod, 0);
    // The factor sets the pace of the rows; the time counts the clock's milliseconds, and a
    // factor of 0 (or none the song can follow) holds both where they are.
    struct Case {
        float factor;
        int rows, ms;  // moved over 600 ms; rows -1: held
    } cases[] = {{2.0f, 10, 600}, {0.5f, 2, 600}, {1.0f, 5, 600}, {0.0f, -1, 0}, {-1.0f, -1, 0}, {__builtin_nanf(""), -1, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(FMUSIC_SetMasterSpeed(mod, c.factor), 1) << c.factor;
        FMUSIC_SetOrder(mod, 0);
        engine("advance 1");  // the jump lands (on a song that moves); rows count from here
        int time = FMUSIC_GetTime(mod);
        int row = FMUSIC_GetRow(mod);
        engine("advance 600");
        EXPECT_EQ(FMUSIC_GetRow(mod), c.rows >= 0 ? c.rows : row) << c.factor;
        EXPECT_EQ(FMUSIC_GetTime(mod) - time, c.ms) << c.factor;
    }
    // Any factor is taken; a huge one moves the song no faster than the engine can follow.
    EXPECT_EQ(FMUSIC_SetMasterSpeed(mod, 1e30f), 1);
    FMUSIC_SetLooping(mod, 1);
    engine("advance 1000");
    EXPECT_EQ(FMUSIC_IsPlaying(mod), 1);
    FMUSIC_FreeSong(mod);
}

TEST_F(EngineModule, AnOrderJumpLandsAtTheNextMixOnTheNearestOrder) {
    FMUSIC_MODULE* mod = load("song.xm");  // 3 orders
    EXPECT_EQ(FMUSIC_SetOrder(mod, 1), 1);  // not playing: nothing to jump in
    FMUSIC_PlaySong(mod);
    engine("advance 10");
    EXPECT_EQ(FMUSIC_GetOrder(mod), 0);
    struct Case {
        int asked, lands;
    } cases[] = {{2, 2}, {1, 1}, {3, 2}, {255, 2}, {2147483647, 2}, {-1, 0}, {-2147483647 - 1, 0}, {0, 0}};
    for (const Case& c : cases) {
        FMUSIC_SetOrder(mod, 1);
        engine("advance 250");  // somewhere in order 1, past its first rows
        EXPECT_EQ(FMUSIC_SetOrder(mod, c.asked), 1) << c.asked;
        EXPECT_EQ(FMUSIC_GetOrder(mod), 1) << c.asked;  // not yet
        EXPECT_EQ(FMUSIC_GetRow(mod), 2) << c.asked;
        engine("advance 1");
        EXPECT_EQ(FMUSIC_GetOrder(mod), c.lands) << c.asked;
        EXPECT_EQ(FMUSIC_GetRow(mod), 0) << c.asked;
    }
    // Stopping forgets a jump not made yet; a start begins at order 0.
    FMUSIC_SetOrder(mod, 2);
    FMUSIC_StopSong(mod);
    FMUSIC_PlaySong(mod);
    engine("advance 10");
    EXPECT_EQ(FMUSIC_GetOrder(mod), 0);
    FMUSIC_FreeSong(mod);
}

TEST_F(EngineModule, ANewStartResetsTheTimeAtTheNextMix) {
    FMUSIC_MODULE* mod = load("song.xm");
    FMUSIC_PlaySong(mod);
    engine("advance 500");
    FMUSIC_StopSong(mod);
    EXPECT_EQ(FMUSIC_GetTime(mod), 500);  // a stopped song keeps its place
    EXPECT_EQ(FMUSIC_GetRow(mod), 4);
    EXPECT_EQ(FMUSIC_PlaySong(mod), 1);
    EXPECT_EQ(FMUSIC_PlaySong(mod), 1);
    EXPECT_EQ(FMUSIC_IsPlaying(mod), 1);
    EXPECT_EQ(FMUSIC_GetTime(mod), 500);
    engine("advance 10");
    EXPECT_EQ(FMUSIC_GetTime(mod), 10);
    FMUSIC_FreeSong(mod);
}

TEST_F(EngineModule, SongsEndOrLoop) {
    FMUSIC_MODULE* mod = load("song.xm");  // 160 rows: 19.2 s
    FMUSIC_PlaySong(mod);
    engine("advance 19190");
    EXPECT_EQ(FMUSIC_IsPlaying(mod), 1);
    EXPECT_EQ(FMUSIC_IsFinished(mod), 0);
    engine("advance 20");
    EXPECT_EQ(FMUSIC_IsPlaying(mod), 0);
    EXPECT_EQ(FMUSIC_IsFinished(mod), 1);
    EXPECT_EQ(FMUSIC_GetOrder(mod), 2);
    EXPECT_EQ(FMUSIC_GetRow(mod), 63);
    FMUSIC_SetLooping(mod, 1);
    FMUSIC_PlaySong(mod);
    EXPECT_EQ(FMUSIC_IsFinished(mod), 0);
    engine("advance 19200");
    EXPECT_EQ(FMUSIC_IsPlaying(mod), 1);
    EXPECT_EQ(FMUSIC_GetOrder(mod), 0);
    EXPECT_EQ(FMUSIC_GetRow(mod), 0);
    // Stopped by the caller, a song has not finished.
    FMUSIC_StopSong(mod);
    EXPECT_EQ(FMUSIC_IsFinished(mod), 0);
    FMUSIC_FreeSong(mod);
    EXPECT_EQ(FMUSIC_IsFinished(nullptr), 0);

    // Without orders, the song plays the pattern its header's table names first (64 rows), once.
    FMUSIC_MODULE* empty = load("no-orders.xm");
    FMUSIC_PlaySong(empty);
    engine("advance 240");
    EXPECT_EQ(FMUSIC_IsPlaying(empty), 1);
    EXPECT_EQ(FMUSIC_GetOrder(empty), 0);
    EXPECT_EQ(FMUSIC_GetRow(empty), 2);
    engine("advance 7440");
    EXPECT_EQ(FMUSIC_IsPlaying(empty), 0);
    EXPECT_EQ(FMUSIC_IsFinished(empty), 1);
    EXPECT_EQ(FMUSIC_GetRow(empty), 63);
    FMUSIC_FreeSong(empty);

    FMUSIC_MODULE* midi = load("tune.mid");
    FMUSIC_PlaySong(midi);
    engine("advance 1990");
    EXPECT_EQ(FMUSIC_IsPlaying(midi), 1);
    engine("advance 10");
    EXPECT_EQ(FMUSIC_IsPlaying(midi), 0);
    EXPECT_EQ(FMUSIC_GetTime(midi), 2000);
    FMUSIC_FreeSong(midi);
}

TEST_F(EngineModule, SettersClampOrTakeAnyValue) {
    FMUSIC_MODULE* mod = load("song.xm");
    FMUSIC_MODULE* midi = load("tune.mid");
    EXPECT_EQ(FMUSIC_GetMasterVolume(mod), 256);
    EXPECT_EQ(FMUSIC_GetMasterVolume(midi), 255);  // MIDI's scale ends at 255
    struct Case {
        int asked, module, midi;
    } volumes[] = {{0, 0, 0}, {128, 128, 128}, {256, 256, 255}, {257, 256, 255}, {1000, 256, 255}, {-1, 0, 0}};
    for (const Case& c : volumes) {
        EXPECT_EQ(FMUSIC_SetMasterVolume(mod, c.asked), 1);
        EXPECT_EQ(FMUSIC_GetMasterVolume(mod), c.module) << c.asked;
        EXPECT_EQ(FMUSIC_SetMasterVolume(midi, c.asked), 1);
        EXPECT_EQ(FMUSIC_GetMasterVolume(midi), c.midi) << c.asked;
    }
    for (float value : {-1.0f, 0.0f, 2.0f, 1e30f, __builtin_nanf("")}) {
        EXPECT_EQ(FMUSIC_SetPanSeperation(mod, value), 1) << value;
    }
    for (int value : {-1, 0, 4, 1000}) EXPECT_EQ(FMUSIC_OptimizeChannels(mod, value, value), 1) << value;
    for (fmod_i8 value : {0, 1, 5}) {
        EXPECT_EQ(FMUSIC_SetLooping(mod, value), 1);
        EXPECT_EQ(FMUSIC_SetPaused(mod, value), 1);
    }
    EXPECT_EQ(FMUSIC_SetOrder(midi, 0), 1);
    // No reverb for MIDI songs, before or after start-up.
    EXPECT_EQ(FMUSIC_SetReverb(1), 0);
    FSOUND_Close();
    EXPECT_EQ(FMUSIC_SetReverb(0), 0);
    engine("reset");
}

TEST_F(EngineModule, ANullModuleAnswersMinusOneForItsPositionAndVolume) {
    using Getter = int(FMOD_CALL*)(FMUSIC_MODULE*);
    for (Getter get : {FMUSIC_GetMasterVolume, FMUSIC_GetOrder, FMUSIC_GetPattern, FMUSIC_GetSpeed, FMUSIC_GetBPM,
                       FMUSIC_GetRow, FMUSIC_GetTime}) {
        EXPECT_EQ(get(nullptr), -1);
    }
    for (Getter count : {FMUSIC_GetNumOrders, FMUSIC_GetNumPatterns, FMUSIC_GetNumInstruments, FMUSIC_GetNumSamples,
                         FMUSIC_GetNumChannels}) {
        EXPECT_EQ(count(nullptr), 0);
    }
    EXPECT_EQ(FMUSIC_GetPatternLength(nullptr, 0), 0);
    EXPECT_EQ(FMUSIC_SetLooping(nullptr, 1), -1);
    EXPECT_EQ(FMUSIC_SetOrder(nullptr, 0), 0);
    EXPECT_EQ(FMUSIC_SetMasterSpeed(nullptr, 1.0f), 0);
    EXPECT_EQ(FMUSIC_PlaySong(nullptr), 0);
    // A freed module is refused the same way, and reported.
    FMUSIC_MODULE* mod = load("song.xm");
    FMUSIC_FreeSong(mod);
    EXPECT_EQ(FMUSIC_GetOrder(mod), -1);
    EXPECT_NE(engine("stale"), "");
    engine("reset");
}

TEST_F(EngineModule, MidiSongsAreNamedByTheirFileAndReportNoStructure) {
    std::string path = fixture("tune.mid");
    FMUSIC_MODULE* midi = load("tune.mid");
    EXPECT_EQ(FMUSIC_GetName(midi), path);
    using Getter = int(FMOD_CALL*)(FMUSIC_MODULE*);
    for (Getter count : {FMUSIC_GetNumOrders, FMUSIC_GetNumPatterns, FMUSIC_GetNumInstruments, FMUSIC_GetNumSamples,
                         FMUSIC_GetNumChannels}) {
        EXPECT_EQ(count(midi), 0);
    }
    EXPECT_EQ(FMUSIC_GetPatternLength(midi, 0), 0);
    EXPECT_EQ(FMUSIC_GetSample(midi, 0), nullptr);
    // The tempo reads 125 until the song plays, then what Wine's engine reports without a synth.
    EXPECT_EQ(FMUSIC_GetBPM(midi), 125);
    EXPECT_EQ(FMUSIC_GetSpeed(midi), 0);
    FMUSIC_PlaySong(midi);
    EXPECT_EQ(FMUSIC_GetBPM(midi), 1);
    EXPECT_EQ(FMUSIC_GetSpeed(midi), 0);
    FMUSIC_FreeSong(midi);
}

TEST_F(EngineModule, SamplesLiveInTheSampleStoreUntilTheModuleIsFreed) {
    FMUSIC_MODULE* mod = load("song.xm");
    EXPECT_EQ(FMUSIC_GetNumSamples(mod), 3);
    FSOUND_SAMPLE* bass = FMUSIC_GetSample(mod, 1);
    ASSERT_NE(bass, nullptr);
    EXPECT_STREQ(FSOUND_Sample_GetName(bass), "bass 16-bit");
    EXPECT_EQ(FSOUND_Sample_GetMode(FMUSIC_GetSample(mod, 0)), 0x2129u);
    EXPECT_EQ(FMUSIC_GetSample(mod, 3), nullptr);
    EXPECT_EQ(FMUSIC_GetSample(mod, -1), nullptr);
    EXPECT_EQ(engine("modules"), "1");
    FMUSIC_FreeSong(mod);
    EXPECT_EQ(engine("modules"), "0");
    FSOUND_Sample_GetName(bass);
    EXPECT_NE(engine("stale"), "");  // the module's samples went with it
    engine("reset");
}

TEST_F(EngineModule, ASongOutlivesTheCloseStoppedWithItsSamples) {
    FMUSIC_MODULE* mod = load("song.xm");
    FSOUND_SAMPLE* kick = FMUSIC_GetSample(mod, 0);
    FSOUND_SAMPLE* slot = FSOUND_Sample_Load(0, fixture("short.wav").c_str(), 0, 0, 0);
    ASSERT_NE(slot, nullptr);
    FMUSIC_PlaySong(mod);
    engine("advance 500");
    FSOUND_Close();
    EXPECT_EQ(engine("modules"), "1");
    EXPECT_EQ(engine("samples"), "3");  // the module's; the slot's sample is gone
    EXPECT_EQ(FMUSIC_IsPlaying(mod), 0);
    EXPECT_STREQ(FMUSIC_GetName(mod), "Test Song");
    EXPECT_STREQ(FSOUND_Sample_GetName(kick), "kick drum");
    EXPECT_EQ(FMUSIC_GetTime(mod), 500);
    EXPECT_EQ(FMUSIC_PlaySong(mod), 0);  // nothing to play on until the engine starts again
    EXPECT_EQ(engine("stale"), "");
    FSOUND_Init(44100, 32, 0);
    EXPECT_EQ(FMUSIC_PlaySong(mod), 1);
    EXPECT_EQ(FMUSIC_FreeSong(mod), 1);
    EXPECT_EQ(engine("modules"), "0");
    EXPECT_EQ(FMUSIC_LoadSong(nullptr), nullptr);
    engine("reset");
    EXPECT_EQ(FMUSIC_LoadSong(fixture("song.xm").c_str()), nullptr);  // not started
}

}  // namespace
