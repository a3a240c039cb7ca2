// The S3M and IT readers against libopenmpt on the real modules of the reference corpus
// (build/module-corpus/, fetched by tools/fetch_module_corpus.sh) and on the effect fixtures
// (made into the build's tracker-fixtures/ by their setup test); what is missing is skipped.
// The same title, order list, pattern rows, counts, channels (their initial pan, volume and
// mute), and every cell's note and instrument. libopenmpt numbers notes as the model does
// (C-5 = 61, 253..255 fade, cut, off).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include "tracker/module.h"

namespace {

std::vector<std::filesystem::path> corpus_modules() {
    std::vector<std::filesystem::path> out;
    for (const std::filesystem::path& dir :
         {std::filesystem::path(VORN_SOURCE_DIR) / "build" / "module-corpus", std::filesystem::path(TRACKER_FIXTURES_DIR)}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".s3m" || ext == ".it") out.push_back(entry.path());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(S3mItAgainstLibopenmpt, CorpusModulesReadAlike) {
    const std::vector<std::filesystem::path> modules = corpus_modules();
    if (modules.empty()) GTEST_SKIP() << "no S3M or IT files in build/module-corpus or the tracker fixtures";
    for (const std::filesystem::path& path : modules) {
        SCOPED_TRACE(path.filename().string());
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        tracker::Module ours;
        const bool is_it = path.extension() == ".it";
        ASSERT_TRUE(is_it ? tracker::read_it(bytes.data(), bytes.size(), ours)
                          : tracker::read_s3m(bytes.data(), bytes.size(), ours));
        openmpt::module_ext theirs(bytes);

        EXPECT_EQ(ours.title, theirs.get_metadata("title"));
        EXPECT_EQ(static_cast<int>(ours.samples.size()), theirs.get_num_samples());
        EXPECT_EQ(static_cast<int>(ours.instruments.size()), theirs.get_num_instruments());
        ASSERT_EQ(ours.channels, theirs.get_num_channels());
        auto* controls = static_cast<openmpt::ext::interactive*>(theirs.get_interface(openmpt::ext::interactive_id));
        auto* pans = static_cast<openmpt::ext::interactive2*>(theirs.get_interface(openmpt::ext::interactive2_id));
        ASSERT_TRUE(controls && pans);
        for (int c = 0; c < ours.channels; ++c) {
            const std::size_t i = static_cast<std::size_t>(c);
            // libopenmpt pans -1..1; surround reads as the centre
            const double pan = ours.channel_surround[i] ? 0.0 : ours.channel_pan[i] / 255.0 * 2.0 - 1.0;
            EXPECT_NEAR(pan, pans->get_channel_panning(c), 0.02) << "channel " << c;
            EXPECT_NEAR(ours.channel_volume[i] / 64.0, controls->get_channel_volume(c), 0.01) << "channel " << c;
            EXPECT_EQ(ours.channel_muted[i], controls->get_channel_mute_status(c)) << "channel " << c;
        }
        ASSERT_EQ(static_cast<int>(ours.orders.size()), theirs.get_num_orders());
        for (int i = 0; i < theirs.get_num_orders(); ++i) {
            const int order = ours.orders[static_cast<std::size_t>(i)];
            // libopenmpt's skip marker is 65534 (its "+++" pattern index)
            EXPECT_EQ(order == 254 ? 65534 : order, theirs.get_order_pattern(i)) << "order " << i;
        }
        ASSERT_EQ(static_cast<int>(ours.patterns.size()), theirs.get_num_patterns());
        int differing = 0;
        for (int p = 0; p < theirs.get_num_patterns(); ++p) {
            const tracker::Pattern& pattern = ours.patterns[static_cast<std::size_t>(p)];
            ASSERT_EQ(pattern.rows, theirs.get_pattern_num_rows(p)) << "pattern " << p;
            for (int row = 0; row < pattern.rows; ++row) {
                for (int c = 0; c < ours.channels; ++c) {
                    const tracker::Cell& cell = pattern.at(row, c, ours.channels);
                    const int note = theirs.get_pattern_row_channel_command(p, row, c, openmpt::module::command_note);
                    const int instrument =
                        theirs.get_pattern_row_channel_command(p, row, c, openmpt::module::command_instrument);
                    if (note != cell.note || instrument != cell.instrument) {
                        if (differing++ < 5)
                            ADD_FAILURE() << "pattern " << p << " row " << row << " channel " << c << ": note "
                                          << int{cell.note} << " instrument " << int{cell.instrument}
                                          << ", libopenmpt " << note << " " << instrument;
                    }
                }
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace
