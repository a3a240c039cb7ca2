// The ring a stream's decoder fills and the mixer drains.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "mixer/pcm_ring.h"

using standin::PcmRing;

TEST(PcmRing, KeepsStereoFramesInOrderAcrossTheWrapAndRefusesWhatDoesNotFit) {
    PcmRing ring(5, 2, 22050);  // rounds up to 8 frames
    EXPECT_EQ(ring.capacity(), 8u);
    EXPECT_EQ(ring.channels(), 2);
    EXPECT_EQ(ring.rate(), 22050);
    auto frames = [](int first, int count) {
        std::vector<int16_t> out;
        for (int i = first; i < first + count; ++i) {
            out.push_back(static_cast<int16_t>(i));
            out.push_back(static_cast<int16_t>(-i));
        }
        return out;
    };
    EXPECT_EQ(ring.write(frames(0, 6).data(), 6), 6u);
    std::vector<int16_t> got(16);
    EXPECT_EQ(ring.read(got.data(), 4), 4u);
    EXPECT_EQ(std::vector<int16_t>(got.begin(), got.begin() + 8), frames(0, 4));
    // 2 wait; 6 more fill it, wrapping; the next frame does not fit.
    EXPECT_EQ(ring.write(frames(6, 7).data(), 7), 6u);
    EXPECT_EQ(ring.readable(), 8u);
    EXPECT_EQ(ring.writable(), 0u);
    EXPECT_EQ(ring.write(frames(12, 1).data(), 1), 0u);
    EXPECT_EQ(ring.read(got.data(), 9), 8u);
    EXPECT_EQ(got, frames(4, 8));
    EXPECT_EQ(ring.read(got.data(), 1), 0u);
    ring.write(frames(12, 3).data(), 3);
    ring.clear();
    EXPECT_EQ(ring.readable(), 0u);
}

TEST(PcmRing, APairOfThreadsPassesEveryFrameOnce) {
    PcmRing ring(64, 1, 44100);
    constexpr int kFrames = 200000;
    std::thread producer([&] {
        int16_t chunk[37];
        int next = 0;
        while (next < kFrames) {
            int count = std::min<int>(1 + next % 37, kFrames - next);
            for (int i = 0; i < count; ++i) chunk[i] = static_cast<int16_t>(next + i);
            int sent = static_cast<int>(ring.write(chunk, static_cast<uint32_t>(count)));
            next += sent;
            if (sent == 0) std::this_thread::yield();
        }
    });
    int expected = 0, wrong = 0;
    int16_t chunk[29];
    while (expected < kFrames) {
        uint32_t got = ring.read(chunk, 1 + expected % 29);
        for (uint32_t i = 0; i < got; ++i, ++expected) wrong += chunk[i] != static_cast<int16_t>(expected);
        if (got == 0) std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ring.readable(), 0u);
}
