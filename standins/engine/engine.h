// The stand-in engine's shared machinery: the journal of calls, injected failures and answers,
// handle tracking, the virtual clock, the channel pool and the engine-wide settings. Each area
// of the engine (set-up, channels, samples, streams, music, CD, effects, recording) is a file
// of its own that registers an Area for the clock, shutdown, reset and test control.
#pragma once

#include <cfloat>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "fmod_api.h"

namespace standin {

// ---- journal and injection -------------------------------------------------------------

struct Out {  // an output parameter: the journal shows only whether it was given
    const void* pointer;
};

std::string format_arg(int value);
std::string format_arg(unsigned int value);
std::string format_arg(signed char value);
std::string format_arg(char value);
std::string format_arg(float value);
std::string format_arg(const char* text);
std::string format_arg(const void* handle);  // handles by serial number, "null" for none
std::string format_arg(Out out);

void journal_call(const char* function, const std::string& arguments);

// ---- settings from the environment (environment.cpp) -------------------------------------

// Where the journal goes: kept in memory for the test control (the default), appended to a
// file, or nowhere (quiet, for benchmarks).
enum class JournalMode { Memory, File, Off };
JournalMode journal_mode();
const std::string& journal_path();
void journal_to_file(const std::string& line);
// On entry to every engine call and control command: reads the environment the first time,
// and moves a real-time clock on to the time now. True when calls are to be journalled.
bool engine_entered();
// After a reset: the start commands again, and a real-time clock from 0 again.
void environment_after_reset();
// Whether the clock follows real time (VORN_STANDIN_CLOCK=real).
bool real_clock();

struct Injection {
    bool fail = false;                 // return the function's failure value, do nothing
    std::optional<double> answer;      // return this value, do nothing
    std::optional<std::string> text;   // a function that answers a text returns this, does nothing
};
const Injection* injection_for(const char* function);

// After a call has written its outputs, what a test set with `answer-out NAME INDEX VALUE`
// replaces output INDEX (0: the first output of the function): a number converted as answers
// are, or, for a text output, a text of VALUE characters or null.
void override_out(const char* function, int index, int* out);
void override_out(const char* function, int index, unsigned int* out);
void override_out(const char* function, int index, float* out);
void override_out(const char* function, int index, char** out);
void override_out(const char* function, int index, void** out);

template <class... A>
std::string format_args(const A&... args) {
    std::string text;
    ((text += (text.empty() ? "" : ", ") + format_arg(args)), ...);
    return text;
}

// An answer as the result type returns it. Integers wrap as a 32-bit register holds them
// (4294967295 answers -1 from an int), NaN gives 0; floats round to nearest, beyond the float
// range to infinity. A text result answers the injected text; other pointers only fail.
template <class R>
R answer_as(const Injection& injected) {
    if constexpr (std::is_pointer_v<R>) {
        if constexpr (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<R>>, char>) {
            if (injected.text) return const_cast<R>(injected.text->c_str());
        }
        return nullptr;
    } else {
        double value = injected.answer.value_or(0);
        if constexpr (std::is_floating_point_v<R>) {
            if (value > FLT_MAX) return static_cast<R>(__builtin_inf());
            if (value < -FLT_MAX) return static_cast<R>(-__builtin_inf());
            return static_cast<R>(value);
        } else {
            if (value != value) return R{};
            if (value >= 9.2e18) value = 9.2e18;
            if (value <= -9.2e18) value = -9.2e18;
            return static_cast<R>(static_cast<int64_t>(value));
        }
    }
}

// Journal the call; if a test injected a failure or an answer for it, that is the result.
template <class R, class... A>
std::optional<R> enter(const char* function, R failure, const A&... args) {
    if (engine_entered()) journal_call(function, format_args(args...));
    if (const Injection* injected = injection_for(function)) {
        if (injected->fail) return failure;
        if (injected->answer || injected->text) return answer_as<R>(*injected);
    }
    return std::nullopt;
}

// For functions without a result: false means a test made the call fail, so it does nothing.
template <class... A>
bool enter_void(const char* function, const A&... args) {
    if (engine_entered()) journal_call(function, format_args(args...));
    const Injection* injected = injection_for(function);
    return !(injected && (injected->fail || injected->answer || injected->text));
}

#define STANDIN_ENTER(failure, ...)                                                   \
    do {                                                                              \
        if (auto injected_ = ::standin::enter(__func__, failure __VA_OPT__(,) __VA_ARGS__)) {    \
            return *injected_;                                                        \
        }                                                                             \
    } while (0)

#define STANDIN_ENTER_VOID(...)                                            \
    do {                                                                   \
        if (!::standin::enter_void(__func__ __VA_OPT__(,) __VA_ARGS__)) return;       \
    } while (0)

// ---- handles ---------------------------------------------------------------------------

enum class HandleKind { Sample, Stream, Module, DspUnit };

// A new handle, never issued before and never reused, so a freed one stays recognisable.
const void* issue_handle(HandleKind kind);
void release_handle(const void* handle);
// True when the handle is live and of the kind. Null is no error (the engine's failure value
// follows); a freed, foreign or wrongly kinded handle is reported as stale.
bool check_handle(const void* handle, HandleKind kind, const char* function);

template <class T>
T* new_handle(HandleKind kind) {
    return static_cast<T*>(const_cast<void*>(issue_handle(kind)));
}

// ---- clock, areas and control ----------------------------------------------------------

using Words = std::vector<std::string>;

struct Area {
    const char* name;
    void (*tick)(uint32_t ms) = nullptr;   // virtual time passes
    void (*close)() = nullptr;             // FSOUND_Close: free what the area holds
    void (*reset)() = nullptr;             // back to a freshly loaded engine
    // A test control command of this area; false if the words are not its own.
    bool (*control)(const Words& words, std::string& answer) = nullptr;
};

// The words from `first` on, joined by spaces and split at ';' (a list of names with spaces).
std::vector<std::string> name_list(const Words& words, std::size_t first);

struct AreaRegistration {
    explicit AreaRegistration(const Area& area);
};

uint64_t now_ms();
// Let virtual time pass, in steps of at most 10 ms.
void advance_clock(uint64_t ms);
// A test control command, without reading the environment; false (and the answer an
// "error: ..." text) when the command is unknown or malformed.
bool run_control(const std::string& command, std::string& answer);
// FSOUND_Close: every area frees what it holds.
void close_all_areas();

// ---- engine-wide state -----------------------------------------------------------------

struct Settings {
    bool started = false;
    bool output_chosen = false;  // no driver list until an output is chosen (or Init picks one)
    int output = 2;              // the output in use: DirectSound by default and for -1 (automatic)
    int driver = 0;
    int buffer_ms = 200;
    void* window = nullptr;
    int min_hardware = 0;
    int max_hardware = 32;
    int mix_rate = 44100;        // a setting: the last rate started with, kept through Close
    int software_channels = 0;
    unsigned int init_flags = 0;
    unsigned int speaker_mode = 4;  // stereo
    int sfx_master_volume = 255;
    float pan_separation = 1.0f;
    std::vector<std::string> system_drivers;  // the machine's sound devices (test control `drivers`)
    std::vector<std::string> record_drivers;
    // Named by the `drivers` / `record-drivers` commands: those lists stand, even where the
    // engine would list the machine's own devices.
    bool drivers_named = false;
    bool record_drivers_named = false;
    int record_driver = -1;  // -1: no recording device chosen yet
};
extern Settings settings;

// ---- DSP units and the mix (setup.cpp, spectrum.cpp) -----------------------------------

enum class DspUnitKind { Clear, Sfx, Music, Fft, ClipAndCopy };
// False when the engine is not started.
bool dsp_unit_active(DspUnitKind kind);

constexpr int kSpectrumBins = 512;
// The magnitude spectrum of what the mixer takes next from the audible channels, its peak
// scaled to 1; all zeros when nothing is heard.
void mix_spectrum(float* bins);
// The peak of each side in the block the mixer takes next from a channel, after volume and pan;
// 0 for a channel the software mixer does not hear (and, with accurate levels, until it has
// mixed it once).
struct Channel;
void channel_levels(const Channel& channel, float& left, float& right);
// How many channels the software mixer mixes now.
int mixed_channel_count();

// ---- channels --------------------------------------------------------------------------

// A channel handle is the channel's index plus this step times the channel's use count, as the
// real engine numbers them; an index alone (below the step) always means the channel's current use.
constexpr int kChannelHandleStep = 4096;

struct Channel {
    enum class Source { None, Sample, Stream };
    Source source = Source::None;
    const void* source_handle = nullptr;
    bool playing = false;
    bool paused = false;
    bool mute = false;
    bool surround = false;
    bool reserved = false;
    int volume = 255;
    int frequency = 44100;
    int pan = 128;
    unsigned int loop_mode = 1;   // 1 off, 2 normal, 4 bidirectional (other values are kept as given)
    uint32_t position = 0;        // in samples of the sound
    uint32_t length = 0;          // of the sound, in samples; 0: endless
    double position_fraction = 0; // sub-sample progress between ticks
    float level_left = 0;
    float level_right = 0;
    bool volume_absolute = false; // set with FSOUND_SetVolumeAbsolute: the SFX master volume is not applied
    uint64_t start_serial = 0;    // which start of a sound this is (each start gets a new one)
    int index = 0;                // the channel's place in the pool
    uint32_t uses = 0;            // starts and stops so far: each makes the handles before it stale
};

// The handle of a channel's current use.
int channel_handle(const Channel& channel);
// The channel a number names: the system channel -1000, a channel index (its current use), or
// the handle of a channel's current use; null for an old handle, a number the engine has no
// channel for, or when the engine is not started.
Channel* find_channel(int number);
// Start a sound on a channel: FSOUND_FREE picks one, FSOUND_ALL starts it on every channel of its
// kind (and answers -1), an explicit index is taken modulo the handle step. A hardware sound
// (under DirectSound) goes on the hardware channels, numbered after the software ones. Returns
// the channel's new handle, or -1 when there is no channel to take.
int start_channel(int requested, Channel::Source source, const void* handle, uint32_t length, int frequency,
                  int volume, int pan, unsigned int loop_mode, bool paused, bool hardware = false);
// Whether a channel is one of the hardware voices (they are not metered).
bool is_hardware(const Channel& channel);
// Stop a channel's sound on request (not at its natural end): its handle goes stale.
void stop_channel(Channel& channel);
// Stop every channel that plays the given sound (it is being freed).
void stop_channels_of(const void* handle);
int channels_playing();

// ---- samples ---------------------------------------------------------------------------

// A sample the engine holds: in a numbered slot, or owned by a module (slot -1).
struct Sample {
    std::string name;
    std::vector<uint8_t> data;  // the sample's bytes as the engine holds them
    uint32_t length = 0;        // in samples
    unsigned int mode = 0;      // FSOUND mode bits (8/16-bit, mono/stereo, loop, ...)
    int frequency = 44100;
    int volume = 255;
    int pan = 128;
    int priority = 128;
    int slot = -1;
};

FSOUND_SAMPLE* add_sample(Sample sample);
// The live sample behind a handle; reports a stale handle for the function.
Sample* find_sample(const void* handle, const char* function);
// Free a sample: its channels stop and its handle is released.
void free_sample(const void* handle);
// The live sample behind a handle, or null; reports nothing (for the engine's own checks).
Sample* live_sample(const void* handle);
// The decoding of a file stream that has begun to play, or null (an internet stream, a file no
// decoder takes, a stream never played); for the meters, on the engine's thread.
class StreamFeed;
const StreamFeed* stream_feed(const void* handle);
// Recording stops when the sample it writes into is freed.
void recording_sample_freed(const void* handle);

}  // namespace standin
