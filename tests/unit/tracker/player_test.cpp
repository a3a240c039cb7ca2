// The player on modules built in memory: the sequencer's timeline (tick length, jumps, breaks,
// loops, delays, order markers, song end), pitch per format, gains, and a render that never
// allocates. The expected timelines were read from libopenmpt playing the same patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "tracker/module.h"
#include "tracker/player.h"

namespace {

std::atomic<bool> g_count_allocations{false};
std::atomic<int> g_allocations{0};

}  // namespace

// The counting allocator pairs malloc with free; optimised GCC builds would see new and free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    if (g_count_allocations.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using tracker::Cell;
using tracker::Format;
using tracker::Module;
using tracker::Player;
using tracker::Position;

struct RowStart {
    uint64_t frame;
    int order, row;
    bool operator==(const RowStart& o) const { return frame == o.frame && order == o.order && row == o.row; }
};

void record_row(void* context, uint64_t frame, int order, int row) {
    static_cast<std::vector<RowStart>*>(context)->push_back({frame, order, row});
}

// A sine of 32 frames a cycle, looped, at full scale.
tracker::Sample sine_sample(uint32_t c5_speed = 8363) {
    tracker::Sample s;
    for (int i = 0; i < 32 * 64; ++i) s.frames.push_back(static_cast<int16_t>(std::lround(32767 * std::sin(2 * M_PI * i / 32.0))));
    s.loop = tracker::LoopType::Forward;
    s.loop_start = 0;
    s.loop_end = static_cast<uint32_t>(s.frames.size());
    s.c5_speed = c5_speed;
    return s;
}

Module make_module(Format format, int channels, int patterns, std::vector<uint8_t> orders) {
    Module m;
    m.format = format;
    m.channels = channels;
    m.orders = std::move(orders);
    for (int p = 0; p < patterns; ++p) {
        tracker::Pattern pat;
        pat.rows = 64;
        pat.cells.resize(static_cast<std::size_t>(64 * channels));
        m.patterns.push_back(pat);
    }
    m.samples.push_back(sine_sample());
    m.channel_pan.assign(static_cast<std::size_t>(channels), 128);
    m.initial_speed = 1;
    return m;
}

Cell& cell(Module& m, int pattern, int row, int channel) {
    return m.patterns[static_cast<std::size_t>(pattern)].cells[static_cast<std::size_t>(row * m.channels + channel)];
}

void set_effect(Module& m, int pattern, int row, int channel, uint8_t effect, uint8_t param) {
    cell(m, pattern, row, channel).effect = effect;
    cell(m, pattern, row, channel).param = param;
}

std::vector<RowStart> timeline(const Module& m, uint64_t frames, bool looping = false) {
    std::vector<RowStart> rows;
    Player player(m, 44100);
    player.set_row_start_hook(record_row, &rows);
    player.set_looping(looping);
    std::vector<float> sums(2 * 1000);
    for (uint64_t done = 0; done < frames; done += 1000) player.render(sums.data(), static_cast<uint32_t>(std::min<uint64_t>(1000, frames - done)));
    return rows;
}

TEST(PlayerSequencer, TickIsTheRatesTwoAndAHalfOverTempoRoundedDownEachTick) {
    // Tempo set on row 0 applies from the next tick; speed at once.
    const std::pair<int, uint64_t> cases[] = {{125, 882}, {127, 868}, {130, 848}, {33, 3340}, {255, 432}};
    for (auto [tempo, tick] : cases) {
        Module m = make_module(Format::Mod, 4, 1, {0});
        m.initial_speed = 6;
        set_effect(m, 0, 0, 0, 0xF, 1);
        set_effect(m, 0, 0, 1, 0xF, static_cast<uint8_t>(tempo));
        auto rows = timeline(m, 300000);
        ASSERT_EQ(rows.size(), 64u) << tempo;
        EXPECT_EQ(rows[1].frame, 882u) << tempo;
        EXPECT_EQ(rows[63].frame, 882u + 62u * tick) << tempo;
    }
}

TEST(PlayerSequencer, ATempoTimesItsOwnTickExceptInAProTrackerMod) {
    // Tempo 111 on row 0 at speed 6: ProTracker's timer changes after the first tick.
    struct Case {
        Format format;
        bool pc_tracker;
        uint64_t row1;
    };
    const Case cases[] = {{Format::Mod, false, 882 + 5 * 993}, {Format::Mod, true, 6 * 993},
                          {Format::Xm, false, 6 * 993},        {Format::S3m, false, 6 * 993},
                          {Format::It, false, 6 * 993}};
    for (const Case& k : cases) {
        Module m = make_module(k.format, 4, 1, {0});
        m.initial_speed = 6;
        m.mod_saved_by_pc_tracker = k.pc_tracker;
        if (k.format == Format::Mod || k.format == Format::Xm) set_effect(m, 0, 0, 1, 0xF, 111);
        else set_effect(m, 0, 0, 1, 20, 111);
        auto rows = timeline(m, 8000);
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows[1].frame, k.row1) << static_cast<int>(k.format) << " " << k.pc_tracker;
    }
}

TEST(PlayerSequencer, JumpsBreaksLoopsAndDelaysAsLibopenmptPlaysThem) {
    struct Case {
        const char* name;
        Format format;
        std::vector<std::tuple<int, int, int, uint8_t, uint8_t>> effects;  // pattern,row,channel,effect,param
        std::vector<std::pair<int, int>> expected;                          // order,row from row 2 on
    };
    const Case cases[] = {
        {"jump then decimal break", Format::Mod, {{0, 2, 0, 0xB, 2}, {0, 2, 1, 0xD, 0x15}}, {{0, 2}, {2, 15}, {2, 16}}},
        {"break then jump: row 0", Format::Mod, {{0, 2, 0, 0xD, 0x15}, {0, 2, 1, 0xB, 2}}, {{0, 2}, {2, 0}, {2, 1}}},
        {"two breaks: the last", Format::Mod, {{0, 2, 0, 0xD, 0x15}, {0, 2, 1, 0xD, 0x10}}, {{0, 2}, {1, 10}}},
        {"break 64 is row 0", Format::Mod, {{0, 2, 0, 0xD, 0x64}}, {{0, 2}, {1, 0}, {1, 1}}},
        {"loop three times", Format::Mod, {{0, 1, 0, 0xE, 0x60}, {0, 3, 0, 0xE, 0x62}},
         {{0, 2}, {0, 3}, {0, 1}, {0, 2}, {0, 3}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}},
        {"S3M break in decimal digits", Format::S3m, {{0, 2, 0, 3, 0x15}}, {{0, 2}, {1, 15}}},
        {"IT break in hex", Format::It, {{0, 2, 0, 3, 0x15}}, {{0, 2}, {1, 0x15}}},
        {"S3M jump and break apart", Format::S3m, {{0, 2, 0, 3, 0x05}, {0, 2, 1, 2, 2}}, {{0, 2}, {2, 5}}},
        {"S3M loop", Format::S3m, {{0, 1, 0, 19, 0xB0}, {0, 2, 0, 19, 0xB1}}, {{0, 2}, {0, 1}, {0, 2}, {0, 3}}},
    };
    for (const Case& k : cases) {
        Module m = make_module(k.format, 4, 3, {0, 1, 2});
        for (auto [p, r, ch, e, par] : k.effects) set_effect(m, p, r, ch, e, par);
        if (k.format == Format::Mod) set_effect(m, 0, 0, 3, 0xF, 1);
        else set_effect(m, 0, 0, 3, 1, 1);
        auto rows = timeline(m, 60000);
        ASSERT_GE(rows.size(), 2 + k.expected.size()) << k.name;
        for (std::size_t i = 0; i < k.expected.size(); ++i) {
            EXPECT_EQ(rows[2 + i].order, k.expected[i].first) << k.name << " at " << i;
            EXPECT_EQ(rows[2 + i].row, k.expected[i].second) << k.name << " at " << i;
            EXPECT_EQ(rows[2 + i].frame, (2 + i) * 882u) << k.name << " at " << i;
        }
    }
}

TEST(PlayerSequencer, PatternDelayRepeatsTheRowsTicks) {
    Module m = make_module(Format::Mod, 4, 1, {0});
    set_effect(m, 0, 1, 0, 0xE, 0xE3);
    auto rows = timeline(m, 10000);
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[1].frame, 882u);
    EXPECT_EQ(rows[2].frame, 4410u);  // row 1 played four times at one tick
    EXPECT_EQ(rows[3].frame, 5292u);
}

TEST(PlayerSequencer, AModLoopBackFromADelayedRowLandsOneRowFurther) {
    // As libopenmpt plays ProTracker: E60 on row 1, E61 and EE1 on row 3 go back to row 2.
    Module m = make_module(Format::Mod, 4, 1, {0});
    set_effect(m, 0, 1, 0, 0xE, 0x60);
    set_effect(m, 0, 3, 0, 0xE, 0x61);
    set_effect(m, 0, 3, 1, 0xE, 0xE1);
    auto rows = timeline(m, 882 * 8);
    std::vector<std::pair<int, int>> seen;
    for (auto& r : rows) seen.push_back({r.order, r.row});
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 2}, {0, 3}}));
}

TEST(PlayerSequencer, OrderMarkersAreSkippedAndTheEndMarkerEndsTheSong) {
    Module m = make_module(Format::It, 2, 2, {0, 254, 1, 255, 0});
    m.patterns[0].rows = 2;
    m.patterns[1].rows = 3;
    auto rows = timeline(m, 20000);
    std::vector<std::pair<int, int>> seen;
    for (auto& r : rows) seen.push_back({r.order, r.row});
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {2, 0}, {2, 1}, {2, 2}}));
}

TEST(PlayerSequencer, TheSongEndsOrGoesBackToTheRestartOrder) {
    Module m = make_module(Format::Xm, 2, 2, {0, 1});
    m.patterns[0].rows = 2;
    m.patterns[1].rows = 2;
    m.restart = 1;
    {
        Player player(m, 44100);
        std::vector<float> sums(2 * 882 * 5, 0.0f);
        player.render(sums.data(), 882 * 5);
        EXPECT_TRUE(player.position().finished);
        EXPECT_EQ(player.frames_played(), 882u * 4);
    }
    auto rows = timeline(m, 882 * 7, true);  // seven rows
    std::vector<std::pair<int, int>> seen;
    for (auto& r : rows) seen.push_back({r.order, r.row});
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 0}, {1, 1}, {1, 0}}));
}

TEST(PlayerSequencer, SpeedFactorDividesTheTickAndZeroHoldsStill) {
    Module m = make_module(Format::Mod, 4, 1, {0});
    std::vector<RowStart> rows;
    Player player(m, 44100);
    player.set_row_start_hook(record_row, &rows);
    player.set_speed_factor(2.0);
    player.advance(441 * 3);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].frame, 882u);
    player.set_speed_factor(0.0);
    player.advance(10000);
    EXPECT_EQ(player.frames_played(), 441u * 3);
    player.set_speed_factor(std::nan(""));
    player.advance(10000);
    EXPECT_EQ(rows.size(), 3u);
    player.set_speed_factor(1.0);
    player.advance(882 * 2);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[4].frame, 441u * 3 + 882u);
}

TEST(PlayerSequencer, AdvanceAndRenderMeetTheSameRowsAndJumpToOrderStartsItsFirstRow) {
    Module m = make_module(Format::Mod, 4, 3, {0, 1, 2});
    set_effect(m, 0, 0, 0, 0xF, 3);
    set_effect(m, 0, 1, 0, 0xF, 150);
    set_effect(m, 0, 4, 0, 0xB, 2);
    cell(m, 0, 0, 1).note = 49;
    cell(m, 0, 0, 1).instrument = 1;
    std::vector<RowStart> rendered = timeline(m, 40000), advanced;
    Player player(m, 44100);
    player.set_row_start_hook(record_row, &advanced);
    for (int i = 0; i < 40; ++i) player.advance(1000);
    EXPECT_EQ(rendered, advanced);
    std::vector<RowStart> after;
    player.set_row_start_hook(record_row, &after);
    player.jump_to_order(1);
    player.advance(1);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].order, 1);
    EXPECT_EQ(after[0].row, 0);
    EXPECT_EQ(player.position().order, 1);
}

TEST(PlayerSequencer, PositionReadFromAnotherThreadIsOneRowsSnapshot) {
    // Orders of patterns 2, 0, 1 with 3, 5 and 7 rows at speed 1: a torn read would pair an
    // order with another order's pattern or a row past its pattern.
    Module m = make_module(Format::It, 1, 3, {2, 0, 1});
    m.patterns[0].rows = 5;
    m.patterns[1].rows = 7;
    m.patterns[2].rows = 3;
    Player player(m, 44100);
    player.set_looping(true);
    std::atomic<bool> done{false};
    int torn = 0, reads = 0;
    std::thread reader([&] {
        while (!done.load(std::memory_order_acquire)) {
            Position p = player.position();
            ++reads;
            if (p.order < 0 || p.order > 2 || p.pattern != m.orders[static_cast<std::size_t>(p.order)] ||
                p.row >= m.patterns[static_cast<std::size_t>(p.pattern)].rows)
                ++torn;
        }
    });
    std::vector<float> sums(2 * 64, 0.0f);
    for (int i = 0; i < 20000; ++i) player.render(sums.data(), 64);
    done.store(true, std::memory_order_release);
    reader.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0);
}

// The frequency of a rendered sine, by its upward zero crossings.
double measured_frequency(const std::vector<float>& sums, std::size_t from) {
    double first = -1, last = 0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < sums.size() / 2; ++i) {
        float a = sums[2 * (i - 1)] + sums[2 * (i - 1) + 1], b = sums[2 * i] + sums[2 * i + 1];
        if (a < 0 && b >= 0) {
            double t = static_cast<double>(i - 1) + (-a) / (b - a);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) / ((last - first) / 44100.0) : 0;
}

TEST(PlayerVoices, ASineSamplePlaysAtEachFormatsPitch) {
    struct Case {
        const char* name;
        Format format;
        bool linear;
        int note;
        uint32_t c5_speed;
        int8_t relative, finetune;
        double hz;  // of the sample's frames
        uint8_t effect = tracker::kNoEffect, param = 0;
    };
    const Case cases[] = {
        {"MOD period 428", Format::Mod, false, 49, 8363, 0, 0, 3546895.0 / 428},
        {"MOD octave up, finetune +1", Format::Mod, false, 61, 8363, 0, 16, 3546895.0 / 214 * std::exp2(1 / 96.0)},
        {"XM linear C-4", Format::Xm, true, 49, 8363, 0, 0, 8363},
        {"XM linear relative +12, finetune -64", Format::Xm, true, 49, 8363, 12, -64, 8363 * 2 * std::exp2(-0.5 / 12)},
        {"XM Amiga A-4", Format::Xm, false, 58, 8363, 0, 0, 8363 * std::exp2(9 / 12.0)},
        {"S3M C-5 at c5 speed", Format::S3m, false, 61, 22050, 0, 0, 22050},
        {"IT linear G-5", Format::It, true, 68, 16000, 0, 0, 16000 * std::exp2(7 / 12.0)},
        {"IT Amiga C-6", Format::It, false, 73, 16000, 0, 0, 32000},
        {"MOD E5F: finetune -1", Format::Mod, false, 49, 8363, 0, 0, 3546895.0 / 428 * std::exp2(-1 / 96.0), 0xE, 0x5F},
        {"XM E5F: finetune +7", Format::Xm, true, 49, 8363, 0, 0, 8363 * std::exp2(7 / 96.0), 0xE, 0x5F},
        {"XM E50: finetune -8", Format::Xm, false, 49, 8363, 0, 0, 8363 * std::exp2(-8 / 96.0), 0xE, 0x50},
    };
    for (const Case& k : cases) {
        Module m = make_module(k.format, 1, 1, {0});
        m.linear_slides = k.linear;
        m.samples[0].c5_speed = k.c5_speed;
        m.samples[0].relative_note = k.relative;
        m.samples[0].finetune = k.finetune;
        if (k.format == Format::Xm) {
            tracker::Instrument ins;
            ins.sample_of_note.fill(1);
            m.instruments.push_back(ins);
        }
        cell(m, 0, 0, 0).note = static_cast<uint8_t>(k.note);
        cell(m, 0, 0, 0).instrument = 1;
        set_effect(m, 0, 0, 0, k.effect, k.param);
        Player player(m, 44100);
        std::vector<float> sums(2 * 22050, 0.0f);
        player.render(sums.data(), 22050);
        EXPECT_NEAR(measured_frequency(sums, 100) * 32, k.hz, k.hz * 0.001) << k.name;
    }
}

TEST(PlayerVoices, AModSampleNamedWithoutANoteTakesOverAtTheLoopsEnd) {
    // Sample 2 is the same sine at twice the pitch and half the volume. As libopenmpt plays it:
    // the old sample plays its loop out, then the new one goes on at the channel's period.
    Module m = make_module(Format::Mod, 4, 1, {0});
    m.initial_speed = 6;
    m.samples[0].frames.resize(1024);
    m.samples[0].loop_end = 1024;
    tracker::Sample second = m.samples[0];
    for (std::size_t i = 0; i < second.frames.size(); ++i) second.frames[i] = static_cast<int16_t>(std::lround(32767 * std::sin(2 * M_PI * static_cast<double>(i) / 16.0)));
    second.volume = 32;
    m.samples.push_back(second);
    cell(m, 0, 0, 0).note = 49;
    cell(m, 0, 0, 0).instrument = 1;
    cell(m, 0, 4, 0).instrument = 2;
    Player player(m, 44100);
    std::vector<float> sums(2 * 44100, 0.0f);
    player.render(sums.data(), 44100);
    auto window = [&](double from, double to) {
        std::vector<float> part(sums.begin() + 2 * static_cast<std::ptrdiff_t>(from * 44100), sums.begin() + 2 * static_cast<std::ptrdiff_t>(to * 44100));
        double peak = 0;
        for (float v : part) peak = std::max(peak, std::fabs(static_cast<double>(v)));
        return std::make_pair(measured_frequency(part, 0), peak);
    };
    const double hz = 3546895.0 / 428 / 32;
    auto before = window(0.10, 0.45), swapped_not_yet = window(0.485, 0.49), after = window(0.55, 0.95);
    EXPECT_NEAR(before.first, hz, hz * 0.002);
    EXPECT_NEAR(after.first, 2 * hz, hz * 0.004);
    EXPECT_NEAR(after.second, before.second / 2, before.second * 0.02);
    EXPECT_NEAR(swapped_not_yet.second, before.second / 2, before.second * 0.02);  // the volume at once
}

TEST(PlayerVoices, AnInstrumentAloneSwitchesTheSampleInItAndOnlyTheVolumeInS3m) {
    // Sample 2: the sine an octave up at volume 32. Row 4 names it without a note.
    for (Format format : {Format::It, Format::S3m}) {
        Module m = make_module(format, 1, 1, {0});
        m.initial_speed = 6;
        tracker::Sample second = m.samples[0];
        for (std::size_t i = 0; i < second.frames.size(); ++i) second.frames[i] = static_cast<int16_t>(std::lround(32767 * std::sin(2 * M_PI * static_cast<double>(i) / 16.0)));
        second.volume = 32;
        m.samples.push_back(second);
        cell(m, 0, 0, 0).note = 61;
        cell(m, 0, 0, 0).instrument = 1;
        cell(m, 0, 4, 0).instrument = 2;
        Player player(m, 44100);
        std::vector<float> sums(2 * 44100, 0.0f);
        player.render(sums.data(), 44100);
        std::vector<float> before(sums.begin() + 2 * 4410, sums.begin() + 2 * 19845), after(sums.begin() + 2 * 22050, sums.end());
        double peak_before = 0, peak_after = 0;
        for (float v : before) peak_before = std::max(peak_before, std::fabs(static_cast<double>(v)));
        for (float v : after) peak_after = std::max(peak_after, std::fabs(static_cast<double>(v)));
        const double hz = 8363.0 / 32 * (format == Format::It ? 2 : 1);
        EXPECT_NEAR(measured_frequency(before, 0), 8363.0 / 32, 0.5) << static_cast<int>(format);
        EXPECT_NEAR(measured_frequency(after, 0), hz, 1.0) << static_cast<int>(format);
        EXPECT_NEAR(peak_after, peak_before / 2, peak_before * 0.02) << static_cast<int>(format);
    }
}

TEST(PlayerVoices, PanFollowsTheSquareRootLawAndVolumesScale) {
    auto peaks = [](int pan, int volume, int master, double separation) {
        Module m = make_module(Format::S3m, 1, 1, {0});
        m.channel_pan = {static_cast<uint8_t>(pan)};
        m.mix_volume = 128;
        cell(m, 0, 0, 0).note = 61;
        cell(m, 0, 0, 0).instrument = 1;
        cell(m, 0, 0, 0).volume_command = tracker::VolumeCommand::Volume;
        cell(m, 0, 0, 0).volume_value = static_cast<uint8_t>(volume);
        Player player(m, 44100);
        player.set_master_volume(master);
        player.set_pan_separation(separation);
        std::vector<float> sums(2 * 4410, 0.0f);
        player.render(sums.data(), 4410);
        std::pair<double, double> peak{0, 0};
        for (std::size_t i = 0; i < sums.size(); i += 2) {
            peak.first = std::max(peak.first, std::fabs(static_cast<double>(sums[i])));
            peak.second = std::max(peak.second, std::fabs(static_cast<double>(sums[i + 1])));
        }
        return peak;
    };
    const double full = 32767;
    auto left = peaks(0, 64, 256, 1.0);
    EXPECT_NEAR(left.first, full, full * 0.01);
    EXPECT_EQ(left.second, 0.0);
    auto right = peaks(255, 64, 256, 1.0);
    EXPECT_EQ(right.first, 0.0);
    EXPECT_NEAR(right.second, full, full * 0.01);
    auto quarter = peaks(64, 32, 128, 1.0);  // volume 32 of 64, master 128 of 256
    EXPECT_NEAR(quarter.first, full / 4 * std::sqrt(1 - 64 / 255.0), full * 0.01);
    EXPECT_NEAR(quarter.second, full / 4 * std::sqrt(64 / 255.0), full * 0.01);
    auto mono = peaks(0, 64, 256, 0.0);
    EXPECT_NEAR(mono.first, mono.second, 1.0);
    EXPECT_NEAR(mono.first, full * std::sqrt(127.5 / 255), full * 0.01);
}

// An IT channel striking the same note on rows 0..3 with the "continue" new-note action: the
// earlier notes sound on in the background, in phase (8000 Hz makes each row 5 whole cycles).
double background_peak(int voices, int min_volume, int volume) {
    Module m = make_module(Format::It, 1, 1, {0});
    m.samples[0].c5_speed = 8000;
    tracker::Instrument ins;
    ins.sample_of_note.fill(1);
    for (int i = 0; i < 120; ++i) ins.note_of_note[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    ins.new_note_action = tracker::NewNoteAction::Continue;
    m.instruments.push_back(ins);
    for (int r = 0; r < 4; ++r) {
        cell(m, 0, r, 0).note = 61;
        cell(m, 0, r, 0).instrument = 1;
        cell(m, 0, r, 0).volume_command = tracker::VolumeCommand::Volume;
        cell(m, 0, r, 0).volume_value = static_cast<uint8_t>(volume);
    }
    Player player(m, 44100);
    player.optimise_channels(voices, min_volume);
    std::vector<float> sums(2 * 882 * 4, 0.0f);
    player.render(sums.data(), 882 * 4);
    double peak = 0;
    for (std::size_t i = 2 * 882 * 3; i < sums.size(); ++i) peak = std::max(peak, std::fabs(static_cast<double>(sums[i])));
    return peak;
}

TEST(PlayerVoices, NewNoteActionsKeepVoicesWithinTheLimitAndAboveTheFloor) {
    const double one = background_peak(1, 0, 64);
    EXPECT_GT(one, 1000.0);
    EXPECT_NEAR(background_peak(0, 0, 64), 4 * one, one * 0.02);  // no limit: all four sound
    EXPECT_NEAR(background_peak(2, 0, 64), 2 * one, one * 0.02);
    // A floor above half volume drops the background notes at 32, not the channel's own.
    EXPECT_NEAR(background_peak(0, 160, 32), background_peak(1, 0, 32), one * 0.02);
    EXPECT_NEAR(background_peak(0, 96, 32), 4 * background_peak(1, 0, 32), one * 0.02);
}

// A fadeout of a quarter a tick from the key off: each tick's part is taken before the tick
// sounds (3/4, 1/2, 1/4, then silent), as libopenmpt plays XM's key off and IT's note fade.
TEST(PlayerVoices, FadeoutTakesEachTicksPartBeforeItSounds) {
    for (Format format : {Format::Xm, Format::It}) {
        Module m = make_module(format, 1, 1, {0});
        tracker::Instrument ins;
        ins.sample_of_note.fill(1);
        for (int i = 0; i < 120; ++i) ins.note_of_note[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
        ins.fadeout = 65536 / 4;
        if (format == Format::Xm) {  // XM cuts a note without a volume envelope at the key off
            ins.volume.points = {{0, 64}, {4, 64}};  // flat, held at its sustain point until then
            ins.volume.enabled = ins.volume.sustain = true;
            ins.volume.sustain_start = ins.volume.sustain_end = 1;
        }
        m.instruments.push_back(ins);
        cell(m, 0, 0, 0).note = 61;
        cell(m, 0, 0, 0).instrument = 1;
        cell(m, 0, 1, 0).note = format == Format::Xm ? tracker::kNoteOff : tracker::kNoteFade;
        Player player(m, 44100);
        constexpr int kTick = 882;  // speed 1: a row a tick
        std::vector<float> sums(2 * kTick * 7, 0.0f);
        player.render(sums.data(), kTick * 7);
        auto peak = [&](int tick) {
            double p = 0;
            for (int i = 2 * kTick * tick; i < 2 * kTick * (tick + 1); ++i) p = std::max(p, std::fabs(static_cast<double>(sums[i])));
            return p;
        };
        const double held = peak(0);
        ASSERT_GT(held, 1000.0);
        const std::vector<double> want{0.75, 0.5, 0.25, 0, 0};
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(peak(1 + k), want[static_cast<std::size_t>(k)] * held, held * 0.02) << (format == Format::Xm ? "XM" : "IT") << " tick " << k;
    }
}

TEST(PlayerVoices, RenderAndAdvanceNeverAllocate) {
    Module m = make_module(Format::It, 4, 1, {0});
    tracker::Instrument ins;
    ins.sample_of_note.fill(1);
    for (int i = 0; i < 120; ++i) ins.note_of_note[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    ins.new_note_action = tracker::NewNoteAction::Continue;
    ins.volume.enabled = true;
    ins.volume.points = {{0, 64}, {20, 32}, {40, 0}};
    m.instruments.push_back(ins);
    for (int r = 0; r < 64; ++r) {
        cell(m, 0, r, r % 4).note = static_cast<uint8_t>(40 + r);
        cell(m, 0, r, r % 4).instrument = 1;
    }
    m.initial_speed = 3;
    Player player(m, 44100);
    player.set_looping(true);
    std::vector<float> sums(2 * 4096, 0.0f);
    g_allocations = 0;
    g_count_allocations = true;
    for (int i = 0; i < 30; ++i) player.render(sums.data(), 4096);
    for (int i = 0; i < 30; ++i) player.advance(4096);
    g_count_allocations = false;
    EXPECT_EQ(g_allocations.load(), 0);
}

}  // namespace
