// For the test plug-ins: every line they write goes to the file named by PLUGIN_JOURNAL (nothing
// without it), as "<tag> <event>". Each DLL also writes "attach" when it is loaded and "detach"
// when it is released, so a test can see that no call reached a DLL after its release.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "portable.h"

#ifndef PLUGIN_TAG
#error "PLUGIN_TAG names the test plug-in in its journal"
#endif

namespace test_plugin {

// A line goes to the file in one appending write: plug-ins write from their own threads (and
// each DLL has its own C library), so a line written in pieces could be split by another's.
inline void journal(const char* format, ...) {
    const char* path = std::getenv("PLUGIN_JOURNAL");
    if (path == nullptr || path[0] == '\0') return;
    va_list arguments;
    va_start(arguments, format);
    va_list counting;
    va_copy(counting, arguments);
    int body = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    if (body < 0) {
        va_end(arguments);
        return;
    }
    std::string line = std::string(PLUGIN_TAG) + " ";
    std::size_t start = line.size();
    line.resize(start + static_cast<std::size_t>(body) + 1);
    std::vsnprintf(&line[start], static_cast<std::size_t>(body) + 1, format, arguments);
    va_end(arguments);
    line.back() = '\n';
#if defined(_WIN32)
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
#else
    int file = open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (file < 0) return;
    ssize_t written = write(file, line.data(), line.size());
    (void)written;
    close(file);
#endif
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
