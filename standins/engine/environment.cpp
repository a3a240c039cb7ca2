// Settings a host's own tests give the stand-in through the environment, for hosts that never
// send a test control command: the clock, where the journal goes, and commands applied at
// start, and where the mix is written. Read once, when the engine is first used; a value that makes no sense is reported
// once on standard error and ignored, and the engine starts as if it were not set.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine.h"
#include "mixer/mix_file.h"

namespace standin {

namespace {

constexpr const char* kClockVariable = "VORN_STANDIN_CLOCK";
constexpr const char* kJournalVariable = "VORN_STANDIN_JOURNAL";
constexpr const char* kCommandsVariable = "VORN_STANDIN_COMMANDS";
constexpr const char* kMixWavVariable = "VORN_STANDIN_MIX_WAV";

// What a host's test may set up before the engine starts; other commands (reset, advance,
// the state queries) belong to a test that talks to the engine as it runs.
const char* const kStartCommands[] = {"fail",    "answer",         "answer-text", "answer-out",
                                     "drivers", "record-drivers", "cd",          "station"};

using RealClock = std::chrono::steady_clock;

// A real-time clock counts from the moment the engine was loaded.
const RealClock::time_point kLoaded = RealClock::now();

struct Environment {
    bool real_clock = false;
    RealClock::time_point clock_start;
    JournalMode journal = JournalMode::Memory;
    std::string journal_path;
    std::FILE* journal_file = nullptr;
    std::vector<std::string> commands;  // those that worked, applied again after every reset
};

void report(const char* variable, const std::string& value, const std::string& problem) {
    std::fprintf(stderr, "fmod stand-in: %s=\"%s\" ignored: %s\n", variable, value.c_str(), problem.c_str());
}

const char* setting(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value ? value : nullptr;
}

bool is_start_command(const std::string& command) {
    std::string verb = command.substr(0, command.find(' '));
    for (const char* allowed : kStartCommands) {
        if (verb == allowed) return true;
    }
    return false;
}

// Commands are separated by '|' or line breaks (';' already separates the names of drivers).
std::vector<std::string> split_commands(const std::string& text) {
    std::vector<std::string> commands;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("|\n", start);
        if (end == std::string::npos) end = text.size();
        std::string command = text.substr(start, end - start);
        std::size_t first = command.find_first_not_of(" \t\r");
        if (first != std::string::npos) {
            command = command.substr(first, command.find_last_not_of(" \t\r") - first + 1);
            commands.push_back(command);
        }
        start = end + 1;
    }
    return commands;
}

void read_clock(Environment& env) {
    const char* value = setting(kClockVariable);
    if (!value) return;
    std::string clock = value;
    if (clock == "real") {
        env.real_clock = true;
    } else if (clock != "virtual") {
        report(kClockVariable, clock, "the clock is \"virtual\" or \"real\"; it stays virtual");
    }
}

void read_journal(Environment& env) {
    const char* value = setting(kJournalVariable);
    if (!value) return;
    std::string path = value;
    if (path == "off") {
        env.journal = JournalMode::Off;
        return;
    }
    // Appended, in binary so that lines end in '\n' on Windows as well.
    env.journal_file = std::fopen(path.c_str(), "ab");
    if (!env.journal_file) {
        report(kJournalVariable, path, "the file cannot be opened for appending; the journal stays in memory");
        return;
    }
    env.journal = JournalMode::File;
    env.journal_path = path;
}

void read_commands(Environment& env) {
    const char* value = setting(kCommandsVariable);
    if (!value) return;
    for (const std::string& command : split_commands(value)) {
        std::string answer;
        if (!is_start_command(command)) {
            report(kCommandsVariable, command, "not a command for the start");
        } else if (!run_control(command, answer)) {
            report(kCommandsVariable, command, answer);
        } else {
            env.commands.push_back(command);
        }
    }
}

// The whole mix, as a WAV file, from the first start on.
void read_mix_wav() {
    const char* value = setting(kMixWavVariable);
    if (!value) return;
    std::string why;
    if (!open_mix_file(value, why)) report(kMixWavVariable, value, why);
}

Environment read_environment() {
    Environment env;
    read_clock(env);
    read_journal(env);
    read_mix_wav();
    read_commands(env);
    env.clock_start = kLoaded;
    return env;
}

Environment& environment() {
    static Environment env = read_environment();
    return env;
}

}  // namespace

bool engine_entered() {
    Environment& env = environment();
    static bool advancing = false;  // the areas' ticks make no engine calls; this keeps it so
    if (env.real_clock && !advancing) {
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(RealClock::now() - env.clock_start);
        auto target = static_cast<uint64_t>(elapsed.count());
        if (target > now_ms()) {  // not when a test's own advance has run ahead
            advancing = true;
            advance_clock(target - now_ms());
            advancing = false;
        }
    }
    return env.journal != JournalMode::Off;
}

JournalMode journal_mode() { return environment().journal; }

bool real_clock() { return environment().real_clock; }

const std::string& journal_path() { return environment().journal_path; }

void journal_to_file(const std::string& line) {
    Environment& env = environment();
    // One line per call, flushed at once: a host that crashes still leaves every call it made.
    std::fputs(line.c_str(), env.journal_file);
    std::fputc('\n', env.journal_file);
    std::fflush(env.journal_file);
}

void environment_after_reset() {
    Environment& env = environment();
    env.clock_start = RealClock::now();
    std::string answer;
    for (const std::string& command : env.commands) run_control(command, answer);
}

}  // namespace standin
