// A stream's decoded sound on its way to the mixer: interleaved 16-bit frames (mono or stereo)
// at the rate the producer decoded them, in a fixed ring that one thread fills (the stream's
// decoder) and one thread drains (the mixer). Lock-free, no allocation after construction, so
// the mixer may read it on its real-time thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

namespace standin {

class PcmRing {
public:
    // Room for at least `capacity_frames` frames (rounded up to a power of two) of `channels`
    // (1 or 2) sides each, decoded at `rate` Hz.
    PcmRing(uint32_t capacity_frames, int channels, int rate)
        : channels_(channels == 2 ? 2 : 1),
          rate_(rate),
          capacity_(round_up(capacity_frames)),
          data_(new int16_t[static_cast<std::size_t>(capacity_) * static_cast<std::size_t>(channels_)]) {}

    PcmRing(const PcmRing&) = delete;
    PcmRing& operator=(const PcmRing&) = delete;

    int channels() const { return channels_; }
    int rate() const { return rate_; }
    uint32_t capacity() const { return capacity_; }

    // Producer: how many frames fit now.
    uint32_t writable() const {
        return capacity_ - (write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
    }
    // Consumer: how many frames wait.
    uint32_t readable() const {
        return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed);
    }

    // Producer: copies up to `count` frames in; answers how many went in (the rest did not fit).
    uint32_t write(const int16_t* frames, uint32_t count) {
        uint32_t at = write_.load(std::memory_order_relaxed);
        count = std::min(count, writable());
        uint32_t first = std::min(count, capacity_ - (at & mask()));
        std::memcpy(slot(at), frames, bytes(first));
        std::memcpy(slot(0), frames + first * sides(), bytes(count - first));
        write_.store(at + count, std::memory_order_release);
        return count;
    }

    // Consumer: copies up to `count` frames out; answers how many came out.
    uint32_t read(int16_t* frames, uint32_t count) {
        uint32_t at = read_.load(std::memory_order_relaxed);
        count = std::min(count, readable());
        uint32_t first = std::min(count, capacity_ - (at & mask()));
        std::memcpy(frames, slot(at), bytes(first));
        std::memcpy(frames + first * sides(), slot(0), bytes(count - first));
        read_.store(at + count, std::memory_order_release);
        return count;
    }

    // Consumer: drops what waits (after a seek the producer's older frames are stale).
    void clear() { read_.store(write_.load(std::memory_order_acquire), std::memory_order_release); }

private:
    // The counters wrap at 2^32; with a power-of-two capacity a frame's place stays its count
    // masked, and the difference of the counters stays the fill.
    static uint32_t round_up(uint32_t frames) {
        uint32_t capacity = 1;
        while (capacity < frames && capacity < (1u << 30)) capacity <<= 1;
        return capacity;
    }
    uint32_t mask() const { return capacity_ - 1; }
    std::size_t sides() const { return static_cast<std::size_t>(channels_); }
    std::size_t bytes(uint32_t frames) const { return frames * sides() * sizeof(int16_t); }
    int16_t* slot(uint32_t count) const { return data_.get() + (count & mask()) * sides(); }

    const int channels_;
    const int rate_;
    const uint32_t capacity_;
    std::unique_ptr<int16_t[]> data_;
    alignas(64) std::atomic<uint32_t> write_{0};
    alignas(64) std::atomic<uint32_t> read_{0};
};

}  // namespace standin
