// The window services on the real window system (Wine on an X display): loads VORN.dll by
// name as a host does, gives it a real top-level window, and checks with the system's own
// queries what each export did. Message boxes and open-file dialogs are answered by a helper
// thread that reads them and presses their buttons; drops are real WM_DROPFILES messages.
#include <windows.h>
#include <commdlg.h>
#include <dlgs.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int failures = 0;

// A failed check is counted and the run goes on, so later steps still execute from whatever state
// the failed one left. main turns the count into the exit status.
void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) ++failures;
}

// The quotes keep a null result apart from a text: null gives null, an empty string gives "" and
// the text null gives "null". Checks compare these forms, so a null pointer never reaches a string
// comparison.
std::string shown(const char* text) {
    if (!text) return "null";
    std::string quoted = "\"";
    quoted.append(text);
    quoted.push_back('"');
    return quoted;
}

// ---- the library, found by name ----------------------------------------------------------

using Real0 = double(__cdecl*)();
using Real1 = double(__cdecl*)(double);
using Real2 = double(__cdecl*)(double, double);
using Real7 = double(__cdecl*)(double, double, double, double, double, double, double);
using Box = double(__cdecl*)(const char*, const char*, double, double);
using Dialog = const char*(__cdecl*)(const char*, const char*, double, const char*);
using Text0 = const char*(__cdecl*)();

// load_library fills every member before the first test. The message box export is called Message
// here, because windows.h defines MessageBox as a macro.
struct Vorn {
    Real1 Init, FlashWindow, GetCursorPos, SetDragAccept;
    Real2 ShowWindow;
    Real7 SetWindowPos;
    Real0 GetActiveWindow, ClearDrop;
    Box Message;
    Dialog OpenFileDialog;
    Text0 GetDrop;
} vorn;

// A missing export ends the process with status 1, so the code after load_library can call every
// pointer without testing it.
template <class F>
void find(HMODULE library, F& function, const char* name) {
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    if (!function) {
        std::printf("FAIL VORN.dll has no %s\n", name);
        std::exit(1);
    }
}

// False means only that the DLL itself could not be loaded; main then reports the system's error
// number.
bool load_library() {
    HMODULE library = LoadLibraryA("VORN.dll");
    if (!library) return false;
    find(library, vorn.Init, "VORN_WIN_Init");
    find(library, vorn.FlashWindow, "VORN_WIN_FlashWindow");
    find(library, vorn.GetCursorPos, "VORN_WIN_GetCursorPos");
    find(library, vorn.SetDragAccept, "VORN_WIN_SetDragAccept");
    find(library, vorn.ShowWindow, "VORN_WIN_ShowWindow");
    find(library, vorn.SetWindowPos, "VORN_WIN_SetWindowPos");
    find(library, vorn.GetActiveWindow, "VORN_WIN_GetActiveWindow");
    find(library, vorn.ClearDrop, "VORN_WIN_ClearDrop");
    find(library, vorn.Message, "VORN_WIN_MessageBox");
    find(library, vorn.OpenFileDialog, "VORN_WIN_OpenFileDialog");
    find(library, vorn.GetDrop, "VORN_WIN_GetDrop");
    return true;
}

// The handle passes through a 32-bit signed int, the form in which the library takes and reports
// handles. One with the bits 0xFFFFFFFB becomes -5 and not 4294967291.
double as_real(HWND window) { return static_cast<double>(static_cast<int>(reinterpret_cast<INT_PTR>(window))); }

// ---- windows -------------------------------------------------------------------------------

HWND make_window(const char* title, int x, int y) {
    // A class name can be registered only once per process, and this function runs again for the
    // second window.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA type{};
        type.lpfnWndProc = DefWindowProcA;
        type.hInstance = GetModuleHandleA(nullptr);
        type.lpszClassName = "VornWindowTest";
        RegisterClassA(&type);
        registered = true;
    }
    HWND window = CreateWindowExA(0, "VornWindowTest", title, WS_OVERLAPPEDWINDOW, x, y, 400, 300, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return window;
}

// Handles what is waiting, so that a message posted next is the first in the queue.
void drain_messages() {
    MSG message;
    // With no window given, messages for every window of this thread are taken, including those
    // left by a destroyed one.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // Plays the host that receives the drop and must free its memory. A list that GetDrop
        // still returns afterwards can therefore no longer be read from the handle.
        if (message.message == WM_DROPFILES) DragFinish(reinterpret_cast<HDROP>(message.wParam));
        DispatchMessageA(&message);
    }
}

RECT rect_of(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

// Compares the outer frame in screen coordinates, the same measure SetWindowPos takes, so no
// allowance for borders or caption is needed.
bool rect_is(HWND window, int x, int y, int width, int height) {
    RECT r = rect_of(window);
    return r.left == x && r.top == y && r.right - r.left == width && r.bottom - r.top == height;
}

std::string rect_text(HWND window) {
    RECT r = rect_of(window);
    char text[96];
    std::snprintf(text, sizeof text, "%ld,%ld %ldx%ld", r.left, r.top, r.right - r.left, r.bottom - r.top);
    return text;
}

// Reads the style bit that the system itself keeps, not anything the library remembers.
bool topmost(HWND window) { return (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

// The steps build on one another: each starts from the place, size and visibility that the one
// before left, so moving or removing one changes what later checks must expect.
void test_window_control(HWND host) {
    // Must come first: the calls below pass window 0, which means the window stored here. The
    // message box and dialog tests rely on it as well, for their owner.
    check(vorn.Init(as_real(host)) == 0, "VORN_WIN_Init(host) = 0");

    check(vorn.SetWindowPos(2, 10, 20, 300, 200, 6, 0) == 0, "SetWindowPos(2, 10, 20, 300, 200, 6, 0) = 0");
    check(rect_is(host, 10, 20, 300, 200), "window at 10,20 size 300x200: " + rect_text(host));
    check(IsWindowVisible(host), "window visible");

    struct NoOp {
        double z, flag;
    };
    // Each pair has one number outside its table and a valid partner. Had {4, 5} been carried out,
    // the window would be at 50,60; {-1, 0} would have hidden it, hence the visibility check.
    for (NoOp c : {NoOp{4, 5}, NoOp{2.5, 6}, NoOp{2, 7}, NoOp{-1, 0}}) {
        vorn.SetWindowPos(c.z, 50, 60, 100, 100, c.flag, 0);
        check(rect_is(host, 10, 20, 300, 200) && IsWindowVisible(host),
              "z-order " + std::to_string(c.z) + " flag " + std::to_string(c.flag) + " changes nothing");
    }

    vorn.SetWindowPos(2, 40.9, -0.0, 300.9, 200.2, 5, 0);
    check(rect_is(host, 40, 0, 300, 200), "coordinates are truncated: " + rect_text(host));
    // Puts the window back at 10,20 with 300x200, which the flag 2 check below takes as its
    // starting position.
    vorn.SetWindowPos(2, 10, 20, 300, 200, 5, 0);

    vorn.SetWindowPos(3, 500, 500, 250, 150, 2, 0);  // topmost; no move, size taken
    check(topmost(host), "z-order 3 makes the window topmost");
    check(rect_is(host, 10, 20, 250, 150), "flag 2 keeps the position, takes the size: " + rect_text(host));
    // The 1x1 is there to be ignored; if the size were taken, the next check would not find
    // 250x150.
    vorn.SetWindowPos(1, 30, 40, 1, 1, 4, 0);  // not topmost; move, no size
    check(!topmost(host), "z-order 1 ends topmost");
    check(rect_is(host, 30, 40, 250, 150), "flag 4 moves, keeps the size: " + rect_text(host));

    vorn.SetWindowPos(2, 30, 40, 250, 150, 0, 0);  // hiding still hands the system the geometry
    check(!IsWindowVisible(host), "flag 0 hides the window");
    // The window is hidden at this point, so the answer must be 0 although the call shows it. The
    // same call two lines below finds it visible and answers nonzero.
    check(vorn.ShowWindow(SW_SHOW, 0) == 0, "ShowWindow on a hidden window answers 0");
    check(IsWindowVisible(host), "ShowWindow(5, 0) shows the host window");
    check(vorn.ShowWindow(SW_SHOW, 0) != 0, "ShowWindow on a visible window answers nonzero");
    check(vorn.ShowWindow(0.7, 0) != 0 && !IsWindowVisible(host), "ShowWindow(0.7, 0) hides it");
    // The host window must be visible again before it can be made the foreground window further
    // down.
    vorn.ShowWindow(SW_SHOW, 0);

    HWND other = make_window("VORN other window", 200, 200);
    vorn.SetWindowPos(2, 60, 70, 120, 90, 5, as_real(other));
    check(rect_is(other, 60, 70, 120, 90), "a window argument places that window: " + rect_text(other));
    // Had the window argument been ignored, the host would now be at 60,70 instead.
    check(rect_is(host, 30, 40, 250, 150), "... and not the host window: " + rect_text(host));
    check(vorn.ShowWindow(SW_HIDE, as_real(other)) != 0 && !IsWindowVisible(other), "ShowWindow(0, other) hides it");
    DestroyWindow(other);
    drain_messages();

    check(vorn.FlashWindow(1) == 0 && vorn.FlashWindow(0.5) == 0, "FlashWindow(1), FlashWindow(0.5) = 0");

    SetForegroundWindow(host);
    SetActiveWindow(host);
    // Lets the window handle the messages that activation brings before anyone asks which window
    // is active.
    drain_messages();
    // Checks the precondition with the system's own answer first, so that a display that refuses
    // activation can be told from a wrong result of the library.
    check(GetActiveWindow() == host, "the system reports the host window active");
    check(vorn.GetActiveWindow() == as_real(host), "GetActiveWindow is the host window");

    if (SetCursorPos(123, 77)) {
        drain_messages();
        check(vorn.GetCursorPos(0) == 123, "cursor x after SetCursorPos(123, 77): " + std::to_string(vorn.GetCursorPos(0)));
        // Only axis 0 means x; 0.5 is not truncated to it, so it gives y like 1 and -1.
        check(vorn.GetCursorPos(1) == 77 && vorn.GetCursorPos(0.5) == 77 && vorn.GetCursorPos(-1) == 77,
              "cursor y for axes 1, 0.5, -1: " + std::to_string(vorn.GetCursorPos(1)));
    } else {
        check(false, "SetCursorPos failed on this display");
    }

    vorn.SetDragAccept(1);
    check((GetWindowLongA(host, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0, "SetDragAccept(1) accepts drops");
    // This leaves the host window refusing drops. The drop tests are not affected, since they post
    // WM_DROPFILES straight to its queue.
    vorn.SetDragAccept(0.7);
    check((GetWindowLongA(host, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) == 0, "SetDragAccept(0.7) stops accepting");
}

// ---- the helper that answers modal windows -------------------------------------------------

struct Helper {
    // Must be the window that owns the box or dialog; a dialog with another owner is passed over.
    HWND owner = nullptr;
    std::string caption;  // the box's caption; empty: any dialog owned by `owner`
    // What the helper does once the window is there.
    virtual void act(HWND found) = 0;
    virtual ~Helper() = default;
    // Set by the helper thread and read by the test once with_helper has returned. It stays false
    // when no matching window appeared in time.
    bool found = false;
};

// Carries the wanted window into the EnumWindows callback and the result back out, through its
// single LPARAM.
struct Search {
    Helper* helper;
    HWND match;
};

// TRUE asks for the next window, FALSE ends the enumeration. The first window that passes class,
// visibility, owner and caption is the match.
BOOL CALLBACK match_window(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    char type[32] = "";
    GetClassNameA(window, type, sizeof type);
    // "#32770" is the system's class for dialog boxes, which message boxes and the open-file
    // dialog share. An invisible one is still being built and is left for a later try.
    if (std::strcmp(type, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
    if (GetWindow(window, GW_OWNER) != search->helper->owner) return TRUE;
    if (!search->helper->caption.empty()) {
        char caption[256] = "";
        GetWindowTextA(window, caption, sizeof caption);
        if (search->helper->caption != caption) return TRUE;
    }
    search->match = window;
    return FALSE;
}

DWORD WINAPI helper_thread(void* data) {
    auto* helper = static_cast<Helper*>(data);
    // 3000 tries with 20 ms between them make the minute. If none finds the window, the thread
    // ends without acting.
    for (int tries = 0; tries < 3000; ++tries) {  // up to a minute on a slow machine
        Search search{helper, nullptr};
        EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
        if (search.match) {
            Sleep(300);  // let the dialog finish setting itself up
            // Set before act, so a box that appeared counts as found whatever the helper then does
            // with it.
            helper->found = true;
            helper->act(search.match);
            return 0;
        }
        Sleep(20);
    }
    return 0;
}

// The call blocks in the modal window's own message loop, so the answer has to come from a second
// thread, started beforehand. Waiting for that thread afterwards lets the test read what it
// collected; the 70 seconds outlast its minute of searching.
template <class Call>
void with_helper(Helper& helper, Call call) {
    HANDLE thread = CreateThread(nullptr, 0, helper_thread, &helper, 0, nullptr);
    call();
    WaitForSingleObject(thread, 70000);
    CloseHandle(thread);
}

// Sends the dialog the notice that a clicked button would send. It is posted, not sent, so the
// helper does not wait while the dialog handles the press and closes.
void press(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// ---- message boxes ------------------------------------------------------------------------

struct BoxHelper : Helper {
    int press_id = 0;
    std::string text;
    std::vector<int> buttons;  // the answer buttons shown
    HICON icon = nullptr;
    std::string seen_caption;

    // Returns TRUE for every child so that the icon and the text are both reached, in whichever
    // order the box holds them.
    static BOOL CALLBACK child(HWND window, LPARAM data) {
        auto* self = reinterpret_cast<BoxHelper*>(data);
        char type[32] = "";
        GetClassNameA(window, type, sizeof type);
        if (std::strcmp(type, "Static") == 0 && IsWindowVisible(window)) {
            // The type sits in the low bits of the style and must be masked out before comparing.
            // An icon control holds a picture, so it is asked for its handle instead of a text.
            if ((GetWindowLongA(window, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
                self->icon = reinterpret_cast<HICON>(SendMessageA(window, STM_GETICON, 0, 0));
            } else {
                char text[256] = "";
                GetWindowTextA(window, text, sizeof text);
                // An empty label is skipped, so it cannot overwrite the text already found.
                if (*text) self->text = text;
            }
        }
        return TRUE;
    }
    // Everything is read before the press, because the box and its controls go away once the
    // button is handled.
    void act(HWND box) override {
        char caption[256] = "";
        GetWindowTextA(box, caption, sizeof caption);
        seen_caption = caption;
        EnumChildWindows(box, child, reinterpret_cast<LPARAM>(this));
        // The identifiers run from IDOK, 1, to IDNO, 7, so the buttons are collected in rising
        // number, not in their order on the screen. A set with Yes, No and Cancel gives 2, 6, 7.
        for (int id = IDOK; id <= IDNO; ++id) {
            HWND button = GetDlgItem(box, id);
            if (button && IsWindowVisible(button)) buttons.push_back(id);
        }
        press(box, press_id);
    }
};

void test_message_boxes(HWND host) {
    struct Set {
        double number;
        std::vector<int> buttons;  // in the order IDOK..IDNO
    };
    // One box is shown for every button of every set, fifteen in all. NaN and 1e300 must fall back
    // to the box with OK alone.
    const Set sets[] = {{0, {IDOK}},
                        {1, {IDOK, IDCANCEL}},
                        {2, {IDYES, IDNO}},
                        {3, {IDCANCEL, IDYES, IDNO}},
                        {4, {IDCANCEL, IDRETRY}},
                        {5, {IDABORT, IDRETRY, IDIGNORE}},
                        {__builtin_nan(""), {IDOK}},
                        {1e300, {IDOK}}};
    // The library's answer for each system button.
    const double answer_of[] = {0, 1, 2, 6, 5, 7, 3, 4};
    // Indexed by the library's icon number; 0 means no icon, for which the helper's null handle is
    // the expected one.
    const LPCSTR icons[] = {nullptr, IDI_INFORMATION, IDI_ERROR, IDI_WARNING, IDI_QUESTION};
    int serial = 0;
    for (const Set& set : sets) {
        for (int id : set.buttons) {
            // Yes and No with the question icon and a '#' in the text; the other sets cycle the icons.
            int icon = set.number == 2 ? 4 : serial % 5;
            // A fresh helper for each box, since act appends to buttons and would otherwise add to
            // the last box's list.
            BoxHelper helper;
            helper.owner = host;
            // The number makes each caption unique, so a box that is still closing cannot be taken
            // for the next one. It is raised here, after the icon was chosen: the first box has
            // icon 0 and the caption "VORN box 1".
            helper.caption = "VORN box " + std::to_string(++serial);
            helper.press_id = id;
            std::string text = set.number == 2 ? "a#b" : "question " + std::to_string(serial);
            // No button has the answer -1, so a call that gave no result cannot pass.
            double answer = -1;
            with_helper(helper, [&] { answer = vorn.Message(text.c_str(), helper.caption.c_str(), set.number, icon); });
            std::string what = "box buttons " + std::to_string(set.number) + " icon " + std::to_string(icon) +
                               ", pressing " + std::to_string(id);
            check(helper.found, what + ": the box was shown, owned by the host window");
            check(helper.text == text, what + ": text " + shown(helper.text.c_str()));
            check(helper.buttons == set.buttons, what + ": the set's buttons are shown");
            // Loading a system icon again yields the same shared handle, so comparing handles is
            // enough.
            HICON expected = icons[icon] ? LoadIconA(nullptr, icons[icon]) : nullptr;
            check(helper.icon == expected, what + ": the icon");
            // The library's numbers differ from the system's: pressing Yes, 6, must answer 3, and
            // Ignore, 5, must answer 7.
            check(answer == answer_of[id], what + ": answer " + std::to_string(answer));
        }
    }

    // Null text and caption go to the system: an empty text under the system's own caption.
    BoxHelper helper;
    // The helper's caption stays empty, because the system's own caption is not known beforehand.
    // Any dialog owned by the host window then matches.
    helper.owner = host;
    helper.press_id = IDOK;
    double answer = -1;
    with_helper(helper, [&] { answer = vorn.Message(nullptr, nullptr, 0, 0); });
    check(helper.found, "box with null text and caption: shown");
    check(helper.text.empty(), "... with an empty text: " + shown(helper.text.c_str()));
    // The caption depends on the system's language, so only its presence is checked.
    check(!helper.seen_caption.empty(), "... under the system's caption " + shown(helper.seen_caption.c_str()));
    check(answer == 1, "... OK pressed: answer " + std::to_string(answer));
}

// ---- the open-file dialog -----------------------------------------------------------------

struct DialogHelper : Helper {
    std::string typed;  // empty: cancel
    std::string title;
    std::vector<std::string> filters;

    // Reads the title and the filter list while the dialog still stands, then either cancels or
    // types the name and presses OK. The name must be in the field before OK is posted.
    void act(HWND dialog) override {
        char text[256] = "";
        GetWindowTextA(dialog, text, sizeof text);
        title = text;
        // cmb1 is the list of file types in the system's dialog. Its entries show only the
        // descriptions, so "Wave|*.wav" appears as Wave.
        HWND types = GetDlgItem(dialog, cmb1);
        int count = static_cast<int>(SendMessageA(types, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            char entry[256] = "";
            SendMessageA(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
            filters.emplace_back(entry);
        }
        if (typed.empty()) {
            press(dialog, IDCANCEL);
            return;
        }
        HWND name = GetDlgItem(dialog, edt1);
        // The name field is a plain edit box in one form of the dialog and a combo box in another,
        // so the second identifier is tried when the first is absent.
        if (!name) name = GetDlgItem(dialog, cmb13);
        SetWindowTextA(name, typed.c_str());
        press(dialog, IDOK);
    }
};

std::string make_folder() {
    char temp[MAX_PATH] = "";
    GetTempPathA(sizeof temp, temp);
    std::string folder = std::string(temp) + "vorn_dialog";
    // The result is ignored: a folder left by an earlier run makes the call fail and serves just
    // as well.
    CreateDirectoryA(folder.c_str(), nullptr);
    char full[MAX_PATH] = "";
    // The temporary path may contain shortened names. The results are compared as text, so the
    // folder is first brought to its long form.
    GetLongPathNameA(folder.c_str(), full, sizeof full);
    folder = full;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        HANDLE file = CreateFileA((folder + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(file);
    }
    return folder;
}

void test_open_file_dialog(HWND host) {
    const std::string folder = make_folder();
    struct Case {
        double multiple;
        std::string typed;
        const char* filter;
        std::string expected;  // "(null)": a null result
    };
    // Only 1 asks for several files; infinity and 0.5 behave like 0. One file then gives the plain
    // path, while a multiple dialog ends every name with a bar: "folder|a.wav|b.wav|c.wav|" for
    // three, and "folder\c.wav|" for one.
    const Case cases[] = {
        {0, "a.wav", "Wave|*.wav", folder + "\\a.wav"},
        {__builtin_inf(), "a.wav", "Wave|*.wav", folder + "\\a.wav"},
        {0.5, "b.wav", "Wave|*.wav|", folder + "\\b.wav"},
        {1, "\"a.wav\" \"b.wav\" \"c.wav\"", "Wave|*.wav", folder + "|a.wav|b.wav|c.wav|"},
        {1, "c.wav", "Wave|*.wav", folder + "\\c.wav|"},
        {1, "", "Wave|*.wav", "(null)"},
        {0, "", "Wave|*.wav", "(null)"},
    };
    for (const Case& c : cases) {
        DialogHelper helper;
        helper.owner = host;
        helper.typed = c.typed;
        const char* result = nullptr;
        with_helper(helper, [&] { result = vorn.OpenFileDialog(c.filter, folder.c_str(), c.multiple, "wav"); });
        // The result is copied into a string of the test's own, and null becomes the same marker
        // the table uses.
        std::string got = result ? result : "(null)";
        std::string what = "dialog multiple " + std::to_string(c.multiple) + " typing " + shown(c.typed.c_str());
        check(helper.found, what + ": the dialog was shown, owned by the host window");
        // A bar at the end of the filter, as in the third case, must not add an empty second
        // entry.
        check(helper.filters == std::vector<std::string>{"Wave"}, what + ": one filter entry, Wave");
        check(!helper.title.empty(), what + ": the system's own title " + shown(helper.title.c_str()));
        check(got == c.expected, what + ": result " + shown(result) + ", expected " + c.expected);
    }

    // Null folder and extension: the dialog opens in the current folder; a null filter shows
    // no filter at all.
    char previous[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof previous, previous);
    // With a null folder the dialog can reach c.wav only if this is the current folder, so the
    // previous one is saved first and restored after the loop.
    SetCurrentDirectoryA(folder.c_str());
    for (const char* filter : {"Wave|*.wav", static_cast<const char*>(nullptr)}) {
        DialogHelper helper;
        helper.owner = host;
        helper.typed = "c.wav";
        const char* result = nullptr;
        with_helper(helper, [&] { result = vorn.OpenFileDialog(filter, nullptr, 0, nullptr); });
        std::string what = std::string("dialog with null folder and extension, filter ") + shown(filter);
        check(helper.found, what + ": shown");
        // A null filter must leave the list of types empty, not offer one entry without a name.
        check(helper.filters == (filter ? std::vector<std::string>{"Wave"} : std::vector<std::string>{}),
              what + ": its filter entries (" + std::to_string(helper.filters.size()) + ")");
        check(shown(result) == shown((folder + "\\c.wav").c_str()), what + ": result " + shown(result));
    }
    SetCurrentDirectoryA(previous);

    // A filter of 100 000 characters reaches the dialog whole.
    std::string filter;
    std::size_t entries = 0;
    // Each round adds one description with its pattern, beginning with "Kind 0|*.k0|", and the
    // loop ends after the entry that reaches 100 000. entries then holds how many the dialog must
    // show.
    for (; filter.size() < 100000; ++entries) {
        std::string number = std::to_string(entries);
        filter += "Kind " + number + "|*.k" + number + "|";
    }
    DialogHelper helper;
    helper.owner = host;
    // Starts as an empty string, so the null expected below has to come from the library. The
    // helper has nothing to type and therefore cancels.
    const char* result = "";
    with_helper(helper, [&] { result = vorn.OpenFileDialog(filter.c_str(), folder.c_str(), 1, ""); });
    check(helper.found && result == nullptr, "a 100 000-character filter: the dialog shows, cancel gives null");
    // Checking the last entry as well as the count shows that the end of the filter was not cut
    // off.
    check(helper.filters.size() == entries && helper.filters.back() == "Kind " + std::to_string(entries - 1),
          "... with all its " + std::to_string(entries) + " entries: " + std::to_string(helper.filters.size()));
}

// ---- drops --------------------------------------------------------------------------------

// A drop handle built the documented way: a DROPFILES header, then the NUL-separated names
// ended by a second NUL, in one movable global block.
HDROP make_drop(const std::vector<std::string>& names) {
    std::string list;
    // Adds a real NUL after each name. Two names give "C:\x.wav", NUL, "C:\y.wav", NUL, and the
    // next line adds the NUL that ends the list.
    for (const std::string& name : names) list += name + '\0';
    list += '\0';
    // GHND asks for movable memory filled with zeros, so the header fields not set below are zero.
    HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size());
    auto* header = static_cast<DROPFILES*>(GlobalLock(block));
    // An offset in bytes from the start of the header, not a pointer, so it holds wherever the
    // block is locked.
    header->pFiles = sizeof(DROPFILES);
    header->fWide = FALSE;
    // Copies by length, because a string copy would stop at the NUL after the first name.
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), list.data(), list.size());
    GlobalUnlock(block);
    // The block passes to whoever takes the message; in this test drain_messages frees it with
    // DragFinish.
    return static_cast<HDROP>(block);
}

// Looks without removing, so asking does not alter what the next GetDrop finds in the queue.
bool drop_waiting(HWND host) {
    MSG message;
    return PeekMessageA(&message, host, WM_DROPFILES, WM_DROPFILES, PM_NOREMOVE) != 0;
}

void test_drops(HWND host) {
    // A message left by the earlier tests would stand before the drop, and these checks need the
    // drop at the head of the queue.
    drain_messages();
    check(shown(vorn.GetDrop()) == "\"0\"", "GetDrop before any drop: " + shown(vorn.GetDrop()));

    PostMessageA(host, WM_DROPFILES, reinterpret_cast<WPARAM>(make_drop({"C:\\x.wav", "C:\\y.wav"})), 0);
    check(shown(vorn.GetDrop()) == "\"C:\\x.wav|C:\\y.wav\"", "two dropped files: " + shown(vorn.GetDrop()));
    check(shown(vorn.GetDrop()) == "\"C:\\x.wav|C:\\y.wav\"", "the same list on the next call");
    check(drop_waiting(host), "the drop message is still in the queue");
    // Clearing forgets the list but leaves the message in the queue, so the next GetDrop builds
    // the same list again. It stays cleared only once the message is gone, as after the second
    // ClearDrop below.
    vorn.ClearDrop();
    check(shown(vorn.GetDrop()) == "\"C:\\x.wav|C:\\y.wav\"", "cleared while the drop heads the queue: read again");
    drain_messages();
    check(shown(vorn.GetDrop()) == "\"C:\\x.wav|C:\\y.wav\"", "taken by the host's loop: the list stays");
    vorn.ClearDrop();
    check(shown(vorn.GetDrop()) == "\"0\"", "after ClearDrop: \"0\"");

    PostMessageA(host, WM_DROPFILES, reinterpret_cast<WPARAM>(make_drop({"C:\\single.wav"})), 0);
    check(shown(vorn.GetDrop()) == "\"C:\\single.wav\"", "one dropped file, no bar: " + shown(vorn.GetDrop()));
    // Takes the message away but keeps the list. The next check expects only the long name, so a
    // new drop must replace the old list and not extend it.
    drain_messages();

    // Long names and long lists: whole names only, within the 4999 characters of the list.
    std::string long_name = "C:\\" + std::string(300, 'l') + ".wav";
    // The name has 3 + 300 + 4 = 307 characters, more than the 260 of MAX_PATH, so a buffer of
    // that size would cut it.
    PostMessageA(host, WM_DROPFILES, reinterpret_cast<WPARAM>(make_drop({long_name})), 0);
    check(shown(vorn.GetDrop()) == shown(long_name.c_str()), "a 307-character name comes whole");
    drain_messages();
    std::vector<std::string> many;
    // Counting from 1000 keeps every number at four digits, so each name is 3 + 4 + 250 + 4 = 261
    // characters long and the sum below holds.
    for (int i = 0; i < 1000; ++i) many.push_back("C:\\" + std::to_string(1000 + i) + std::string(250, 'm') + ".wav");
    PostMessageA(host, WM_DROPFILES, reinterpret_cast<WPARAM>(make_drop(many)), 0);
    std::string list = vorn.GetDrop();
    std::string expected;
    for (int i = 0; i < 19; ++i) expected += (i ? "|" : "") + many[i];  // 19 names of 261 and 18 bars: 4977
    // A twentieth name would need a bar and 261 characters more, 5239 in all, so it is left out
    // whole instead of being cut.
    check(list == expected, "1000 long names: the 19 whole names that fit (" + std::to_string(list.size()) + " characters)");
    drain_messages();
    vorn.ClearDrop();
}

}  // namespace

int main() {
    // Without buffering, the lines printed so far survive if the process is ended in the middle of
    // a test.
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (!load_library()) {
        std::printf("FAIL cannot load VORN.dll (error %lu)\n", GetLastError());
        return 1;
    }
    HWND host = make_window("VORN window test", 100, 100);
    drain_messages();
    // Runs first because it hands the host window to the library. The later tests need that window
    // as the owner of boxes and dialogs and as the target of drops.
    test_window_control(host);
    test_message_boxes(host);
    test_open_file_dialog(host);
    test_drops(host);
    DestroyWindow(host);
    std::printf("%d failures\n", failures);
    // Any failed check makes the exit status 1, whatever the number of failures.
    return failures ? 1 : 0;
}
