// Recording devices and recording into a sample. The devices hear a known signal: the system's
// first device a sine of 440 Hz, every other device a sine of 1000 Hz, at half of full scale
// (or, when told, silence). As the clock advances the signal is written into the recording
// sample at its default frequency, in its own format (8 or 16 bits, mono or stereo); 8-bit data
// is written as capture devices deliver it, unsigned (128 is silence), whatever the sample's
// mode says. At the end recording wraps to the start when it loops and stops otherwise. The
// devices exist only while the engine is started; under DirectSound its primary capture device
// (the system's first) comes before them.
#include <cmath>
#include <string>
#include <vector>

#include "engine.h"

namespace standin {

namespace {

struct Recording {
    bool running = false;
    const void* sample = nullptr;
    bool loop = false;
    uint32_t position = 0;       // next frame to write
    double fraction = 0;
    uint64_t frames_written = 0; // since the start, for the phase of the signal
};

Recording recording;
bool silent = false;

const std::string kPrimaryDevice = "Primary Sound Driver";

bool direct_sound() { return settings.output == 2 || settings.output == -1; }

std::vector<std::string> device_names() {
    if (!settings.started) return {};
    std::vector<std::string> names;
    if (direct_sound()) names.push_back(kPrimaryDevice);
    names.insert(names.end(), settings.record_drivers.begin(), settings.record_drivers.end());
    return names;
}

int device_count() { return static_cast<int>(device_names().size()); }

// None chosen means the system's first device, as does the primary one.
double signal_hz() {
    int system_device = settings.record_driver - (direct_sound() ? 1 : 0);
    return system_device <= 0 ? 440.0 : 1000.0;
}

void write_frame(Sample& s, uint32_t frame, double value) {
    bool wide = (s.mode & 0x10) != 0;
    int channels = (s.mode & 0x40) ? 2 : 1;
    std::size_t at = static_cast<std::size_t>(frame) * channels * (wide ? 2 : 1);
    for (int c = 0; c < channels; ++c) {
        if (wide) {
            auto v = static_cast<int16_t>(std::lround(value * 16383.0));
            s.data[at++] = static_cast<uint8_t>(v & 0xFF);
            s.data[at++] = static_cast<uint8_t>((v >> 8) & 0xFF);
        } else {
            auto v = static_cast<int>(std::lround(value * 63.0));
            s.data[at++] = static_cast<uint8_t>(v + 128);
        }
    }
}

void tick(uint32_t ms) {
    if (!recording.running) return;
    Sample* s = live_sample(recording.sample);
    if (!s || s->length == 0) {
        recording.running = false;
        return;
    }
    recording.fraction += static_cast<double>(s->frequency) * ms / 1000.0;
    auto frames = static_cast<uint64_t>(recording.fraction);
    recording.fraction -= static_cast<double>(frames);
    constexpr double kTau = 6.283185307179586;
    for (uint64_t i = 0; i < frames; ++i) {
        double t = static_cast<double>(recording.frames_written) / s->frequency;
        write_frame(*s, recording.position, silent ? 0.0 : std::sin(kTau * signal_hz() * t));
        ++recording.frames_written;
        if (++recording.position >= s->length) {
            if (!recording.loop) {
                recording.running = false;
                return;
            }
            recording.position = 0;
        }
    }
}

void stop_all() { recording = Recording{}; }

void reset() {
    stop_all();
    silent = false;
}

bool control(const Words& words, std::string& answer) {
    // recording: "running|stopped position N loop 0|1 sample #N driver N"
    if (words[0] == "recording" && words.size() == 1) {
        answer = std::string(recording.running ? "running" : "stopped") + " position " +
                 std::to_string(recording.position) + " loop " + std::to_string(int{recording.loop}) + " sample " +
                 format_arg(recording.sample) + " driver " + std::to_string(settings.record_driver);
        return true;
    }
    // record-drivers NAME;NAME...: the recording devices there are (names may hold spaces)
    if (words[0] == "record-drivers" && words.size() >= 2) {
        settings.record_drivers = name_list(words, 1);
        int count = static_cast<int>(settings.record_drivers.size()) + (direct_sound() ? 1 : 0);
        if (settings.record_driver >= count) settings.record_driver = 0;
        return true;
    }
    // record-signal sine|silence: what the devices hear
    if (words[0] == "record-signal" && words.size() == 2 && (words[1] == "sine" || words[1] == "silence")) {
        silent = words[1] == "silence";
        return true;
    }
    return false;
}

const AreaRegistration kArea({"recording", tick, stop_all, reset, control});

}  // namespace

void recording_sample_freed(const void* handle) {
    if (recording.sample == handle) recording.running = false;
}

}  // namespace standin

using namespace standin;

extern "C" {

fmod_i8 FMOD_CALL FSOUND_Record_SetDriver(int driver) {
    STANDIN_ENTER(fmod_i8{0}, driver);
    // A device that is not there chooses the first.
    settings.record_driver = driver >= 0 && driver < device_count() ? driver : 0;
    return 1;
}

int FMOD_CALL FSOUND_Record_GetNumDrivers() {
    STANDIN_ENTER(0);
    return device_count();
}

const char* FMOD_CALL FSOUND_Record_GetDriverName(int id) {
    STANDIN_ENTER(static_cast<const char*>(nullptr), id);
    if (!settings.started) return nullptr;
    if (id < 0) return "";
    static std::string name;
    auto names = device_names();
    if (id >= static_cast<int>(names.size())) return nullptr;
    name = names[static_cast<std::size_t>(id)];
    return name.c_str();
}

// -1 until a device is chosen; before start-up the call fails (0).
int FMOD_CALL FSOUND_Record_GetDriver() {
    STANDIN_ENTER(0);
    return settings.started ? settings.record_driver : 0;
}

fmod_i8 FMOD_CALL FSOUND_Record_StartSample(FSOUND_SAMPLE* sample, fmod_i8 loop) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(sample), loop);
    Sample* found = find_sample(sample, __func__);
    if (!settings.started || !found || found->length == 0) return 0;
    recording = Recording{true, sample, loop != 0, 0, 0, 0};
    return 1;
}

// Answers 1 whether or not a recording ran, once the engine is started.
fmod_i8 FMOD_CALL FSOUND_Record_Stop() {
    STANDIN_ENTER(fmod_i8{0});
    if (!settings.started) return 0;
    recording.running = false;
    return 1;
}

int FMOD_CALL FSOUND_Record_GetPosition() {
    STANDIN_ENTER(-1);
    return settings.started ? static_cast<int>(recording.position) : -1;
}

}  // extern "C"
