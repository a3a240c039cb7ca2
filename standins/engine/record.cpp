// Recording devices and recording into a sample. The devices hear a known signal: the system's
// first device a sine of 440 Hz, every other device a sine of 1000 Hz, at half of full scale
// (or, when told, silence). As the clock advances the signal is written into the recording
// sample at its default frequency, in its own format (8 or 16 bits, mono or stereo); 8-bit data
// is written as capture devices deliver it, unsigned (128 is silence), whatever the sample's
// mode says. At the end recording wraps to the start when it loops and stops otherwise. The
// devices exist only while the engine is started; under DirectSound its primary capture device
// (the system's first) comes before them.
//
// Where the engine uses the machine's own devices (the Windows build under the real clock) and
// the machine has a capture device, recording reads from it instead (outputs/), in the sample's
// format, and writes what arrived into the sample at every engine call.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine.h"
#include "outputs/sound_devices.h"

namespace standin {

namespace {

struct Recording {
    bool running = false;
    const void* sample = nullptr;
    bool loop = false;
    uint32_t position = 0;       // next frame to write
    double fraction = 0;
    uint64_t frames_written = 0; // since the start, for the phase of the signal
    uint64_t elapsed_ms = 0;     // since the start
    bool first = false;          // the first recording since start-up
    bool direct_sound = false;   // started under DirectSound output
    bool from_machine = false;   // reading from the machine's capture device
};

Recording recording;
bool silent = false;
// Devices that deliver as the measuring machine's did (its sound server's capture): in periods
// of 10 ms, one period late; under waveOut a period's bytes are a multiple of 16; the first
// recording after start-up starts 490 ms late under waveOut, and under DirectSound not at all
// (until recording is started again).
bool in_periods = false;
bool fresh_start = true;  // no recording yet since start-up

const std::string kPrimaryDevice = "Primary Sound Driver";

bool direct_sound() { return settings.output == 2 || settings.output == -1; }

// The machine's capture devices, when the engine uses the machine's devices and has some and
// no test named others.
std::optional<std::vector<std::string>> machine_devices() {
    if (settings.record_drivers_named) return std::nullopt;
    return outputs::machine_record_drivers();
}

std::vector<std::string> device_names() {
    if (!settings.started) return {};
    std::vector<std::string> names;
    if (direct_sound()) names.push_back(kPrimaryDevice);
    auto machine = machine_devices();
    const auto& devices = machine ? *machine : settings.record_drivers;
    names.insert(names.end(), devices.begin(), devices.end());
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

int bytes_per_frame_of(const Recording& r) {
    const Sample* s = live_sample(r.sample);
    if (!s) return 1;
    return ((s->mode & 0x10) ? 2 : 1) * ((s->mode & 0x40) ? 2 : 1);
}

// How many frames the device has delivered since the start, at `rate` frames a second.
uint64_t frames_due(const Recording& r, double rate, uint64_t elapsed_ms, double& fraction, uint32_t ms) {
    if (!in_periods) {
        fraction += rate * ms / 1000.0;
        return r.frames_written + static_cast<uint64_t>(fraction);
    }
    uint64_t late = 10;
    if (r.first) {
        if (r.direct_sound) return 0;
        late += 490;
    }
    uint64_t periods = elapsed_ms >= late ? (elapsed_ms - late) / 10 : 0;
    if (r.direct_sound) return static_cast<uint64_t>(static_cast<double>(periods) * rate / 100.0);
    auto align = static_cast<uint64_t>(bytes_per_frame_of(r));
    uint64_t period_bytes = static_cast<uint64_t>(rate * static_cast<double>(align) / 100.0) / 16 * 16;
    return periods * std::max<uint64_t>(period_bytes / align, 1);
}

void end_recording() {
    recording.running = false;
    if (recording.from_machine) outputs::stop_capture();
}

// What the machine's device captured since the last call, written where the recording is: the
// bytes are the sample's own format, as the device was opened with it.
void take_from_machine() {
    Sample* s = live_sample(recording.sample);
    if (!s || s->length == 0) {
        end_recording();
        return;
    }
    auto frame_bytes = static_cast<uint32_t>(bytes_per_frame_of(recording));
    while (recording.running) {
        std::size_t at = std::size_t{recording.position} * frame_bytes;
        std::size_t room = std::min(std::size_t{s->length} * frame_bytes, s->data.size());
        if (at >= room) break;
        uint32_t got = outputs::take_captured(s->data.data() + at, static_cast<uint32_t>(room - at) / frame_bytes * frame_bytes);
        if (got == 0) break;
        recording.position += got / frame_bytes;
        recording.frames_written += got / frame_bytes;
        if (recording.position >= s->length) {
            if (!recording.loop) {
                end_recording();
                return;
            }
            recording.position = 0;
        }
    }
}

void tick(uint32_t ms) {
    if (!recording.running) return;
    if (recording.from_machine) {
        take_from_machine();
        return;
    }
    Sample* s = live_sample(recording.sample);
    if (!s || s->length == 0) {
        recording.running = false;
        return;
    }
    recording.elapsed_ms += ms;
    // A sample without a positive rate records nothing.
    if (s->frequency <= 0) return;
    auto rate = static_cast<double>(s->frequency);
    uint64_t due = frames_due(recording, rate, recording.elapsed_ms, recording.fraction, ms);
    if (!in_periods) recording.fraction -= static_cast<double>(due - recording.frames_written);
    uint64_t frames = due > recording.frames_written ? due - recording.frames_written : 0;
    // Going round a looping sample more than once writes each frame once, the last time.
    if (recording.loop && frames > s->length) {
        uint64_t skipped = frames - s->length;
        recording.frames_written += skipped;
        recording.position = static_cast<uint32_t>((recording.position + skipped) % s->length);
        frames = s->length;
    }
    constexpr double kTau = 6.283185307179586;
    for (uint64_t i = 0; i < frames; ++i) {
        double t = static_cast<double>(recording.frames_written) / rate;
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

void stop_all() {
    outputs::stop_capture();
    recording = Recording{};
    fresh_start = true;
}

void reset() {
    stop_all();
    silent = false;
    in_periods = false;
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
        settings.record_drivers_named = true;
        int count = static_cast<int>(settings.record_drivers.size()) + (direct_sound() ? 1 : 0);
        if (settings.record_driver >= count) settings.record_driver = 0;
        return true;
    }
    // record-signal sine|silence: what the devices hear
    if (words[0] == "record-signal" && words.size() == 2 && (words[1] == "sine" || words[1] == "silence")) {
        silent = words[1] == "silence";
        return true;
    }
    // record-timing exact|periods: the devices deliver at once, or as the measuring machine's did
    if (words[0] == "record-timing" && words.size() == 2 && (words[1] == "exact" || words[1] == "periods")) {
        in_periods = words[1] == "periods";
        return true;
    }
    return false;
}

const AreaRegistration kArea({"recording", tick, stop_all, reset, control});

}  // namespace

void recording_sample_freed(const void* handle) {
    if (recording.sample == handle && recording.running) end_recording();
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
    if (recording.from_machine) outputs::stop_capture();
    recording = Recording{};
    if (machine_devices() && found->frequency > 0) {
        // The primary device (and none chosen) is the system's default.
        int device = settings.record_driver - (direct_sound() ? 1 : 0);
        outputs::CaptureFormat format{found->frequency, (found->mode & 0x40) ? 2 : 1, (found->mode & 0x10) ? 16 : 8};
        if (!outputs::start_capture(settings.record_driver < 0 ? -1 : device, format)) return 0;
        recording.from_machine = true;
    }
    recording.running = true;
    recording.sample = sample;
    recording.loop = loop != 0;
    recording.first = fresh_start;
    recording.direct_sound = direct_sound();
    fresh_start = false;
    return 1;
}

// Answers 1 whether or not a recording ran, once the engine is started.
fmod_i8 FMOD_CALL FSOUND_Record_Stop() {
    STANDIN_ENTER(fmod_i8{0});
    if (!settings.started) return 0;
    if (recording.running) end_recording();
    return 1;
}

int FMOD_CALL FSOUND_Record_GetPosition() {
    STANDIN_ENTER(-1);
    if (recording.running && recording.from_machine) take_from_machine();
    return settings.started ? static_cast<int>(recording.position) : -1;
}

}  // extern "C"
