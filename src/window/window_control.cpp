// Showing, placing and flashing windows; the active window and the cursor.
#include "conversions.h"
#include "export.h"
#include "window_system.h"

using namespace vorn;

namespace {

// Z-order numbers and the insert-after value each stands for: HWND_BOTTOM, HWND_NOTOPMOST,
// HWND_TOP, HWND_TOPMOST.
constexpr intptr_t kZOrders[] = {1, -2, 0, -1};
// Flag numbers and the one flag each hands the system.
constexpr UINT kFlags[] = {SWP_HIDEWINDOW, SWP_NOACTIVATE, SWP_NOMOVE, SWP_NOOWNERZORDER,
                           SWP_NOSIZE,     SWP_NOZORDER,   SWP_SHOWWINDOW};

template <class T, std::size_t N>
bool look_up(const T (&table)[N], double number, T& value) {
    for (std::size_t i = 0; i < N; ++i) {
        if (is(number, static_cast<double>(i))) {
            value = table[i];
            return true;
        }
    }
    return false;
}

}  // namespace

VORN_EXPORT double VORN_CDECL VORN_WIN_Init(double window) {
    state.HostWindow = to_window(to_int(window));
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_WIN_ShowWindow(double command, double window) {
    return from_int(ShowWindow(target_window(to_int(window)), to_int(command)));
}

VORN_EXPORT double VORN_CDECL VORN_WIN_SetWindowPos(double zorder, double x, double y, double width, double height,
                                                     double flag, double window) {
    HWND target = target_window(to_int(window));
    intptr_t insert_after = 0;
    UINT flag_value = 0;
    if (!look_up(kZOrders, zorder, insert_after) || !look_up(kFlags, flag, flag_value)) return 0;
    SetWindowPos(target, reinterpret_cast<HWND>(insert_after), to_int(x), to_int(y), to_int(width), to_int(height), flag_value);
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_WIN_FlashWindow(double invert) {
    FlashWindow(host_window(), is(invert, 1) ? TRUE : FALSE);
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_WIN_GetActiveWindow() { return from_int(from_window(GetActiveWindow())); }

VORN_EXPORT double VORN_CDECL VORN_WIN_GetCursorPos(double axis) {
    // When the system cannot report the cursor, the point stays at 0, 0.
    POINT point{0, 0};
    GetCursorPos(&point);
    return from_int(is(axis, 0) ? point.x : point.y);
}
