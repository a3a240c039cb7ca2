// Calls random exports with random arguments through the library's real boundary (the library
// is loaded by path and called like a host does). After every input the stand-in engine must not
// have been handed a stale handle; the sanitizers catch everything else.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "export_calls.h"

namespace {

const double kValues[] = {
    0, -0.0, 1, -1, 2, 3, 4, 5, 6, 7, 8, 9, 18, 105, 0.5, 2.9, -2.9, 255, 256, 257, -1000, -3, 4294967295.0,
    4294967296.0, 2147483648.0, 1e300, -1e300, std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 100, 1000, 44100, 64,
};

const std::string kLong(100000, 'a');
const char* const kTexts[] = {"", "0", "0song.mod", "no-such-file.wav", kLong.c_str(), nullptr, "http://example.invalid/live",
                              "E:", "Wave|*.wav", "Wave|*.wav|", "|||", "fuzz-output.wav"};

struct Input {
    const uint8_t* data;
    size_t size;
    uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    double real() {
        uint8_t choice = byte();
        if (choice < 240) return kValues[choice % (sizeof kValues / sizeof kValues[0])];
        double value = 0;
        uint8_t raw[8];
        for (uint8_t& b : raw) b = byte();
        std::memcpy(&value, raw, sizeof value);
        return value;
    }
    const char* text() { return kTexts[byte() % (sizeof kTexts / sizeof kTexts[0])]; }
};

struct Loaded {
    void* library = nullptr;
    const char* (*control)(const char*) = nullptr;
    void* functions[sizeof kExports / sizeof kExports[0]] = {};
};

Loaded& loaded() {
    static Loaded state = [] {
        Loaded l;
        l.library = dlopen(VORN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!l.library) {
            std::fprintf(stderr, "cannot load %s: %s\n", VORN_LIBRARY_PATH, dlerror());
            std::abort();
        }
        l.control = reinterpret_cast<const char* (*)(const char*)>(dlsym(l.library, "standin_control"));
        for (size_t i = 0; i < sizeof kExports / sizeof kExports[0]; ++i) {
            l.functions[i] = dlsym(l.library, kExports[i].name);
        }
        return l;
    }();
    return state;
}

// Exports that wait for a person on a real system are left out: the stand-ins answer at once,
// but the fuzzer should not depend on that.
bool skipped(const char* name) {
    return std::strcmp(name, "VORN_WAP_LoadPlugIn") == 0 || std::strcmp(name, "VORN_WAP_LoadPlugOut") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Loaded& l = loaded();
    Input in{data, size};
    constexpr size_t kCount = sizeof kExports / sizeof kExports[0];
    for (int calls = 0; calls < 64 && in.size > 0; ++calls) {
        size_t index = in.byte() % kCount;
        const ExportEntry& entry = kExports[index];
        if (!l.functions[index] || skipped(entry.name)) continue;
        CallArg args[9];
        for (size_t i = 0; entry.kinds[i]; ++i) {
            if (entry.kinds[i] == 'r') {
                args[i].real = in.real();
            } else {
                args[i].text = in.text();
            }
        }
        CallResult result = entry.call(l.functions[index], args);
        if (result.kind == 's' && result.text) {
            volatile size_t length = std::strlen(result.text);  // the result must be a readable text
            (void)length;
        }
    }
    if (l.control) {
        const char* stale = l.control("stale");
        if (stale && *stale) {
            std::fprintf(stderr, "stale handles handed to the engine:\n%s", stale);
            std::abort();
        }
    }
    return 0;
}
