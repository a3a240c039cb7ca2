// Decoding Ogg Vorbis files the engine loads whole, as samples (the pull decoder for streams
// is open_vorbis_decoder, pcm_decoder.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "wave_file.h"

namespace standin {

// The whole stream decoded to 16-bit signed little-endian frames; false if the bytes are not
// an Ogg Vorbis stream, it has more than two channels, or it decodes to more than max_bytes.
bool decode_ogg_vorbis(const uint8_t* bytes, std::size_t size, std::size_t max_bytes, WaveFile& sound);

}  // namespace standin
