// The IT reader on small modules built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "it_file_builder.h"
#include "it_sample_encoder.h"
#include "tracker/module.h"

using tracker::Cell;
using tracker::Envelope;
using tracker::Instrument;
using tracker::LoopType;
using tracker::Module;
using tracker::Sample;
using tracker::VolumeCommand;
using tracker_test::build_it;
using tracker_test::ItInstrument;
using tracker_test::ItSample;
using tracker_test::ItSampleEncoder;
using tracker_test::ItSong;

namespace {

bool read(const std::vector<uint8_t>& bytes, Module& out) { return tracker::read_it(bytes.data(), bytes.size(), out); }

const Cell& cell(const Module& m, int pattern, int row, int channel) {
    return m.patterns.at(static_cast<std::size_t>(pattern)).at(row, channel, m.channels);
}

// Pattern 0, packed by hand so that the mask memory is exercised: 32 rows, data up to channel 12.
std::vector<uint8_t> hand_packed_pattern() {
    std::vector<uint8_t> p = {
        0x81, 0x0F, 60, 1, 64, 1, 0x03, 0,          // row 0, ch 1: C-5, 1, v64, A03
        0x01, 62, 2, 130, 8, 0x44, 0,               // row 1: the same mask again: D-5, 2, p2, H44
        0x81, 0xF0, 0,                              // row 2: all four fields repeated
        0x82, 0x01, 255, 0x83, 0x01, 254,           // row 3: off on ch 2, cut on ch 3,
        0x85, 0x01, 130, 0x8A, 0x08, 0, 0x55, 0,    //        fade on ch 5, command 0 on ch 10
        0x81, 0x12, 3, 0,                           // row 4: last note, new instrument 3
        0x95, 0x00, 0,                              // row 5: channel 21 named with an empty mask
    };
    for (int row = 6; row < 31; ++row) p.push_back(0);
    for (uint8_t b : {0x8C, 0x02, 5, 0}) p.push_back(b);  // row 31, ch 12: instrument 5
    return p;
}

// Pattern 2: one row per volume column byte.
const std::vector<uint8_t> kVolumeBytes = {0,   64,  65,  74,  75,  84,  85,  94,  95,  104, 105, 114,
                                           115, 124, 125, 127, 128, 192, 193, 202, 203, 212, 213, 255};

std::vector<uint8_t> volume_pattern() {
    std::vector<uint8_t> p;
    for (uint8_t v : kVolumeBytes) {
        for (uint8_t b : {uint8_t{0x81}, uint8_t{0x04}, v, uint8_t{0}}) p.push_back(b);
    }
    return p;
}

ItSong small_song() {
    ItSong song;
    song.orders = {0, 254, 1, 255, 2};
    song.flags = 1 | 4 | 8 | 32;
    song.global_volume = 100;
    song.mix_volume = 80;
    song.speed = 4;
    song.tempo = 150;
    song.separation = 64;
    song.channel_pan[0] = 0;
    song.channel_pan[1] = 64;
    song.channel_pan[2] = 100;       // surround
    song.channel_pan[3] = 128 + 32;  // disabled
    song.channel_pan[4] = 16;
    song.channel_volume[0] = 50;
    song.channel_volume[1] = 80;     // above 64: held

    ItInstrument piano;
    piano.name = "piano";
    piano.nna = 3;
    piano.dct = 2;
    piano.dca = 1;
    piano.fadeout = 256;
    piano.pps = -8;
    piano.ppc = 48;
    piano.gbv = 100;
    piano.dfp = 32;
    piano.rv = 10;
    piano.rp = 20;
    for (uint8_t n = 0; n < 120; ++n) piano.keyboard[n] = {n, 1};
    piano.keyboard[60] = {72, 2};
    piano.keyboard[61] = {200, 0};  // no such note: the key plays itself
    piano.keyboard[62] = {62, 9};   // no such sample: nothing
    piano.volume = {1 | 2 | 4, {{64, 0}, {32, 10}, {0, 20}}, 0, 1, 1, 1};
    piano.panning = {1 | 2, {{-32, 0}, {32, 5}}, 1, 4, 0, 0};  // loop end past the nodes: off
    piano.pitch = {1 | 0x80, {{0, 0}, {16, 30}}, 0, 0, 0, 0};
    song.instruments = {piano};

    ItSample unsigned8;
    unsigned8.name = "ping";
    unsigned8.file_name = "PING.WAV";
    unsigned8.global_volume = 50;
    unsigned8.volume = 40;
    unsigned8.convert = 0;  // unsigned
    unsigned8.pan = 0x80 | 16;
    unsigned8.flags = 1 | 16 | 32 | 64;  // loop ping-pong, sustain loop forward
    unsigned8.length = 4;
    unsigned8.loop_start = 0;
    unsigned8.loop_end = 3;
    unsigned8.sustain_start = 1;
    unsigned8.sustain_end = 40;
    unsigned8.c5 = 44100;
    unsigned8.vibrato_speed = 5;
    unsigned8.vibrato_depth = 6;
    unsigned8.vibrato_rate = 7;
    unsigned8.vibrato_type = 1;  // ramp down
    unsigned8.data = {0x00, 0x7F, 0x80, 0xFF};

    ItSample delta16;  // signed 16-bit stereo, stored as deltas
    delta16.name = "delta";
    delta16.flags = 1 | 2 | 4 | 128;  // ping-pong sustain without the sustain flag: none
    delta16.convert = 1 | 4;
    delta16.length = 3;
    for (int v : {100, -150, -75, /* right */ 300, 0, 0}) {
        delta16.data.push_back(static_cast<uint8_t>(v & 0xFF));
        delta16.data.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    song.samples = {unsigned8, delta16};
    song.patterns = {{32, hand_packed_pattern()}, {64, {}}, {static_cast<int>(kVolumeBytes.size()), volume_pattern()}};
    return song;
}

TEST(ReadIt, HeaderFiguresAndChannels) {
    Module m;
    ASSERT_TRUE(read(build_it(small_song()), m));
    EXPECT_EQ(m.format, tracker::Format::It);
    EXPECT_EQ(m.title, "Impulse test");
    EXPECT_EQ(m.orders, (std::vector<uint8_t>{0, 254, 1}));
    EXPECT_EQ(m.tracker_version, 0x0214);
    EXPECT_TRUE(m.stereo);
    EXPECT_TRUE(m.linear_slides);
    EXPECT_FALSE(m.old_effects);
    EXPECT_TRUE(m.compatible_portamento);
    EXPECT_EQ(m.initial_global_volume, 100);
    EXPECT_EQ(m.mix_volume, 80);
    EXPECT_EQ(m.initial_speed, 4);
    EXPECT_EQ(m.initial_tempo, 150);
    EXPECT_EQ(m.pan_separation, 64);
    EXPECT_EQ(m.instruments.size(), 1u);
    EXPECT_EQ(m.samples.size(), 2u);
    EXPECT_EQ(m.patterns.size(), 3u);

    // Channel 12 (index 11) is the last one given a field; channel 21's empty mask does not count.
    ASSERT_EQ(m.channels, 12);
    EXPECT_EQ(std::vector<uint8_t>(m.channel_pan.begin(), m.channel_pan.begin() + 5),
              (std::vector<uint8_t>{0, 255, 128, 128, 64}));
    EXPECT_EQ(m.channel_surround, (std::vector<bool>{false, false, true, false, false, false, false, false, false,
                                                     false, false, false}));
    EXPECT_EQ(m.channel_muted[3], true);
    EXPECT_EQ(std::count(m.channel_muted.begin(), m.channel_muted.end(), true), 1);
    EXPECT_EQ(m.channel_volume[0], 50);
    EXPECT_EQ(m.channel_volume[1], 64);
    EXPECT_EQ(m.channel_volume[2], 64);

    ItSong flags_off = small_song();
    flags_off.flags = 16;  // mono, samples, Amiga slides, old effects
    ASSERT_TRUE(read(build_it(flags_off), m));
    EXPECT_FALSE(m.stereo);
    EXPECT_FALSE(m.linear_slides);
    EXPECT_TRUE(m.old_effects);
    EXPECT_FALSE(m.compatible_portamento);
    EXPECT_TRUE(m.instruments.empty());  // sample mode: cells name samples
}

TEST(ReadIt, PackedCellsAndTheirMemory) {
    Module m;
    ASSERT_TRUE(read(build_it(small_song()), m));
    ASSERT_EQ(m.patterns[0].rows, 32);
    const Cell& first = cell(m, 0, 0, 0);
    EXPECT_EQ(first.note, 61);
    EXPECT_EQ(first.instrument, 1);
    EXPECT_EQ(first.volume_command, VolumeCommand::Volume);
    EXPECT_EQ(first.volume_value, 64);
    EXPECT_EQ(first.effect, 1);
    EXPECT_EQ(first.param, 3);

    for (int row : {1, 2}) {  // row 2 repeats row 1 from memory
        SCOPED_TRACE(row);
        const Cell& c = cell(m, 0, row, 0);
        EXPECT_EQ(c.note, 63);
        EXPECT_EQ(c.instrument, 2);
        EXPECT_EQ(c.volume_command, VolumeCommand::Panning);
        EXPECT_EQ(c.volume_value, 2);
        EXPECT_EQ(c.effect, 8);
        EXPECT_EQ(c.param, 0x44);
    }
    EXPECT_EQ(cell(m, 0, 3, 1).note, tracker::kNoteOff);
    EXPECT_EQ(cell(m, 0, 3, 2).note, tracker::kNoteCut);
    EXPECT_EQ(cell(m, 0, 3, 4).note, tracker::kNoteFade);
    EXPECT_EQ(cell(m, 0, 3, 9).effect, tracker::kNoEffect);
    const Cell& repeat = cell(m, 0, 4, 0);
    EXPECT_EQ(repeat.note, 63);
    EXPECT_EQ(repeat.instrument, 3);
    EXPECT_EQ(repeat.volume_command, VolumeCommand::None);
    EXPECT_EQ(repeat.effect, tracker::kNoEffect);
    EXPECT_EQ(cell(m, 0, 31, 11).instrument, 5);

    ASSERT_EQ(m.patterns[1].rows, 64);  // offset 0: empty
    ASSERT_EQ(m.patterns[1].cells.size(), 64u * 12u);
    for (const Cell& c : m.patterns[1].cells) EXPECT_EQ(c.note, tracker::kNoNote);
}

TEST(ReadIt, VolumeColumnRanges) {
    struct Expected {
        VolumeCommand command;
        uint8_t value;
    };
    const Expected expected[] = {
        {VolumeCommand::Volume, 0},         {VolumeCommand::Volume, 64},
        {VolumeCommand::FineUp, 0},         {VolumeCommand::FineUp, 9},
        {VolumeCommand::FineDown, 0},       {VolumeCommand::FineDown, 9},
        {VolumeCommand::SlideUp, 0},        {VolumeCommand::SlideUp, 9},
        {VolumeCommand::SlideDown, 0},      {VolumeCommand::SlideDown, 9},
        {VolumeCommand::PortamentoDown, 0}, {VolumeCommand::PortamentoDown, 9},
        {VolumeCommand::PortamentoUp, 0},   {VolumeCommand::PortamentoUp, 9},
        {VolumeCommand::None, 0},           {VolumeCommand::None, 0},
        {VolumeCommand::Panning, 0},        {VolumeCommand::Panning, 64},
        {VolumeCommand::TonePortamento, 0}, {VolumeCommand::TonePortamento, 9},
        {VolumeCommand::Vibrato, 0},        {VolumeCommand::Vibrato, 9},
        {VolumeCommand::None, 0},           {VolumeCommand::None, 0},
    };
    ASSERT_EQ(std::size(expected), kVolumeBytes.size());
    Module m;
    ASSERT_TRUE(read(build_it(small_song()), m));
    for (std::size_t i = 0; i < kVolumeBytes.size(); ++i) {
        const Cell& c = cell(m, 2, static_cast<int>(i), 0);
        EXPECT_EQ(c.volume_command, expected[i].command) << "byte " << int{kVolumeBytes[i]};
        EXPECT_EQ(c.volume_value, expected[i].value) << "byte " << int{kVolumeBytes[i]};
    }
}

TEST(ReadIt, InstrumentFieldsKeyboardAndEnvelopes) {
    Module m;
    ASSERT_TRUE(read(build_it(small_song()), m));
    const Instrument& in = m.instruments.at(0);
    EXPECT_EQ(in.name, "piano");
    EXPECT_EQ(in.new_note_action, tracker::NewNoteAction::NoteFade);
    EXPECT_EQ(in.duplicate_check, tracker::DuplicateCheck::Sample);
    EXPECT_EQ(in.duplicate_action, tracker::DuplicateAction::NoteOff);
    EXPECT_EQ(in.fadeout, 256u * 64u);  // 1024 steps of IT's fade to 65536 of ours
    EXPECT_EQ(in.pitch_pan_separation, -8);
    EXPECT_EQ(in.pitch_pan_centre, 48);
    EXPECT_EQ(in.global_volume, 100);
    EXPECT_TRUE(in.has_pan);
    EXPECT_EQ(in.pan, 128);
    EXPECT_EQ(in.random_volume, 10);
    EXPECT_EQ(in.random_pan, 20);
    EXPECT_EQ(in.note_of_note[0], 0);
    EXPECT_EQ(in.sample_of_note[0], 1);
    EXPECT_EQ(in.note_of_note[60], 72);
    EXPECT_EQ(in.sample_of_note[60], 2);
    EXPECT_EQ(in.note_of_note[61], 61);
    EXPECT_EQ(in.sample_of_note[61], 0);
    EXPECT_EQ(in.note_of_note[119], 119);
    EXPECT_EQ(in.sample_of_note[62], 0);

    const Envelope& volume = in.volume;
    EXPECT_TRUE(volume.enabled);
    EXPECT_TRUE(volume.loop);
    EXPECT_TRUE(volume.sustain);
    EXPECT_FALSE(volume.carry);
    ASSERT_EQ(volume.points.size(), 3u);
    EXPECT_EQ(volume.points[1].tick, 10);
    EXPECT_EQ(volume.points[1].value, 32);
    EXPECT_EQ(volume.points[2].tick, 20);
    EXPECT_EQ(volume.loop_start, 0);
    EXPECT_EQ(volume.loop_end, 1);
    EXPECT_EQ(volume.sustain_start, 1);
    EXPECT_EQ(volume.sustain_end, 1);

    const Envelope& panning = in.panning;
    EXPECT_TRUE(panning.enabled);
    EXPECT_FALSE(panning.loop);  // its end names node 4 of 2
    EXPECT_EQ(panning.loop_end, 1);
    ASSERT_EQ(panning.points.size(), 2u);
    EXPECT_EQ(panning.points[0].value, -32);
    EXPECT_EQ(panning.points[1].value, 32);

    const Envelope& pitch = in.pitch;
    EXPECT_TRUE(pitch.enabled);
    EXPECT_TRUE(pitch.filter);
    EXPECT_EQ(pitch.points.at(1).tick, 30);
    EXPECT_EQ(pitch.points.at(1).value, 16);
    EXPECT_FALSE(volume.filter);
}

TEST(ReadIt, OldFormatInstruments) {
    ItSong song = small_song();
    song.cmwt = 0x0100;
    std::vector<uint8_t> bytes = build_it(song);
    // Rewrite the instrument in the old layout.
    const std::size_t at = bytes[0xC0 + 5] | bytes[0xC0 + 6] << 8 | bytes[0xC0 + 7] << 16;
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), bytes.begin() + static_cast<std::ptrdiff_t>(at + 554), 0);
    bytes[at + 0x11] = 1 | 4;  // envelope on, sustain
    bytes[at + 0x14] = 1;
    bytes[at + 0x15] = 1;
    bytes[at + 0x18] = 32;     // fadeout
    bytes[at + 0x1A] = 2;      // note off
    bytes[at + 0x1B] = 1;      // duplicate note check on
    const char name[] = "old one";
    std::copy(name, name + sizeof name - 1, bytes.begin() + static_cast<std::ptrdiff_t>(at + 0x20));
    for (std::size_t n = 0; n < 120; ++n) {
        bytes[at + 0x40 + n * 2] = static_cast<uint8_t>(n);
        bytes[at + 0x41 + n * 2] = 2;
    }
    const uint8_t nodes[] = {0, 64, 5, 40, 9, 0, 0xFF, 0xFF};
    std::copy(std::begin(nodes), std::end(nodes), bytes.begin() + static_cast<std::ptrdiff_t>(at + 0x1F8));
    Module m;
    ASSERT_TRUE(read(bytes, m));
    const Instrument& in = m.instruments.at(0);
    EXPECT_EQ(in.name, "old one");
    EXPECT_EQ(in.fadeout, 32u * 128u);  // the old fade starts at 512
    EXPECT_EQ(in.new_note_action, tracker::NewNoteAction::NoteOff);
    EXPECT_EQ(in.duplicate_check, tracker::DuplicateCheck::Note);
    EXPECT_EQ(in.sample_of_note[30], 2);
    ASSERT_EQ(in.volume.points.size(), 3u);
    EXPECT_EQ(in.volume.points[1].tick, 5);
    EXPECT_EQ(in.volume.points[1].value, 40);
    EXPECT_TRUE(in.volume.enabled);
    EXPECT_TRUE(in.volume.sustain);
    EXPECT_FALSE(in.volume.loop);
    EXPECT_EQ(in.volume.sustain_start, 1);
    EXPECT_FALSE(in.panning.enabled);
}

TEST(ReadIt, PlainSamplesConversionLoopsPanAndVibrato) {
    Module m;
    ASSERT_TRUE(read(build_it(small_song()), m));
    const Sample& ping = m.samples.at(0);
    EXPECT_EQ(ping.name, "ping");
    EXPECT_EQ(ping.file_name, "PING.WAV");
    EXPECT_EQ(ping.frames, (std::vector<int16_t>{-128 * 256, -256, 0, 127 * 256}));
    EXPECT_FALSE(ping.sixteen_bit);
    EXPECT_EQ(ping.global_volume, 50);
    EXPECT_EQ(ping.volume, 40);
    EXPECT_TRUE(ping.has_pan);
    EXPECT_EQ(ping.pan, 64);
    EXPECT_EQ(ping.c5_speed, 44100u);
    EXPECT_EQ(ping.loop, LoopType::PingPong);
    EXPECT_EQ(ping.loop_start, 0u);
    EXPECT_EQ(ping.loop_end, 3u);
    EXPECT_EQ(ping.sustain_loop, LoopType::Forward);
    EXPECT_EQ(ping.sustain_start, 1u);
    EXPECT_EQ(ping.sustain_end, 4u);  // clipped to the data
    EXPECT_EQ(ping.vibrato.rate, 5);
    EXPECT_EQ(ping.vibrato.depth, 6);
    EXPECT_EQ(ping.vibrato.sweep, 7);
    EXPECT_EQ(ping.vibrato.type, 2);  // IT's ramp down is the model's 2

    const Sample& delta = m.samples.at(1);
    EXPECT_TRUE(delta.sixteen_bit);
    EXPECT_TRUE(delta.stereo_in_file);
    EXPECT_FALSE(delta.has_pan);
    EXPECT_EQ(delta.loop, LoopType::None);
    EXPECT_EQ(delta.sustain_loop, LoopType::None);
    // left 100, -50, -125; right 300, 300, 300
    EXPECT_EQ(delta.frames, (std::vector<int16_t>{200, 125, 87}));
}

TEST(ReadIt, CompressedSamplesOfBothSchemes) {
    ItSong song = small_song();
    const std::vector<int32_t> left = tracker_test::varied_signal(0x4000 + 321, true);
    std::vector<int32_t> right(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) right[i] = (left[i] * 3) / 4 + 100;
    ItSample stereo;
    stereo.flags = 1 | 2 | 4 | 8;
    stereo.convert = 1 | 4;  // 2.15
    stereo.length = static_cast<uint32_t>(left.size());
    stereo.data = ItSampleEncoder(true).encode(left, true);
    const std::vector<uint8_t> right_data = ItSampleEncoder(true).encode(right, true);
    stereo.data.insert(stereo.data.end(), right_data.begin(), right_data.end());
    const std::vector<int32_t> mono = tracker_test::varied_signal(1000, false);
    ItSample eight;
    eight.flags = 1 | 8;
    eight.convert = 1;  // 2.14
    eight.length = 1000;
    eight.data = ItSampleEncoder(false).encode(mono, false);
    song.samples = {stereo, eight};

    Module m;
    ASSERT_TRUE(read(build_it(song), m));
    ASSERT_EQ(m.samples[0].frames.size(), left.size());
    for (std::size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ(m.samples[0].frames[i], (left[i] + right[i]) / 2) << "frame " << i;
    ASSERT_EQ(m.samples[1].frames.size(), mono.size());
    for (std::size_t i = 0; i < mono.size(); ++i) ASSERT_EQ(m.samples[1].frames[i], mono[i] * 256) << "frame " << i;
}

TEST(ReadIt, RefusesOtherFilesAndCutHeaders) {
    std::vector<uint8_t> bytes = build_it(small_song());
    Module m;
    std::vector<uint8_t> other = bytes;
    other[1] = 'X';
    EXPECT_FALSE(read(other, m));
    EXPECT_FALSE(tracker::read_it(nullptr, 10, m));
    EXPECT_FALSE(read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 0xC0), m));
}

// Every prefix of a valid file: no read outside it (the sanitizer build checks), and where the
// reader accepts one, the counts are the header's.
TEST(ReadIt, EveryTruncationIsSafe) {
    ItSong song = small_song();
    ItSample compressed;
    compressed.flags = 1 | 8;
    compressed.length = 600;
    compressed.data = ItSampleEncoder(false).encode(tracker_test::varied_signal(600, false), false);
    song.samples.push_back(compressed);
    const std::vector<uint8_t> bytes = build_it(song);
    int accepted = 0;
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        Module m;
        if (!read(cut, m)) continue;
        ++accepted;
        EXPECT_EQ(m.samples.size(), 3u);
        EXPECT_EQ(m.instruments.size(), 1u);
        ASSERT_EQ(m.patterns.size(), 3u);
        for (const tracker::Pattern& p : m.patterns)
            EXPECT_EQ(p.cells.size(), static_cast<std::size_t>(p.rows) * static_cast<std::size_t>(m.channels));
        EXPECT_LE(m.samples[2].frames.size(), 600u);
    }
    EXPECT_GT(accepted, 0);
    Module whole;
    ASSERT_TRUE(read(bytes, whole));
    EXPECT_EQ(whole.samples[2].frames.size(), 600u);
}

}  // namespace
