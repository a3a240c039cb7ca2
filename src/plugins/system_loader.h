// The system loader: kernel32 on Windows; natively a stand-in with the same three functions.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include "windows_loader.h"
#endif

#include <cstring>

namespace vorn {

// An exported function as the pointer type it has; null when the module lacks it.
template <class Function>
Function find_entry(HMODULE module, const char* name) {
    FARPROC proc = GetProcAddress(module, name);
    Function entry = nullptr;
    static_assert(sizeof entry == sizeof proc);
    std::memcpy(&entry, &proc, sizeof entry);
    return entry;
}

}  // namespace vorn
