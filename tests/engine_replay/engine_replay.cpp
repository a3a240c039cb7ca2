// engine_replay: runs an engine script (.ecs) against the linked engine and prints every
// answer the way the real engine's transcripts print them, so the two can be compared line by
// line. Each run starts from a freshly reset stand-in; time passes only through `sleep`, which
// moves the stand-in's virtual clock, so a run gives the same output every time.
#include "replay_script.h"

#include "standin_control.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace replay {

long long Value::as_integer() const {
    switch (kind) {
        case Integer: return integer;
        case Double:
            // NaN has no integer value and casting it is undefined, so it counts as 0. Other
            // fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2.
            if (std::isnan(real)) return 0;
            return static_cast<long long>(real);
        case Pointer: return static_cast<long long>(reinterpret_cast<std::intptr_t>(pointer));
        case Text: break;
    }
    throw std::runtime_error("a number expected, not a text");
}

// Handles and texts throw here, so `$h+0.5` on a handle is an error, while `$h+4` goes through
// as_integer and works.
double Value::as_double() const {
    switch (kind) {
        case Integer: return static_cast<double>(integer);
        case Double: return real;
        default: break;
    }
    throw std::runtime_error("a number expected");
}

// Integers are accepted because arithmetic on a handle yields an Integer: `$p+16` must still serve
// as an address.
void* Value::as_pointer() const {
    switch (kind) {
        case Pointer: return pointer;
        case Integer: return reinterpret_cast<void*>(static_cast<std::intptr_t>(integer));
        default: break;
    }
    throw std::runtime_error("a handle expected");
}

std::string trim(const std::string& s) {
    // The carriage return matters: the case is read in binary mode, so lines ending in CR LF still
    // carry the CR.
    std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string format_float(double v) {
    char buffer[64];
    // Nine significant digits tell any two floats apart, so different engine floats never print
    // alike; the float nearest 0.1 prints as 0.100000001.
    std::snprintf(buffer, sizeof buffer, "%.9g", v);
    return buffer;
}

// Takes a length instead of stopping at a zero byte, so a zero inside the data shows as \x00. The
// escapes written here are ones unquote can read back.
std::string quote_bytes(const char* bytes, std::size_t length) {
    std::string out = "\"";
    for (std::size_t i = 0; i < length; ++i) {
        // Where char is signed, a byte such as 0xe9 would be negative and print as more than two
        // hex digits.
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out + "\"";
}

std::string quote_text(const char* text) { return quote_bytes(text, std::strlen(text)); }

// Reads 512 floats, so a non-null array must hold at least that many. The first of several equal
// peaks is the one reported, and with no bin above zero the result says max=0 at 0.
std::string format_spectrum(const float* bins) {
    if (!bins) return "null";
    int nonzero = 0, at = 0;
    float max = 0;
    double sum = 0;
    for (int i = 0; i < 512; ++i) {
        if (bins[i] != 0) ++nonzero;
        if (bins[i] > max) {
            max = bins[i];
            at = i;
        }
        sum += bins[i];
    }
    return "array nonzero=" + std::to_string(nonzero) + " max=" + format_float(max) + " at " + std::to_string(at) +
           " sum=" + format_float(sum);
}

namespace {

// Drops the first and last character unchecked, so evaluate tests for both quotes first. `\x41`
// becomes A, `\n` a line feed, and other escaped characters stand for themselves.
std::string unquote(const std::string& t) {
    std::string out;
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
        // The bound keeps the closing quote from being taken as the escaped character.
        if (t[i] == '\\' && i + 2 < t.size()) {
            char n = t[++i];
            if (n == 'x' && i + 2 < t.size()) {
                out += static_cast<char>(std::strtol(t.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
            } else if (n == 'n') {
                out += '\n';
            } else {
                out += n;
            }
        } else {
            out += t[i];
        }
    }
    return out;
}

Value parse_number(const std::string& t) {
    // These words contain no '.' or 'e', so without this test they would go to the integer branch
    // and be refused.
    if (t == "nan" || t == "-nan") return Value::of_double(std::nan(""));
    if (t == "inf" || t == "-inf") return Value::of_double(t[0] == '-' ? -INFINITY : INFINITY);
    char* end = nullptr;
    bool hex = t.size() > 2 && (t.compare(0, 2, "0x") == 0 || t.compare(0, 3, "-0x") == 0);
    // Hex is tested first because 'e' is also a hex digit: 0x1e is 30, not a float with an
    // exponent.
    if (hex || t.find_first_of(".eE") == std::string::npos) {
        // strtoll sets errno on overflow but never clears it, so an old error would look like one
        // from this number.
        errno = 0;
        long long v = std::strtoll(t.c_str(), &end, hex ? 16 : 10);
        if (end && *end == '\0' && !t.empty() && errno == 0) return Value::of_integer(v);
        // Numbers above the signed range are read again as unsigned and keep their 64 bits:
        // 0xffffffffffffffff becomes -1.
        unsigned long long u = std::strtoull(t.c_str(), &end, hex ? 16 : 10);
        if (end && *end == '\0' && !t.empty()) return Value::of_integer(static_cast<long long>(u));
    } else {
        double v = std::strtod(t.c_str(), &end);
        if (end && *end == '\0') return Value::of_double(v);
    }
    throw std::runtime_error("not a value: " + t);
}

}  // namespace

Value Script::lookup(const std::string& name) const {
    auto found = variables_.find(name);
    if (found == variables_.end()) throw std::runtime_error("no variable $" + name);
    return found->second;
}

// Addresses can differ from one execution to the next, but the order in which they first appear is
// repeatable, so the numbers can be compared. An address seen again keeps its number, and null
// uses none up.
std::string Script::handle_name(const void* handle) {
    if (!handle) return "null";
    auto found = handles_.find(handle);
    if (found == handles_.end()) found = handles_.emplace(handle, static_cast<int>(handles_.size()) + 1).first;
    char name[16];
    std::snprintf(name, sizeof name, "h%d", found->second);
    return name;
}

Value Script::evaluate(const std::string& source) {
    std::string t = trim(source);
    if (t.empty()) throw std::runtime_error("an empty argument");
    if (t == "null") return Value::of_pointer(nullptr);
    if (t == "@hwnd") return Value::of_pointer(window_);
    if (t == "@junk") {
        // Filled once only, so what a script writes into this memory stays there for the rest of
        // the run.
        if (!junk_filled_) {
            std::memset(junk_, 0x41, sizeof junk_);
            junk_filled_ = true;
        }
        return Value::of_pointer(junk_);
    }
    if (t.front() == '"') {
        if (t.size() < 2 || t.back() != '"') throw std::runtime_error("an unclosed text: " + t);
        return Value::of_text(unquote(t));
    }
    if (t.front() == '\'') {
        if (t.size() != 3 || t.back() != '\'') throw std::runtime_error("a character is 'c': " + t);
        return Value::of_integer(static_cast<unsigned char>(t[1]));
    }
    // Arithmetic needs a variable in front: `4+4` goes whole to parse_number, which refuses it.
    if (t.front() != '$') return parse_number(t);
    std::size_t i = 1;
    while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '_')) ++i;
    Value v = lookup(t.substr(1, i - 1));
    // Each round applies one operator to the result so far, without precedence: with $a at 2,
    // `$a+3*4` is 20.
    while (true) {
        while (i < t.size() && t[i] == ' ') ++i;
        if (i >= t.size()) break;
        char op = t[i++];
        while (i < t.size() && t[i] == ' ') ++i;
        // The operand ends at the next space or operator, so it cannot carry a sign: `$a*-1` finds
        // no number and throws.
        std::size_t start = i;
        while (i < t.size() && t[i] != ' ' && std::strchr("+-*/&|", t[i]) == nullptr) ++i;
        if (start == i) throw std::runtime_error("a number after " + std::string(1, op) + " expected: " + t);
        Value n = parse_number(t.substr(start, i - start));
        if (std::strchr("+-*/&|", op) == nullptr) throw std::runtime_error("an operator expected: " + t);
        // One double makes the step floating: 5 / 2 is 2, but 5 / 2.0 is 2.5. Division by zero
        // throws only for integers; doubles give infinity or NaN.
        if (v.kind == Value::Double || n.kind == Value::Double) {
            double a = v.as_double(), b = n.as_double();
            if (op == '&' || op == '|') throw std::runtime_error("& and | take integers: " + t);
            v = Value::of_double(op == '+' ? a + b : op == '-' ? a - b : op == '*' ? a * b : a / b);
        } else {
            long long a = v.as_integer(), b = n.integer;
            if (op == '/' && b == 0) throw std::runtime_error("a division by zero: " + t);
            v = Value::of_integer(op == '+' ? a + b : op == '-' ? a - b : op == '*' ? a * b : op == '/' ? a / b
                                  : op == '&' ? (a & b) : (a | b));
        }
    }
    return v;
}

namespace {

using Control = const char* (STANDIN_CONTROL_CALL*)(const char*);

// On Windows this only looks for an engine DLL already loaded and asks for the entry by ordinal.
// Null means there is no such DLL or no such entry, and main then stops.
Control find_control() {
#if defined(_WIN32)
    HMODULE engine = GetModuleHandleA("fmod.dll");
    if (!engine) return nullptr;
    return reinterpret_cast<Control>(reinterpret_cast<void*>(GetProcAddress(engine, MAKEINTRESOURCEA(STANDIN_CONTROL_ORDINAL))));
#else
    return &standin_control;
#endif
}

void* make_window() {
#if defined(_WIN32)
    // A window of this program that is never shown.
    return CreateWindowExA(0, "STATIC", "engine replay", 0, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleA(nullptr),
                           nullptr);
#else
    // Natively the stand-in only keeps the window it is given.
    static int window;
    // Static, so the address stays valid and non-null until the program ends.
    return &window;
#endif
}

struct EachLine {
    std::string name;
    std::vector<std::string> values;
};

// One combination of values. Each substitution pairs a placeholder, braces included, with the text
// that replaces it.
struct Run {
    std::string name;
    std::vector<std::pair<std::string, std::string>> substitutions;
};

// Builds every combination of the values: two for A and three for B make six runs, named like
// case@A=1@B=x, with the later name changing fastest. Without such lines there is one run, named
// after the case.
std::vector<Run> runs_of(const std::string& case_name, const std::vector<std::string>& lines) {
    std::vector<EachLine> each;
    for (const auto& line : lines) {
        if (line.rfind("#! each ", 0) != 0) continue;
        std::istringstream words(line.substr(8));
        EachLine e;
        words >> e.name;
        for (std::string v; words >> v;) e.values.push_back(v);
        // A name without values is ignored; multiplying by an empty list would leave the case with
        // no runs.
        if (!e.name.empty() && !e.values.empty()) each.push_back(e);
    }
    std::vector<Run> runs{Run{case_name, {}}};
    for (const auto& e : each) {
        std::vector<Run> next;
        for (const auto& r : runs) {
            for (const auto& v : e.values) {
                Run n = r;
                n.name += "@" + e.name + "=" + v;
                n.substitutions.emplace_back("{" + e.name + "}", v);
                next.push_back(n);
            }
        }
        runs = next;
    }
    return runs;
}

std::string substitute(std::string line, const Run& run, const std::string& http) {
    auto replace_all = [&line](const std::string& from, const std::string& to) {
        // The search resumes after the inserted text, so a value that contains its own placeholder
        // cannot loop for ever.
        for (std::size_t at = line.find(from); at != std::string::npos; at = line.find(from, at + to.size())) {
            line.replace(at, from.size(), to);
        }
    };
    for (const auto& [from, to] : run.substitutions) replace_all(from, to);
    // Comes last, so the values of a run may themselves contain {HTTP}.
    replace_all("{HTTP}", http);
    return line;
}

// Arguments split at top-level commas; commas inside quotes belong to the text.
std::vector<std::string> split_arguments(const std::string& inside) {
    std::vector<std::string> args;
    // `F()` has no arguments, not one empty argument, which evaluate would reject.
    if (trim(inside).empty()) return args;
    std::string current;
    bool quoted = false;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        char c = inside[i];
        // An escaped pair is copied untouched, so `\"` does not end the text; unquote resolves it
        // later.
        if (quoted && c == '\\' && i + 1 < inside.size()) {
            current += c;
            current += inside[++i];
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) {
            args.push_back(trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    args.push_back(trim(current));
    return args;
}

class Runner {
public:
    Runner(Control control, void* window) : control_(control), window_(window) {}

    void run(const Run& run, const std::vector<std::string>& lines, const std::string& http) {
        // The runs share one engine, so what an earlier run left behind has to go before the
        // machine is described.
        setup("reset");
        // The measuring machine: no CD drive at all, and its two sound devices.
        setup("cd none");
        setup("drivers PulseAudio;Null Output");
        // Its capture devices were these, heard silence (a null sink) and delivered in periods.
        setup("record-drivers PulseAudio;Monitor of Null Output");
        setup("record-signal silence");
        setup("record-timing periods");
        Script script(window_);
        std::printf("  # engine resolved %zu of 140 functions\n", engine_call_count());
        for (std::size_t n = 0; n < lines.size(); ++n) {
            std::string text = trim(substitute(lines[n], run, http));
            if (text.empty()) continue;
            std::string printed;
            try {
                printed = line(script, text);
            } catch (const std::exception& e) {
                printed = text + " -> error: " + e.what();
            }
            if (!printed.empty()) std::printf("  L%zu %s\n", n + 1, printed.c_str());
            // Flushed line by line, so the answers so far survive if a later engine call crashes.
            std::fflush(stdout);
        }
        std::printf("  # end of script\n");
        std::fflush(stdout);
    }

private:
    std::string command(const std::string& c) {
        const char* answer = control_ ? control_(c.c_str()) : nullptr;
        return answer ? answer : "";
    }

    // A command the stand-in refuses would leave it somewhere other than the measuring machine
    // was, and every later answer in doubt: the replay stops as a fault of its own.
    void setup(const std::string& c) {
        std::string answer = command(c);
        if (answer.rfind("error", 0) == 0) {
            std::fprintf(stderr, "engine_replay: the stand-in refused '%s': %s\n", c.c_str(), answer.c_str());
            std::fflush(stdout);
            // Status 3 sets this apart from the 2 that bad arguments or an unreadable case give.
            std::exit(3);
        }
    }

    static std::vector<std::string> words_of(const std::string& text) {
        std::istringstream in(text);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        return words;
    }

    // Catches only null. The script must itself name memory large enough for the size it gives to
    // fill or peek.
    static void* memory_of(Script& s, const std::string& word) {
        Value v = s.evaluate(word);
        void* p = v.as_pointer();
        if (!p) throw std::runtime_error(word + " is null");
        return p;
    }

    // Returns the printed line, or nothing for lines the transcripts do not print.
    std::string line(Script& s, const std::string& text) {
        if (text[0] == '#') return text;
        std::vector<std::string> words = words_of(text);
        if (words[0] == "sleep") {
            if (words.size() != 2) throw std::runtime_error("sleep MS");
            long long ms = s.evaluate(words[1]).as_integer();
            if (ms > 0) {
                std::string answer = command("advance " + std::to_string(ms));
                if (answer.rfind("error", 0) == 0) throw std::runtime_error("the clock did not move: " + answer);
            }
            return "";
        }
        if (words[0] == "set") {
            if (words.size() < 3 || words[1].size() < 2 || words[1][0] != '$') throw std::runtime_error("set $var VALUE");
            // The value is cut from the whole text, not taken from the third word, because it may
            // contain spaces, as in `set $b $a + 1`.
            std::size_t at = text.find(words[1]) + words[1].size();
            s.keep(words[1].substr(1), s.evaluate(text.substr(at)));
            return "";
        }
        if (words[0] == "fill") {
            if (words.size() != 4) throw std::runtime_error("fill $ptr BYTES PATTERN");
            auto* p = static_cast<unsigned char*>(memory_of(s, words[1]));
            long long bytes = s.evaluate(words[2]).as_integer();
            if (words[3] == "sine16") {
                // Writes 16-bit samples of a sine with a period of 100 samples: sample 0 is 0 and
                // sample 25 the peak, 16384. An odd last byte is left alone, so 5 bytes get two
                // samples.
                for (long long i = 0; i + 1 < bytes; i += 2) {
                    auto sample = static_cast<std::int16_t>(std::lround(16384 * std::sin(2 * 3.14159265358979323846 * static_cast<double>(i / 2) / 100.0)));
                    // Copied bytewise because the pointer may be odd, as after `$p+1`.
                    std::memcpy(p + i, &sample, 2);
                }
            } else {
                // memset keeps only the low byte of the pattern, so 256 fills with zeros.
                std::memset(p, static_cast<int>(s.evaluate(words[3]).as_integer()), static_cast<std::size_t>(bytes));
            }
            return "";
        }
        if (words[0] == "peek") {
            if (words.size() != 3) throw std::runtime_error("peek $ptr BYTES");
            auto* p = static_cast<const unsigned char*>(memory_of(s, words[1]));
            long long bytes = s.evaluate(words[2]).as_integer();
            // The echoed command still shows the size asked for, even when fewer bytes are
            // printed.
            if (bytes > 32) bytes = 32;
            std::string hex;
            for (long long i = 0; i < bytes; ++i) {
                char two[4];
                std::snprintf(two, sizeof two, "%02x", p[i]);
                hex += two;
            }
            return text + " -> " + hex;
        }
        // [$var =] NAME(args)
        std::string call = text, keep_as;
        if (text[0] == '$') {
            // The first '=' is the assignment; later ones may belong to a text argument.
            std::size_t eq = text.find('=');
            if (eq == std::string::npos) throw std::runtime_error("$var = CALL(...)");
            keep_as = trim(text.substr(1, eq - 1));
            call = trim(text.substr(eq + 1));
        }
        // Pairing the first '(' with the last ')' lets text arguments contain parentheses.
        std::size_t open = call.find('('), close = call.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) {
            throw std::runtime_error("not a call");
        }
        std::string name = trim(call.substr(0, open));
        Answer answer;
        if (!call_engine(s, name, split_arguments(call.substr(open + 1, close - open - 1)), answer)) {
            throw std::runtime_error("no engine function " + name);
        }
        // A call that yields no value leaves the variable as it was.
        if (!keep_as.empty() && answer.has_value) s.keep(keep_as, answer.kept);
        std::string out = text + " -> " + answer.result;
        for (const auto& o : answer.outputs) out += " " + o;
        return out;
    }

    Control control_;
    void* window_;
};

int usage() {
    std::fprintf(stderr,
                 "usage: engine_replay [--list] [--run RUN] [--http URL] CASE.ecs\n"
                 "  runs every run of the case (or only RUN, e.g. fx@OUTPUT=2), each headed by '== RUN'\n"
                 "  --list  print the names of the case's runs\n"
                 "  --http  the address {HTTP} stands for\n");
    return 2;
}

}  // namespace
}  // namespace replay

int main(int argc, char** argv) {
    using namespace replay;
    bool list = false;
    std::string only, http = "http://127.0.0.1:9", path;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--list") list = true;
        else if (a == "--run" && i + 1 < argc) only = argv[++i];
        else if (a == "--http" && i + 1 < argc) http = argv[++i];
        else if (!a.empty() && a[0] != '-' && path.empty()) path = a;
        else return usage();
    }
    if (path.empty()) return usage();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "engine_replay: cannot read %s\n", path.c_str());
        return 2;
    }
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::string case_name = path.substr(path.find_last_of("/\\") + 1);
    // The length test keeps a file named just ".ecs" from ending up with an empty case name.
    if (case_name.size() > 4 && case_name.compare(case_name.size() - 4, 4, ".ecs") == 0) {
        case_name.resize(case_name.size() - 4);
    }
    std::vector<Run> runs = runs_of(case_name, lines);
    // Done before the engine is looked for, so listing works whichever engine is loaded.
    if (list) {
        for (const auto& r : runs) std::printf("%s\n", r.name.c_str());
        return 0;
    }
    Control control = find_control();
    if (!control) {
        std::fprintf(stderr, "engine_replay: the engine has no test control entry (not the stand-in?)\n");
        return 2;
    }
    Runner runner(control, make_window());
    bool found = false;
    for (const auto& r : runs) {
        if (!only.empty() && r.name != only) continue;
        found = true;
        std::printf("== %s\n", r.name.c_str());
        runner.run(r, lines, http);
    }
    // A mistyped --run name ends with status 2 instead of passing as a replay that printed
    // nothing.
    if (!found) {
        std::fprintf(stderr, "engine_replay: no run %s in %s\n", only.c_str(), path.c_str());
        return 2;
    }
    return 0;
}
