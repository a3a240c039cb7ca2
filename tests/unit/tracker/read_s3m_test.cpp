// The S3M reader on small modules built here.
#include <gtest/gtest.h>

#include <array>

#include "s3m_file_builder.h"
#include "tracker/module.h"

using tracker::Cell;
using tracker::LoopType;
using tracker::Module;
using tracker::VolumeCommand;
using tracker_test::build_s3m;
using tracker_test::S3mEvent;
using tracker_test::S3mSample;
using tracker_test::S3mSong;

namespace {

bool read(const std::vector<uint8_t>& bytes, Module& out) { return tracker::read_s3m(bytes.data(), bytes.size(), out); }

const Cell& cell(const Module& m, int pattern, int row, int channel) {
    return m.patterns.at(static_cast<std::size_t>(pattern)).at(row, channel, m.channels);
}

// A song that touches every part of the reader: three kinds of samples, two patterns, a pan table.
S3mSong small_song() {
    S3mSong song;
    song.orders = {0, 254, 1, 255, 0, 255};
    song.flags = 16;
    song.global_volume = 40;
    song.speed = 5;
    song.tempo = 140;
    song.master = 0x80 | 50;
    song.default_pan = 252;
    // L1, R1, L2, R2 disabled, unused, R3; nothing enabled past 5.
    const uint8_t settings[] = {0, 8, 1, 0x89, 255, 10, 255, 0x80};
    for (std::size_t c = 0; c < sizeof settings; ++c) song.channels[c] = settings[c];
    song.pans[0] = 0x20 | 2;  // given
    song.pans[1] = 0x07;      // no flag: the default for a right channel
    song.pans[5] = 0x20 | 15;

    S3mSample eight;
    eight.name = "eight";
    eight.file_name = "EIGHT.SMP";
    eight.flags = 1;
    eight.length = 4;
    eight.loop_start = 1;
    eight.loop_end = 9;  // past the data: clipped
    eight.volume = 50;
    eight.c2spd = 22050;
    eight.data = {0x00, 0x7F, 0x80, 0xFF};
    S3mSample stereo16;
    stereo16.name = "stereo";
    stereo16.flags = 2 | 4;
    stereo16.length = 2;
    for (int v : {1000, -2000, 3000, 0}) {  // left 1000, -2000; right 3000, 0
        stereo16.data.push_back(static_cast<uint8_t>(v & 0xFF));
        stereo16.data.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    S3mSample adlib;
    adlib.type = 2;
    adlib.name = "fm piano";
    adlib.volume = 90;  // above 64: held at 64
    song.samples = {eight, stereo16, adlib};

    song.patterns.push_back({
        {0, 0, 0x40, 1, 32, 1, 6},     // C-5 (stored octave 4), A06
        {0, 3, 0x52, 2, -1, 4, 0x10},  // disabled channel keeps its data; D10
        {0, 7, 0x40, 1, 10, -1, 0},    // past the song's channels: dropped
        {1, 2, 254, 0, -1, -1, 0},     // note cut
        {2, 5, -1, 0, 70, 26, 0x80},   // volume above 64; Z80
        {63, 1, 0x00, 3, 0, 0, 0x12},  // lowest octave; command 0 is no effect
    });
    song.patterns.push_back({{5, 0, 0x9B, 1, -1, 20, 0x40}});  // T40, a note above B-9
    return song;
}

TEST(ReadS3m, HeaderFiguresChannelsAndPanning) {
    Module m;
    ASSERT_TRUE(read(build_s3m(small_song()), m));
    EXPECT_EQ(m.format, tracker::Format::S3m);
    EXPECT_EQ(m.title, "Scream test");
    EXPECT_EQ(m.orders, (std::vector<uint8_t>{0, 254, 1}));
    EXPECT_EQ(m.patterns.size(), 2u);
    EXPECT_EQ(m.samples.size(), 3u);
    EXPECT_TRUE(m.instruments.empty());
    EXPECT_EQ(m.initial_speed, 5);
    EXPECT_EQ(m.initial_tempo, 140);
    EXPECT_EQ(m.initial_global_volume, 80);
    EXPECT_EQ(m.mix_volume, 50);
    EXPECT_TRUE(m.stereo);
    EXPECT_TRUE(m.amiga_limits);
    EXPECT_FALSE(m.fast_volume_slides);
    EXPECT_EQ(m.tracker_version, 0x1320);

    ASSERT_EQ(m.channels, 6);
    EXPECT_EQ(m.channel_muted, (std::vector<bool>{false, false, false, true, true, false}));
    EXPECT_EQ(m.channel_pan, (std::vector<uint8_t>{34, 204, 51, 204, 128, 255}));
    EXPECT_EQ(m.channel_volume, std::vector<uint8_t>(6, 64));
    EXPECT_EQ(m.channel_surround, std::vector<bool>(6, false));

    S3mSong long_title = small_song();
    long_title.title = std::string(28, 'x');  // the field's last byte is its NUL, whatever it holds
    long_title.samples[0].name = std::string(28, 'y');
    ASSERT_TRUE(read(build_s3m(long_title), m));
    EXPECT_EQ(m.title, std::string(27, 'x'));
    EXPECT_EQ(m.samples[0].name, std::string(27, 'y'));
}

TEST(ReadS3m, MonoFastSlidesAndTheDefaultPans) {
    S3mSong song = small_song();
    song.master = 48;  // mono: the default pans are the centre, the table's stand
    song.tracker = 0x1300;
    Module m;
    ASSERT_TRUE(read(build_s3m(song), m));
    EXPECT_FALSE(m.stereo);
    EXPECT_EQ(m.mix_volume, 48);
    EXPECT_TRUE(m.fast_volume_slides);
    EXPECT_EQ(m.channel_pan, (std::vector<uint8_t>{34, 128, 128, 128, 128, 255}));

    song = small_song();
    song.default_pan = 0;  // no pan table: left 3/16, right 12/16
    song.flags = 64;
    ASSERT_TRUE(read(build_s3m(song), m));
    EXPECT_TRUE(m.fast_volume_slides);
    EXPECT_FALSE(m.amiga_limits);
    EXPECT_EQ(m.channel_pan, (std::vector<uint8_t>{51, 204, 51, 204, 128, 204}));
}

TEST(ReadS3m, CellsNotesChannelsVolumesAndEffects) {
    Module m;
    ASSERT_TRUE(read(build_s3m(small_song()), m));
    ASSERT_EQ(m.patterns[0].rows, 64);
    ASSERT_EQ(m.patterns[0].cells.size(), 64u * 6u);

    const Cell& c5 = cell(m, 0, 0, 0);
    EXPECT_EQ(c5.note, 61);  // the same number as IT's C-5
    EXPECT_EQ(c5.instrument, 1);
    EXPECT_EQ(c5.volume_command, VolumeCommand::Volume);
    EXPECT_EQ(c5.volume_value, 32);
    EXPECT_EQ(c5.effect, 1);
    EXPECT_EQ(c5.param, 6);

    const Cell& muted = cell(m, 0, 0, 3);
    EXPECT_EQ(muted.note, 12 * 6 + 2 + 1);  // D-6
    EXPECT_EQ(muted.effect, 4);
    EXPECT_EQ(muted.param, 0x10);
    EXPECT_EQ(muted.volume_command, VolumeCommand::None);

    EXPECT_EQ(cell(m, 0, 1, 2).note, tracker::kNoteCut);
    EXPECT_EQ(cell(m, 0, 1, 2).effect, tracker::kNoEffect);
    EXPECT_EQ(cell(m, 0, 2, 5).volume_value, 64);
    EXPECT_EQ(cell(m, 0, 2, 5).note, tracker::kNoNote);
    EXPECT_EQ(cell(m, 0, 2, 5).effect, 26);
    const Cell& low = cell(m, 0, 63, 1);
    EXPECT_EQ(low.note, 13);
    EXPECT_EQ(low.instrument, 3);
    EXPECT_EQ(low.volume_value, 0);
    EXPECT_EQ(low.effect, tracker::kNoEffect);

    EXPECT_EQ(cell(m, 1, 5, 0).note, tracker::kNoNote);
    EXPECT_EQ(cell(m, 1, 5, 0).effect, 20);
    int filled = 0;
    for (const Cell& c : m.patterns[0].cells)
        filled += c.note != tracker::kNoNote || c.instrument != 0 || c.effect != tracker::kNoEffect;
    EXPECT_EQ(filled, 5);  // channel 7's cell went nowhere
}

TEST(ReadS3m, NoteBytes) {
    struct Case {
        int stored;
        uint8_t note;
    } cases[] = {
        {0x00, 13}, {0x40, 61}, {0x4B, 72}, {0x7B, 108}, {0x8B, 120},  // up to B-9
        {0x90, tracker::kNoNote}, {0x4C, tracker::kNoNote},               // past B-9, semitone 12
        {254, tracker::kNoteCut}, {255, tracker::kNoNote},
    };
    S3mSong song;
    song.channels[0] = 0;
    std::vector<S3mEvent> events;
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) events.push_back({i, 0, cases[i].stored, 1});
    song.patterns = {events};
    Module m;
    ASSERT_TRUE(read(build_s3m(song), m));
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
        EXPECT_EQ(cell(m, 0, i, 0).note, cases[i].note) << "stored 0x" << std::hex << cases[i].stored;
}

TEST(ReadS3m, SamplesSignedUnsignedStereoAdlibAndLoops) {
    Module m;
    S3mSong song = small_song();
    ASSERT_TRUE(read(build_s3m(song), m));
    // ffi 1: signed
    EXPECT_EQ(m.samples[0].frames, (std::vector<int16_t>{0, 127 * 256, -128 * 256, -256}));
    song.ffi = 2;  // unsigned
    ASSERT_TRUE(read(build_s3m(song), m));
    const tracker::Sample& eight = m.samples[0];
    EXPECT_EQ(eight.frames, (std::vector<int16_t>{-128 * 256, -256, 0, 127 * 256}));
    EXPECT_EQ(eight.name, "eight");
    EXPECT_EQ(eight.file_name, "EIGHT.SMP");
    EXPECT_FALSE(eight.sixteen_bit);
    EXPECT_EQ(eight.loop, LoopType::Forward);
    EXPECT_EQ(eight.loop_start, 1u);
    EXPECT_EQ(eight.loop_end, 4u);
    EXPECT_EQ(eight.volume, 50);
    EXPECT_EQ(eight.c5_speed, 22050u);

    const tracker::Sample& stereo = m.samples[1];
    EXPECT_TRUE(stereo.sixteen_bit);
    EXPECT_TRUE(stereo.stereo_in_file);
    EXPECT_EQ(stereo.loop, LoopType::None);
    // unsigned 16-bit: 1000 is 1000 - 32768; the mean of both sides
    EXPECT_EQ(stereo.frames, (std::vector<int16_t>{(1000 + 3000) / 2 - 32768, (-2000 + 65536 + 0) / 2 - 32768}));

    const tracker::Sample& adlib = m.samples[2];
    EXPECT_TRUE(adlib.frames.empty());
    EXPECT_EQ(adlib.name, "fm piano");
    EXPECT_EQ(adlib.volume, 64);
}

TEST(ReadS3m, SampleDataPastOneMegabyteUsesTheMemsegHighByte) {
    S3mSong song = small_song();
    song.samples[0].data_at = 0x123450;
    Module m;
    ASSERT_TRUE(read(build_s3m(song), m));
    EXPECT_EQ(m.samples[0].frames, (std::vector<int16_t>{0, 127 * 256, -128 * 256, -256}));
}

TEST(ReadS3m, AbsentPatternsAreEmptyAndCutDataIsClipped) {
    S3mSong song = small_song();
    song.pattern_absent = {false, true};
    std::vector<uint8_t> bytes = build_s3m(song);
    Module m;
    ASSERT_TRUE(read(bytes, m));
    ASSERT_EQ(m.patterns[1].cells.size(), 64u * 6u);
    for (const Cell& c : m.patterns[1].cells) EXPECT_EQ(c.effect, tracker::kNoEffect);

    // The last sample's data (the stereo one) loses its right half and one more byte.
    bytes.resize(bytes.size() - 5);
    ASSERT_TRUE(read(bytes, m));
    EXPECT_EQ(m.samples[1].frames, (std::vector<int16_t>{1000}));
    EXPECT_EQ(m.samples[0].frames.size(), 4u);
}

TEST(ReadS3m, RefusesOtherFilesAndCutHeaders) {
    std::vector<uint8_t> bytes = build_s3m(small_song());
    Module m;
    std::vector<uint8_t> other = bytes;
    other[0x2C] = 'X';
    EXPECT_FALSE(read(other, m));
    EXPECT_FALSE(tracker::read_s3m(nullptr, 100, m));
    std::vector<uint8_t> header_only(bytes.begin(), bytes.begin() + 0x60);
    EXPECT_FALSE(read(header_only, m));  // the order list and pointers are missing
}

// Every prefix of a valid file: no read outside it (the sanitizer build checks), and where the
// reader accepts one, the counts are the header's.
TEST(ReadS3m, EveryTruncationIsSafe) {
    const std::vector<uint8_t> bytes = build_s3m(small_song());
    int accepted = 0;
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        Module m;
        if (!read(cut, m)) continue;
        ++accepted;
        EXPECT_EQ(m.samples.size(), 3u);
        EXPECT_EQ(m.patterns.size(), 2u);
        for (const tracker::Pattern& p : m.patterns) EXPECT_EQ(p.cells.size(), 64u * 6u);
    }
    EXPECT_GT(accepted, 0);
    Module whole;
    EXPECT_TRUE(read(bytes, whole));
}

}  // namespace
