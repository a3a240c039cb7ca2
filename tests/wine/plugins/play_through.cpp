// Plays a WAV file through the sample plug-ins by calling the library's exports as a host does,
// with real time passing between the calls:
//   play_through LIBRARY INPUT_PLUGIN OUTPUT_PLUGIN WAV
// 1. seek while paused: the output time is the seek time and stands still until unpaused;
// 2. the output plug-in is removed while the file plays, loaded again, and the file played again;
// 3. a full play to the end, with a pause on the way; IsPlaying stays 1 after the end.
// Prints "length MS" and leaves the output plug-in's file of the full play for the caller to
// compare with the input. Exits 1 with a message at the first failed expectation.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

using Call0 = double (*)();
using Call1 = double (*)(double);
using Call2 = double (*)(double, double);
using CallS = double (*)(const char*);

void* library = nullptr;

template <class F>
F find(const char* name) {
#if defined(_WIN32)
    FARPROC proc = GetProcAddress(static_cast<HMODULE>(library), name);
#else
    void* proc = dlsym(library, name);
#endif
    if (proc == nullptr) {
        std::fprintf(stderr, "no export %s\n", name);
        std::exit(1);
    }
    F f = nullptr;
    std::memcpy(&f, &proc, sizeof f);
    return f;
}

void expect(bool ok, const char* what, double got) {
    if (ok) return;
    std::fprintf(stderr, "FAIL: %s (got %g)\n", what, got);
    std::exit(1);
}

void expect_eq(double got, double wanted, const char* what) { expect(got == wanted, what, got); }

void sleep_ms(int ms) {
#if defined(_WIN32)
    Sleep(static_cast<DWORD>(ms));
#else
    usleep(static_cast<useconds_t>(ms) * 1000);
#endif
}

// Polls until the condition holds; false after the timeout (a generous one: this is no timing
// test, only a bound on a hang).
template <class Condition>
bool wait_for(Condition condition, int timeout_ms = 20000) {
    for (int waited = 0; waited < timeout_ms; waited += 5) {
        if (condition()) return true;
        sleep_ms(5);
    }
    return condition();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: play_through LIBRARY INPUT_PLUGIN OUTPUT_PLUGIN WAV\n");
        return 2;
    }
#if defined(_WIN32)
    library = LoadLibraryA(argv[1]);
#else
    library = dlopen(argv[1], RTLD_NOW);
#endif
    expect(library != nullptr, "library loads", 0);
    auto load_in = find<CallS>("VORN_WAP_LoadPlugIn");
    auto load_out = find<CallS>("VORN_WAP_LoadPlugOut");
    auto remove_out = find<Call0>("VORN_WAP_RemovePlugOut");
    auto play = find<CallS>("VORN_WAP_Play");
    auto stop = find<Call0>("VORN_WAP_Stop");
    auto is_playing = find<Call0>("VORN_WAP_IsPlaying");
    auto pause = find<Call1>("VORN_WAP_Pause");
    auto length = find<Call0>("VORN_WAP_GetLength");
    auto output_time = find<Call0>("VORN_WAP_GetOutputTime");
    auto seek = find<Call1>("VORN_WAP_SetOutputTime");
    auto volume = find<Call2>("VORN_WAP_Volume");
    auto close = find<Call0>("VORN_WAP_Close");
    const char* wav = argv[4];

    expect_eq(load_out(argv[3]), 1, "output plug-in loads");
    expect_eq(load_in(argv[2]), 1, "input plug-in loads");
    expect_eq(volume(0, 200), 0, "volume set");

    // 1. Seek while paused.
    expect_eq(play(wav), 1, "play accepted");
    expect_eq(pause(0), 0, "pause toggled");
    expect_eq(pause(1), 1, "paused");
    expect_eq(seek(250.9), 0, "seek");
    expect(wait_for([&] { return output_time() == 250; }), "output time reaches the seek time", output_time());
    sleep_ms(100);
    expect_eq(output_time(), 250, "paused output time stands still");
    pause(0);
    expect(wait_for([&] { return output_time() > 250; }), "time runs again after unpause", output_time());

    // 2. The output plug-in removed while the file plays: the decoder is stopped first.
    expect_eq(remove_out(), 0, "output removed");
    expect_eq(is_playing(), 0, "removal stopped the file");
    expect_eq(play(wav), 1, "play with the output slot empty answers 1");
    expect_eq(is_playing(), 0, "... and plays nothing");
    expect_eq(load_out(argv[3]), 1, "output plug-in loads again");

    // 3. The full play.
    expect_eq(play(wav), 1, "play accepted again");
    double ms = length();
    std::printf("length %.0f\n", ms);
    expect(wait_for([&] { return output_time() > 50; }), "time runs", output_time());
    pause(0);
    sleep_ms(50);
    double held = output_time();
    sleep_ms(150);
    expect_eq(output_time(), held, "paused output time stands still");
    pause(0);
    expect(wait_for([&] { return output_time() >= ms; }), "output time reaches the length", output_time());
    sleep_ms(50);
    expect_eq(is_playing(), 1, "IsPlaying stays 1 after the end");
    expect_eq(stop(), 0, "stop");
    expect_eq(is_playing(), 0, "stopped");
    expect_eq(close(), 0, "closed");
    std::fflush(stdout);
    return 0;
}
