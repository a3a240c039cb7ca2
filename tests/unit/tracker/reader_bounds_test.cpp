// The MOD and XM readers on files cut at every length and on counts and sizes far beyond the
// file: they never read outside the bytes (the sanitizer build sees any overrun, as each input
// is a buffer of exactly its size), refuse files cut inside a header or a pattern, and what they
// accept is whole: every pattern has its cells, every loop lies in its sample, every sample a
// note names exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "mod_and_xm_files.h"
#include "tracker/module.h"

namespace {

using namespace tracker_test;
using Reader = bool (*)(const uint8_t*, std::size_t, tracker::Module&);

// Reads `size` bytes from a buffer that ends exactly there.
bool read_exactly(Reader reader, const std::vector<uint8_t>& bytes, std::size_t size, tracker::Module& m) {
    auto copy = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size), copy.get());
    return reader(copy.get(), size, m);
}

void expect_whole(const tracker::Module& m) {
    ASSERT_GE(m.channels, 1);
    EXPECT_EQ(m.channel_pan.size(), static_cast<std::size_t>(m.channels));
    for (const tracker::Pattern& p : m.patterns) {
        ASSERT_EQ(p.cells.size(), static_cast<std::size_t>(p.rows) * static_cast<std::size_t>(m.channels));
    }
    for (const tracker::Sample& s : m.samples) {
        if (s.loop != tracker::LoopType::None) {
            EXPECT_LT(s.loop_start, s.loop_end);
            EXPECT_LE(s.loop_end, s.frames.size());
        }
    }
    for (const tracker::Instrument& in : m.instruments) {
        for (uint8_t sample : in.sample_of_note) EXPECT_LE(sample, m.samples.size());
        for (const tracker::Envelope* e : {&in.volume, &in.panning}) {
            if (e->points.empty()) continue;
            EXPECT_LT(e->loop_end, e->points.size());
            EXPECT_LT(e->sustain_end, e->points.size());
        }
    }
    EXPECT_LE(m.restart, static_cast<int>(m.orders.size()));
}

std::vector<uint8_t> small_xm() {
    XmInstrument in;
    in.samples = {{"eight", {1, 2, 3, 4}, false, 1, 2, 1}, {"sixteen", {-5, 500, 9}, true, 0, 3, 2}};
    in.volume = {{{0, 64}, {4, 10}}, 1, 0, 1, 7};
    in.panning = {{{0, 32}}, 0, 0, 0, 1};
    XmSong song;
    song.channels = 2;
    song.orders = {0, 1};
    song.patterns = {{2, xm_cells(2, 2, {{0, xm_cell(49, 1, 0x40, 0x0A, 0x0F)}, {3, xm_packed_cell(97, 0, 0xC4, 0, 0)}})},
                     {4, {}}};
    song.instruments = {{"empty", {}}, in};
    return xm_file(song);
}

std::vector<uint8_t> small_mod() {
    ModSong song;
    song.orders = {0, 1};
    song.stored_patterns = 2;
    song.samples = {{"a", {1, 2, 3, 4, 5, 6}, 0, 64, 1, 2}, {"b", {-1, -2}}};
    song.cells = {{0, 0, 0, 428, 1, 0xC, 0x20}, {1, 63, 3, 113, 2, 0xD, 0}};
    return mod_file(song);
}

std::vector<uint8_t> small_soundtracker_mod() {
    ModSong song;
    song.sample_slots = 15;
    song.samples = {{"a", {1, 2, 3, 4, 5, 6}, 0, 64, 1, 2}};
    song.cells = {{0, 0, 0, 428, 1, 0xC, 0x20}};
    return mod_file(song);
}

TEST(ReaderBounds, EveryTruncationIsRefusedOrReadWhole) {
    struct Case {
        const char* format;
        Reader reader;
        std::vector<uint8_t> bytes;
        std::size_t first_accepted;  // the reader needs everything before the sample data
    } cases[] = {
        {"xm", tracker::read_xm, small_xm(), small_xm().size() - (4 + 6)},
        {"mod", tracker::read_mod, small_mod(), 1084 + 2 * 1024},
        {"15-sample mod", tracker::read_mod, small_soundtracker_mod(), 600 + 1024},
    };
    for (const Case& c : cases) {
        tracker::Module m;
        ASSERT_TRUE(read_exactly(c.reader, c.bytes, c.bytes.size(), m)) << c.format;
        for (std::size_t size = 0; size <= c.bytes.size(); ++size) {
            tracker::Module cut;
            bool ok = read_exactly(c.reader, c.bytes, size, cut);
            if (size < c.first_accepted) {
                EXPECT_FALSE(ok) << c.format << " cut at " << size;
            }
            if (ok) expect_whole(cut);
        }
    }
}

TEST(ReaderBounds, CountsAndSizesBeyondTheFile) {
    const std::vector<uint8_t> xm = small_xm();
    const std::size_t patterns_at = 60 + 276;
    // Two patterns, the second without data; then an instrument without samples and one with.
    const std::size_t instrument_at = patterns_at + 9 + (xm[patterns_at + 7] | (xm[patterns_at + 8] << 8)) + 9 + 263;
    const std::size_t sample_at = instrument_at + 263;
    struct Patch {
        const char* what;
        std::size_t at;
        int bytes;
        uint32_t value;
    } patches[] = {
        {"header size", 60, 4, 0xFFFFFFF0u},
        {"pattern count", 70, 2, 256},
        {"instrument count", 72, 2, 128},
        {"pattern header length", patterns_at, 4, 0xFFFFFFFFu},
        {"pattern rows", patterns_at + 5, 2, 0xFFFF},
        {"pattern rows at the bound", patterns_at + 5, 2, 1024},
        {"packed size", patterns_at + 7, 2, 0xFFFF},
        {"instrument size", instrument_at, 4, 0xFFFFFFFFu},
        {"sample count", instrument_at + 27, 2, 0xFFFF},
        {"sample header size", instrument_at + 29, 4, 0xFFFFFFFFu},
        {"volume points", instrument_at + 225, 1, 255},
        {"sustain point", instrument_at + 227, 1, 200},
        {"sample length", sample_at, 4, 0xFFFFFFFFu},
        {"loop start", sample_at + 4, 4, 0xFFFFFFF0u},
        {"loop length", sample_at + 8, 4, 0xFFFFFFF0u},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.what);
        ModuleBytes b;
        b.append(xm);
        if (p.bytes == 1) b.put_u8(p.at, p.value);
        if (p.bytes == 2) b.put_le16(p.at, p.value);
        if (p.bytes == 4) b.put_le32(p.at, p.value);
        tracker::Module m;
        if (read_exactly(tracker::read_xm, b.bytes(), b.size(), m)) expect_whole(m);
    }

    const std::vector<uint8_t> mod = small_mod();
    for (int sample = 0; sample < 31; sample += 15) {
        for (std::size_t field : {22u, 26u, 28u}) {  // length, loop start, loop length
            ModuleBytes b;
            b.append(mod);
            b.put_be16(20 + 30 * static_cast<std::size_t>(sample) + field, 0xFFFF);
            tracker::Module m;
            ASSERT_TRUE(read_exactly(tracker::read_mod, b.bytes(), b.size(), m));
            expect_whole(m);
        }
    }
    // An order naming pattern 127 asks for more patterns than the file holds.
    ModuleBytes b;
    b.append(mod);
    b.put_u8(952 + 100, 127);
    tracker::Module m;
    EXPECT_FALSE(read_exactly(tracker::read_mod, b.bytes(), b.size(), m));
}

}  // namespace
