// Impulse Tracker's compressed sample data (the IT 2.14 scheme, and 2.15's, which integrates
// the decoded deltas twice), shared by the IT reader and its tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tracker {

// Decodes up to `frames` frames of one channel starting at `data` (at most `size` bytes) into
// `out`, on the 16-bit scale (8-bit data times 256). The data is a run of blocks, each a 16-bit
// byte count and a bit stream of 0x8000 (8-bit) or 0x4000 (16-bit) frames. Decoding stops where
// the bytes run out or a block is malformed: returns the frames written (the rest of `out` is
// left as it was) and sets `consumed` to the bytes of the blocks read, so that a stereo
// sample's second channel starts after them.
uint32_t decode_it_compressed(const uint8_t* data, std::size_t size, uint32_t frames, bool sixteen_bit,
                              bool it215, int16_t* out, std::size_t& consumed);

}  // namespace tracker
