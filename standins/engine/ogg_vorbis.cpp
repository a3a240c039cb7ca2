// The decoder is stb_vorbis (Debian libstb-dev): a single header that carries its own
// implementation, compiled into this file alone.
#include "ogg_vorbis.h"

#include <climits>
#include <cstring>
#include <vector>

#define STB_VORBIS_NO_STDIO
#include <stb_vorbis.h>

namespace standin {

bool decode_ogg_vorbis(const uint8_t* bytes, std::size_t size, std::size_t max_bytes, WaveFile& sound) {
    sound = WaveFile{};
    if (size < 4 || size > INT_MAX || std::memcmp(bytes, "OggS", 4) != 0) return false;
    // The decoder works in memory of ours: left to allocate its own, it leaks some when a
    // stream's headers are cut short. A larger arena is tried while it runs out.
    std::vector<char> arena;
    stb_vorbis* decoder = nullptr;
    for (std::size_t arena_size = 256 * 1024; !decoder && arena_size <= 64u * 1024 * 1024; arena_size *= 2) {
        arena.assign(arena_size, 0);
        stb_vorbis_alloc alloc{arena.data(), static_cast<int>(arena.size())};
        int error = 0;
        decoder = stb_vorbis_open_memory(bytes, static_cast<int>(size), &error, &alloc);
        if (!decoder && error != VORBIS_outofmem) return false;
    }
    if (!decoder) return false;
    stb_vorbis_info info = stb_vorbis_get_info(decoder);
    bool usable = (info.channels == 1 || info.channels == 2) && info.sample_rate > 0 && info.sample_rate <= INT_MAX;
    // Decoded in pieces, so that a stream longer than the engine can hold is refused before
    // all of it is in memory.
    std::size_t frame_bytes = static_cast<std::size_t>(info.channels) * 2;
    short piece[4096];
    while (usable) {
        int frames = stb_vorbis_get_samples_short_interleaved(decoder, info.channels, piece, 4096);
        if (frames <= 0) break;
        std::size_t count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(info.channels);
        if (sound.data.size() + count * 2 > max_bytes) {
            usable = false;
            break;
        }
        for (std::size_t i = 0; i < count; ++i) {
            auto v = static_cast<uint16_t>(piece[i]);
            sound.data.push_back(static_cast<uint8_t>(v & 0xFF));
            sound.data.push_back(static_cast<uint8_t>(v >> 8));
        }
    }
    stb_vorbis_close(decoder);
    if (!usable) return false;
    sound.channels = info.channels;
    sound.bits = 16;
    sound.rate = static_cast<int>(info.sample_rate);
    sound.frames = static_cast<uint32_t>(sound.data.size() / frame_bytes);
    return true;
}

}  // namespace standin
