// The decoder is stb_vorbis (Debian libstb-dev): a single header that carries its own
// implementation, compiled into this file alone.
#include "ogg_vorbis.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#define STB_VORBIS_NO_STDIO
#include <stb_vorbis.h>

namespace standin {

bool decode_ogg_vorbis(const uint8_t* bytes, std::size_t size, WaveFile& sound) {
    sound = WaveFile{};
    if (size < 4 || size > INT_MAX || std::memcmp(bytes, "OggS", 4) != 0) return false;
    int channels = 0, rate = 0;
    short* frames = nullptr;
    int count = stb_vorbis_decode_memory(bytes, static_cast<int>(size), &channels, &rate, &frames);
    bool usable = count >= 0 && frames && (channels == 1 || channels == 2) && rate > 0;
    if (usable) {
        sound.channels = channels;
        sound.bits = 16;
        sound.rate = rate;
        sound.frames = static_cast<uint32_t>(count);
        std::size_t values = static_cast<std::size_t>(count) * static_cast<std::size_t>(channels);
        sound.data.resize(values * 2);
        for (std::size_t i = 0; i < values; ++i) {
            auto v = static_cast<uint16_t>(frames[i]);
            sound.data[2 * i] = static_cast<uint8_t>(v & 0xFF);
            sound.data[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
    std::free(frames);
    return usable;
}

}  // namespace standin
