// The XM reader: header, packed patterns, the volume column, instruments with their envelopes
// and sample maps, and delta-coded samples with their loops.
#include <gtest/gtest.h>

#include <iterator>

#include "mod_and_xm_files.h"
#include "tracker/module.h"

namespace {

using tracker::Module;
using tracker::VolumeCommand;
using namespace tracker_test;

Module read(const std::vector<uint8_t>& bytes) {
    Module m;
    EXPECT_TRUE(tracker::read_xm(bytes.data(), bytes.size(), m));
    return m;
}

TEST(ReadXm, HeaderFigures) {
    XmSong song;
    song.title = "xm title";
    song.channels = 6;
    song.orders = {1, 0, 1, 7};
    song.restart = 2;
    song.flags = 1;
    song.speed = 3;
    song.tempo = 150;
    song.patterns = {XmPattern{}, XmPattern{}};
    Module m = read(xm_file(song));
    EXPECT_EQ(m.format, tracker::Format::Xm);
    EXPECT_EQ(m.title, "xm title");
    EXPECT_EQ(m.channels, 6);
    EXPECT_EQ(m.orders, (std::vector<uint8_t>{1, 0, 1, 7}));  // 7: a pattern the file lacks
    EXPECT_EQ(m.order_table.size(), 256u);
    EXPECT_EQ(m.restart, 2);
    EXPECT_TRUE(m.linear_slides);
    EXPECT_EQ(m.initial_speed, 3);
    EXPECT_EQ(m.initial_tempo, 150);
    EXPECT_EQ(m.initial_global_volume, 128);
    EXPECT_EQ(m.tracker_version, 0x0104);
    EXPECT_EQ(m.channel_pan, std::vector<uint8_t>(6, 128));

    // Amiga periods; speed and tempo of 0 are the defaults; a restart past the song is order 0.
    song.flags = 0;
    song.speed = 0;
    song.tempo = 0;
    song.restart = 4;
    m = read(xm_file(song));
    EXPECT_FALSE(m.linear_slides);
    EXPECT_EQ(m.initial_speed, 6);
    EXPECT_EQ(m.initial_tempo, 125);
    EXPECT_EQ(m.restart, 0);

    for (auto damage : {+[](XmSong& s) { s.channels = 0; }, +[](XmSong& s) { s.orders.assign(257, 0); },
                        +[](XmSong& s) { s.patterns.assign(257, XmPattern{}); }}) {
        XmSong bad;
        damage(bad);
        std::vector<uint8_t> bytes = xm_file(bad);
        EXPECT_FALSE(tracker::read_xm(bytes.data(), bytes.size(), m));
    }
}

TEST(ReadXm, PackedPatterns) {
    XmSong song;
    song.channels = 2;
    song.patterns = {
        {4, xm_cells(4, 2, {{0, xm_cell(49, 1, 0x40, 0x0C, 0x20)},   // in full
                            {1, xm_packed_cell(97, 0, 0, 0, 0)},      // key off alone
                            {3, xm_packed_cell(0, 2, 0, 0x0F, 0x7D)}, // instrument and effect
                            {5, xm_packed_cell(96, 0, 0, 0x21, 0x15)}, // X (33) and the highest note
                            {7, xm_packed_cell(0, 0, 0, 0, 0x05)}})}, // 0 with a parameter: arpeggio
        {0, {}},            // no rows: 64 empty ones
        {16, {}},           // no data: empty rows
        {8, {0x81, 0x30}},  // data that ends early: the rest is empty
    };
    song.orders = {0, 1, 2, 3};
    Module m = read(xm_file(song));
    ASSERT_EQ(m.patterns.size(), 4u);
    const tracker::Pattern& p = m.patterns[0];
    EXPECT_EQ(p.rows, 4);
    ASSERT_EQ(p.cells.size(), 8u);
    const tracker::Cell& full = p.at(0, 0, 2);
    EXPECT_EQ(full.note, 49);
    EXPECT_EQ(full.instrument, 1);
    EXPECT_EQ(full.volume_command, VolumeCommand::Volume);
    EXPECT_EQ(full.volume_value, 0x30);
    EXPECT_EQ(full.effect, 0x0C);
    EXPECT_EQ(full.param, 0x20);
    EXPECT_EQ(p.at(0, 1, 2).note, tracker::kNoteOff);
    EXPECT_EQ(p.at(0, 1, 2).effect, tracker::kNoEffect);
    EXPECT_EQ(p.at(1, 0, 2).note, tracker::kNoNote);
    EXPECT_EQ(p.at(1, 1, 2).instrument, 2);
    EXPECT_EQ(p.at(1, 1, 2).effect, 0x0F);
    EXPECT_EQ(p.at(1, 1, 2).param, 0x7D);
    EXPECT_EQ(p.at(2, 1, 2).note, 96);
    EXPECT_EQ(p.at(2, 1, 2).effect, 33);
    EXPECT_EQ(p.at(3, 1, 2).effect, 0);
    EXPECT_EQ(p.at(3, 1, 2).param, 5);
    EXPECT_EQ(m.patterns[1].rows, 64);
    EXPECT_EQ(m.patterns[1].cells.size(), 128u);
    EXPECT_EQ(m.patterns[2].rows, 16);
    EXPECT_EQ(m.patterns[2].cells.size(), 32u);
    EXPECT_EQ(m.patterns[3].at(0, 0, 2).note, 0x30);
    EXPECT_EQ(m.patterns[3].at(7, 1, 2).note, tracker::kNoNote);
}

TEST(ReadXm, VolumeColumn) {
    struct Case {
        uint8_t byte;
        VolumeCommand command;
        uint8_t value;
    } cases[] = {
        {0x00, VolumeCommand::None, 0},          {0x0F, VolumeCommand::None, 0},
        {0x10, VolumeCommand::Volume, 0},        {0x50, VolumeCommand::Volume, 64},
        {0x51, VolumeCommand::None, 0},          {0x5F, VolumeCommand::None, 0},
        {0x63, VolumeCommand::SlideDown, 3},     {0x7A, VolumeCommand::SlideUp, 10},
        {0x81, VolumeCommand::FineDown, 1},      {0x9F, VolumeCommand::FineUp, 15},
        {0xA4, VolumeCommand::VibratoSpeed, 4},  {0xB5, VolumeCommand::Vibrato, 5},
        {0xC8, VolumeCommand::Panning, 8},       {0xD2, VolumeCommand::PanSlideLeft, 2},
        {0xE6, VolumeCommand::PanSlideRight, 6}, {0xF3, VolumeCommand::TonePortamento, 3},
    };
    const int count = static_cast<int>(std::size(cases));
    XmSong song;
    song.channels = 1;
    std::vector<std::pair<int, std::vector<uint8_t>>> cells;
    for (int i = 0; i < count; ++i) cells.push_back({i, xm_packed_cell(0, 0, cases[i].byte, 0, 0)});
    song.patterns = {{count, xm_cells(count, 1, cells)}};
    Module m = read(xm_file(song));
    for (int i = 0; i < count; ++i) {
        const tracker::Cell& cell = m.patterns[0].at(i, 0, 1);
        EXPECT_EQ(cell.volume_command, cases[i].command) << int{cases[i].byte};
        EXPECT_EQ(cell.volume_value, cases[i].value) << int{cases[i].byte};
    }
}

XmInstrument enveloped_instrument() {
    XmInstrument in;
    in.name = "strings";
    in.samples = {{"low", {0, 10, -10}}, {"high", {5, 5}}};
    for (std::size_t n = 48; n < 96; ++n) in.sample_map[n] = 1;
    in.sample_map[95] = 7;  // no such sample in the instrument
    in.volume = {{{0, 64}, {10, 32}, {20, 70}, {40, 0}}, 1, 1, 2, 1 | 2 | 4};
    in.panning = {{{0, 0}, {5, 64}, {9, 32}}, 9, 0, 12, 1 | 4};  // indices past the points
    in.vibrato_type = 2;
    in.vibrato_sweep = 8;
    in.vibrato_depth = 4;
    in.vibrato_rate = 30;
    in.fadeout = 0x0FFF;
    return in;
}

TEST(ReadXm, InstrumentsWithEnvelopesAndSampleMaps) {
    XmSong song;
    song.instruments = {{"first", {{"one", {1, 2, 3}}}}, enveloped_instrument(), {"no samples", {}}};
    Module m = read(xm_file(song));
    ASSERT_EQ(m.instruments.size(), 3u);
    ASSERT_EQ(m.samples.size(), 3u);
    const tracker::Instrument& in = m.instruments[1];
    EXPECT_EQ(in.name, "strings");
    // Notes 1..48 play the instrument's first sample (the whole module's second), 49..95 its second.
    EXPECT_EQ(in.sample_of_note[0], 2);
    EXPECT_EQ(in.sample_of_note[47], 2);
    EXPECT_EQ(in.sample_of_note[48], 3);
    EXPECT_EQ(in.sample_of_note[94], 3);
    EXPECT_EQ(in.sample_of_note[95], 0);
    EXPECT_EQ(in.sample_of_note[100], 0);
    EXPECT_EQ(in.note_of_note[0], 0);
    EXPECT_EQ(in.note_of_note[119], 119);
    EXPECT_EQ(m.instruments[0].sample_of_note[0], 1);
    EXPECT_EQ(m.instruments[2].sample_of_note[0], 0);

    const tracker::Envelope& volume = in.volume;
    ASSERT_EQ(volume.points.size(), 4u);
    EXPECT_EQ(volume.points[1].tick, 10);
    EXPECT_EQ(volume.points[1].value, 32);
    EXPECT_EQ(volume.points[2].value, 64);  // above 64: held at 64
    EXPECT_TRUE(volume.enabled);
    EXPECT_TRUE(volume.sustain);
    EXPECT_TRUE(volume.loop);
    EXPECT_EQ(volume.sustain_start, 1);
    EXPECT_EQ(volume.sustain_end, 1);
    EXPECT_EQ(volume.loop_start, 1);
    EXPECT_EQ(volume.loop_end, 2);
    const tracker::Envelope& panning = in.panning;
    ASSERT_EQ(panning.points.size(), 3u);
    EXPECT_EQ(panning.points[0].value, -32);
    EXPECT_EQ(panning.points[1].value, 32);
    EXPECT_EQ(panning.points[2].value, 0);
    EXPECT_TRUE(panning.enabled);
    EXPECT_FALSE(panning.sustain);
    EXPECT_EQ(panning.sustain_start, 2);
    EXPECT_EQ(panning.loop_end, 2);
    EXPECT_FALSE(m.instruments[0].volume.enabled);

    EXPECT_EQ(in.fadeout, 0x0FFFu * 2);
    for (int s : {1, 2}) {
        const tracker::AutoVibrato& v = m.samples[static_cast<std::size_t>(s)].vibrato;
        EXPECT_EQ((std::vector<int>{v.type, v.sweep, v.depth, v.rate}), (std::vector<int>{2, 8, 4, 30})) << s;
    }
    EXPECT_EQ(m.samples[0].vibrato.depth, 0);
}

TEST(ReadXm, SamplesAreDeltaDecodedWithLoopsInFrames) {
    std::vector<int16_t> eight{0, 100 - 228, 127, -128, 3}, sixteen{0, 32767, -32768, -1, 12345, 6};
    XmInstrument in;
    in.samples = {
        {"eight", eight, false, 1, 3, 1, 48, -16, 32, -12},
        {"sixteen", sixteen, true, 2, 3, 2, 64, 127, 255, 24},
        {"loop past the end", eight, false, 2, 100, 1},
        {"loop type 3", eight, false, 0, 2, 3},
        {"empty loop", eight, false, 1, 0, 1},
    };
    XmSong song;
    song.instruments = {in};
    Module m = read(xm_file(song));
    ASSERT_EQ(m.samples.size(), 5u);
    const tracker::Sample& a = m.samples[0];
    EXPECT_EQ(a.name, "eight");
    EXPECT_FALSE(a.sixteen_bit);
    ASSERT_EQ(a.frames.size(), eight.size());
    for (std::size_t i = 0; i < eight.size(); ++i) EXPECT_EQ(a.frames[i], eight[i] * 256) << i;
    EXPECT_EQ(a.loop, tracker::LoopType::Forward);
    EXPECT_EQ(a.loop_start, 1u);
    EXPECT_EQ(a.loop_end, 4u);
    EXPECT_EQ(a.volume, 48);
    EXPECT_EQ(a.finetune, -16);
    EXPECT_TRUE(a.has_pan);
    EXPECT_EQ(a.pan, 32);
    EXPECT_EQ(a.relative_note, -12);
    const tracker::Sample& b = m.samples[1];
    EXPECT_TRUE(b.sixteen_bit);
    EXPECT_EQ(std::vector<int16_t>(b.frames.begin(), b.frames.end()), sixteen);
    EXPECT_EQ(b.loop, tracker::LoopType::PingPong);
    EXPECT_EQ(b.loop_start, 2u);  // bytes 4..10 of a 16-bit sample
    EXPECT_EQ(b.loop_end, 5u);
    EXPECT_EQ(b.finetune, 127);
    EXPECT_EQ(b.pan, 255);
    EXPECT_EQ(b.relative_note, 24);
    EXPECT_EQ(m.samples[2].loop_end, 5u);
    EXPECT_EQ(m.samples[3].loop, tracker::LoopType::PingPong);
    EXPECT_EQ(m.samples[4].loop, tracker::LoopType::None);
}

TEST(ReadXm, AdpcmSamplesAreUnpacked) {
    XmSong song;
    song.instruments = {{"packed", {{"adpcm", std::vector<int16_t>(5, 0)}}}};
    std::vector<uint8_t> bytes = xm_file(song);
    // The sample's five bytes of data become a table of steps and three bytes of nibbles.
    std::size_t header = bytes.size() - 5 - 40;
    bytes[header + 17] = 0xAD;
    bytes.resize(bytes.size() - 5);
    std::vector<uint8_t> steps{0, 1, 2, 4, 8, 16, 32, 64, 0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x81};
    bytes.insert(bytes.end(), steps.begin(), steps.end());
    for (uint8_t packed : {0x21, 0x8F, 0x07}) bytes.push_back(packed);
    Module m = read(bytes);
    ASSERT_EQ(m.samples.size(), 1u);
    // Steps +1, +2, -127, -1, +64: the fifth of six nibbles ends the sample.
    std::vector<int> expect{1, 3, -124, -125, -61};
    ASSERT_EQ(m.samples[0].frames.size(), expect.size());
    for (std::size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(m.samples[0].frames[i], expect[i] * 256) << i;
}

}  // namespace
