// Calls random exports with random arguments through the library's real boundary (the library
// is loaded by path and called like a host does). Between calls the input also steers the other
// side: engine functions fail or answer hostile values, the virtual clock moves, the engine's
// discs, stations and drivers change, plug-ins (well-behaved and misbehaving) are loaded, and
// windows receive drops. At the end of every input the library closes its plug-ins and the
// engine, and the stand-ins are reset, so every input starts from a freshly loaded library and
// whatever is still allocated then is a real leak. The input fails if the engine was handed a
// stale handle, the window system saw misuse or a call reached a released plug-in; the
// sanitizers catch everything else.
#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "conversions.h"
#include "export_calls.h"
#include "library_state.h"
#include "window_control.h"

namespace {

template <class T, size_t N>
constexpr size_t count_of(const T (&)[N]) {
    return N;
}

const double kValues[] = {
    0, -0.0, 1, -1, 2, 3, 4, 5, 6, 7, 8, 9, 18, 105, 0.5, 2.9, -2.9, 255, 256, 257, -1000, -3, 4294967295.0,
    4294967296.0, 2147483648.0, 1e300, -1e300, std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 100, 1000, 44100, 64,
    65537, 65538,  // the stand-in window system's first windows
};

// Hostile engine answers: counts and lengths at and past the 32-bit limits, and floats that are
// not numbers.
const char* const kAnswers[] = {"0",          "-1",          "1",          "2",    "3",     "255",  "256",
                                "65536",      "2147483647",  "-2147483648", "2147483648", "4294967295",
                                "4294967296", "1e15",        "-1e15",      "nan",  "inf",   "-inf", "0.5"};

// Texts the engine hands out (0: empty), up to a megabyte; and sizes for odd lock regions.
const char* const kTextLengths[] = {"0", "1", "255", "256", "4096", "1048576"};
const char* const kLockShapes[] = {"normal", "null", "short 0", "short 1", "short 3", "split 1", "split 2",
                                   "split 4097", "long 1", "long 4096", "long 1000000"};

const unsigned kAdvances[] = {1, 9, 10, 55, 100, 250, 1000, 2500, 10000};

// How the engine's world can change between calls.
const char* const kScenes[] = {
    "cd insert 0 1000,2000,3000", "cd insert E 500", "cd insert 0 1", "cd remove 0", "cd remove E",
    "station shoutcast",          "station icecast", "station http",  "station error", "station ok",
    "station flags 0",            "station flags 255", "station bitrate 0", "station bitrate -1",
    "drivers Primary;Second",     "drivers ;",        "record-drivers Mic;Line in", "record-drivers ;",
    "spectrum 0 0.5",             "spectrum 511 1e30", "levels -1000 0.5 0.25", "levels 0 nan inf",
};

const std::string kLong(100000, 'a');
const std::string kLongName(300, 'n');

struct Paths {
    std::vector<std::string> texts;    // string arguments, fixtures among them
    std::vector<std::string> plugins;  // every plug-in built beside the library
    std::vector<std::string> outputs;  // where files are written: never a fixture
};

// Texts as the fuzzer hands them: the list above plus null.
const char* pick(const std::vector<std::string>& list, uint8_t choice) {
    size_t index = choice % (list.size() + 1);
    return index == list.size() ? nullptr : list[index].c_str();
}

Paths& paths() {
    static Paths p = [] {
        Paths made;
        made.texts = {"", "0", "0song.mod", "no-such-file.wav", kLong, "http://example.invalid/live", "E:",
                      "Wave|*.wav", "Wave|*.wav|", "|||", "fuzz-output.wav", "refuse.tst", kLongName + ".wav"};
        for (const char* name : {"tone.wav", "short.wav", "tagged.wav", "odd.wav", "song.xm", "song.mod",
                                 "no-orders.xm", "rows-any.xm", "tune.mid", "tagged.ogg", "not-a-module.txt"}) {
            made.texts.push_back(std::string(VORN_FIXTURE_DIR "/") + name);
        }
        // Plug-ins are shared objects named in_*, out_* or test_* in the library's folder.
        if (DIR* dir = opendir(VORN_PLUGIN_DIR)) {
            while (dirent* entry = readdir(dir)) {
                std::string name = entry->d_name;
                bool plugin = name.rfind("in_", 0) == 0 || name.rfind("out_", 0) == 0 || name.rfind("test_", 0) == 0;
                if (plugin && name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) {
                    made.plugins.push_back(std::string(VORN_PLUGIN_DIR "/") + name);
                }
            }
            closedir(dir);
        }
        // A full device, a folder, a folder that is not there, a name too long for the system.
        made.outputs = {"fuzz-output.wav", "", "/dev/full", ".", "no-such-folder/out.wav", kLongName + ".wav", kLong};
        std::sort(made.plugins.begin(), made.plugins.end());  // the same input picks the same plug-in
        made.plugins.push_back("no-such-plugin.so");
        made.plugins.push_back("");
        return made;
    }();
    return p;
}

// The engine functions, by their plain names, from the list the library imports.
std::vector<std::string> read_engine_functions() {
    std::vector<std::string> names;
    std::ifstream list(VORN_IMPORT_LIST);
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] != '_') continue;
        names.push_back(line.substr(1, line.find('@') - 1));
    }
    if (names.empty()) {
        std::fprintf(stderr, "no engine functions in %s\n", VORN_IMPORT_LIST);
        std::abort();
    }
    return names;
}

// The regression inputs in tests/fuzz/regressions are read through the tables above and the
// actions below: add to the ends of the tables and actions, and rewrite the inputs if a
// meaning has to change.
struct Input {
    const uint8_t* data;
    size_t size;
    uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    double real() {
        uint8_t choice = byte();
        if (choice < 240) return kValues[choice % count_of(kValues)];
        double value = 0;
        uint8_t raw[8];
        for (uint8_t& b : raw) b = byte();
        std::memcpy(&value, raw, sizeof value);
        return value;
    }
};

constexpr size_t kExportCount = sizeof kExports / sizeof kExports[0];

struct Loaded {
    void* library = nullptr;
    const char* (*control)(const char*) = nullptr;
    vorn::LibraryState* state = nullptr;
    void* functions[kExportCount] = {};
    std::vector<std::string> engine_functions;
    size_t wap_close = 0, i_close = 0, sfx_load = 0;
};

void* must_find(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    if (!symbol) {
        std::fprintf(stderr, "%s lacks %s\n", VORN_LIBRARY_PATH, name);
        std::abort();
    }
    return symbol;
}

size_t export_index(const char* name) {
    const ExportEntry* entry = find_export(name);
    if (!entry) std::abort();
    return static_cast<size_t>(entry - kExports);
}

Loaded& loaded() {
    static Loaded state = [] {
        Loaded l;
        l.library = dlopen(VORN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!l.library) {
            std::fprintf(stderr, "cannot load %s: %s\n", VORN_LIBRARY_PATH, dlerror());
            std::abort();
        }
        l.control = reinterpret_cast<const char* (*)(const char*)>(must_find(l.library, "standin_control"));
        // The fuzzing build leaves the library's state visible, so that each input can start
        // from a freshly loaded library without reloading it.
        l.state = static_cast<vorn::LibraryState*>(must_find(l.library, "_ZN4vorn5stateE"));
        for (size_t i = 0; i < kExportCount; ++i) l.functions[i] = must_find(l.library, kExports[i].name);
        l.engine_functions = read_engine_functions();
        l.wap_close = export_index("VORN_WAP_Close");
        l.i_close = export_index("VORN_I_Close");
        l.sfx_load = export_index("VORN_SFX_Load");
        return l;
    }();
    return state;
}

uint64_t export_calls = 0;   // every call, the closing ones of each input included
uint64_t closing_calls = 0;  // made by finish(), not chosen by an input
// Set by FUZZ_LEAK_CHECK_SELF_TEST: every input leaks a little, and the session must say so.
bool leak_on_purpose = false;
void* volatile leaked = nullptr;

void report_calls() {
    std::fprintf(stderr, "exports_fuzzer: %" PRIu64 " export calls chosen by inputs, %" PRIu64 " closing them\n",
                 export_calls - closing_calls, closing_calls);
}

// FUZZ_TRACE set: every step of an input is printed (to read what a failing input does).
bool tracing = false;

std::string shown(const char* text) {
    if (!text) return "null";
    std::string quoted(text, strnlen(text, 60));
    return "\"" + quoted + (quoted.size() < std::strlen(text) ? "...\"" : "\"");
}

// The one lie the library cannot see through. It learns whether a slot holds its recording
// sample only from FSOUND_Sample_Get, and while an input makes that call fail or answer a chosen
// value, the stand-in answers null for it: every slot looks empty. A VORN_SFX_Load over the
// recording sample's slot then frees that sample unheard. The load's own answer does not name it
// either (the stand-in gives the loaded file a new handle, where the real engine answers the
// reused one), and no other engine call can tell a freed handle without being handed it.
// Excused are exactly the samples that a slot held while FSOUND_Sample_Get was made to lie and
// that a VORN_SFX_Load over that slot then replaced, the library keeping its recording sample; a
// stale report is excused only when it names one of them as a freed sample. Any other stale
// handle still fails the input, and so does keeping the sample while FSOUND_Sample_Get answers
// the truth.
bool sample_get_lies = false;
std::set<std::string> hidden_samples;  // as the stand-in names them: "#7"

void note_injection(const std::string& command) {
    std::string verb = command.substr(0, command.find(' '));
    std::string rest = command.substr(std::min(command.size(), verb.size() + 1));
    if (rest.substr(0, rest.find(' ')) != "FSOUND_Sample_Get") return;
    if (verb == "fail" || verb == "answer" || verb == "answer-text") sample_get_lies = true;
    if (verb == "restore") sample_get_lies = false;
}

// The stand-in's name of the sample in a slot ("#7"), or "empty".
std::string slot_holder(Loaded& l, int slot) {
    std::string held = l.control(("sample " + std::to_string(slot)).c_str());
    return held.substr(0, held.find(' '));
}

bool excused(const std::string& report) {
    for (const std::string& sample : hidden_samples) {
        std::string tail = "was given a freed sample (" + sample + ")";
        if (report.size() >= tail.size() && report.compare(report.size() - tail.size(), tail.size(), tail) == 0) {
            return true;
        }
    }
    return false;
}

CallResult call_export(Loaded& l, size_t index, const CallArg* args) {
    ++export_calls;
    const ExportEntry& entry = kExports[index];
    FSOUND_SAMPLE* record = l.state->RecordSample;
    bool watch = index == l.sfx_load && sample_get_lies && record;
    int slot = watch ? vorn::to_int(args[0].real) : 0;
    std::string before = watch ? slot_holder(l, slot) : "";
    CallResult result = entry.call(l.functions[index], args);
    bool hidden = watch && before != "empty" && l.state->RecordSample == record && slot_holder(l, slot) != before;
    if (hidden) hidden_samples.insert(before);
    if (result.kind == 's' && result.text) {
        volatile size_t length = std::strlen(result.text);  // the result must be a readable text
        (void)length;
    }
    if (tracing) {
        std::string line = std::string(entry.name) + "(";
        for (size_t i = 0; entry.kinds[i]; ++i) {
            char real[32];
            std::snprintf(real, sizeof real, "%.17g", args[i].real);
            line += (i ? ", " : "") + (entry.kinds[i] == 'r' ? std::string(real) : shown(args[i].text));
        }
        char real[32];
        std::snprintf(real, sizeof real, "%.17g", result.real);
        std::fprintf(stderr, "%s) = %s\n", line.c_str(), result.kind == 'r' ? real : shown(result.text).c_str());
        if (hidden) std::fprintf(stderr, "@oracle %s replaced unseen: stale reports on it are excused\n", before.c_str());
    }
    return result;
}

void steer(Loaded& l, const std::string& command) {
    const char* answer = l.control(command.c_str());
    if (std::strncmp(answer, "error", 5) != 0) note_injection(command);
    if (tracing) std::fprintf(stderr, "@engine %s%s%s\n", command.c_str(), *answer ? ": " : "", answer);
}

void random_call(Loaded& l, Input& in) {
    size_t index = in.byte() % kExportCount;
    const ExportEntry& entry = kExports[index];
    // Plug-in loads name the plug-ins built here (or a few that are none); the WAV export writes
    // (and on failure removes) only files of the fuzzer's own.
    const std::vector<std::string>& texts = std::strncmp(entry.name, "VORN_WAP_LoadPlug", 17) == 0 ? paths().plugins
                                            : std::strcmp(entry.name, "VORN_R_Save") == 0        ? paths().outputs
                                                                                                 : paths().texts;
    CallArg args[9];
    for (size_t i = 0; entry.kinds[i]; ++i) {
        if (entry.kinds[i] == 'r') {
            args[i].real = in.real();
        } else {
            args[i].text = pick(texts, in.byte());
        }
    }
    call_export(l, index, args);
}

void inject(Loaded& l, Input& in) {
    const std::string& function = l.engine_functions[in.byte() % l.engine_functions.size()];
    uint8_t how = in.byte();
    uint8_t value = in.byte();
    std::string command;
    if (how < 48) {
        command = "fail " + function;
    } else if (how < 64) {
        command = "restore " + function;
    } else if (how < 80) {
        command = "answer-text " + function + " " + kTextLengths[value % count_of(kTextLengths)];
    } else if (how < 112) {
        // An output parameter (the first few of a call) reads a hostile value, a text or null.
        const char* answer = value < 16 ? "null" : kAnswers[value % count_of(kAnswers)];
        command = "answer-out " + function + " " + std::to_string(how % 4) + " " + answer;
    } else if (how < 128) {
        command = std::string("lock ") + kLockShapes[value % count_of(kLockShapes)];
    } else {
        command = "answer " + function + " " + kAnswers[value % count_of(kAnswers)];
    }
    steer(l, command);
}

void change_windows(Input& in) {
    using namespace window_standin;
    uint8_t what = in.byte();
    if (tracing) std::fprintf(stderr, "@window %d\n", what);
    switch (what % 4) {
        case 0:
            create_window(what, 10, 300, 200, what & 0x10);
            break;
        case 1: {
            std::vector<std::string> names;
            for (uint8_t n = in.byte() % 8; n > 0; --n) {
                const char* name = pick(paths().texts, in.byte());
                names.push_back(name ? name : std::string(5000, 'd'));
            }
            post_drop(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10001 + (what >> 2) % 3)), names);
            break;
        }
        case 2:
            answer_box(static_cast<int>(what >> 2) - 2);
            break;
        default: {
            DialogAnswer answer;
            answer.kind = static_cast<DialogAnswer::Kind>((what >> 2) % 4);
            for (uint8_t n = in.byte() % 4; n > 0; --n) {
                const char* part = pick(paths().texts, in.byte());
                answer.parts.push_back(part ? part : "");
            }
            answer.raw = answer.parts.empty() ? kLong : answer.parts[0];
            answer_dialog(answer);
        }
    }
}

// Calls that take the library where most exports have something to work on: a started engine,
// a module, MIDI file or stream playing, effect samples, a recording sample, plug-ins playing, a
// CD. "$name" is a fixture file, "@name" a plug-in built here; the rest are reals.
const char* const kSetUps[] = {
    "VORN_I_Init 44100 64 0 0 0 0",   "VORN_C_Play $song.xm 3 0 0",          "VORN_C_Play $song.mod 1 0 0",
    "VORN_C_Play $tune.mid 5 0 0",    "VORN_C_Play $tone.wav 9 0 0",         "VORN_C_Play $tagged.ogg 9 0 0",
    "VORN_C_Play $tagged.wav 9 0 0",  "VORN_SFX_Load 0 $short.wav 3",        "VORN_SFX_Load 1 $tone.wav 0",
    "VORN_SFX_LoadBank $song.xm",     "VORN_R_New 4410 44100 255 128 1",     "VORN_R_Start 0",
    "VORN_WAP_LoadPlugOut @out_wavfile.so", "VORN_WAP_LoadPlugIn @in_wave.so", "VORN_WAP_Play $tone.wav",
    "VORN_WAP_LoadPlugIn @test_in_usual.so", "VORN_CD_Play 1",         "VORN_R_Save fuzz-output.wav",
};

void set_up(Loaded& l, Input& in) {
    static std::vector<std::string> words[count_of(kSetUps)];
    size_t which = in.byte() % count_of(kSetUps);
    if (words[which].empty()) {
        for (const char* c = kSetUps[which]; *c;) {
            const char* end = std::strchr(c, ' ');
            std::string word(c, end ? end : c + std::strlen(c));
            if (word[0] == '$') word = VORN_FIXTURE_DIR "/" + word.substr(1);
            if (word[0] == '@') word = VORN_PLUGIN_DIR "/" + word.substr(1);
            words[which].push_back(word);
            c = end ? end + 1 : c + std::strlen(c);
        }
    }
    const std::vector<std::string>& call = words[which];
    size_t index = export_index(call[0].c_str());
    CallArg args[9];
    for (size_t i = 0; kExports[index].kinds[i]; ++i) {
        if (kExports[index].kinds[i] == 'r') {
            args[i].real = std::strtod(call[i + 1].c_str(), nullptr);
        } else {
            args[i].text = call[i + 1].c_str();
        }
    }
    call_export(l, index, args);
}

// The test plug-ins journal every call made to them, and "attach" and "detach" as their DLL is
// loaded and released: a call between a detach and the next attach reached a released DLL.
constexpr const char* kPluginJournal = "fuzz-plugin-journal.txt";

std::string calls_into_released_plugins() {
    std::ifstream journal(kPluginJournal);
    std::map<std::string, bool> attached;
    std::string line, faults;
    while (std::getline(journal, line)) {
        std::string tag = line.substr(0, line.find(' '));
        std::string event = line.substr(tag.size() + (tag.size() < line.size()));
        if (event == "attach" || event == "detach") {
            attached[tag] = event == "attach";
        } else if (!attached[tag]) {
            faults += line + "\n";
        }
    }
    std::remove(kPluginJournal);
    return faults;
}

// Back to a freshly loaded library and engine; fails the input on a stale handle or on misuse of
// the window system.
void finish(Loaded& l) {
    CallArg none[1];
    call_export(l, l.wap_close, none);  // before the engine: plug-ins may still be writing
    call_export(l, l.i_close, none);
    closing_calls += 2;
    std::istringstream stale(l.control("stale"));
    std::string report, unexcused;
    while (std::getline(stale, report)) {
        if (!excused(report)) unexcused += report + "\n";
    }
    if (!unexcused.empty()) {
        std::fprintf(stderr, "stale handles handed to the engine:\n%s", unexcused.c_str());
        std::abort();
    }
    hidden_samples.clear();
    sample_get_lies = false;
    std::string faults = window_standin::faults();
    if (!faults.empty()) {
        std::fprintf(stderr, "the window system was misused:\n%s", faults.c_str());
        std::abort();
    }
    faults = calls_into_released_plugins();
    if (!faults.empty()) {
        std::fprintf(stderr, "calls reached a released plug-in:\n%s", faults.c_str());
        std::abort();
    }
    l.control("reset");
    window_standin::reset();
    std::remove("fuzz-output.wav");  // what an input saved is not there for the next
    *l.state = vorn::LibraryState{};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Plug-ins that write files write them here, never into the source tree.
    setenv("OUT_WAVFILE_PATH", "fuzz-out_wavfile.wav", 0);
    setenv("PLUGIN_JOURNAL", kPluginJournal, 1);
    std::remove(kPluginJournal);
    loaded();
    paths();
    std::atexit(report_calls);
    leak_on_purpose = std::getenv("FUZZ_LEAK_CHECK_SELF_TEST") != nullptr;
    tracing = std::getenv("FUZZ_TRACE") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Loaded& l = loaded();
    Input in{data, size};
    // Internet streams go to the stand-in's simulated station: an input never waits on the network.
    l.control("station shoutcast");
    for (int steps = 0; steps < 64 && in.size > 0; ++steps) {
        uint8_t action = in.byte();
        if (action < 176) {
            random_call(l, in);
        } else if (action < 192) {
            set_up(l, in);
        } else if (action < 224) {
            inject(l, in);
        } else if (action < 236) {
            steer(l, "advance " + std::to_string(kAdvances[in.byte() % count_of(kAdvances)]));
        } else if (action < 248) {
            steer(l, kScenes[in.byte() % count_of(kScenes)]);
        } else {
            change_windows(in);
        }
    }
    finish(l);
    if (leak_on_purpose) {
        leaked = std::malloc(64);
        leaked = nullptr;
    }
    return 0;
}
