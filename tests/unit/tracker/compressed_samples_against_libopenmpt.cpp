// The test's IT sample encoder against an independent decoder: libopenmpt plays a module whose
// sample is compressed exactly as it plays the same module with the sample stored plain. With
// the decoder's own round trips (it_compressed_samples_test), this ties our decoder to the
// format as another reader understands it.
#include <gtest/gtest.h>

#include <cmath>
#include <libopenmpt/libopenmpt.hpp>

#include "it_file_builder.h"
#include "it_sample_encoder.h"

using tracker_test::build_it;
using tracker_test::ItSample;
using tracker_test::ItSampleEncoder;
using tracker_test::ItSong;

namespace {

// Sample mode, one sample played at C-5 on the first row, at the rate the render runs at.
ItSong one_note_song(const ItSample& sample) {
    ItSong song;
    song.flags = 1 | 8;
    song.samples = {sample};
    song.patterns = {{64, {0x81, 0x07, 60, 1, 64, 0}}};
    for (int row = 1; row < 64; ++row) song.patterns[0].second.push_back(0);
    return song;
}

// Float output: libopenmpt dithers its 16-bit output, which would differ between two renders.
std::vector<float> render(const std::vector<uint8_t>& file, std::size_t frames) {
    openmpt::module module(file);
    module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    module.set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 0);
    std::vector<float> left(frames), right(frames), both;
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t got = module.read(44100, frames - done, left.data() + done, right.data() + done);
        if (got == 0) break;
        done += got;
    }
    for (std::size_t i = 0; i < done; ++i) {
        both.push_back(left[i]);
        both.push_back(right[i]);
    }
    return both;
}

std::vector<uint8_t> plain_bytes(const std::vector<int32_t>& frames, bool sixteen_bit) {
    std::vector<uint8_t> out;
    for (int32_t v : frames) {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        if (sixteen_bit) out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    return out;
}

TEST(ItCompressedSamplesAgainstLibopenmpt, CompressedAndPlainSamplesPlayAlike) {
    struct Case {
        bool sixteen_bit, it215, stereo;
    } cases[] = {{false, false, false}, {false, true, false}, {true, false, false}, {true, true, false}, {true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.sixteen_bit ? "16-bit" : "8-bit") << (c.it215 ? " 2.15" : " 2.14")
                                        << (c.stereo ? " stereo" : ""));
        const std::size_t count = (c.sixteen_bit ? 0x4000 : 0x8000) + 999;  // into a second block
        const std::vector<int32_t> left = tracker_test::varied_signal(count, c.sixteen_bit);
        std::vector<int32_t> right(count);
        for (std::size_t i = 0; i < count; ++i) right[i] = -left[i] / 2;

        ItSample sample;
        sample.length = static_cast<uint32_t>(count);
        sample.c5 = 44100;
        sample.flags = static_cast<uint8_t>(1 | (c.sixteen_bit ? 2 : 0) | (c.stereo ? 4 : 0));
        ItSample plain = sample;
        plain.data = plain_bytes(left, c.sixteen_bit);
        if (c.stereo) {
            const std::vector<uint8_t> r = plain_bytes(right, c.sixteen_bit);
            plain.data.insert(plain.data.end(), r.begin(), r.end());
        }
        ItSample compressed = sample;
        compressed.flags |= 8;
        compressed.convert = static_cast<uint8_t>(1 | (c.it215 ? 4 : 0));
        const ItSampleEncoder encoder(c.sixteen_bit);
        compressed.data = encoder.encode(left, c.it215);
        if (c.stereo) {
            const std::vector<uint8_t> r = encoder.encode(right, c.it215);
            compressed.data.insert(compressed.data.end(), r.begin(), r.end());
        }

        const std::vector<float> expected = render(build_it(one_note_song(plain)), count);
        const std::vector<float> got = render(build_it(one_note_song(compressed)), count);
        ASSERT_EQ(expected.size(), count * 2);
        double energy = 0;
        for (float v : expected) energy += static_cast<double>(v) * v;
        EXPECT_GT(std::sqrt(energy / static_cast<double>(expected.size())), 0.003);  // the note is heard
        std::size_t differing = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) differing += expected[i] != got.at(i);
        EXPECT_EQ(differing, 0u);
    }
}

}  // namespace
