// Drives fmod.dll (the stand-in engine, real clock) against the machine's sound devices, for
// check_sound_devices.py, which gives Wine a sound card that writes into a file and reads from
// one. Prints what it saw as "key: value" lines.
//
//   device_sound_test play OUTPUT RATE MS LEFT_HZ RIGHT_HZ
//       plays a test tone (or, with 0 0, the mix) for MS through output 1 or 2
//   device_sound_test play-sample OUTPUT RATE MS
//       plays a looping sample of a second (a rising sweep on the left, a falling one on the
//       right) through the mixer for MS
//   device_sound_test record OUTPUT RATE FRAMES MODE LOOP MS FILE
//       records into a sample of FRAMES frames (MODE: 8/16 bits, mono/stereo bits) until it is
//       full (LOOP 0) or for MS (LOOP 1), then writes the sample's bytes to FILE
//   device_sound_test record-free OUTPUT RATE
//       frees the sample being recorded into, and records on without it
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "fmod_api.h"

namespace {

using Control = const char*(__cdecl*)(const char*);

Control control() {
    static Control entry = [] {
        FARPROC proc = GetProcAddress(GetModuleHandleA("fmod.dll"), MAKEINTRESOURCEA(1000));
        Control found = nullptr;
        std::memcpy(&found, &proc, sizeof found);
        return found;
    }();
    return entry;
}

void list_drivers() {
    for (int i = 0; i < FSOUND_GetNumDrivers(); ++i) std::printf("driver: %s\n", FSOUND_GetDriverName(i));
    for (int i = 0; i < FSOUND_Record_GetNumDrivers(); ++i) std::printf("record driver: %s\n", FSOUND_Record_GetDriverName(i));
}

// OUTPUT is the output's number, or NUMBER:DRIVER with the driver to choose: the output's
// driver when playing, the recording driver when recording.
bool start(const char* output, int rate, bool recording = false) {
    const char* driver = std::strchr(output, ':');
    if (!FSOUND_SetOutput(std::atoi(output)) || !FSOUND_SetBufferSize(100) ||
        (driver && !recording && !FSOUND_SetDriver(std::atoi(driver + 1))) || !FSOUND_Init(rate, 32, 0) ||
        (driver && recording && !FSOUND_Record_SetDriver(std::atoi(driver + 1)))) {
        std::printf("init: failed\n");
        return false;
    }
    std::printf("chosen: driver %d, recording driver %d\n", FSOUND_GetDriver(), FSOUND_Record_GetDriver());
    std::printf("device: %s\n", control()("device"));
    list_drivers();
    return true;
}

int play(const char* output, int rate, int ms, const char* left_hz, const char* right_hz) {
    std::string tone = std::string("device-tone ") + left_hz + " " + right_hz;
    std::printf("tone: %s\n", control()(tone.c_str()));
    if (!start(output, rate)) return 1;
    Sleep(static_cast<DWORD>(ms));
    FSOUND_Close();
    std::printf("after close: %s\n", control()("device"));
    return 0;
}

// A sweep from 200 Hz to 6 kHz over `frames` frames at `rate`, or the reverse.
double sweep(int frame, int frames, int rate, bool rising) {
    double t = static_cast<double>(rising ? frame : frames - frame) / rate;
    double span = static_cast<double>(frames) / rate;
    double low = 200, high = 6000;
    return std::sin(2 * 3.141592653589793 * (low * t + (high - low) * t * t / (2 * span)));
}

int play_sample(const char* output, int rate, int ms) {
    if (!start(output, rate)) return 1;
    int frames = rate;
    FSOUND_SAMPLE* sample = FSOUND_Sample_Alloc(0, frames, 0x10 | 0x40 | 0x2, rate, 255, 128, 255);
    void* first = nullptr;
    void* second = nullptr;
    unsigned first_bytes = 0;
    unsigned second_bytes = 0;
    if (!sample || !FSOUND_Sample_Lock(sample, 0, frames * 4, &first, &second, &first_bytes, &second_bytes)) return 1;
    auto* data = static_cast<short*>(first);
    for (int i = 0; i < frames && static_cast<unsigned>(i) * 4 < first_bytes; ++i) {
        data[2 * i] = static_cast<short>(std::lround(12000 * sweep(i, frames, rate, true)));
        data[2 * i + 1] = static_cast<short>(std::lround(12000 * sweep(i, frames, rate, false)));
    }
    FSOUND_Sample_Unlock(sample, first, second, first_bytes, second_bytes);
    std::printf("channel: %d\n", FSOUND_PlaySound(FSOUND_FREE, sample));
    Sleep(static_cast<DWORD>(ms));
    std::printf("device at the end: %s\n", control()("device"));
    FSOUND_Close();
    return 0;
}

int record(const char* output, int rate, int frames, unsigned mode, int loop, int ms, const char* file) {
    if (!start(output, rate, true)) return 1;
    FSOUND_SAMPLE* sample = FSOUND_Sample_Alloc(0, frames, mode, rate, 255, 128, 255);
    if (!sample || !FSOUND_Record_StartSample(sample, static_cast<fmod_i8>(loop))) {
        std::printf("record: failed to start\n");
        return 1;
    }
    std::set<int> positions;
    int wraps = 0;
    int last = 0;
    DWORD begun = GetTickCount();
    DWORD limit = loop ? static_cast<DWORD>(ms) : 20000;
    while (GetTickCount() - begun < limit) {
        int position = FSOUND_Record_GetPosition();
        if (position < last) ++wraps;
        last = position;
        positions.insert(position);
        if (!loop && position >= frames) break;
        Sleep(5);
    }
    FSOUND_Record_Stop();
    std::printf("position: %d\npositions seen: %zu\nwraps: %d\n", FSOUND_Record_GetPosition(), positions.size(), wraps);
    void* first = nullptr;
    void* second = nullptr;
    unsigned first_bytes = 0;
    unsigned second_bytes = 0;
    unsigned bytes = static_cast<unsigned>(frames) * ((mode & 0x10) ? 2 : 1) * ((mode & 0x40) ? 2 : 1);
    if (!FSOUND_Sample_Lock(sample, 0, static_cast<int>(bytes), &first, &second, &first_bytes, &second_bytes)) return 1;
    FILE* out = std::fopen(file, "wb");
    if (!out) return 1;
    std::fwrite(first, 1, first_bytes, out);
    std::fclose(out);
    FSOUND_Sample_Unlock(sample, first, second, first_bytes, second_bytes);
    FSOUND_Close();
    return 0;
}

int record_free(const char* output, int rate) {
    if (!start(output, rate, true)) return 1;
    FSOUND_SAMPLE* sample = FSOUND_Sample_Alloc(0, rate * 4, 0x10, rate, 255, 128, 255);
    if (!sample || !FSOUND_Record_StartSample(sample, 1)) return 1;
    Sleep(200);
    std::printf("position before free: %d\n", FSOUND_Record_GetPosition());
    FSOUND_Sample_Free(sample);
    // Calls go on while the device still delivers; none of it may land in the freed sample.
    for (int i = 0; i < 40; ++i) {
        FSOUND_Record_GetPosition();
        Sleep(10);
    }
    std::printf("recording: %s\n", control()("recording"));
    FSOUND_Close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (!control()) {
        std::printf("fmod.dll has no test control\n");
        return 1;
    }
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "play" && argc == 7) return play(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5], argv[6]);
    if (command == "play-sample" && argc == 5) return play_sample(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (command == "record" && argc == 9) {
        return record(argv[2], std::atoi(argv[3]), std::atoi(argv[4]),
                      static_cast<unsigned>(std::strtoul(argv[5], nullptr, 0)), std::atoi(argv[6]), std::atoi(argv[7]), argv[8]);
    }
    if (command == "record-free" && argc == 4) return record_free(argv[2], std::atoi(argv[3]));
    std::printf("usage: device_sound_test play|record|record-free ...\n");
    return 2;
}
