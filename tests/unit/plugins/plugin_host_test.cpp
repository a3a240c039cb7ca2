// The native loader seam, and the sample input plug-in against malformed files, in-process.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "library_state.h"
#include "vorn.h"
#include "windows_loader.h"

namespace {

const std::string kBin = PLUGIN_DIR;

TEST(SystemLoader, NoNameIsNoModuleAndNullHandlesFail) {
    // dlopen would answer the program itself for both.
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(LoadLibraryA(""), nullptr);
    EXPECT_EQ(LoadLibraryA("./no_such_plugin.so"), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "winampGetInModule2"), nullptr);
    EXPECT_EQ(FreeLibrary(nullptr), 0);

    HMODULE module = LoadLibraryA((kBin + "/test_in_a.so").c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "winampGetInModule2"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "winampGetOutModule"), nullptr);
    EXPECT_EQ(GetProcAddress(module, nullptr), nullptr);
    EXPECT_EQ(FreeLibrary(module), 1);
}

// A RIFF WAVE file from its chunks.
struct Chunk {
    std::string id;
    std::vector<uint8_t> data;
    uint32_t declared = UINT32_MAX;  // size written in the header, if not the data's
};

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> pcm_format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    std::vector<uint8_t> f;
    f.push_back(static_cast<uint8_t>(tag));
    f.push_back(static_cast<uint8_t>(tag >> 8));
    f.push_back(static_cast<uint8_t>(channels));
    f.push_back(0);
    put32(f, rate);
    put32(f, rate * channels * bits / 8);
    f.push_back(static_cast<uint8_t>(channels * bits / 8));
    f.push_back(0);
    f.push_back(static_cast<uint8_t>(bits));
    f.push_back(0);
    return f;
}

std::string write_wave(const std::string& name, const std::string& form, const std::vector<Chunk>& chunks) {
    std::vector<uint8_t> body(form.begin(), form.end());
    for (const Chunk& c : chunks) {
        body.insert(body.end(), c.id.begin(), c.id.end());
        put32(body, c.declared != UINT32_MAX ? c.declared : static_cast<uint32_t>(c.data.size()));
        body.insert(body.end(), c.data.begin(), c.data.end());
        if (c.data.size() % 2 == 1 && c.declared == UINT32_MAX) body.push_back(0);
    }
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
    put32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    const char* dir = std::getenv("FIXTURES");
    std::string path = std::string(dir != nullptr ? dir : ".") + "/unit_plugins_" + name + ".wav";
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    return path;
}

class WaveInput : public ::testing::Test {
protected:
    void SetUp() override {
        vorn::state = vorn::LibraryState{};
        output_ = std::string(std::getenv("FIXTURES") != nullptr ? std::getenv("FIXTURES") : ".") + "/unit_plugins_out.wav";
        setenv("OUT_WAVFILE_PATH", output_.c_str(), 1);
        ASSERT_EQ(VORN_WAP_LoadPlugOut((kBin + "/out_wavfile.so").c_str()), 1);
        ASSERT_EQ(VORN_WAP_LoadPlugIn((kBin + "/in_wave.so").c_str()), 1);
    }
    void TearDown() override { EXPECT_EQ(VORN_WAP_Close(), 0); }
    std::string output_;
};

TEST_F(WaveInput, RefusesWhatIsNoPcmWave) {
    const std::vector<uint8_t> pcm = pcm_format(1, 2, 8000, 16);
    const std::vector<uint8_t> samples(400, 7);
    struct Case {
        const char* name;
        std::string form;
        std::vector<Chunk> chunks;
    };
    const std::vector<Case> cases = {
        {"not_wave", "AVI ", {{"fmt ", pcm}, {"data", samples}}},
        {"no_format", "WAVE", {{"data", samples}}},
        {"data_before_format", "WAVE", {{"data", samples}, {"fmt ", pcm}}},
        {"no_data", "WAVE", {{"fmt ", pcm}}},
        {"compressed", "WAVE", {{"fmt ", pcm_format(2, 2, 8000, 4)}, {"data", samples}}},
        {"no_channels", "WAVE", {{"fmt ", pcm_format(1, 0, 8000, 16)}, {"data", samples}}},
        {"no_rate", "WAVE", {{"fmt ", pcm_format(1, 2, 0, 16)}, {"data", samples}}},
        {"short_format", "WAVE", {{"fmt ", std::vector<uint8_t>(pcm.begin(), pcm.begin() + 10)}, {"data", samples}}},
        {"chunk_beyond_end", "WAVE", {{"LIST", {1, 2}, 0x7FFFFFF0u}}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VORN_WAP_Play(write_wave(c.name, c.form, c.chunks).c_str()), 0);
        EXPECT_EQ(VORN_WAP_IsPlaying(), 0);
    }
    EXPECT_EQ(VORN_WAP_Play((kBin + "/no_such_file.wav").c_str()), 0);
}

TEST_F(WaveInput, PlaysWholeFramesOfWhatATruncatedFileHolds) {
    // 8000 Hz 16-bit stereo: 4 bytes a frame; the header claims 8000 bytes (1 s), 1602 are there.
    std::vector<uint8_t> samples(1602, 3);
    std::string path = write_wave("truncated", "WAVE", {{"odd ", {9}}, {"fmt ", pcm_format(1, 2, 8000, 16)}, {"data", samples, 8000}});
    ASSERT_EQ(VORN_WAP_Play(path.c_str()), 1);
    EXPECT_EQ(VORN_WAP_GetLength(), 400 * 1000 / 8000);  // 400 whole frames
}

}  // namespace
