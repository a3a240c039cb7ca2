// For the test plug-ins: every line they write goes to the file named by PLUGIN_JOURNAL (nothing
// without it), as "<tag> <event>". Each DLL also writes "attach" when it is loaded and "detach"
// when it is released, so a test can see that no call reached a DLL after its release.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "portable.h"

#ifndef PLUGIN_TAG
#error "PLUGIN_TAG names the test plug-in in its journal"
#endif

namespace test_plugin {

inline void journal(const char* format, ...) {
    const char* path = std::getenv("PLUGIN_JOURNAL");
    if (path == nullptr || path[0] == '\0') return;
    FILE* file = std::fopen(path, "a");
    if (file == nullptr) return;
    std::fprintf(file, "%s ", PLUGIN_TAG);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(file, format, arguments);
    va_end(arguments);
    std::fputc('\n', file);
    std::fclose(file);
}

#if defined(_WIN32)
inline HMODULE own_module = nullptr;
#endif

// Whether the handle the host wrote is this DLL's own module handle.
inline const char* own_handle(void* handle) {
#if defined(_WIN32)
    return handle == own_module ? "own" : "other";
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&journal), &info) == 0) return "unknown";
    void* self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (self != nullptr) dlclose(self);
    return self != nullptr && self == handle ? "own" : "other";
#endif
}

}  // namespace test_plugin

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        test_plugin::own_module = instance;
        test_plugin::journal("attach");
    } else if (reason == DLL_PROCESS_DETACH) {
        test_plugin::journal("detach");
    }
    return TRUE;
}
#else
__attribute__((constructor)) static void journal_attach() { test_plugin::journal("attach"); }
__attribute__((destructor)) static void journal_detach() { test_plugin::journal("detach"); }
#endif
