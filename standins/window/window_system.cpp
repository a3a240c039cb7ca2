// The stand-in window system: a small model of the user32, shell32 and comdlg32 calls the
// library makes, with the state tests need to see what each call did.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "window_control.h"

namespace window_standin {
namespace {

struct Window {
    WindowInfo info;
};

// What the person at the screen does next (the runner's entry); None: nothing planned.
struct UserStep {
    enum class Kind { None, Press, Cancel, Type } kind = Kind::None;
    int button = 0;
    std::string typed;
};

// The whole state of the model, kept in one value so that reset can replace it at a stroke.
// Nothing locks it, so calls must not overlap on several threads.
struct System {
    std::map<HWND, Window> windows;
    std::vector<HWND> order;  // z-order, top first
    // Handles count up from here and are not reused until reset. The first window is 65537 in the
    // call log, while drops start at 458753, which keeps the two kinds apart when reading it.
    uintptr_t next_window = 0x10001;
    HWND active = nullptr;
    POINT cursor{0, 0};
    bool cursor_fails = false;
    std::deque<MSG> queue;
    std::map<HDROP, std::vector<std::string>> drops;
    uintptr_t next_drop = 0x70001;
    std::vector<std::string> calls;
    std::string faults;
    std::deque<int> box_answers;
    std::vector<BoxCall> boxes;
    std::deque<DialogAnswer> dialog_answers;
    std::vector<DialogCall> dialogs;
    UserStep step;
    // Set when a step was taken but could not be done as told; it stays until "done" reads it.
    std::string step_outcome;
};

System& sys() {
    static System instance;
    return instance;
}

// Signed, so that the special handle HWND_TOPMOST is logged as -1 rather than as a huge number.
long long number(const void* handle) { return static_cast<long long>(reinterpret_cast<intptr_t>(handle)); }

std::string quoted(const char* text) {
    if (!text) return "null";
    std::string out = "\"";
    out.append(text);
    out.push_back('"');
    return out;
}

// The attribute lets the compiler check the arguments against the format, as it does for printf.
void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void record(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // A longer line is cut to 511 characters; the box and dialog records keep their texts whole.
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    sys().calls.emplace_back(line);
}

void fault(const std::string& what) { sys().faults += what + "\n"; }

// Looks up without operator[], which would add an empty window for an unknown handle. Null means
// the handle was not made here since the last reset.
Window* find(HWND handle) {
    auto found = sys().windows.find(handle);
    return found == sys().windows.end() ? nullptr : &found->second;
}

// Puts the window at the top of its band (topmost or not), or at the very bottom.
void place(HWND handle, bool bottom) {
    System& s = sys();
    // The window leaves the list first, so it is in it once at most. A new window is not there yet
    // and nothing is removed.
    s.order.erase(std::remove(s.order.begin(), s.order.end(), handle), s.order.end());
    bool topmost = s.windows[handle].info.topmost;
    auto at = s.order.begin();
    if (bottom) {
        at = s.order.end();
    } else if (!topmost) {
        // The first window that is not topmost marks where the lower band begins. With A topmost
        // and the order A, B, C, placing C gives A, C, B. If all others are topmost, this is the
        // end of the list.
        at = std::find_if(s.order.begin(), s.order.end(), [&](HWND w) { return !s.windows[w].info.topmost; });
    }
    s.order.insert(at, handle);
}

// The buttons of a message box style, in the order of their IDs.
std::vector<int> box_buttons(UINT style) {
    // The low four bits hold the button set; icon and default-button bits are masked off. A style
    // of 0x24, yes/no with a question icon, gives 4 and so IDYES and IDNO.
    switch (style & 0xF) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDCANCEL, IDYES, IDNO};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDCANCEL, IDRETRY};
    default: return {IDOK};
    }
}

// A typed name as the dialog reads it: "a" "b" is a list of names, anything else one name.
std::vector<std::string> typed_names(const std::string& text) {
    if (text.empty() || text[0] != '"') return {text};
    std::vector<std::string> names;
    // For "a" "b" the first pass finds quotes at 0 and 2 and takes a, the second finds 4 and 6 and
    // takes b, and the search from 7 ends the loop. What stands between the quoted names is
    // skipped.
    for (std::size_t at = text.find('"'); at != std::string::npos; at = text.find('"', at)) {
        std::size_t end = text.find('"', at + 1);
        // A quote left open makes the whole text one name, and the names gathered so far are
        // dropped.
        if (end == std::string::npos) return {text};
        names.push_back(text.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return names;
}

bool absolute(const std::string& path) {
    // A colon in second place counts as a drive, so "C:x" is taken as absolute too.
    return (!path.empty() && (path[0] == '\\' || path[0] == '/')) || (path.size() > 1 && path[1] == ':');
}

// What the dialog hands back for a typed text, as the real one does: names in the dialog's
// folder (or the current one), the default extension added to a name without one. False when
// the dialog refuses the text.
bool resolve_typed(const OPENFILENAMEA& dialog, const std::string& text, DialogAnswer& answer) {
    // There is at least one name, even for an empty text, so names[0] below exists.
    std::vector<std::string> names = typed_names(text);
    bool several = names.size() > 1;
    if (several && !(dialog.Flags & OFN_ALLOWMULTISELECT)) return false;
    std::string folder = dialog.lpstrInitialDir ? dialog.lpstrInitialDir : "";
    if (folder.empty()) {
        char current[4096];
        if (getcwd(current, sizeof current)) folder = current;
    }
    // Windows folders take a backslash, the native build's own folders a slash.
    char separator = folder.find_first_of("\\:") != std::string::npos || folder.find('/') == std::string::npos ? '\\' : '/';
    for (std::string& name : names) {
        std::size_t last = name.find_last_of("\\/");
        std::string base = last == std::string::npos ? name : name.substr(last + 1);
        // Only the part after the last separator is searched for a dot, so one in a folder name
        // does not count: with "mp3", "my.dir/song" becomes "my.dir/song.mp3", while "song.wav"
        // stays as it is.
        if (dialog.lpstrDefExt && *dialog.lpstrDefExt && base.find('.') == std::string::npos) {
            name += std::string(".") + dialog.lpstrDefExt;
        }
    }
    answer = DialogAnswer{DialogAnswer::Kind::Files, {}, ""};
    bool ends = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
    if (several) {
        // Several names are not joined to the folder: it goes first and the names follow, the
        // layout GetOpenFileNameA writes out for a multiple choice.
        answer.parts.push_back(folder);
        answer.parts.insert(answer.parts.end(), names.begin(), names.end());
    } else {
        // "C:\music" and "a.mp3" give "C:\music\a.mp3"; a folder that already ends in a separator,
        // such as "C:\", gets no second one.
        answer.parts.push_back(absolute(names[0]) ? names[0] : folder + (ends ? "" : std::string(1, separator)) + names[0]);
    }
    return true;
}

}  // namespace

// The handle counters start over as well, so a handle kept from before may name a new window
// afterwards.
void reset() { sys() = System{}; }

HWND create_window(int x, int y, int width, int height, bool visible) {
    System& s = sys();
    HWND handle = reinterpret_cast<HWND>(s.next_window++);
    WindowInfo& info = s.windows[handle].info;
    info.exists = true;
    info.visible = visible;
    info.x = x;
    info.y = y;
    info.width = width;
    info.height = height;
    // The new window goes above the others that are not topmost, but it does not become the active
    // one.
    place(handle, false);
    return handle;
}

WindowInfo window(HWND handle) {
    Window* w = find(handle);
    return w ? w->info : WindowInfo{};
}

std::vector<HWND> z_order() { return sys().order; }
void set_active(HWND handle) { sys().active = handle; }
void set_cursor(int x, int y) { sys().cursor = {x, y}; }
void fail_cursor(bool fail) { sys().cursor_fails = fail; }

void post_message(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    sys().queue.push_back(MSG{handle, message, wparam, lparam, 0, {0, 0}});
}

HDROP post_drop(HWND handle, const std::vector<std::string>& names) {
    System& s = sys();
    HDROP drop = reinterpret_cast<HDROP>(s.next_drop++);
    // The names are stored under the handle before the message carries it in wParam. They stay
    // until DragFinish releases them, even after the message has been taken.
    s.drops[drop] = names;
    post_message(handle, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    return drop;
}

std::size_t queued() { return sys().queue.size(); }

// Takes the first message whatever its window, and leaves no line in the call log, unlike
// PeekMessageA.
bool take_message(MSG* message) {
    System& s = sys();
    if (s.queue.empty()) return false;
    *message = s.queue.front();
    s.queue.pop_front();
    return true;
}

std::vector<std::string> calls() { return sys().calls; }
void clear_calls() { sys().calls.clear(); }
std::string faults() { return sys().faults; }

void answer_box(int answer) { sys().box_answers.push_back(answer); }
std::vector<BoxCall> boxes() { return sys().boxes; }
void answer_dialog(const DialogAnswer& answer) { sys().dialog_answers.push_back(answer); }
std::vector<DialogCall> dialogs() { return sys().dialogs; }

}  // namespace window_standin

using namespace window_standin;

extern "C" {

int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    System& s = sys();
    record("MessageBoxA(%lld, %s, %s, 0x%x)", number(hWnd), quoted(lpText).c_str(), quoted(lpCaption).c_str(), uType);
    // Keeps a null text apart from an empty one.
    auto given = [](LPCSTR text) { return text ? std::optional<std::string>(text) : std::nullopt; };
    s.boxes.push_back(BoxCall{hWnd, given(lpText), given(lpCaption), uType});
    // Only a press is used up here; a planned "cancel" or "type" waits for the next dialog, and
    // this box turns to the scripted answers.
    if (s.step.kind == UserStep::Kind::Press) {
        int button = s.step.button;
        // Cleared before the button is looked up, so that a missing button is reported as "no
        // button" and not as "not shown".
        s.step = {};
        std::vector<int> shown = box_buttons(uType);
        if (std::find(shown.begin(), shown.end(), button) != shown.end()) return button;
        s.step_outcome = "no button";
        // Pressing IDYES on an OK/Cancel box, for example, returns IDOK.
        return shown[0];
    }
    if (s.box_answers.empty()) return 0;
    int answer = s.box_answers.front();
    s.box_answers.pop_front();
    return answer;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    record("ShowWindow(%lld, %d)", number(hWnd), nCmdShow);
    Window* w = find(hWnd);
    if (!w) return FALSE;
    // The result tells whether the window was visible before the call, not whether the call
    // succeeded.
    bool was_visible = w->info.visible;
    w->info.visible = nCmdShow != SW_HIDE;
    return was_visible ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
    record("SetWindowPos(%lld, %lld, %d, %d, %d, %d, 0x%x)", number(hWnd), number(hWndInsertAfter), X, Y, cx, cy,
           uFlags);
    Window* w = find(hWnd);
    if (!w) return FALSE;
    WindowInfo& info = w->info;
    if (!(uFlags & SWP_NOMOVE)) {
        info.x = X;
        info.y = Y;
    }
    if (!(uFlags & SWP_NOSIZE)) {
        info.width = cx;
        info.height = cy;
    }
    if (!(uFlags & SWP_NOZORDER)) {
        if (hWndInsertAfter == HWND_TOPMOST) {
            // The flag must change before place runs, since place reads it to choose the band.
            info.topmost = true;
            place(hWnd, false);
        } else if (hWndInsertAfter == HWND_NOTOPMOST) {
            info.topmost = false;
            place(hWnd, false);
        } else if (hWndInsertAfter == HWND_BOTTOM) {
            // A window sent to the bottom loses its topmost state; otherwise a topmost window
            // would lie below ordinary ones.
            info.topmost = false;
            place(hWnd, true);
        } else if (hWndInsertAfter == HWND_TOP) {
            place(hWnd, false);
        }
    }
    if (uFlags & SWP_SHOWWINDOW) info.visible = true;
    if (uFlags & SWP_HIDEWINDOW) info.visible = false;
    // This comes after the show and hide flags, so a window shown by this very call becomes active
    // and one hidden by it does not.
    if (!(uFlags & SWP_NOACTIVATE) && info.visible) sys().active = hWnd;
    return TRUE;
}

BOOL FlashWindow(HWND hWnd, BOOL bInvert) {
    record("FlashWindow(%lld, %d)", number(hWnd), bInvert);
    Window* w = find(hWnd);
    if (!w) return FALSE;
    bool was = w->info.flashing;
    if (bInvert) {
        // TRUE inverts the caption rather than just lighting it. The calls TRUE, TRUE, FALSE on a
        // fresh window return FALSE, TRUE, FALSE and leave two flashes counted and the caption
        // unlit.
        w->info.flashing = !was;
        ++w->info.flashes;
    } else {
        w->info.flashing = false;
    }
    return was ? TRUE : FALSE;
}

HWND GetActiveWindow() {
    record("GetActiveWindow()");
    return sys().active;
}

BOOL GetCursorPos(POINT* lpPoint) {
    record("GetCursorPos(%s)", lpPoint ? "&" : "null");
    if (!lpPoint) {
        fault("GetCursorPos: null point");
        return FALSE;
    }
    // A scripted failure is no misuse by the caller, so no fault is noted and the point is not
    // written.
    if (sys().cursor_fails) return FALSE;
    *lpPoint = sys().cursor;
    return TRUE;
}

BOOL PeekMessageA(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    record("PeekMessageA(%s, %lld, %u, %u, %u)", lpMsg ? "&" : "null", number(hWnd), wMsgFilterMin, wMsgFilterMax,
           wRemoveMsg);
    if (!lpMsg) {
        fault("PeekMessageA: null message");
        return FALSE;
    }
    System& s = sys();
    // Both limits at 0 mean no filter; otherwise they form a range that includes both ends.
    bool filtered = wMsgFilterMin != 0 || wMsgFilterMax != 0;
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        // A null hWnd accepts messages for all windows.
        if (hWnd && it->hwnd != hWnd) continue;
        if (filtered && (it->message < wMsgFilterMin || it->message > wMsgFilterMax)) continue;
        *lpMsg = *it;
        // The message has been copied out by now, and erasing ends the iterator's validity, so the
        // loop must return at once. Without PM_REMOVE the same message is found again next time.
        if (wRemoveMsg & PM_REMOVE) s.queue.erase(it);
        return TRUE;
    }
    return FALSE;
}

void DragAcceptFiles(HWND hWnd, BOOL fAccept) {
    record("DragAcceptFiles(%lld, %d)", number(hWnd), fAccept);
    if (Window* w = find(hWnd)) w->info.accepts_drops = fAccept != FALSE;
}

UINT DragQueryFileA(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch) {
    record("DragQueryFileA(%lld, %u, %s, %u)", number(hDrop), iFile, lpszFile ? "&" : "null", cch);
    auto found = sys().drops.find(hDrop);
    if (found == sys().drops.end()) {
        fault("DragQueryFileA: drop handle " + std::to_string(number(hDrop)) + " released or never made");
        return 0;
    }
    const std::vector<std::string>& names = found->second;
    // This index asks for the number of files and must be tested before the range check, which
    // would turn it away.
    if (iFile == 0xFFFFFFFFu) return static_cast<UINT>(names.size());
    if (iFile >= names.size()) return 0;
    const std::string& name = names[iFile];
    // Without a buffer the result is the length needed, not counting the NUL.
    if (!lpszFile) return static_cast<UINT>(name.size());
    // Stops cch - 1 below from wrapping round to a huge count.
    if (cch == 0) return 0;
    // One byte is kept for the NUL: "a.mp3" with cch 4 copies "a.m" and returns 3.
    UINT copied = static_cast<UINT>(std::min<std::size_t>(name.size(), cch - 1));
    std::memcpy(lpszFile, name.data(), copied);
    lpszFile[copied] = '\0';
    return copied;
}

void DragFinish(HDROP hDrop) {
    record("DragFinish(%lld)", number(hDrop));
    // erase returns 0 when the handle is not there, so a second release of the same drop is noted
    // as a fault.
    if (!sys().drops.erase(hDrop)) fault("DragFinish: drop handle " + std::to_string(number(hDrop)) + " unknown");
}

BOOL GetOpenFileNameA(OPENFILENAMEA* lpofn) {
    System& s = sys();
    if (!lpofn) {
        record("GetOpenFileNameA(null)");
        fault("GetOpenFileNameA: null structure");
        return FALSE;
    }
    record("GetOpenFileNameA(&)");
    DialogCall call;
    call.struct_size = lpofn->lStructSize;
    call.owner = lpofn->hwndOwner;
    // The filter is a list of NUL-terminated texts ended by an empty one.
    if (lpofn->lpstrFilter) {
        call.filter.emplace();
        // Each step passes one text and its NUL, so a filter without the closing empty text would
        // be read past its end.
        for (const char* entry = lpofn->lpstrFilter; *entry; entry += std::strlen(entry) + 1) {
            call.filter->emplace_back(entry);
        }
    }
    if (lpofn->lpstrInitialDir) call.initial_dir = lpofn->lpstrInitialDir;
    if (lpofn->lpstrDefExt) call.default_ext = lpofn->lpstrDefExt;
    if (lpofn->lpstrTitle) call.title = lpofn->lpstrTitle;
    call.flags = lpofn->Flags;
    call.max_file = lpofn->nMaxFile;
    call.filter_index = lpofn->nFilterIndex;
    call.custom_filter = lpofn->lpstrCustomFilter != nullptr;
    call.file_title = lpofn->lpstrFileTitle != nullptr;
    call.hook = lpofn->lpfnHook != nullptr;
    call.template_name = lpofn->lpTemplateName != nullptr;
    if (lpofn->lpstrFile) {
        const char* file = lpofn->lpstrFile;
        // Looked at before an answer is written into the same buffer.
        call.file_buffer_zeroed = std::all_of(file, file + lpofn->nMaxFile, [](char c) { return c == 0; });
    }
    // Stored before the checks below, so a call that is then rejected still shows up in dialogs().
    s.dialogs.push_back(call);

    // The system accepts the older structure (76 bytes on the 32-bit platform) and the full one.
    constexpr DWORD kOlderSize = 76;
    if (lpofn->lStructSize != kOlderSize && lpofn->lStructSize != sizeof(OPENFILENAMEA)) return FALSE;
    if (!lpofn->lpstrFile || lpofn->nMaxFile == 0) return FALSE;
    DialogAnswer answer;
    // A planned press is left for the next message box, and the dialog uses the scripted answers.
    if (s.step.kind == UserStep::Kind::Cancel || s.step.kind == UserStep::Kind::Type) {
        UserStep step = s.step;
        s.step = {};
        if (step.kind == UserStep::Kind::Cancel) return FALSE;
        if (!resolve_typed(*lpofn, step.typed, answer)) {
            s.step_outcome = "refused";
            return FALSE;
        }
    } else {
        if (s.dialog_answers.empty()) return FALSE;  // the user cancelled
        answer = s.dialog_answers.front();
        s.dialog_answers.pop_front();
    }

    char* file = lpofn->lpstrFile;
    std::size_t room = lpofn->nMaxFile;
    switch (answer.kind) {
    case DialogAnswer::Kind::Cancel:
    case DialogAnswer::Kind::Fail:
        return FALSE;
    case DialogAnswer::Kind::Raw:
        // Cut at the buffer size and given no NUL of its own; the caller sees just these bytes
        // over what was there.
        std::memcpy(file, answer.raw.data(), std::min(room, answer.raw.size()));
        return TRUE;
    case DialogAnswer::Kind::Files:
        break;
    }
    if (answer.parts.empty()) return FALSE;
    std::string written;
    if ((lpofn->Flags & OFN_ALLOWMULTISELECT) && answer.parts.size() > 1) {
        // Folder and names, each ended by a NUL, and one more NUL after the last.
        for (const std::string& part : answer.parts) written += part + '\0';
        // The folder "C:\m" with a and b takes 5 + 2 + 2 bytes and this last NUL, 10 in all; a
        // buffer of 9 makes the dialog fail.
        written += '\0';
    } else {
        // One full path and its NUL (a folder and one name are joined into a path).
        written = answer.parts.size() == 1 ? answer.parts[0] : answer.parts[0] + "\\" + answer.parts[1];
        written += '\0';
    }
    if (written.size() > room) return FALSE;  // the buffer is too small: the dialog fails
    std::memcpy(file, written.data(), written.size());
    return TRUE;
}

const char* window_standin_control(const char* command) {
    // Static because the caller gets a pointer into it, which holds only until the next call.
    static std::string answer;
    System& s = sys();
    std::string text = command ? command : "";
    answer.clear();
    if (text.rfind("press ", 0) == 0) {
        // A new step replaces one not yet taken. Text that is no number gives 0, which no box has
        // as a button, so the box closes with its first one.
        s.step = {UserStep::Kind::Press, std::atoi(text.c_str() + 6), ""};
    } else if (text == "cancel") {
        s.step = {UserStep::Kind::Cancel, 0, ""};
    } else if (text.rfind("type ", 0) == 0) {
        s.step = {UserStep::Kind::Type, 0, text.substr(5)};
    } else if (text == "done") {
        // A step still waiting takes precedence over an outcome left by an earlier one. Both are
        // then cleared, so a second "done" answers with an empty text.
        answer = s.step.kind != UserStep::Kind::None ? "not shown" : s.step_outcome;
        s.step = {};
        s.step_outcome.clear();
    } else {
        answer = "error: unknown command " + text;
    }
    return answer.c_str();
}

}  // extern "C"
