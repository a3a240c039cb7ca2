// IT compressed sample decoding: a bit stream written by hand, round trips through the test's
// encoder for both schemes and both widths, and cut or garbled streams.
#include <gtest/gtest.h>

#include "it_sample_encoder.h"
#include "tracker/it_compressed_samples.h"

using tracker::decode_it_compressed;
using tracker_test::BitWriter;
using tracker_test::ItSampleEncoder;
using tracker_test::varied_signal;

namespace {

std::vector<uint8_t> block_of(const BitWriter& bits) {
    std::vector<uint8_t> out{static_cast<uint8_t>(bits.bytes().size()), static_cast<uint8_t>(bits.bytes().size() >> 8)};
    out.insert(out.end(), bits.bytes().begin(), bits.bytes().end());
    return out;
}

std::vector<int16_t> decode(const std::vector<uint8_t>& data, uint32_t frames, bool sixteen_bit, bool it215,
                            std::size_t* consumed = nullptr) {
    std::vector<int16_t> out(frames, 0x5555);
    std::size_t used = 0;
    const uint32_t got = decode_it_compressed(data.data(), data.size(), frames, sixteen_bit, it215, out.data(), used);
    out.resize(got);
    if (consumed) *consumed = used;
    return out;
}

std::vector<int16_t> scaled(const std::vector<int32_t>& values, bool sixteen_bit) {
    std::vector<int16_t> out;
    for (int32_t v : values) out.push_back(static_cast<int16_t>(sixteen_bit ? v : v * 256));
    return out;
}

// 8-bit, each kind of width change written out: 9 bits (the start) down to 3 with a 9-bit
// marker, 3 to 7 with a 3-bit marker and its new width, 7 to 9 with a border value, then back.
TEST(ItCompressedSamples, DecodesAHandWrittenStream) {
    BitWriter bits;
    bits.put(5, 9);            // +5
    bits.put(0x100 | 2, 9);    // width 3
    bits.put(1, 3);            // +1
    bits.put(0b110, 3);        // -2
    bits.put(0b100, 3);        // marker: a new width follows
    bits.put(7 - 1 - 1, 3);    // 7 (written as 6: widths at or above the old one skip it)
    bits.put(0x7F & -50, 7);   // -50
    bits.put(59 + 8, 7);       // border 59 plus 8: width 9
    bits.put(0x9C, 9);         // -100 in the low 8 bits
    const std::vector<int16_t> got = decode(block_of(bits), 5, false, false);
    EXPECT_EQ(got, scaled({5, 6, 4, -46, -146 + 256}, false));  // the deltas wrap at 8 bits
    // The same stream under 2.15 integrates once more.
    const std::vector<int16_t> twice = decode(block_of(bits), 5, false, true);
    EXPECT_EQ(twice, scaled({5, 11, 15, -31 + 0, static_cast<int8_t>(-31 + 110)}, false));
}

TEST(ItCompressedSamples, RoundTripsBothSchemesAtBothWidthsAcrossBlocks) {
    for (bool sixteen : {false, true}) {
        for (bool it215 : {false, true}) {
            SCOPED_TRACE(testing::Message() << (sixteen ? "16-bit" : "8-bit") << (it215 ? " 2.15" : " 2.14"));
            const std::size_t count = sixteen ? 0x4000 * 2 + 777 : 0x8000 + 999;  // partial last block
            const std::vector<int32_t> signal = varied_signal(count, sixteen);
            const std::vector<uint8_t> data = ItSampleEncoder(sixteen).encode(signal, it215);
            std::size_t consumed = 0;
            EXPECT_EQ(decode(data, static_cast<uint32_t>(count), sixteen, it215, &consumed), scaled(signal, sixteen));
            EXPECT_EQ(consumed, data.size());
        }
    }
}

TEST(ItCompressedSamples, StopsAtTheFramesAskedAndReportsTheBlocksRead) {
    const std::vector<int32_t> signal = varied_signal(0x8000 + 100, false);
    std::vector<uint8_t> data = ItSampleEncoder(false).encode(signal, false);
    const std::size_t first_block = 2 + (data[0] | data[1] << 8);
    std::size_t consumed = 0;
    std::vector<int16_t> got = decode(data, 0x8000, false, false, &consumed);
    EXPECT_EQ(got.size(), 0x8000u);
    EXPECT_EQ(consumed, first_block);  // a stereo sample's right side starts here
    // The second channel decodes from there.
    std::vector<uint8_t> rest(data.begin() + static_cast<std::ptrdiff_t>(first_block), data.end());
    EXPECT_EQ(decode(rest, 100, false, false), scaled({signal.begin() + 0x8000, signal.end()}, false));
}

TEST(ItCompressedSamples, CutStreamsGiveAPrefixAndGarbageStaysInBounds) {
    const std::vector<int32_t> signal = varied_signal(0x4000 + 500, true);
    const std::vector<uint8_t> data = ItSampleEncoder(true).encode(signal, true);
    const std::vector<int16_t> whole = scaled(signal, true);
    for (std::size_t n = 0; n < data.size(); n += 97) {
        std::vector<uint8_t> cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
        std::vector<int16_t> got = decode(cut, static_cast<uint32_t>(signal.size()), true, true);
        ASSERT_LT(got.size(), whole.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin())) << "cut at " << n;
    }
    uint32_t seed = 99;
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<uint8_t> junk(static_cast<std::size_t>(trial * 7 % 300));
        for (uint8_t& b : junk) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
        const bool sixteen = trial % 2 != 0;
        std::vector<int16_t> got = decode(junk, 100000, sixteen, trial % 3 == 0);
        EXPECT_LE(got.size(), junk.size() * 8);
    }
}

}  // namespace
