// The MOD reader: tags and their channels, periods to notes, cells, samples and their loops.
#include <gtest/gtest.h>

#include "mod_and_xm_files.h"
#include "tracker/module.h"

namespace {

using tracker::Module;
using namespace tracker_test;

Module read(const std::vector<uint8_t>& bytes) {
    Module m;
    EXPECT_TRUE(tracker::read_mod(bytes.data(), bytes.size(), m));
    return m;
}

TEST(ReadMod, TagsGiveTheChannelCount) {
    struct Case {
        const char* tag;
        int channels;
        bool amiga_limits;
    } cases[] = {{"M.K.", 4, true},   {"M!K!", 4, true},   {"M&K!", 4, true},  {"FLT4", 4, true},  {"4CHN", 4, false},
                 {"6CHN", 6, false},  {"8CHN", 8, false},  {"9CHN", 9, false}, {"CD81", 8, false}, {"OKTA", 8, false},
                 {"OCTA", 8, false},  {"10CH", 10, false}, {"16CH", 16, false}, {"32CH", 32, false}, {"12CN", 12, false},
                 {"TDZ3", 3, false}};
    for (const Case& c : cases) {
        ModSong song;
        song.tag = c.tag;
        song.channels = c.channels;
        Module m = read(mod_file(song));
        EXPECT_EQ(m.channels, c.channels) << c.tag;
        EXPECT_EQ(m.signature, c.tag);
        EXPECT_EQ(m.amiga_limits, c.amiga_limits) << c.tag;
        ASSERT_EQ(m.patterns.size(), 1u);
        EXPECT_EQ(m.patterns[0].cells.size(), 64u * static_cast<unsigned>(c.channels)) << c.tag;
        EXPECT_EQ(m.channel_pan.size(), static_cast<std::size_t>(c.channels));
    }
    for (const char* tag : {"33CH", "0CHN", "M.K ", "\0\0\0\0", "xxCH"}) {
        ModSong song;
        song.tag = std::string(tag, 4);
        std::vector<uint8_t> bytes = mod_file(song);
        bytes.resize(bytes.size() + 64 * 33 * 4);  // room for any channel count
        Module m;
        EXPECT_FALSE(tracker::read_mod(bytes.data(), bytes.size(), m)) << tag;
    }
}

TEST(ReadMod, HeaderFiguresAndDefaults) {
    ModSong song;
    song.title = "a title of 20 chars!";
    song.tag = "8CHN";
    song.channels = 8;
    song.stored_patterns = 4;
    song.orders = {1, 0, 1};
    song.restart = 1;
    Module m = read(mod_file(song));
    EXPECT_EQ(m.format, tracker::Format::Mod);
    EXPECT_EQ(m.title, "a title of 20 chars!");
    EXPECT_EQ(m.orders, (std::vector<uint8_t>{1, 0, 1}));
    EXPECT_EQ(m.order_table.size(), 128u);
    EXPECT_EQ(m.patterns.size(), 2u);  // the highest entry of the table, plus one
    EXPECT_EQ(m.restart, 1);
    EXPECT_EQ(m.initial_speed, 6);
    EXPECT_EQ(m.initial_tempo, 125);
    EXPECT_TRUE(m.instruments.empty());
    EXPECT_EQ(m.samples.size(), 31u);
    // Left, right, right, left for each four channels.
    EXPECT_EQ(m.channel_pan, (std::vector<uint8_t>{0, 255, 255, 0, 0, 255, 255, 0}));

    // Patterns named only past the song's length are still in the file; the restart byte
    // ProTracker writes (127), or one past the song, is order 0.
    for (uint8_t restart : {uint8_t{127}, uint8_t{3}}) {
        song.song_length = 1;
        song.orders = {0, 0, 0, 3};
        song.restart = restart;
        m = read(mod_file(song));
        EXPECT_EQ(m.orders, (std::vector<uint8_t>{0}));
        EXPECT_EQ(m.patterns.size(), 4u);
        EXPECT_EQ(m.restart, 0) << int{restart};
    }
}

TEST(ReadMod, PeriodsBecomeTheNearestNote) {
    struct Case {
        uint16_t period;
        uint8_t note;
    } cases[] = {
        {428, 49},  {856, 37},  {113, 72},  {453, 48},  {404, 50},  // in ProTracker's table
        {907, 36},  {1712, 25}, {57, 84},   {3424, 13}, {4095, 10},  // octaves beyond it
        {431, 49},  {425, 49},  {415, 50},  {445, 48},              // finetuned periods
        {0, tracker::kNoNote},
    };
    ModSong song;
    int i = 0;
    for (const Case& c : cases) {
        song.cells.push_back({0, i / 4, i % 4, c.period, 1, 0, 0});
        ++i;
    }
    Module m = read(mod_file(song));
    i = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(m.patterns[0].at(i / 4, i % 4, 4).note, c.note) << c.period;
        ++i;
    }
}

TEST(ReadMod, CellsKeepSampleEffectAndParameter) {
    ModSong song;
    song.cells = {
        {0, 0, 0, 428, 0x1F, 0xE, 0x93},  // sample 31 (both nibbles), E9x kept as E with its parameter
        {0, 0, 1, 0, 0, 0x0, 0x00},       // nothing
        {0, 0, 2, 0, 0, 0x0, 0x37},       // an arpeggio
        {0, 0, 3, 0, 0x10, 0xD, 0x00},    // a pattern break without a parameter
    };
    Module m = read(mod_file(song));
    const tracker::Pattern& p = m.patterns[0];
    EXPECT_EQ(p.at(0, 0, 4).instrument, 31);
    EXPECT_EQ(p.at(0, 0, 4).effect, 0xE);
    EXPECT_EQ(p.at(0, 0, 4).param, 0x93);
    EXPECT_EQ(p.at(0, 1, 4).effect, tracker::kNoEffect);
    EXPECT_EQ(p.at(0, 1, 4).note, tracker::kNoNote);
    EXPECT_EQ(p.at(0, 2, 4).effect, 0x0);
    EXPECT_EQ(p.at(0, 2, 4).param, 0x37);
    EXPECT_EQ(p.at(0, 3, 4).instrument, 16);
    EXPECT_EQ(p.at(0, 3, 4).effect, 0xD);
    EXPECT_EQ(p.at(0, 0, 4).volume_command, tracker::VolumeCommand::None);
}

TEST(ReadMod, Flt8StoresEachPatternAsTwoHalves) {
    ModSong song;
    song.tag = "FLT8";
    song.stored_patterns = 4;  // two 8-channel patterns
    song.orders = {0, 2, 0};   // the table counts stored halves
    song.cells = {{0, 5, 1, 428, 1}, {1, 5, 1, 404, 2}, {2, 0, 0, 381, 3}, {3, 63, 3, 360, 4}};
    Module m = read(mod_file(song));
    EXPECT_EQ(m.channels, 8);
    EXPECT_EQ(m.orders, (std::vector<uint8_t>{0, 1, 0}));
    ASSERT_EQ(m.patterns.size(), 2u);
    EXPECT_EQ(m.patterns[0].at(5, 1, 8).instrument, 1);
    EXPECT_EQ(m.patterns[0].at(5, 5, 8).instrument, 2);
    EXPECT_EQ(m.patterns[1].at(0, 0, 8).instrument, 3);
    EXPECT_EQ(m.patterns[1].at(63, 7, 8).instrument, 4);
}

TEST(ReadMod, SamplesAndTheirLoops) {
    ModSong song;
    std::vector<int8_t> pcm(64);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int8_t>(static_cast<int>(i) * 4 - 128);
    song.samples = {
        {"looped", pcm, 0x0F, 40, 4, 8},    // finetune -1, loop 8..24
        {"no loop", pcm, 0x07, 99, 0, 1},   // finetune +7, volume above 64
        {"long loop", pcm, 0, 64, 16, 40},  // loop past the end: clipped
        {"short repeat", pcm, 0, 64, 0, 2}, // a loop of four bytes is still a loop
        {"empty", {}, 0, 64, 0, 1},
    };
    Module m = read(mod_file(song));
    const tracker::Sample& looped = m.samples[0];
    EXPECT_EQ(looped.name, "looped");
    ASSERT_EQ(looped.frames.size(), 64u);
    EXPECT_EQ(looped.frames[0], -128 * 256);
    EXPECT_EQ(looped.frames[63], 124 * 256);
    EXPECT_FALSE(looped.sixteen_bit);
    EXPECT_EQ(looped.finetune, -16);
    EXPECT_EQ(looped.volume, 40);
    EXPECT_EQ(looped.loop, tracker::LoopType::Forward);
    EXPECT_EQ(looped.loop_start, 8u);
    EXPECT_EQ(looped.loop_end, 24u);
    EXPECT_EQ(m.samples[1].finetune, 7 * 16);
    EXPECT_EQ(m.samples[1].volume, 64);
    EXPECT_EQ(m.samples[1].loop, tracker::LoopType::None);
    EXPECT_EQ(m.samples[2].loop_start, 32u);
    EXPECT_EQ(m.samples[2].loop_end, 64u);
    EXPECT_EQ(m.samples[3].loop, tracker::LoopType::Forward);
    EXPECT_EQ(m.samples[3].loop_end, 4u);
    EXPECT_TRUE(m.samples[4].frames.empty());
    EXPECT_EQ(m.samples[4].loop, tracker::LoopType::None);

    // Data the file lacks is left out: a sample that says more than the file holds is cut.
    song.samples = {{"cut", pcm, 0, 64, 16, 48, 100}};
    m = read(mod_file(song));
    EXPECT_EQ(m.samples[0].frames.size(), 64u);
    EXPECT_EQ(m.samples[0].loop_end, 64u);
}

TEST(ReadMod, FifteenSampleFilesWithoutATag) {
    ModSong song;
    song.sample_slots = 15;
    song.title = "soundtracker";
    song.orders = {0, 1};
    song.stored_patterns = 2;
    song.restart = 120;  // Soundtracker's tempo byte, not an order
    song.samples = {{"first", std::vector<int8_t>(40, 9), 0, 64, 6, 8}};  // loop start in bytes
    song.cells = {{0, 0, 0, 856, 15, 0xC, 0x20}, {1, 63, 3, 113, 1}};
    std::vector<uint8_t> bytes = mod_file(song);
    Module m = read(bytes);
    EXPECT_EQ(m.channels, 4);
    EXPECT_TRUE(m.signature.empty());
    EXPECT_TRUE(m.amiga_limits);
    EXPECT_EQ(m.title, "soundtracker");
    EXPECT_EQ(m.samples.size(), 15u);
    EXPECT_EQ(m.patterns.size(), 2u);
    EXPECT_EQ(m.restart, 0);
    EXPECT_EQ(m.samples[0].frames.size(), 40u);
    EXPECT_EQ(m.samples[0].loop_start, 6u);
    EXPECT_EQ(m.samples[0].loop_end, 22u);
    EXPECT_EQ(m.patterns[0].at(0, 0, 4).instrument, 15);
    EXPECT_EQ(m.patterns[1].at(63, 3, 4).note, 72);

    // Nothing marks such a file, so anything one cannot hold makes it none.
    struct Damage {
        const char* what;
        std::size_t at;
        uint8_t value;
    } damages[] = {
        {"a title that is not text", 3, 0x07},
        {"a sample name that is not text", 20 + 30 * 4 + 1, 0xFF},
        {"a volume above 64", 20 + 30 * 2 + 25, 65},
        {"no song", 470, 0},
        {"an order of pattern 64", 472 + 5, 64},
        {"a sample number above 15", 600 + 4 * 7, 0x10},
        {"a period below the Amiga's", 600 + 4 * 9 + 1, 50},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> damaged = bytes;
        damaged[d.at] = d.value;
        Module none;
        EXPECT_FALSE(tracker::read_mod(damaged.data(), damaged.size(), none)) << d.what;
    }
}

}  // namespace
