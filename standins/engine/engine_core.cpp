// Journal, injections, handles, the virtual clock and the test control entry.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>

#include "engine.h"
#include "standin_control.h"

namespace standin {

namespace {

// Built on first call, so code that runs before this file's own statics are set up can still use
// it; the other tables here follow the same pattern. The lines stay until `journal clear` or a
// reset.
std::vector<std::string>& journal() {
    static std::vector<std::string> lines;
    return lines;
}

// Keyed by function name with one entry each, so a later `fail`, `answer` or `answer-text` for the
// same function replaces the earlier one.
std::map<std::string, Injection>& injections() {
    static std::map<std::string, Injection> table;
    return table;
}

// answer-out: by function, then by output index; a null text is `text` unset with `null` set.
struct OutAnswer {
    // For a numeric answer both this and the text are filled, because the type of the output is
    // known only when override_out runs.
    double number = 0;
    std::string text;
    bool null = false;
};
std::map<std::string, std::map<int, OutAnswer>>& out_answers() {
    static std::map<std::string, std::map<int, OutAnswer>> table;
    return table;
}

// The pointer leads into the table and holds until `restore`, a reset, or a new answer for the
// same output changes the entry.
const OutAnswer* out_answer_for(const char* function, int index) {
    if (out_answers().empty()) return nullptr;
    auto found = out_answers().find(function);
    if (found == out_answers().end()) return nullptr;
    auto at = found->second.find(index);
    return at == found->second.end() ? nullptr : &at->second;
}

// Injected texts are made of 'x'; a longer one than this is a mistake in the test.
constexpr std::size_t kMaxInjectedText = 64u * 1024 * 1024;

// A word of 68157440 (65 MiB) throws out_of_range, which run_control turns into its "out of range"
// answer. So does "-1", since stoul wraps it to a huge value.
std::size_t text_length(const std::string& word) {
    std::size_t length = std::stoul(word);
    if (length > kMaxInjectedText) throw std::out_of_range("a text of at most 64 MiB");
    return length;
}

// A freed handle keeps its record with `live` false, which is how check_handle can still say what
// kind of thing was freed.
struct HandleRecord {
    HandleKind kind;
    bool live;
};

// Handles are serial numbers spaced so that they look like aligned pointers.
constexpr uintptr_t kHandleBase = 0x10000;
// Serial 1 becomes 0x10000 + 1 * 0x10 = 0x10010. The functions below turn a pointer back into its
// serial by the reverse sum, so base and step must stay the same for both directions.
constexpr uintptr_t kHandleStep = 0x10;

std::map<uintptr_t, HandleRecord>& handles() {
    static std::map<uintptr_t, HandleRecord> table;
    return table;
}
// Starts at 1 and is left alone by reset_everything, which is what keeps handles unique across
// resets.
uintptr_t next_serial = 1;

std::vector<std::string>& stale_reports() {
    static std::vector<std::string> lines;
    return lines;
}

uint64_t clock_ms = 0;

// Registration appends here from AreaRegistration's constructor, possibly during static
// initialisation, so the list has to exist on first use. Its order is the order in which areas
// tick, close, reset and are offered commands.
std::vector<Area>& areas() {
    static std::vector<Area> list;
    return list;
}

// Counts characters of the source text; the backslashes added for escaping are not included.
constexpr std::size_t kJournalTextLimit = 1024;

// The words appear inside the stale reports, after "a ".
const char* kind_name(HandleKind kind) {
    switch (kind) {
        case HandleKind::Sample: return "sample";
        case HandleKind::Stream: return "stream";
        case HandleKind::Module: return "module";
        case HandleKind::DspUnit: return "DSP unit";
    }
    return "?";
}

}  // namespace

std::string format_arg(int value) { return std::to_string(value); }
std::string format_arg(unsigned int value) { return std::to_string(value); }
std::string format_arg(signed char value) { return std::to_string(static_cast<int>(value)); }
// Going through signed char gives the same number whether plain char is signed or not: the byte
// 0xFF prints as -1 on both.
std::string format_arg(char value) { return std::to_string(static_cast<int>(static_cast<signed char>(value))); }

// Nine significant digits are enough to tell any two floats apart; 0.1f prints as 0.100000001.
std::string format_arg(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// Quotes and backslashes are escaped so the end of the text stays unambiguous. A text of 1030
// characters shows its first 1024, then `"...(1030 bytes)`, the rest being counted but not copied.
std::string format_arg(const char* text) {
    if (text == nullptr) return "null";
    std::string quoted = "\"";
    std::size_t length = 0;
    for (const char* c = text; *c; ++c, ++length) {
        if (length == kJournalTextLimit) {
            std::size_t total = length;
            while (c[total - length]) ++total;
            return quoted + "\"...(" + std::to_string(total) + " bytes)";
        }
        if (*c == '"' || *c == '\\') quoted += '\\';
        quoted += *c;
    }
    return quoted + "\"";
}

std::string format_arg(const void* handle) {
    if (handle == nullptr) return "null";
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    char text[32];
    // The comparison with the base comes first because the subtraction is unsigned and would wrap
    // for smaller values. A freed handle still prints as its serial, since its record remains
    // until a reset.
    if (value >= kHandleBase && (value - kHandleBase) % kHandleStep == 0 &&
        handles().count((value - kHandleBase) / kHandleStep)) {
        std::snprintf(text, sizeof text, "#%" PRIuPTR, (value - kHandleBase) / kHandleStep);
    } else {
        // Anything else (a window handle, say) by its low 32 bits, the same on both builds.
        std::snprintf(text, sizeof text, "0x%" PRIx32, static_cast<uint32_t>(value));
    }
    return text;
}

std::string format_arg(Out out) { return out.pointer ? "&" : "null"; }

// Callers ask engine_entered first and skip this when the journal is off, so whatever is not File
// mode goes to memory.
void journal_call(const char* function, const std::string& arguments) {
    std::string line = std::string(function) + "(" + arguments + ")";
    if (journal_mode() == JournalMode::File) {
        journal_to_file(line);
    } else {
        journal().push_back(std::move(line));
    }
}

const Injection* injection_for(const char* function) {
    if (injections().empty()) return nullptr;  // no name to look up on every call
    auto found = injections().find(function);
    return found == injections().end() ? nullptr : &found->second;
}

// Wraps the number in an Injection so that outputs convert exactly as results do: 2.7 written to
// an int output gives 2. An answer of `null` has number 0, so a numeric output receives 0.
template <class T>
void override_number(const char* function, int index, T* out) {
    const OutAnswer* answer = out_answer_for(function, index);
    if (!out || !answer) return;
    Injection as_answer;
    as_answer.answer = answer->number;
    *out = answer_as<T>(as_answer);
}

void override_out(const char* function, int index, int* out) { override_number(function, index, out); }
void override_out(const char* function, int index, unsigned int* out) { override_number(function, index, out); }
void override_out(const char* function, int index, float* out) { override_number(function, index, out); }

// The caller gets a pointer into the stored answer, not a copy, so it is good only until that
// answer is replaced, restored or reset.
void override_out(const char* function, int index, char** out) {
    const OutAnswer* answer = out_answer_for(function, index);
    if (!out || !answer) return;
    *out = answer->null ? nullptr : const_cast<char*>(answer->text.c_str());
}

// A text output passed as an untyped pointer: overridden as the text it is.
void override_out(const char* function, int index, void** out) {
    if (!out) return;
    // The local has type char*, so the call below picks the char** overload rather than this one
    // again. With no answer set, the same pointer is written back.
    char* text = static_cast<char*>(*out);
    override_out(function, index, &text);
    *out = text;
}

const void* issue_handle(HandleKind kind) {
    uintptr_t serial = next_serial++;
    handles()[serial] = {kind, true};
    return reinterpret_cast<const void*>(kHandleBase + serial * kHandleStep);
}

// Marks the record as freed instead of erasing it. Null and other values below the base are
// ignored, as are serials with no record.
void release_handle(const void* handle) {
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value < kHandleBase) return;
    auto found = handles().find((value - kHandleBase) / kHandleStep);
    if (found != handles().end()) found->second.live = false;
}

// Only a live handle of the right kind passes. Any other non-null value adds one line to the stale
// reports, such as `NAME was given a freed sample (#5)`, and the caller is left to return its
// failure value.
bool check_handle(const void* handle, HandleKind kind, const char* function) {
    if (handle == nullptr) return false;
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    const HandleRecord* record = nullptr;
    if (value >= kHandleBase && (value - kHandleBase) % kHandleStep == 0) {
        auto found = handles().find((value - kHandleBase) / kHandleStep);
        if (found != handles().end()) record = &found->second;
    }
    std::string problem;
    // Freed is tested before kind, so a freed sample passed where a stream belongs is reported as
    // freed.
    if (record == nullptr) {
        problem = "a handle the engine never made";
    } else if (!record->live) {
        problem = "a freed " + std::string(kind_name(record->kind));
    } else if (record->kind != kind) {
        problem = std::string("a ") + kind_name(record->kind) + " where a " + kind_name(kind) + " belongs";
    } else {
        return true;
    }
    stale_reports().push_back(std::string(function) + " was given " + problem + " (" + format_arg(handle) + ")");
    return false;
}

AreaRegistration::AreaRegistration(const Area& area) { areas().push_back(area); }

// The words "A", "B;C" join to "A B;C" and give the names "A B" and "C". Runs of spaces have
// already collapsed to one in split. With no words left the result is one empty name, and a
// trailing ';' likewise adds an empty one.
std::vector<std::string> name_list(const Words& words, std::size_t first) {
    std::string joined;
    for (std::size_t i = first; i < words.size(); ++i) joined += (i > first ? " " : "") + words[i];
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= joined.size()) {
        std::size_t end = joined.find(';', start);
        if (end == std::string::npos) end = joined.size();
        names.push_back(joined.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

uint64_t now_ms() { return clock_ms; }

void close_all_areas() {
    for (const Area& area : areas()) {
        if (area.close) area.close();
    }
}

namespace {

// Each line ends in a newline, the last included; an empty list gives an empty text.
std::string join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

Words split(const char* command) {
    Words words;
    std::istringstream in(command ? command : "");
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

// Live handles by kind: what the engine still holds.
std::string held_handles() {
    // One counter for each HandleKind, indexed by the enum's value; a new kind needs a larger
    // array and a place in the text below.
    std::size_t count[4] = {0, 0, 0, 0};
    for (const auto& [serial, record] : handles()) {
        if (record.live) ++count[static_cast<int>(record.kind)];
    }
    return "modules " + std::to_string(count[static_cast<int>(HandleKind::Module)]) + " streams " +
           std::to_string(count[static_cast<int>(HandleKind::Stream)]) + " samples " +
           std::to_string(count[static_cast<int>(HandleKind::Sample)]) + " dsp " +
           std::to_string(count[static_cast<int>(HandleKind::DspUnit)]);
}

// The areas reset first, while the handle table still stands. The environment comes last because
// it runs the start commands again, and their injections would be lost if the tables were cleared
// after it.
void reset_everything() {
    for (const Area& area : areas()) {
        if (area.reset) area.reset();
    }
    journal().clear();
    injections().clear();
    out_answers().clear();
    stale_reports().clear();
    // Nothing is held now. Forgetting the freed handles keeps a long run of resets from growing;
    // serials go on, so a handle from before still shows as one the engine never made.
    handles().clear();
    clock_ms = 0;
    environment_after_reset();
}

}  // namespace

void advance_clock(uint64_t ms) {
    // In steps of at most 10 ms, so that things which end or loop do so close to their time.
    while (ms > 0) {
        // Advancing by 25 ms gives ticks of 10, 10 and 5. The clock moves before the areas tick,
        // so now_ms() inside a tick is already the end of that step.
        uint32_t step = static_cast<uint32_t>(ms < 10 ? ms : 10);
        clock_ms += step;
        for (const Area& area : areas()) {
            if (area.tick) area.tick(step);
        }
        ms -= step;
    }
}

namespace {

// The journal's answer, or why there is none in memory.
std::string journal_text() {
    // The "error:" prefix is what makes run_control return false for these answers.
    switch (journal_mode()) {
        case JournalMode::File: return "error: the journal goes to " + journal_path();
        case JournalMode::Off: return "error: the journal is off";
        case JournalMode::Memory: break;
    }
    return join(journal());
}

// The whole word must be a number, so "12x" throws. A value too large for a double does not:
// strtod gives infinity, which answer_as then handles.
double number(const std::string& word) {
    char* end = nullptr;
    double value = std::strtod(word.c_str(), &end);
    if (end == word.c_str() || *end != '\0') throw std::invalid_argument("not a number: " + word);
    return value;
}

// Expects at least one word. A known verb with the wrong number of words also returns false, so it
// is offered to the areas and, if none takes it, ends as an unknown command.
bool core_control(const Words& words, std::string& answer) {
    const std::string& verb = words[0];
    if (verb == "reset" && words.size() == 1) {
        reset_everything();
    } else if (verb == "journal" && words.size() == 1) {
        answer = journal_text();
    } else if (verb == "journal" && words.size() == 2 && words[1] == "clear") {
        journal().clear();
    } else if (verb == "stale" && words.size() == 1) {
        answer = join(stale_reports());
    } else if (verb == "fail" && words.size() == 2) {
        injections()[words[1]] = Injection{true, std::nullopt, std::nullopt};
    } else if (verb == "answer" && words.size() == 3) {
        injections()[words[1]] = Injection{false, number(words[2]), std::nullopt};
    } else if (verb == "answer-text" && words.size() == 3) {
        injections()[words[1]] = Injection{false, std::nullopt, std::string(text_length(words[2]), 'x')};
    } else if (verb == "answer-out" && words.size() == 4) {
        // Hides the parameter of the same name, so the command's own answer stays empty on
        // success.
        OutAnswer answer;
        if (words[3] == "null") {
            answer.null = true;
        } else {
            answer.number = std::stod(words[3]);
            // A number that cannot be a text length, such as -1 or NaN, is kept for numeric
            // outputs, while a text output would get an empty text.
            if (answer.number >= 0 && answer.number <= static_cast<double>(kMaxInjectedText)) {
                answer.text.assign(static_cast<std::size_t>(answer.number), 'x');
            }
        }
        out_answers()[words[1]][std::stoi(words[2])] = std::move(answer);
    } else if (verb == "held" && words.size() == 1) {
        answer = held_handles();
    } else if (verb == "restore" && words.size() == 2) {
        // Lifts the function's injection and all its output answers together; a name with none set
        // is no error.
        injections().erase(words[1]);
        out_answers().erase(words[1]);
    } else if (verb == "advance" && words.size() == 2) {
        std::size_t used = 0;
        unsigned long long ms = std::stoull(words[1], &used);
        // stoull stops at the first non-digit and accepts a minus sign by wrapping, so both are
        // checked here: "10ms" uses 2 of 4 characters, and "-5" would otherwise become an enormous
        // advance.
        if (used != words[1].size() || words[1][0] == '-') throw std::invalid_argument(words[1]);
        advance_clock(ms);
    } else if (verb == "clock" && words.size() == 1) {
        answer = std::to_string(clock_ms);
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Must not call engine_entered: the start commands run through here while the environment is still
// being built, and asking for it again would re-enter its initialisation.
bool run_control(const std::string& command, std::string& answer) {
    answer.clear();
    Words words = split(command.c_str());
    if (words.empty()) {
        answer = "error: empty command";
        return false;
    }
    try {
        // The rfind at position 0 is a "starts with" test: a command can be recognised and still
        // fail.
        if (core_control(words, answer)) return answer.rfind("error:", 0) != 0;
        // The first area that accepts the words ends the search, so two areas sharing a verb
        // depend on registration order.
        for (const Area& area : areas()) {
            if (area.control && area.control(words, answer)) return answer.rfind("error:", 0) != 0;
        }
    } catch (const std::out_of_range&) {
        // This handler has to precede the general one, as out_of_range is itself a std::exception.
        answer = "error: " + command + ": a number out of range";
        return false;
    } catch (const std::exception&) {  // the library's number parsers name only themselves
        answer = "error: " + command + ": not a number where one belongs";
        return false;
    }
    answer = "error: unknown command: " + command;
    return false;
}

}  // namespace standin

extern "C" STANDIN_CONTROL_EXPORT const char* STANDIN_CONTROL_CALL standin_control(const char* command) {
    using namespace standin;
    // Static so that the returned pointer outlives the call; the next command overwrites the text,
    // so a caller that needs it longer must copy it.
    static std::string answer;
    // Comes before the command so that the start commands are applied first and a real-time clock
    // is up to date. The result is ignored: control commands are not journalled.
    engine_entered();
    run_control(command ? command : "", answer);
    return answer.c_str();
}
