// The window system behind the WIN family: the platform's own on Windows, the stand-in
// natively (same names and types).
#pragma once

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#include <commdlg.h>
#else
#include "win32_subset.h"
#endif

#include <cstdint>

#include "library_state.h"

namespace vorn {

inline HWND host_window() { return static_cast<HWND>(state.HostWindow); }

// A window argument: 0 means HostWindow.
inline HWND target_window(int32_t window) {
    return window != 0 ? static_cast<HWND>(to_window(window)) : host_window();
}

}  // namespace vorn
