// Each measured export beside the direct engine calls it wraps, so that what the library adds
// shows as a ratio (export / direct). Shared by the wall-clock benchmark and the instruction
// count; both run on the stand-in engine with its journal off.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fmod_api.h"
#include "library_state.h"
#include "vorn.h"

namespace pairs {

// Keeps a result alive without the optimiser seeing through it.
template <class T>
inline void keep(T value) {
    asm volatile("" : : "r,m"(value) : "memory");
}

inline std::string fixture(const char* name) {
    const char* folder = std::getenv("FIXTURES");
    return std::string(folder ? folder : ".") + "/" + name;
}

// The journal would be most of what is measured: off, unless the caller chose otherwise.
inline void quiet_engine() { setenv("VORN_STANDIN_JOURNAL", "off", 0); }

// The engine started, a module playing as the current song, the spectrum unit on.
inline bool start() {
    return VORN_I_Init(44100, 64, 0, 0, 0, 0) == 1 && VORN_C_Play(fixture("song.xm").c_str(), 1, 0, 0) == 1 &&
           VORN_V_Set(1) == 0;
}

inline void stop() { VORN_I_Close(); }

constexpr int kSpectrumBins = 512;
constexpr double kSaveFrames = 16777216;  // 16-bit stereo: 64 MB
inline const char* save_path() {
    static std::string path = std::string(std::getenv("BENCH_OUTPUT") ? std::getenv("BENCH_OUTPUT") : ".") + "/save.wav";
    return path.c_str();
}

// The recording sample's bytes, for the direct write.
struct Bytes {
    void* data = nullptr;
    unsigned int length = 0;
};
inline Bytes& save_bytes() {
    static Bytes bytes;
    return bytes;
}

inline void save_setup() {
    VORN_R_New(kSaveFrames, 44100, 255, 128, 4);
    void* second = nullptr;
    unsigned int second_length = 0;
    Bytes& bytes = save_bytes();
    FSOUND_Sample_Lock(vorn::state.RecordSample, 0, static_cast<int>(kSaveFrames * 4), &bytes.data, &second,
                       &bytes.length, &second_length);
    FSOUND_Sample_Unlock(vorn::state.RecordSample, bytes.data, second, bytes.length, second_length);
}

inline void save_teardown() {
    VORN_R_Free();
    std::remove(save_path());
}

struct Pair {
    const char* name;
    void (*by_export)();
    void (*direct)();
    void (*setup)() = nullptr;
    void (*teardown)() = nullptr;
    bool counted = true;  // instructions tell; false: only time does (the file system's share)
};

inline const Pair kPairs[] = {
    {"VORN_FMOD_GetHz / FSOUND_GetOutputRate", [] { keep(VORN_FMOD_GetHz()); },
     [] { keep(FSOUND_GetOutputRate()); }},
    {"VORN_C_Volume(200) / FMUSIC_SetMasterVolume", [] { keep(VORN_C_Volume(200)); },
     [] { keep(FMUSIC_SetMasterVolume(vorn::state.CurrentSong, 200)); }},
    {"VORN_V_Info x512 / spectrum array",
     [] {
         double sum = 0;
         for (int bin = 0; bin < kSpectrumBins; ++bin) sum += VORN_V_Info(bin);
         keep(sum);
     },
     [] {
         const float* spectrum = FSOUND_DSP_GetSpectrum();
         double sum = 0;
         for (int bin = 0; bin < kSpectrumBins; ++bin) sum += spectrum[bin];
         keep(sum);
     }},
    {"VORN_M_InfoStatic(6, \"0\") / its engine calls", [] { keep(VORN_M_InfoStatic(6, "0")); },
     [] {
         FMUSIC_MODULE* song = vorn::state.CurrentSong;
         int orders = FMUSIC_GetNumOrders(song);
         int64_t rows = 0;
         for (int order = 0; order < orders; ++order) rows += FMUSIC_GetPatternLength(song, order);
         keep(rows);
     }},
    {"VORN_R_Save 64 MB / one fwrite", [] { keep(VORN_R_Save(save_path())); },
     [] {
         std::FILE* file = std::fopen(save_path(), "wb");
         keep(std::fwrite(save_bytes().data, 1, save_bytes().length, file));
         std::fclose(file);
     },
     save_setup, save_teardown, false},
};

}  // namespace pairs
