// The stand-in engine's module reader and the module song position on the virtual clock.
#include <cstdlib>
#include <string>

#include "engine_fixture.h"
#include "fmod_api.h"
#include "module_file.h"
#include "vorn.h"
#include "wave_file.h"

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
        std::vector<int> rows, played;  // per order: rows the pattern holds, rows it plays
        std::vector<std::string> samples;  // first ones
    } cases[] = {
        {"song.xm", ModuleFile::Kind::Xm, "Test Song", 4, 2, 3, {64, 32, 64}, {64, 32, 64},
         {"kick drum", "bass 16-bit", "bass high"}},
        // Every MOD pattern holds 64 rows; the second one's pattern break ends its playing at row 32.
        {"song.mod", ModuleFile::Kind::Mod, "Mod Song", 4, 31, 3, {64, 64, 64}, {64, 32, 64}, {"kick drum", "snare", ""}},
        {"rows-64-64-32.xm", ModuleFile::Kind::Xm, "Three Orders", 4, 2, 2, {64, 64, 32}, {64, 64, 32}, {"kick drum"}},
        {"rows-any.xm", ModuleFile::Kind::Xm, "Odd Rows", 4, 1, 3, {256, 100, 1, 100}, {256, 100, 1, 100}, {"kick drum"}},
        {"no-orders.xm", ModuleFile::Kind::Xm, "Empty Order List", 4, 1, 1, {}, {}, {"kick drum"}},
    };
    for (const Case& c : cases) {
        ModuleFile m = read(c.file);
        EXPECT_EQ(m.kind, c.kind) << c.file;
        EXPECT_EQ(m.name, c.name) << c.file;
        EXPECT_EQ(m.channels, c.channels) << c.file;
        EXPECT_EQ(m.instruments, c.instruments) << c.file;
        EXPECT_EQ(static_cast<int>(m.pattern_rows.size()), c.patterns) << c.file;
        EXPECT_EQ(rows_per_order(m, &ModuleFile::rows_at), c.rows) << c.file;
        EXPECT_EQ(rows_per_order(m, &ModuleFile::played_rows_at), c.played) << c.file;
        ASSERT_GE(m.samples.size(), c.samples.size()) << c.file;
        for (std::size_t i = 0; i < c.samples.size(); ++i) EXPECT_EQ(m.samples[i].name, c.samples[i]) << c.file;
        EXPECT_EQ(m.rows_at(-1), 0);
        EXPECT_EQ(m.rows_at(static_cast<int>(m.orders.size())), 0);
    }
}

TEST(ModuleFile, SampleDataIsDecoded) {
    ModuleFile xm = read("song.xm");
    ASSERT_EQ(xm.samples.size(), 3u);
    EXPECT_EQ(xm.samples[0].length, 128u);
    EXPECT_EQ(xm.samples[0].mode & 0x18u, 0x8u);
    EXPECT_EQ(static_cast<int8_t>(xm.samples[0].data[0]), 64);   // delta coding undone
    EXPECT_EQ(static_cast<int8_t>(xm.samples[0].data[8]), -64);
    EXPECT_EQ(xm.samples[1].length, 256u);                      // 16-bit: samples, not bytes
    EXPECT_EQ(xm.samples[1].mode & 0x18u, 0x10u);
    EXPECT_EQ(static_cast<int16_t>(xm.samples[1].data[16] | (xm.samples[1].data[17] << 8)), -8000);
    ModuleFile mod = read("song.mod");
    ASSERT_EQ(mod.samples.size(), 31u);
    EXPECT_EQ(mod.samples[1].length, 96u);
    EXPECT_EQ(static_cast<int8_t>(mod.samples[1].data[0]), 48);
    EXPECT_EQ(mod.samples[5].length, 0u);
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

TEST_F(EngineModule, RowsAdvanceBySpeedAndTempo) {
    FMUSIC_MODULE* mod = load("song.xm");  // speed 6, 125 BPM: 120 ms a row
    EXPECT_EQ(FMUSIC_GetSpeed(mod), 6);
    EXPECT_EQ(FMUSIC_GetBPM(mod), 125);
    EXPECT_EQ(FMUSIC_PlaySong(mod), 1);
    engine("advance 119");
    EXPECT_EQ(FMUSIC_GetRow(mod), 0);
    engine("advance 1");
    EXPECT_EQ(FMUSIC_GetRow(mod), 1);
    engine("advance " + std::to_string(79 * 120));  // 80 rows: order 1, row 16
    EXPECT_EQ(FMUSIC_GetOrder(mod), 1);
    EXPECT_EQ(FMUSIC_GetRow(mod), 16);
    EXPECT_EQ(FMUSIC_GetPattern(mod), 1);
    EXPECT_EQ(FMUSIC_GetTime(mod), 9600);
    // Paused, nothing moves; master speed 2 doubles the pace.
    FMUSIC_SetPaused(mod, 1);
    engine("advance 1200");
    EXPECT_EQ(FMUSIC_GetRow(mod), 16);
    FMUSIC_SetPaused(mod, 0);
    EXPECT_EQ(FMUSIC_SetMasterSpeed(mod, 2.0f), 1);
    engine("advance 600");
    EXPECT_EQ(FMUSIC_GetRow(mod), 26);
    EXPECT_EQ(FMUSIC_SetMasterSpeed(mod, 11.0f), 0);
    EXPECT_EQ(FMUSIC_SetMasterSpeed(mod, __builtin_nanf("")), 0);
    FMUSIC_FreeSong(mod);
}

TEST_F(EngineModule, SongsEndOrLoop) {
    FMUSIC_MODULE* mod = load("song.xm");  // 160 rows: 19.2 s
    FMUSIC_PlaySong(mod);
    engine("advance 19190");
    EXPECT_EQ(FMUSIC_IsPlaying(mod), 1);
    engine("advance 20");
    EXPECT_EQ(FMUSIC_IsPlaying(mod), 0);
    EXPECT_EQ(FMUSIC_GetOrder(mod), 2);
    EXPECT_EQ(FMUSIC_GetRow(mod), 63);
    FMUSIC_SetLooping(mod, 1);
    FMUSIC_PlaySong(mod);
    engine("advance 19200");
    EXPECT_EQ(FMUSIC_IsPlaying(mod), 1);
    EXPECT_EQ(FMUSIC_GetOrder(mod), 0);
    EXPECT_EQ(FMUSIC_GetRow(mod), 0);
    FMUSIC_FreeSong(mod);

    FMUSIC_MODULE* empty = load("no-orders.xm");
    FMUSIC_PlaySong(empty);
    engine("advance 10");
    EXPECT_EQ(FMUSIC_IsPlaying(empty), 0);
    EXPECT_EQ(FMUSIC_GetPatternLength(empty, 0), 0);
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

TEST_F(EngineModule, SamplesLiveInTheSampleStoreUntilTheModuleIsFreed) {
    FMUSIC_MODULE* mod = load("song.xm");
    EXPECT_EQ(FMUSIC_GetNumSamples(mod), 3);
    FSOUND_SAMPLE* bass = FMUSIC_GetSample(mod, 1);
    ASSERT_NE(bass, nullptr);
    EXPECT_STREQ(FSOUND_Sample_GetName(bass), "bass 16-bit");
    EXPECT_EQ(FMUSIC_GetSample(mod, 3), nullptr);
    EXPECT_EQ(FMUSIC_GetSample(mod, -1), nullptr);
    EXPECT_EQ(engine("modules"), "1");
    FMUSIC_FreeSong(mod);
    EXPECT_EQ(engine("modules"), "0");
    FSOUND_Sample_GetName(bass);
    EXPECT_NE(engine("stale"), "");  // the module's samples went with it
    engine("reset");
}

TEST_F(EngineModule, NoModuleBeforeStartUpAndNoneAfterClose) {
    FMUSIC_MODULE* mod = load("song.xm");
    FSOUND_Close();
    EXPECT_EQ(engine("modules"), "0");
    FMUSIC_GetName(mod);
    EXPECT_NE(engine("stale"), "");
    engine("reset");
    EXPECT_EQ(FMUSIC_LoadSong(fixture("song.xm").c_str()), nullptr);  // not started
}

}  // namespace
