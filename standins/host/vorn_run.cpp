// The stand-in host: loads the library by path, finds every export by name and calls it the way
// a host application does (cdecl, doubles and C strings in, a double or a string out).
//
//   vorn_run LIBRARY                  read calls from standard input and print each result
//   vorn_run [--journal] LIBRARY FILE...   run scripts, printing results (and engine calls)
//   vorn_run --check LIBRARY FILE...  run scripts whose calls carry expected results
//   --calls FILE (with any of them)   also write one line per export call to FILE: its script
//                                     location, name, result and engine calls, tab-separated
//                                     (the engine calls separated by \x1f)
//   --real-time (with any of them)    the stand-in engine's clock follows real time and
//                                     `@engine advance MS` waits MS instead, so a script is
//                                     heard as it runs
//
// Script lines (vorn_run --help, docs/scripts.md):
//   VORN_X_Name(arg, ...) [= expected | ~ expected] [-> $name]
//   > EngineCall(args)      after a call: the engine calls it must make, in order ("> -": none)
//   @engine COMMAND [= "expected answer"]     a command for the stand-in engine
//   @set NAME VALUE         a variable for later arguments ($NAME, or ${NAME} inside strings)
//   @echo TEXT              print a line
//   @sleep MS               wait in real time (for plug-ins, which play on threads of their own)
//   @reload                 unload the library and load it again (a fresh library state), then
//                           reset the stand-in engine
//   @window box BUTTON      the next call's message box is answered by pressing BUTTON
//   @window dialog "NAME" | cancel    the next call's open-file dialog: NAME typed, or cancelled
// Arguments: numbers (nan, inf, -0.0, 1e300, 0x10), "strings" with \" \\ \n \t escapes,
// null, $name, repeat("text", count).
// The manual's variables FIXTURES, PLUGIN_EXT, OUTPUT and VORN_VERSION have defaults when the
// environment does not set them, so that its examples run as written from the release bundle.
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "export_calls.h"

#if defined(_WIN32)
#include <windows.h>
#include <dlgs.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// ---- where the runner is -----------------------------------------------------------------

bool is_folder(const std::string& path) {
#if defined(_WIN32)
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
#else
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
#endif
}

#if defined(_WIN32)
bool is_file(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
#endif

std::string parent_of(const std::string& path) {
    std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? "" : path.substr(0, cut);
}

// The folder of this program, absolute; empty if the system does not say.
std::string runner_folder() {
    std::vector<char> path(32768);
#if defined(_WIN32)
    DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return "";
#else
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return "";
#endif
    return parent_of(std::string(path.data(), static_cast<std::size_t>(length)));
}

// A folder as short as it can be named: relative to the current folder when it lies inside it.
std::string from_current_folder(const std::string& folder) {
    std::vector<char> here(32768);
#if defined(_WIN32)
    DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(here.size()), here.data());
    std::string current = length && length < here.size() ? std::string(here.data(), length) : "";
#else
    std::string current = getcwd(here.data(), here.size()) ? here.data() : "";
#endif
    if (current.empty() || folder.size() <= current.size() + 1 || folder.compare(0, current.size(), current) != 0 ||
        (folder[current.size()] != '/' && folder[current.size()] != '\\')) {
        return folder;
    }
    std::string relative = folder.substr(current.size() + 1);
    for (char& c : relative) {
        if (c == '\\') c = '/';
    }
    return relative;
}

// What the manual's variables name when the environment leaves them unset: the sample files
// beside the runner (examples/files in the release bundle, demo-files in a build tree), the
// plug-ins' file ending, the current folder for what examples write, and the version.
std::optional<std::string> default_variable(const std::string& name) {
    if (name == "FIXTURES") {
        std::string here = runner_folder();
        for (const std::string& folder : {here + "/files", parent_of(here) + "/demo-files"}) {
            if (!here.empty() && is_folder(folder)) return from_current_folder(folder);
        }
    }
#if defined(_WIN32)
    if (name == "PLUGIN_EXT") return ".dll";
#else
    if (name == "PLUGIN_EXT") return ".so";
#endif
    if (name == "OUTPUT") return ".";
    if (name == "VORN_VERSION") return VORN_RUN_VERSION;
    return std::nullopt;
}

// ---- the loaded library ------------------------------------------------------------------

using ControlFunction = const char* (VORN_CDECL*)(const char*);

struct Library {
    std::string path;
    void* handle = nullptr;
    ControlFunction control = nullptr;
    ControlFunction window_control = nullptr;  // the native build's stand-in window system
    std::map<std::string, void*> functions;

    bool load(const std::string& library_path, std::string& error) {
        path = library_path;
#if defined(_WIN32)
        handle = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
        if (!handle) {
            error = load_failure(GetLastError());
            return false;
        }
        if (HMODULE engine = GetModuleHandleA("fmod.dll")) {
            control = reinterpret_cast<ControlFunction>(
                reinterpret_cast<void*>(GetProcAddress(engine, MAKEINTRESOURCEA(1000))));
        }
#else
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = dlerror();
            return false;
        }
        // dlsym on the library's handle also searches the libraries it depends on.
        control = reinterpret_cast<ControlFunction>(dlsym(handle, "standin_control"));
        window_control = reinterpret_cast<ControlFunction>(dlsym(handle, "window_standin_control"));
#endif
        return true;
    }

#if defined(_WIN32)
    // Why the library did not load, in words: most often the engine it imports is missing.
    std::string load_failure(DWORD code) const {
        if (!is_file(path)) return "cannot load " + path + ": there is no such file";
        if (code == ERROR_MOD_NOT_FOUND) {
            HMODULE engine = LoadLibraryExA("fmod.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
            if (!engine) {
                return "cannot load " + path + ": fmod.dll, the engine it needs, was not found. Put fmod.dll " +
                       "(the real engine, or headless\\fmod.dll of the bundle for tests) beside " + path +
                       " and run from that folder";
            }
            FreeLibrary(engine);
            return "cannot load " + path + ": a DLL it needs was not found (error 126)";
        }
        char text[512] = "";
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                       nullptr);
        return "cannot load " + path + ": " + trim_text(text) + " (error " + std::to_string(code) + ")";
    }

    static std::string trim_text(std::string text) {
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.')) {
            text.pop_back();
        }
        return text;
    }
#endif

    // The engine goes with the library when nothing else holds it (on Windows always).
    void unload() {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(handle));
#else
        dlclose(handle);
#endif
        handle = nullptr;
        control = nullptr;
        window_control = nullptr;
        functions.clear();
    }

    void* function(const std::string& name) {
        auto found = functions.find(name);
        if (found != functions.end()) return found->second;
#if defined(_WIN32)
        void* address = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name.c_str()));
#else
        void* address = dlsym(handle, name.c_str());
#endif
        functions[name] = address;
        return address;
    }
};

// ---- values ------------------------------------------------------------------------------

struct Value {
    enum class Kind { Real, Text, Null } kind = Kind::Null;
    double real = 0;
    std::string text;
};

std::string format_real(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char text[40];
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

std::string quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string show(const Value& value) {
    switch (value.kind) {
        case Value::Kind::Real: return format_real(value.real);
        case Value::Kind::Null: return "null";
        case Value::Kind::Text:
            if (value.text.size() > 200) {
                return quote(value.text.substr(0, 200)) + "...(" + std::to_string(value.text.size()) + " bytes)";
            }
            return quote(value.text);
    }
    return "?";
}

struct ParseError {
    std::string message;
};

class Parser {
public:
    Parser(const std::string& text, const std::map<std::string, Value>& variables)
        : text_(text), variables_(variables) {}

    void skip_space() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    }
    bool at_end() {
        skip_space();
        return pos_ >= text_.size();
    }
    bool accept(const std::string& token) {
        skip_space();
        if (text_.compare(pos_, token.size(), token) == 0) {
            pos_ += token.size();
            return true;
        }
        return false;
    }
    void expect(const std::string& token) {
        if (!accept(token)) throw ParseError{"expected '" + token + "' at: " + rest()};
    }
    std::string rest() { return text_.substr(pos_); }

    // The text with every ${NAME} replaced (in @engine lines, which are not quoted).
    std::string expand(const std::string& text) {
        std::string out;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t open = text.find("${", at);
            if (open == std::string::npos) {
                out += text.substr(at);
                break;
            }
            std::size_t close = text.find('}', open);
            if (close == std::string::npos) throw ParseError{"unclosed ${"};
            out += text.substr(at, open - at) + lookup_text(text.substr(open + 2, close - open - 2));
            at = close + 1;
        }
        return out;
    }

    std::string identifier() {
        skip_space();
        std::size_t start = pos_;
        while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
            ++pos_;
        }
        if (start == pos_) throw ParseError{"expected a name at: " + rest()};
        return text_.substr(start, pos_ - start);
    }

    std::string string_literal() {
        expect("\"");
        std::string out;
        while (pos_ < text_.size() && text_[pos_] != '"') {
            char c = text_[pos_++];
            if (c == '\\' && pos_ < text_.size()) {
                char e = text_[pos_++];
                out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            } else if (c == '$' && pos_ < text_.size() && text_[pos_] == '{') {
                std::size_t close = text_.find('}', pos_);
                if (close == std::string::npos) throw ParseError{"unclosed ${"};
                out += lookup_text(text_.substr(pos_ + 1, close - pos_ - 1));
                pos_ = close + 1;
            } else {
                out += c;
            }
        }
        expect("\"");
        return out;
    }

    Value value() {
        skip_space();
        Value v;
        if (pos_ < text_.size() && text_[pos_] == '"') {
            v.kind = Value::Kind::Text;
            v.text = string_literal();
        } else if (accept("null")) {
            v.kind = Value::Kind::Null;
        } else if (accept("repeat(")) {
            std::string unit = string_literal();
            expect(",");
            Value count = value();
            expect(")");
            v.kind = Value::Kind::Text;
            for (long i = 0; i < static_cast<long>(count.real); ++i) v.text += unit;
        } else if (accept("$")) {
            std::string name = identifier();
            auto found = variables_.find(name);
            if (found == variables_.end()) throw ParseError{"unknown variable $" + name};
            v = found->second;
        } else {
            const char* start = text_.c_str() + pos_;
            char* end = nullptr;
            v.real = std::strtod(start, &end);
            if (end == start) throw ParseError{"expected a value at: " + rest()};
            v.kind = Value::Kind::Real;
            pos_ += static_cast<std::size_t>(end - start);
        }
        return v;
    }

private:
    std::string lookup_text(const std::string& name) {
        auto found = variables_.find(name);
        if (found != variables_.end()) {
            return found->second.kind == Value::Kind::Real ? format_real(found->second.real) : found->second.text;
        }
        const char* env = std::getenv(name.c_str());
        if (env && *env) return env;
        if (auto fallback = default_variable(name)) return *fallback;
        if (env) return env;
        throw ParseError{"unknown variable ${" + name + "}"};
    }

    const std::string& text_;
    const std::map<std::string, Value>& variables_;
    std::size_t pos_ = 0;
};

bool same(const Value& expected, const Value& got, bool approximate) {
    if (expected.kind != got.kind) return false;
    if (expected.kind == Value::Kind::Text) return expected.text == got.text;
    if (expected.kind == Value::Kind::Null) return true;
    if (std::isnan(expected.real)) return std::isnan(got.real);
    if (approximate) return std::fabs(expected.real - got.real) <= 1e-6 * std::fmax(1.0, std::fabs(expected.real));
    return expected.real == got.real;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// ---- the person at the screen ------------------------------------------------------------

// What is done at the box or dialog that the next call shows.
struct ScreenStep {
    enum class Kind { Press, Cancel, Type } kind = Kind::Press;
    int button = 0;  // the system's ID, IDOK 1 .. IDNO 7
    std::string typed;
};

struct Button {
    const char* name;
    int result;  // what VORN_WIN_MessageBox answers for it
    int system;
};
constexpr Button kButtons[] = {{"ok", 1, 1},    {"cancel", 2, 2}, {"yes", 3, 6},   {"no", 4, 7},
                               {"retry", 5, 4}, {"abort", 6, 3},  {"ignore", 7, 5}};

const Button* button_named(const std::string& word) {
    for (const Button& b : kButtons) {
        if (word == b.name || word == std::to_string(b.result)) return &b;
    }
    return nullptr;
}

// Outcomes, the same words on both builds: "" (done as told), "not shown", "no button",
// "refused" (with the system's reason after a colon, where it gives one), "other window".
std::string describe(const ScreenStep& step, const std::string& outcome) {
    bool box = step.kind == ScreenStep::Kind::Press;
    if (outcome == "not shown") return box ? "no message box came up" : "no open-file dialog came up";
    if (outcome == "no button") {
        std::string name;
        for (const Button& b : kButtons) {
            if (b.system == step.button) name = b.name;
        }
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        return "the message box has no " + name + " button (closed with its first button)";
    }
    if (outcome.rfind("refused", 0) == 0) return "the dialog refused " + quote(step.typed) + outcome.substr(7);
    if (outcome == "other window") {
        return box ? "an open-file dialog came up, not a message box (cancelled)"
                   : "a message box came up, not an open-file dialog (closed with its first button)";
    }
    return outcome;
}

#if defined(_WIN32)
// Under Windows the box or dialog is real: a thread finds it among this process's windows
// while the call waits in it, then presses the button, or types the name and presses OK.
class ScreenHelper {
public:
    void start(const ScreenStep& step, const std::string& where) {
        step_ = step;
        where_ = where;
        outcome_.clear();
        returned_ = 0;
        thread_ = CreateThread(nullptr, 0, run, this, 0, nullptr);
    }
    // After the call: a box the call did not show cannot come any more.
    std::string finish() {
        InterlockedExchange(&returned_, 1);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        return outcome_;
    }

private:
    static constexpr DWORD kPatience = 60000;  // ms; a slow machine shows a first dialog in seconds

    struct Search {
        HWND owner;
        HWND found;
    };
    static BOOL CALLBACK match(HWND window, LPARAM data) {
        auto* search = reinterpret_cast<Search*>(data);
        char type[16] = "";
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        GetClassNameA(window, type, sizeof type);
        if (process != GetCurrentProcessId() || std::strcmp(type, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
        if (search->owner && GetWindow(window, GW_OWNER) != search->owner) return TRUE;
        search->found = window;
        return FALSE;
    }
    // A visible dialog-class window of this process (owned by `owner`, when given).
    static HWND modal(HWND owner) {
        Search search{owner, nullptr};
        EnumWindows(match, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    static HWND name_field(HWND dialog) {
        HWND field = GetDlgItem(dialog, cmb13);
        return field ? field : GetDlgItem(dialog, edt1);
    }
    static void press(HWND window, int id) {
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
    }
    static bool has_button(HWND box, int id) {
        HWND button = GetDlgItem(box, id);
        return button && IsWindowVisible(button);
    }
    static void press_first(HWND box) {
        for (int id = IDOK; id <= IDNO; ++id) {
            if (has_button(box, id)) return press(box, id);
        }
    }

    static DWORD WINAPI run(void* self) {
        static_cast<ScreenHelper*>(self)->work();
        return 0;
    }
    bool returned() { return InterlockedCompareExchange(&returned_, 0, 0) != 0; }
    void check_patience(DWORD start) {
        if (GetTickCount() - start < kPatience) return;
        std::cout << where_ << ": FAIL: the call still waits after " << kPatience / 1000
                  << " s and the box or dialog could not be answered; stopping" << std::endl;
        ExitProcess(2);
    }

    void work() {
        DWORD start = GetTickCount();
        HWND window = nullptr;
        while (!(window = modal(nullptr))) {
            if (returned()) {
                outcome_ = "not shown";
                return;
            }
            check_patience(start);
            Sleep(20);
        }
        bool dialog = name_field(window) != nullptr;
        if (step_.kind == ScreenStep::Kind::Press) {
            if (dialog) {
                outcome_ = "other window";
                return press(window, IDCANCEL);
            }
            if (has_button(window, step_.button)) return press(window, step_.button);
            outcome_ = "no button";
            return press_first(window);
        }
        if (!dialog) {
            outcome_ = "other window";
            return press_first(window);
        }
        Sleep(300);  // the dialog fills itself in after it shows
        if (step_.kind == ScreenStep::Kind::Cancel) return press(window, IDCANCEL);
        // A name the dialog refuses brings up a warning over it, and the dialog stays open. A
        // dialog that is still open, with no warning, was not done filling itself in: the name
        // is typed again.
        for (DWORD typed = GetTickCount() - 5000; !returned(); Sleep(20)) {
            if (GetTickCount() - typed > 3000) {
                SetWindowTextA(name_field(window), step_.typed.c_str());
                press(window, IDOK);
                typed = GetTickCount();
            }
            if (HWND warning = modal(window)) {
                char reason[512] = "";
                GetDlgItemTextA(warning, 0xFFFF, reason, sizeof reason);  // the box's text
                std::string text = reason;
                for (char& c : text) {
                    if (c == '\r' || c == '\n') c = ' ';
                }
                outcome_ = "refused" + (text.empty() ? "" : ": " + text);
                press_first(warning);
                while (IsWindow(warning)) Sleep(20);
                return press(window, IDCANCEL);
            }
            check_patience(start);
        }
    }

    ScreenStep step_;
    std::string where_;
    std::string outcome_;
    volatile LONG returned_ = 0;
    HANDLE thread_ = nullptr;
};
#endif

// ---- running scripts ---------------------------------------------------------------------

class Runner {
public:
    Runner(Library& library, bool check, bool journal, std::FILE* calls, bool real_time)
        : library_(library), check_(check), journal_(journal), calls_(calls), real_time_(real_time) {}

    int failures() const { return failures_; }

    void run_lines(const std::vector<std::string>& lines, const std::string& source) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string line = trim(lines[i]);
            if (line.empty() || line[0] == '#' || line[0] == '>') continue;
            std::vector<std::string> expected_calls;
            bool journal_given = false;
            std::size_t next = i + 1;
            while (next < lines.size() && trim(lines[next]).rfind(">", 0) == 0) {
                std::string call = trim(trim(lines[next]).substr(1));
                if (call != "-") expected_calls.push_back(call);
                journal_given = true;
                ++next;
            }
            location_ = source + ":" + std::to_string(i + 1);
            try {
                run_line(line, journal_given ? &expected_calls : nullptr);
            } catch (const ParseError& error) {
                fail(error.message);
            }
            i = next - 1;
        }
    }

    // One line read on its own (standard input), named by its number there. A `>` line cannot
    // follow its call this way: the journal is checked only in scripts.
    void run_line_of(const std::string& source, std::size_t number, const std::string& text) {
        std::string line = trim(text);
        if (line.empty() || line[0] == '#' || line[0] == '>') return;
        location_ = source + ":" + std::to_string(number);
        try {
            run_line(line, nullptr);
        } catch (const ParseError& error) {
            fail(error.message);
        }
    }

    // An answer for a box or dialog stays within its script.
    void end_script() {
        if (!step_) return;
        location_ = step_location_;
        fail("@window answers a box or dialog, but no call followed");
        step_.reset();
    }

    void finish() {
        end_script();
        if (check_ && library_.control) {
            std::string stale = library_.control("stale");
            if (!stale.empty()) fail("the engine was handed stale handles:\n" + stale);
        }
    }

private:
    void fail(const std::string& message) {
        ++failures_;
        std::cout << location_ << ": FAIL: " << message << "\n";
    }

    void run_line(const std::string& line, const std::vector<std::string>* expected_calls) {
        Parser parser(line, variables_);
        if (parser.accept("@echo")) {
            if (!check_) std::cout << trim(parser.rest()) << "\n";
        } else if (parser.accept("@set")) {
            std::string name = parser.identifier();
            variables_[name] = parser.value();
        } else if (parser.accept("@sleep")) {
            Value ms = parser.value();
            if (ms.kind != Value::Kind::Real || !(ms.real >= 0) || ms.real > 60000) throw ParseError{"@sleep takes 0 to 60000 ms"};
            std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(ms.real)));
        } else if (parser.accept("@engine")) {
            engine_command(parser);
        } else if (parser.accept("@reload")) {
            reload();
        } else if (parser.accept("@window")) {
            window_command(parser);
        } else {
            call(parser, expected_calls);
        }
    }

    void reload() {
        std::string path = library_.path, error;
        library_.unload();
        if (!library_.load(path, error)) {
            std::cerr << "vorn_run: " << error << "\n";
            std::exit(2);
        }
        if (library_.control) library_.control("reset");
    }

    void window_command(Parser& parser) {
        if (step_) throw ParseError{"the next call's box or dialog is answered already"};
        ScreenStep step;
        if (parser.accept("box")) {
            const Button* button = button_named(parser.identifier());
            if (!button) throw ParseError{"@window box takes ok, cancel, yes, no, retry, abort, ignore, or 1 to 7"};
            step.button = button->system;
        } else if (parser.accept("dialog")) {
            if (parser.accept("cancel")) {
                step.kind = ScreenStep::Kind::Cancel;
            } else {
                step.kind = ScreenStep::Kind::Type;
                step.typed = parser.string_literal();
                if (step.typed.empty()) throw ParseError{"@window dialog takes a file name or cancel"};
            }
        } else {
            throw ParseError{"@window takes box BUTTON, dialog \"NAME\" or dialog cancel"};
        }
        if (!parser.at_end() && !parser.accept("#")) throw ParseError{"unexpected text: " + parser.rest()};
#if !defined(_WIN32)
        if (!library_.window_control) throw ParseError{"this library's window system takes no answers"};
#endif
        step_ = step;
        step_location_ = location_;
    }

    void begin_step(const ScreenStep& step) {
#if defined(_WIN32)
        screen_.start(step, location_);
#else
        std::string command = step.kind == ScreenStep::Kind::Press  ? "press " + std::to_string(step.button)
                              : step.kind == ScreenStep::Kind::Type ? "type " + step.typed
                                                                    : "cancel";
        library_.window_control(command.c_str());
#endif
    }

    std::string end_step() {
#if defined(_WIN32)
        return screen_.finish();
#else
        return library_.window_control("done");
#endif
    }

    // In real time the engine's clock moves by itself: `advance MS` becomes a wait of MS, so
    // what plays meanwhile is heard. True when the command was such a wait.
    bool wait_instead(const std::string& command) {
        std::istringstream words(command);
        std::string verb;
        double ms = -1;
        if (!(words >> verb >> ms) || verb != "advance" || !(words >> std::ws).eof()) return false;
        if (!(ms >= 0) || ms > 3600000) return false;  // left to the engine, which refuses it
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(ms)));
        if (!check_) std::cout << "@engine " << command << "   # waited in real time\n";
        return true;
    }

    void engine_command(Parser& parser) {
        if (!library_.control) throw ParseError{"this engine takes no commands (not the stand-in?)"};
        std::string rest = parser.rest();
        std::size_t equals = rest.find(" = \"");
        std::string command = parser.expand(trim(equals == std::string::npos ? rest : rest.substr(0, equals)));
        if (real_time_ && equals == std::string::npos && wait_instead(command)) return;
        std::string answer = library_.control(command.c_str());
        if (equals != std::string::npos) {
            std::string expected_text = rest.substr(equals + 3);
            Parser expected_parser(expected_text, variables_);
            Value expected = expected_parser.value();
            Value got{Value::Kind::Text, 0, answer};
            if (!same(expected, got, false)) fail("@engine " + command + ": expected " + show(expected) + ", got " + show(got));
        } else if (answer.rfind("error:", 0) == 0) {
            fail("@engine " + command + ": " + answer);
        } else if (!check_) {
            // Printed as a line of a script that checks the answer, as calls print.
            std::cout << "@engine " << command << (answer.empty() ? "" : " = " + quote(answer)) << "\n";
        }
    }

    void call(Parser& parser, const std::vector<std::string>* expected_calls) {
        std::string name = parser.identifier();
        const ExportEntry* entry = find_export(name);
        if (!entry) throw ParseError{"no export named " + name + " in the table"};
        void* function = library_.function(name);
        if (!function) throw ParseError{name + " is not exported by the library"};

        std::vector<Value> values;
        parser.expect("(");
        if (!parser.accept(")")) {
            do values.push_back(parser.value());
            while (parser.accept(","));
            parser.expect(")");
        }
        std::string kinds = entry->kinds;
        if (values.size() != kinds.size()) {
            throw ParseError{name + " takes " + std::to_string(kinds.size()) + " arguments"};
        }
        CallArg args[9];
        for (std::size_t i = 0; i < values.size(); ++i) {
            bool wants_text = kinds[i] == 's';
            if (wants_text && values[i].kind == Value::Kind::Real) throw ParseError{"argument " + std::to_string(i + 1) + " is a string"};
            if (!wants_text && values[i].kind != Value::Kind::Real) throw ParseError{"argument " + std::to_string(i + 1) + " is a real"};
            args[i].real = values[i].real;
            args[i].text = values[i].kind == Value::Kind::Text ? values[i].text.c_str() : nullptr;
        }

        std::optional<Value> expected;
        bool approximate = false;
        if (parser.accept("=")) {
            expected = parser.value();
        } else if (parser.accept("~")) {
            expected = parser.value();
            approximate = true;
        }
        std::string capture;
        if (parser.accept("->")) {
            parser.expect("$");
            capture = parser.identifier();
        }
        // What follows '#' after a call is a comment.
        if (!parser.at_end() && !parser.accept("#")) throw ParseError{"unexpected text: " + parser.rest()};

        if (library_.control) library_.control("journal clear");
        std::optional<ScreenStep> step = std::move(step_);
        step_.reset();
        if (step) begin_step(*step);
        CallResult result = entry->call(function, args);
        if (step) {
            std::string outcome = end_step();
            if (!outcome.empty()) fail(describe(*step, outcome));
        }
        Value got;
        if (result.kind == 'r') {
            got = {Value::Kind::Real, result.real, ""};
        } else if (result.text) {
            got = {Value::Kind::Text, 0, result.text};
        }
        std::vector<std::string> made = library_.control ? split_lines(library_.control("journal")) : std::vector<std::string>{};

        std::string shown_call = trim(line_call_text(name, values));
        if (!check_) {
            std::cout << shown_call << " = " << show(got) << "\n";
            if (journal_) {
                for (const std::string& made_call : made) std::cout << "> " << made_call << "\n";
            }
        }
        if (expected && !same(*expected, got, approximate)) {
            fail(shown_call + ": expected " + show(*expected) + ", got " + show(got));
        }
        if (expected_calls) {
            if (!library_.control) {
                fail("engine calls cannot be checked: the engine keeps no journal");
            } else if (made != *expected_calls) {
                std::string message = shown_call + ": engine calls differ\n  expected:";
                for (const std::string& c : *expected_calls) message += "\n    " + c;
                message += "\n  made:";
                for (const std::string& c : made) message += "\n    " + c;
                fail(message);
            }
        }
        if (!capture.empty()) variables_[capture] = got;
        if (calls_) {
            std::string made_text;
            for (const std::string& made_call : made) made_text += (made_text.empty() ? "" : "\x1f") + made_call;
            std::fprintf(calls_, "%s\t%s\t%s\t%s\n", location_.c_str(), name.c_str(), show(got).c_str(),
                         made_text.c_str());
        }
    }

    static std::string line_call_text(const std::string& name, const std::vector<Value>& values) {
        std::string text = name + "(";
        for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + show(values[i]);
        return text + ")";
    }

    Library& library_;
    bool check_;
    bool journal_;
    std::FILE* calls_;
    bool real_time_;
    int failures_ = 0;
    std::string location_;
    std::map<std::string, Value> variables_;
    std::optional<ScreenStep> step_;  // for the next call
    std::string step_location_;
#if defined(_WIN32)
    ScreenHelper screen_;
#endif
};

constexpr const char* kHelp = R"(usage: vorn_run [--check] [--journal] [--calls FILE] [--real-time] LIBRARY [SCRIPT...]

Loads LIBRARY (VORN.dll, or VORN.so natively), runs each SCRIPT (standard input when none is
given) and prints every result. --check prints only failed expectations and exits 1 if any;
--journal also prints the engine calls each export made (stand-in engine only). --calls FILE
writes a line per export call to FILE: script:line, export, result, engine calls (tab-separated;
the engine calls separated by the character 0x1f). --real-time runs the stand-in engine on
real time (VORN_STANDIN_CLOCK=real, unless the environment chooses a clock) and makes every
`@engine advance MS` a wait of MS, so that a script is heard on a sound device as it runs.

Script lines (leading blanks ignored; a line starting with '#' is a comment, and so is what
follows '#' after a call):
  VORN_C_Play("song.xm", 1, 0, 0)          call an export by name and print its result
  VORN_I_Init(0, 0, 0, 0, 0, 0) = 1        ... expecting exactly this result (nan matches nan)
  VORN_FMOD_Version() ~ 3.7                ... expecting it within a relative 1e-6
  VORN_FX_Enable(3, 4) -> $echo            keep the result as $echo for later lines
  VORN_I_NumDrivers() = 2 -> $count        both: check it, then keep it
  > FSOUND_Init(44100, 64, 0)              under a call: the engine calls it must make, in
  > -                                        order; "> -" means none (engine handles show as #N)
  @engine advance 1000                     a test-control command for the stand-in engine
                                             (${NAME} expanded; printed with its answer)
  @engine clock = "1000"                   ... whose answer must be this text
  @set volume 128                          a variable: $volume as an argument, ${volume} in text
  @echo text                               print the text (not with --check)
  @sleep 500                               wait 500 ms in real time (0 to 60000; plug-ins play
                                             on threads of their own)
  @reload                                  unload the library and load it again (a fresh
                                             library state), then reset the stand-in engine
  @window box yes                          the message box of the next call is answered by
                                             pressing Yes (ok, cancel, yes, no, retry, abort,
                                             ignore, or the result 1 to 7 the button gives)
  @window dialog "C:\\Music\\a.wav"        the open-file dialog of the next call: this name
                                             (or full path) typed, then OK; several files as a
                                             list of quoted names: "\"a.wav\" \"b.wav\""
  @window dialog cancel                    ... or cancelled

Arguments:
  numbers     12, -3.5, 1e300, 0x10, nan, inf, -inf, -0.0
  strings     "text" with \" \\ \n \t escapes; ${NAME} inside is a variable of @set or,
              failing that, the environment variable NAME ("${FIXTURES}/song.xm").
              Unset, the manual's FIXTURES is the folder files beside the runner
              (examples/files in the release bundle), OUTPUT the current folder,
              PLUGIN_EXT the plug-ins' ending and VORN_VERSION the library's version
  null        a null string pointer
  $name       a variable of @set or -> $name
  repeat("ab", 3)   the text repeated: "ababab"

Under Windows @window presses the button or types the name in the real box or dialog (waiting
up to 60 s for it to come up); in the native build the stand-in window system takes the answer.
The line of the call fails if that call shows no such box or dialog, if the box lacks the
button, or if the dialog refuses the name. A box or dialog with no @window answer waits for a
person under Windows; the stand-in answers it 0 (a box not shown) or cancels it.

At the end of a script, --check also fails if the stand-in engine was handed a stale handle.
)";

// The stand-in engine reads its clock setting once, at its first call: set before it is loaded.
// A clock the user chose is kept.
void use_real_clock() {
    const char* chosen = std::getenv("VORN_STANDIN_CLOCK");
    if (chosen && *chosen) return;
#if defined(_WIN32)
    SetEnvironmentVariableA("VORN_STANDIN_CLOCK", "real");
    _putenv("VORN_STANDIN_CLOCK=real");
#else
    setenv("VORN_STANDIN_CLOCK", "real", 1);
#endif
}

std::string read_file(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace

int main(int argc, char** argv) {
    bool check = false, journal = false, real_time = false;
    std::FILE* calls = nullptr;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--calls" && i + 1 < argc) {
            calls = std::fopen(argv[++i], "w");
            if (!calls) {
                std::cerr << "vorn_run: cannot write " << argv[i] << "\n";
                return 2;
            }
        } else if (arg == "--check") {
            check = true;
        } else if (arg == "--journal") {
            journal = true;
        } else if (arg == "--real-time") {
            real_time = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return 0;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.empty()) {
        std::cerr << "usage: vorn_run [--check] [--journal] [--calls FILE] [--real-time] LIBRARY [SCRIPT...]   (--help: the script language)\n";
        return 2;
    }
#if defined(_WIN32)
    // In the release bundle the sample plug-ins are in plugins\, beside the runner's folder:
    // through the search path the library finds them there by the bare names the manual gives.
    std::string bundle = parent_of(runner_folder());
    if (!bundle.empty() && is_folder(bundle + "\\plugins")) {
        std::vector<char> path(32768);
        DWORD length = GetEnvironmentVariableA("PATH", path.data(), static_cast<DWORD>(path.size()));
        std::string search = bundle + "\\plugins";
        if (length > 0 && length < path.size()) search += ";" + std::string(path.data(), length);
        SetEnvironmentVariableA("PATH", search.c_str());
    }
#endif
    if (real_time) use_real_clock();
    Library library;
    std::string error;
    if (!library.load(positional[0], error)) {
        std::cerr << "vorn_run: " << error << "\n";
        return 2;
    }
    Runner runner(library, check, journal, calls, real_time);
    if (positional.size() == 1) {
        std::string line;
        for (std::size_t number = 1; std::getline(std::cin, line); ++number) runner.run_line_of("stdin", number, line);
    }
    for (std::size_t i = 1; i < positional.size(); ++i) {
        bool ok = false;
        std::string text = read_file(positional[i], ok);
        if (!ok) {
            std::cerr << "vorn_run: cannot read " << positional[i] << "\n";
            return 2;
        }
        runner.run_lines(split_lines(text), positional[i]);
        runner.end_script();
    }
    runner.finish();
    if (calls) std::fclose(calls);
    if (check) {
        std::cout << (runner.failures() ? "FAILED: " + std::to_string(runner.failures()) + " check(s)" : "all checks passed")
                  << "\n";
    }
    std::cout.flush();
    return runner.failures() ? 1 : 0;
}
