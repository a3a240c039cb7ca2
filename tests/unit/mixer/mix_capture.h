// Reading back what the engine mixed: the mix file (VORN_STANDIN_MIX_WAV), set for the test
// program before the engine's first call, which the virtual clock fills as it steps.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "mixer/mix_file.h"
#include "standin_control.h"

namespace mix_capture {

inline const std::string kMixPath = [] {
    std::string path = ::testing::TempDir() + "vorn-mix-" + std::to_string(getpid()) + ".wav";
    setenv("VORN_STANDIN_MIX_WAV", path.c_str(), 1);
    return path;
}();

// The file goes when the tests are done (the engine may still hold it open).
struct RemoveMixFile : ::testing::Environment {
    void TearDown() override { std::remove(kMixPath.c_str()); }
};
inline const auto* const kRemoveMixFile = ::testing::AddGlobalTestEnvironment(new RemoveMixFile);

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr unsigned int kLoopOff = 0x1, kLoopNormal = 0x2, kLoopBidi = 0x4;
inline constexpr unsigned int k16BitsMono = 0x10 | 0x20 | 0x100, k16BitsStereo = 0x10 | 0x40 | 0x100;

inline std::string engine(const std::string& command) { return standin_control(command.c_str()); }

inline std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline uint32_t le32(const std::vector<uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Interleaved stereo frames of the mix.
struct Mix {
    std::vector<int16_t> values;
    std::size_t frames() const { return values.size() / 2; }
    int left(std::size_t frame) const { return values[2 * frame]; }
    int right(std::size_t frame) const { return values[2 * frame + 1]; }
};

// What the mixer renders while the clock moves on `ms`.
inline Mix mix_of(uint64_t ms) {
    standin::settle_mix_file();
    std::size_t before = std::max<std::size_t>(file_bytes(kMixPath).size(), 44);  // the header comes at the first start
    engine("advance " + std::to_string(ms));
    standin::settle_mix_file();
    std::vector<uint8_t> bytes = file_bytes(kMixPath);
    Mix mix;
    mix.values.resize((bytes.size() - before) / 2);
    std::memcpy(mix.values.data(), bytes.data() + before, mix.values.size() * 2);
    return mix;
}

}  // namespace mix_capture
