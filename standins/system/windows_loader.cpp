/*
 * Maps the three Windows module calls onto dlopen, dlsym and dlclose, with the dl handle itself
 * serving as the HMODULE and each failure returned as null or 0.
 */
#include "windows_loader.h"

#include <dlfcn.h>

#include <cstring>

extern "C" {

HMODULE LoadLibraryA(const char* name) {
    // dlopen("") and dlopen(nullptr) would hand back the program itself.
    if (name == nullptr || name[0] == '\0') return nullptr;
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    void* symbol = dlsym(module, name);
    FARPROC proc = nullptr;
    static_assert(sizeof proc == sizeof symbol);
    std::memcpy(&proc, &symbol, sizeof proc);
    return proc;
}

int FreeLibrary(HMODULE module) {
    if (module == nullptr) return 0;
    // dlclose returns 0 on success, where FreeLibrary returns nonzero.
    return dlclose(module) == 0 ? 1 : 0;
}
}
