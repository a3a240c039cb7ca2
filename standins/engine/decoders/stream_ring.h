// The ring a stream's decoder fills for the mixer: the mixer's own PcmRing where the tree has
// it, else one with the same interface (one producer, one consumer, lock-free).
#pragma once

#if __has_include("mixer/pcm_ring.h")
#include "mixer/pcm_ring.h"
#else
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

namespace standin {

// Both counters run on without being reduced to the capacity, and their unsigned difference is the
// number of frames held, even after they wrap at 32 bits. Full (the capacity) and empty (0) stay
// distinct with no slot left unused.
class PcmRing {
public:
    PcmRing(uint32_t capacity_frames, int channels, int rate)
        : channels_(channels == 2 ? 2 : 1), rate_(rate), capacity_(round_up(capacity_frames)),
          data_(new int16_t[static_cast<std::size_t>(capacity_) * static_cast<std::size_t>(channels_)]) {}
    PcmRing(const PcmRing&) = delete;
    PcmRing& operator=(const PcmRing&) = delete;

    int channels() const { return channels_; }
    int rate() const { return rate_; }
    uint32_t capacity() const { return capacity_; }
    // The acquire pairs with the release in read, so slots the reader is still copying from do not
    // count as room.
    uint32_t writable() const { return capacity_ - (write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire)); }
    uint32_t readable() const { return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed); }

    uint32_t write(const int16_t* frames, uint32_t count) {
        uint32_t at = write_.load(std::memory_order_relaxed);
        count = std::min(count, writable());
        // With 8 slots, at = 14 and 5 frames, slot 6 onward takes 2 and slot 0 onward the other 3;
        // without a wrap the second copy is empty.
        uint32_t first = std::min(count, capacity_ - (at & (capacity_ - 1)));
        std::memcpy(slot(at), frames, bytes(first));
        std::memcpy(slot(0), frames + first * sides(), bytes(count - first));
        // Stored last, so that a reader that sees the new count also sees the samples.
        write_.store(at + count, std::memory_order_release);
        return count;
    }
    uint32_t read(int16_t* frames, uint32_t count) {
        uint32_t at = read_.load(std::memory_order_relaxed);
        count = std::min(count, readable());
        uint32_t first = std::min(count, capacity_ - (at & (capacity_ - 1)));
        std::memcpy(frames, slot(at), bytes(first));
        std::memcpy(frames + first * sides(), slot(0), bytes(count - first));
        read_.store(at + count, std::memory_order_release);
        return count;
    }
    // Drops what is held by moving read_ up to write_. It must not run beside read, whose closing
    // store would overwrite the new position.
    void clear() { read_.store(write_.load(std::memory_order_acquire), std::memory_order_release); }

private:
    // 1000 gives 1024 and 0 gives 1; masking in slot works only with a power of two.
    static uint32_t round_up(uint32_t frames) {
        uint32_t capacity = 1;
        while (capacity < frames && capacity < (1u << 30)) capacity <<= 1;
        return capacity;
    }
    std::size_t sides() const { return static_cast<std::size_t>(channels_); }
    std::size_t bytes(uint32_t frames) const { return frames * sides() * sizeof(int16_t); }
    int16_t* slot(uint32_t count) const { return data_.get() + (count & (capacity_ - 1)) * sides(); }

    const int channels_;
    const int rate_;
    const uint32_t capacity_;
    std::unique_ptr<int16_t[]> data_;
    // Aligned apart so that the two threads' stores do not contend for one 64-byte cache line.
    alignas(64) std::atomic<uint32_t> write_{0};
    alignas(64) std::atomic<uint32_t> read_{0};
};

}  // namespace standin
#endif
