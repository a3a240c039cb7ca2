// The stand-in host: loads the library by path, finds every export by name and calls it the way
// a host application does (cdecl, doubles and C strings in, a double or a string out).
//
//   vorn_run LIBRARY                  read calls from standard input and print each result
//   vorn_run [--journal] LIBRARY FILE...   run scripts, printing results (and engine calls)
//   vorn_run --check LIBRARY FILE...  run scripts whose calls carry expected results
//   --calls FILE (with any of them)   also write one line per export call to FILE: its script
//                                     location, name, result and engine calls, tab-separated
//                                     (the engine calls separated by \x1f)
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
// Arguments: numbers (nan, inf, -0.0, 1e300, 0x10), "strings" with \" \\ \n \t escapes,
// null, $name, repeat("text", count).
#include <chrono>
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
#else
#include <dlfcn.h>
#endif

namespace {

// ---- the loaded library ------------------------------------------------------------------

using ControlFunction = const char* (VORN_CDECL*)(const char*);

struct Library {
    std::string path;
    void* handle = nullptr;
    ControlFunction control = nullptr;
    std::map<std::string, void*> functions;

    bool load(const std::string& library_path, std::string& error) {
        path = library_path;
#if defined(_WIN32)
        handle = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
        if (!handle) {
            error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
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
#endif
        return true;
    }

    // The engine goes with the library when nothing else holds it (on Windows always).
    void unload() {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(handle));
#else
        dlclose(handle);
#endif
        handle = nullptr;
        control = nullptr;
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
        if (const char* env = std::getenv(name.c_str())) return env;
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

// ---- running scripts ---------------------------------------------------------------------

class Runner {
public:
    Runner(Library& library, bool check, bool journal, std::FILE* calls)
        : library_(library), check_(check), journal_(journal), calls_(calls) {}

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

    void finish() {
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
            std::cout << trim(parser.rest()) << "\n";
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

    void engine_command(Parser& parser) {
        if (!library_.control) throw ParseError{"this engine takes no commands (not the stand-in?)"};
        std::string rest = parser.rest();
        std::size_t equals = rest.find(" = \"");
        std::string command = trim(equals == std::string::npos ? rest : rest.substr(0, equals));
        std::string answer = library_.control(command.c_str());
        if (equals != std::string::npos) {
            std::string expected_text = rest.substr(equals + 3);
            Parser expected_parser(expected_text, variables_);
            Value expected = expected_parser.value();
            Value got{Value::Kind::Text, 0, answer};
            if (!same(expected, got, false)) fail("@engine " + command + ": expected " + show(expected) + ", got " + show(got));
        } else if (answer.rfind("error:", 0) == 0) {
            fail("@engine " + command + ": " + answer);
        } else if (!check_ && !answer.empty()) {
            std::cout << answer << (answer.back() == '\n' ? "" : "\n");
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
        CallResult result = entry->call(function, args);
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
    int failures_ = 0;
    std::string location_;
    std::map<std::string, Value> variables_;
};

constexpr const char* kHelp = R"(usage: vorn_run [--check] [--journal] [--calls FILE] LIBRARY [SCRIPT...]

Loads LIBRARY (VORN.dll, or VORN.so natively), runs each SCRIPT (standard input when none is
given) and prints every result. --check prints only failed expectations and exits 1 if any;
--journal also prints the engine calls each export made (stand-in engine only). --calls FILE
writes a line per export call to FILE: script:line, export, result, engine calls (tab-separated;
the engine calls separated by the character 0x1f).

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
  @engine clock = "1000"                   ... whose answer must be this text
  @set volume 128                          a variable: $volume as an argument, ${volume} in text
  @echo text                               print the text
  @sleep 500                               wait 500 ms in real time (0 to 60000; plug-ins play
                                             on threads of their own)
  @reload                                  unload the library and load it again (a fresh
                                             library state), then reset the stand-in engine

Arguments:
  numbers     12, -3.5, 1e300, 0x10, nan, inf, -inf, -0.0
  strings     "text" with \" \\ \n \t escapes; ${NAME} inside is a variable of @set or,
              failing that, the environment variable NAME ("${FIXTURES}/song.xm")
  null        a null string pointer
  $name       a variable of @set or -> $name
  repeat("ab", 3)   the text repeated: "ababab"

At the end of a script, --check also fails if the stand-in engine was handed a stale handle.
)";

std::string read_file(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace

int main(int argc, char** argv) {
    bool check = false, journal = false;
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
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return 0;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.empty()) {
        std::cerr << "usage: vorn_run [--check] [--journal] [--calls FILE] LIBRARY [SCRIPT...]   (--help: the script language)\n";
        return 2;
    }
    Library library;
    std::string error;
    if (!library.load(positional[0], error)) {
        std::cerr << "vorn_run: " << error << "\n";
        return 2;
    }
    Runner runner(library, check, journal, calls);
    if (positional.size() == 1) {
        std::string line;
        while (std::getline(std::cin, line)) runner.run_lines({line}, "stdin");
    }
    for (std::size_t i = 1; i < positional.size(); ++i) {
        bool ok = false;
        std::string text = read_file(positional[i], ok);
        if (!ok) {
            std::cerr << "vorn_run: cannot read " << positional[i] << "\n";
            return 2;
        }
        runner.run_lines(split_lines(text), positional[i]);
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
