// Test control of the stand-in window system: make windows, set the active window and the
// cursor, post messages and drops, script the answers of message boxes and open-file dialogs,
// and read back what the library asked of the system.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "win32_subset.h"

namespace window_standin {

struct WindowInfo {
    bool exists = false;
    bool visible = false;
    int x = 0, y = 0, width = 0, height = 0;
    bool topmost = false;
    bool flashing = false;  // caption highlighted by FlashWindow(TRUE), until FlashWindow(FALSE)
    int flashes = 0;        // FlashWindow calls with TRUE
    bool accepts_drops = false;
};

// Forget every window, message, drop, answer and record.
void reset();

HWND create_window(int x, int y, int width, int height, bool visible = true);
WindowInfo window(HWND window);
std::vector<HWND> z_order();  // top first; topmost windows come before the others
void set_active(HWND window);
void set_cursor(int x, int y);
void fail_cursor(bool fail);  // GetCursorPos reports failure and leaves the point as it was

// Messages, one queue for the thread as on the real system, in posting order.
void post_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// A drop of files on the window: a drop handle holding the names, posted as WM_DROPFILES.
HDROP post_drop(HWND window, const std::vector<std::string>& names);
std::size_t queued();
// The host's own message loop takes the first message.
bool take_message(MSG* message);

// Every system call made since reset or clear_calls, one line each, e.g.
// "SetWindowPos(65537, -1, 10, 20, 300, 200, 0x40)".
std::vector<std::string> calls();
void clear_calls();

// Misuse that the real system would not survive: drop handles already released or never
// made, null output pointers. Empty when the library behaved.
std::string faults();

struct BoxCall {
    HWND owner = nullptr;
    std::optional<std::string> text, caption;  // none: the library passed null
    UINT style = 0;
};
// The next message box answers this (the system's IDOK..IDNO, or 0 for a box that cannot be
// shown). Unscripted boxes answer 0.
void answer_box(int answer);
std::vector<BoxCall> boxes();

struct DialogAnswer {
    enum class Kind { Cancel, Fail, Files, Raw } kind = Kind::Cancel;
    // Files: one full path, or a folder followed by the names chosen in it.
    std::vector<std::string> parts;
    // Raw: bytes written into the caller's buffer as they stand, cut at its size.
    std::string raw;
};
struct DialogCall {
    DWORD struct_size = 0;
    HWND owner = nullptr;
    std::optional<std::vector<std::string>> filter;  // descriptions and patterns; none: null
    std::optional<std::string> initial_dir, default_ext, title;
    DWORD flags = 0, max_file = 0, filter_index = 0;
    bool file_buffer_zeroed = false;  // all max_file bytes of the result buffer were 0
    bool custom_filter = false, file_title = false, hook = false, template_name = false;
};
void answer_dialog(const DialogAnswer& answer);
std::vector<DialogCall> dialogs();

}  // namespace window_standin

// The host runner's entry, found by name: what the person at the screen does at the next box
// or dialog. It comes before the answers above.
//   "press ID"       presses button ID (IDOK..IDNO) of the next message box; a box without
//                    that button is closed with its first one
//   "cancel"         cancels the next open-file dialog
//   "type TEXT"      types TEXT in the next dialog's name field and presses OK: a name (in the
//                    dialog's folder) or a full path, or a list of quoted names ("a" "b");
//                    the default extension is added to a name without one
//   "done"           what became of it since the last "done": "" when it was done as told,
//                    "not shown" (no box or dialog came), "no button" (the box had none such),
//                    "refused" (several names in a dialog for one file, which then cancels);
//                    a step not taken is forgotten
extern "C" const char* window_standin_control(const char* command);
