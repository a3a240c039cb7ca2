// The system loader as the library sees it on Windows (kernel32), mapped natively onto the
// platform's dynamic loader. Only what the plug-in host uses.
#pragma once

extern "C" {
using HMODULE = void*;
using FARPROC = void (*)();

// Null or empty name: no module (as on Windows); otherwise the path goes to dlopen unchanged.
HMODULE LoadLibraryA(const char* name);
FARPROC GetProcAddress(HMODULE module, const char* name);
int FreeLibrary(HMODULE module);
}
