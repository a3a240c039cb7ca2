// A file stream's decoded sound as the mixer plays it: read back from the mix file
// (VORN_STANDIN_MIX_WAV, set for this process before the engine's first call), which the
// virtual clock fills as it steps. A seek goes on from its frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fmod_api.h"
#include "mixer/mix_file.h"
#include "pcm_decoder.h"
#include "standin_control.h"

namespace {

const std::string kMixPath = [] {
    std::string path = ::testing::TempDir() + "vorn-stream-mix-" + std::to_string(getpid()) + ".wav";
    setenv("VORN_STANDIN_MIX_WAV", path.c_str(), 1);
    return path;
}();

std::string fixture(const std::string& name) { return std::string(std::getenv("FIXTURES")) + "/" + name; }

std::vector<int16_t> mix_of(uint64_t ms) {
    auto bytes_now = [] {
        std::ifstream in(kMixPath, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    standin::settle_mix_file();
    std::size_t before = std::max<std::size_t>(bytes_now().size(), 44);
    standin_control(("advance " + std::to_string(ms)).c_str());
    standin::settle_mix_file();
    std::vector<uint8_t> bytes = bytes_now();
    std::vector<int16_t> values((bytes.size() - before) / 2);
    std::memcpy(values.data(), bytes.data() + before, values.size() * 2);
    return values;
}

TEST(StreamMix, TheMixerPlaysTheStreamsDecodedFramesAndASeekGoesOnFromItsFrame) {
    standin_control("reset");
    ASSERT_TRUE(FSOUND_Init(44100, 32, 0));
    for (const char* file : {"tone.wav", "tone.ogg", "tone.mp3"}) {
        SCOPED_TRACE(file);
        auto decoder = standin::open_decoder_file(fixture(file).c_str());
        ASSERT_NE(decoder, nullptr);
        std::vector<int16_t> decoded(88200 * 2);
        decoded.resize(decoder->read(decoded.data(), 88200) * 2);
        FSOUND_STREAM* stream = FSOUND_Stream_Open(fixture(file).c_str(), 0, 0, 0);
        ASSERT_NE(stream, nullptr);
        ASSERT_GE(FSOUND_Stream_Play(FSOUND_FREE, stream), 0);  // stereo pan, full volume: as decoded
        std::vector<int16_t> mix = mix_of(300);
        ASSERT_GE(mix.size(), 2u * 13000);
        EXPECT_TRUE(std::equal(mix.begin(), mix.begin() + 2 * 13000, decoded.begin()));
        ASSERT_TRUE(FSOUND_Stream_SetTime(stream, 1000));
        mix = mix_of(100);
        ASSERT_GE(mix.size(), 2u * 4000);
        EXPECT_TRUE(std::equal(mix.begin(), mix.begin() + 2 * 4000, decoded.begin() + 2 * 44100));
        FSOUND_Stream_Close(stream);
    }
    FSOUND_Close();
    std::remove(kMixPath.c_str());
}

}  // namespace
