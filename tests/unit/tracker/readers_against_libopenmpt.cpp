// What the MOD and XM readers make of the module files against an independent reader
// (libopenmpt, used here only as a reference): channels, orders, patterns and their rows,
// instruments, samples (names), and every cell's note, instrument and volume column. The files:
// the music fixtures, modules built here, and the real modules of the reference corpus
// (build/module-corpus/, fetched by tools/fetch_module_corpus.sh) and the effect fixtures (made
// into the build's tracker-fixtures/ by their setup test), each of those two skipped if missing.
// libopenmpt numbers notes an octave from ours or not at all; whichever, the offset must be the
// same for MOD and XM, so that a MOD's period 428 and an XM's C-4 are the same note.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "mod_and_xm_files.h"
#include "tracker/module.h"

namespace {

using namespace tracker_test;

std::vector<uint8_t> fixture(const char* name) {
    std::ifstream file(std::string(std::getenv("FIXTURES")) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::filesystem::path> mod_and_xm_files_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        if (entry.path().extension() == ".mod" || entry.path().extension() == ".xm") out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint8_t> eight_channel_mod() {
    ModSong song;
    song.tag = "8CHN";
    song.channels = 8;
    song.stored_patterns = 2;
    song.orders = {1, 0};
    song.samples = {{"one", std::vector<int8_t>(100, 5), 3, 40, 10, 20}, {"two", std::vector<int8_t>(30, -5)}};
    song.cells = {{0, 0, 0, 428, 1}, {0, 1, 7, 856, 2, 0xC, 0x10}, {1, 10, 3, 113, 1}, {1, 63, 5, 1712, 2},
                  {0, 2, 2, 3000, 1}, {0, 3, 1, 60, 1}};
    return mod_file(song);
}

std::vector<uint8_t> soundtracker_mod() {
    ModSong song;
    song.sample_slots = 15;
    song.title = "fifteen";
    song.stored_patterns = 1;
    song.samples = {{"only", std::vector<int8_t>(64, 20), 0, 50, 0, 16}};
    song.cells = {{0, 0, 0, 428, 1, 0xC, 0x20}, {0, 32, 2, 214, 1}};
    return mod_file(song);
}

std::vector<uint8_t> varied_xm() {
    XmSong song;
    song.channels = 3;
    song.orders = {2, 0, 1};
    song.patterns = {
        {3, xm_cells(3, 3, {{0, xm_cell(49, 1, 0x40, 0, 0)}, {4, xm_packed_cell(1, 2, 0x65, 0, 0)},
                            {8, xm_packed_cell(96, 1, 0xF2, 0x0F, 3)}})},
        {0, {}},
        {7, xm_cells(7, 3, {{2, xm_packed_cell(97, 0, 0xC8, 0, 0)}, {20, xm_packed_cell(60, 0, 0x9A, 0, 0)}})},
    };
    XmInstrument lead;
    lead.name = "lead";
    lead.samples = {{"a", std::vector<int16_t>(50, 7), true, 10, 20, 1}, {"b", std::vector<int16_t>(9, -3)}};
    song.instruments = {lead, {"silent", {}}};
    return xm_file(song);
}

// The offset from our note numbers to the reference's, the same in every file.
std::optional<int> note_offset;

void expect_same_figures(const std::string& what, const std::vector<uint8_t>& bytes, bool mod) {
    SCOPED_TRACE(what);
    tracker::Module m;
    ASSERT_TRUE(mod ? tracker::read_mod(bytes.data(), bytes.size(), m) : tracker::read_xm(bytes.data(), bytes.size(), m));
    openmpt::module reference(bytes);
    EXPECT_EQ(m.title, reference.get_metadata("title"));
    EXPECT_EQ(m.channels, reference.get_num_channels());
    EXPECT_EQ(static_cast<int>(m.orders.size()), reference.get_num_orders());
    for (int i = 0; i < reference.get_num_orders(); ++i) EXPECT_EQ(m.orders[static_cast<std::size_t>(i)], reference.get_order_pattern(i));
    EXPECT_EQ(static_cast<int>(m.patterns.size()), reference.get_num_patterns());
    EXPECT_EQ(static_cast<int>(m.instruments.size()), reference.get_num_instruments());
    std::vector<std::string> instrument_names = reference.get_instrument_names();
    for (std::size_t i = 0; i < m.instruments.size() && i < instrument_names.size(); ++i) EXPECT_EQ(m.instruments[i].name, instrument_names[i]);
    std::vector<std::string> sample_names = reference.get_sample_names();
    ASSERT_EQ(m.samples.size(), sample_names.size());
    for (std::size_t i = 0; i < m.samples.size(); ++i) EXPECT_EQ(m.samples[i].name, sample_names[i]);

    int notes = 0;
    for (int p = 0; p < static_cast<int>(m.patterns.size()); ++p) {
        const tracker::Pattern& pattern = m.patterns[static_cast<std::size_t>(p)];
        ASSERT_EQ(pattern.rows, reference.get_pattern_num_rows(p)) << "pattern " << p;
        for (int row = 0; row < pattern.rows; ++row) {
            for (int c = 0; c < m.channels; ++c) {
                SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(row) + " channel " + std::to_string(c));
                const tracker::Cell& cell = pattern.at(row, c, m.channels);
                int note = reference.get_pattern_row_channel_command(p, row, c, openmpt::module::command_note);
                if (cell.note >= 1 && cell.note <= 120) {
                    if (!note_offset) note_offset = note - cell.note;
                    EXPECT_EQ(note - cell.note, *note_offset);
                    ++notes;
                } else {
                    EXPECT_EQ(note, cell.note);  // none, or a key off (255 in both)
                }
                EXPECT_EQ(cell.instrument, reference.get_pattern_row_channel_command(p, row, c, openmpt::module::command_instrument));
                bool has_volume = reference.get_pattern_row_channel_command(p, row, c, openmpt::module::command_volumeffect) != 0;
                EXPECT_EQ(cell.volume_command != tracker::VolumeCommand::None, has_volume);
                if (has_volume) {
                    // The reference holds XM's panning nibble on a scale of 64.
                    int scale = cell.volume_command == tracker::VolumeCommand::Panning ? 4 : 1;
                    EXPECT_EQ(cell.volume_value * scale, reference.get_pattern_row_channel_command(p, row, c, openmpt::module::command_volume));
                }
            }
        }
    }
    EXPECT_GT(notes, 0);
}

TEST(ReadersAgainstLibopenmpt, FixtureFilesAndBuiltOnes) {
    for (const char* name : {"song.mod", "song.xm", "rows-64-64-32.xm", "rows-any.xm", "short.xm"}) {
        std::string file(name);
        expect_same_figures(file, fixture(name), file.ends_with(".mod"));
    }
    expect_same_figures("8-channel MOD", eight_channel_mod(), true);
    expect_same_figures("15-sample MOD", soundtracker_mod(), true);
    expect_same_figures("varied XM", varied_xm(), false);
    EXPECT_EQ(note_offset, 12);
}

TEST(ReadersAgainstLibopenmpt, CorpusAndEffectFixtures) {
    std::vector<std::filesystem::path> files = mod_and_xm_files_in(std::filesystem::path(VORN_SOURCE_DIR) / "build" / "module-corpus");
    std::vector<std::filesystem::path> fixtures = mod_and_xm_files_in(TRACKER_FIXTURES_DIR);
    files.insert(files.end(), fixtures.begin(), fixtures.end());
    if (files.empty()) GTEST_SKIP() << "no MOD or XM files in build/module-corpus or the tracker fixtures";
    for (const std::filesystem::path& path : files) {
        expect_same_figures(path.filename().string(), file_bytes(path), path.extension() == ".mod");
    }
    EXPECT_EQ(note_offset, 12);
}

}  // namespace
