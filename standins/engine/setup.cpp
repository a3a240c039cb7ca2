// Settings before start-up, start and close, drivers per output, status and the DSP units.
#include <cstring>
#include <map>

#include "engine.h"
#include "mixer/mixer.h"
#include "outputs/sound_devices.h"

namespace standin {

// Shared by the engine's other sources as well as the functions below. While started is true,
// output, driver, buffer, window and hardware limits are frozen; FSOUND_Init sets that flag and
// FSOUND_Close clears it.
Settings settings;

namespace {

// The machine's sound devices until a test names others: what waveOut lists, and DirectSound
// after its own primary driver.
const std::vector<std::string> kSystemDrivers = {"Stand-in speakers", "Stand-in headphones"};
const std::string kPrimaryDriver = "Primary Sound Driver";
const std::string kNoSoundDriver = "No Sound Driver";

constexpr int kWaveOut = 1;
constexpr int kDirectSound = 2;
constexpr int kAutomatic = -1;
// The output the real engine finds no driver for on these machines.
constexpr int kDriverlessOutput = 7;

constexpr int kMinMixRate = 4000;
constexpr int kMaxMixRate = 65535;
constexpr int kMaxSoftwareChannels = 1024;

// The drivers of the chosen output: none before one is chosen; DirectSound puts its primary
// driver before the devices; every other output offers one driver that plays nowhere. Where the
// engine plays into the machine's own devices, waveOut and DirectSound list those.
std::vector<std::string> output_drivers() {
    if (!settings.output_chosen) return {};
    if (!settings.drivers_named) {
        if (auto machine = outputs::machine_output_drivers(settings.output)) return *machine;
    }
    switch (settings.output) {
        case kWaveOut: return settings.system_drivers;
        case kDirectSound: {
            std::vector<std::string> names = {kPrimaryDriver};
            names.insert(names.end(), settings.system_drivers.begin(), settings.system_drivers.end());
            return names;
        }
        case kDriverlessOutput: return {};
        default: return {kNoSoundDriver};
    }
}

struct DspUnit {
    FSOUND_DSPUNIT* handle = nullptr;
    fmod_i8 active = 0;  // the byte last set, as given
    int priority = 0;
};

// Clear, sound effects, music, FFT, clip-and-copy: created at start-up, gone at close. All but
// the FFT unit run from the start.
DspUnit dsp_units[5];
constexpr int kDefaultPriority[5] = {0, 100, 200, 900, 1000};
constexpr int kFftUnit = static_cast<int>(DspUnitKind::Fft);

// The array the FFT unit fills; bins a test set with `spectrum` show instead while it runs.
float spectrum[kSpectrumBins];
std::map<int, float> spectrum_set_by_test;

void create_dsp_units() {
    for (int i = 0; i < 5; ++i) {
        dsp_units[i] = {new_handle<FSOUND_DSPUNIT>(HandleKind::DspUnit), fmod_i8{i != kFftUnit}, kDefaultPriority[i]};
    }
}

// May run repeatedly: a released slot goes back to a null handle, which the next run skips. Both
// close and reset() rely on this.
void release_dsp_units() {
    for (DspUnit& unit : dsp_units) {
        if (unit.handle) release_handle(unit.handle);
        unit = DspUnit{};
    }
}

// Returns null both when check_handle refuses the handle and when no slot holds it, so callers
// need one test. The function argument names the engine call on whose behalf the check is made.
DspUnit* find_unit(FSOUND_DSPUNIT* handle, const char* function) {
    if (!check_handle(handle, HandleKind::DspUnit, function)) return nullptr;
    for (DspUnit& unit : dsp_units) {
        if (unit.handle == handle) return &unit;
    }
    return nullptr;
}

// The settings of a freshly loaded engine. Run while the engine's globals are being made, so it
// touches nothing of another file (the outputs' state may not exist yet).
void reset_settings() {
    release_dsp_units();
    settings = Settings{};
    settings.system_drivers = kSystemDrivers;
    settings.record_drivers = {"Stand-in microphone", "Stand-in line in"};
    spectrum_set_by_test.clear();
}

void reset() {
    outputs::stop_output();
    reset_settings();
}

bool control(const Words& words, std::string& answer) {
    // spectrum BIN VALUE | drivers NAME;NAME... (names may hold spaces) | speaker
    if (words[0] == "spectrum" && words.size() == 3) {
        int bin = std::stoi(words[1]);
        if (bin < 0 || bin >= kSpectrumBins) {
            answer = "error: bin out of range";
        } else {
            spectrum_set_by_test[bin] = std::stof(words[2]);
        }
        return true;
    }
    if (words[0] == "drivers" && words.size() >= 2) {
        settings.system_drivers = name_list(words, 1);
        settings.drivers_named = true;
        return true;
    }
    if (words[0] == "speaker" && words.size() == 1) {
        answer = std::to_string(settings.speaker_mode);
        return true;
    }
    return false;
}

// The engine starts as a freshly loaded DLL does.
const bool kInitialised = (reset_settings(), true);

// No clock hook, since nothing here moves with time. release_dsp_units is the close hook, reached
// from FSOUND_Close through close_all_areas().
const AreaRegistration kArea({"setup", nullptr, release_dsp_units, reset, control});

}  // namespace

bool dsp_unit_active(DspUnitKind kind) {
    return settings.started && dsp_units[static_cast<int>(kind)].active != 0;
}

}  // namespace standin

using namespace standin;

extern "C" {

// Every output-setting call answers 0 while the engine runs: they take effect at the next Init.

fmod_i8 FMOD_CALL FSOUND_SetOutput(int outputtype) {
    STANDIN_ENTER(fmod_i8{0}, outputtype);
    if (settings.started) return 0;
    // Any number is taken; automatic means DirectSound.
    settings.output = outputtype == kAutomatic ? kDirectSound : outputtype;
    settings.output_chosen = true;
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_SetDriver(int driver) {
    STANDIN_ENTER(fmod_i8{0}, driver);
    if (settings.started || !settings.output_chosen) return 0;
    // A driver the output does not have is answered 1 all the same, and the choice stays.
    if (driver >= 0 && driver < static_cast<int>(output_drivers().size())) settings.driver = driver;
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_SetBufferSize(int len_ms) {
    STANDIN_ENTER(fmod_i8{0}, len_ms);
    if (settings.started) return 0;
    settings.buffer_ms = len_ms;
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_SetHWND(void* hwnd) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(hwnd));
    if (settings.started) return 0;
    settings.window = hwnd;
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_SetMinHardwareChannels(int min) {
    STANDIN_ENTER(fmod_i8{0}, min);
    if (settings.started || min < 0) return 0;
    settings.min_hardware = min;
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_SetMaxHardwareChannels(int max) {
    STANDIN_ENTER(fmod_i8{0}, max);
    if (settings.started || max < 0) return 0;
    settings.max_hardware = max;
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_Init(int mixrate, int maxsoftwarechannels, unsigned int flags) {
    STANDIN_ENTER(fmod_i8{0}, mixrate, maxsoftwarechannels, flags);
    if (mixrate < kMinMixRate || mixrate > kMaxMixRate || maxsoftwarechannels < 0 ||
        maxsoftwarechannels > kMaxSoftwareChannels) {
        return 0;
    }
    if (!settings.output_chosen) {
        settings.output = kDirectSound;
        settings.output_chosen = true;
    }
    if (output_drivers().empty()) return 0;
    // Starting again while started starts afresh: what the engine held is gone.
    if (settings.started) {
        outputs::stop_output();
        close_all_areas();
        settings.started = false;
    }
    int earlier_rate = settings.mix_rate;
    settings.started = true;
    settings.mix_rate = mixrate;
    settings.software_channels = maxsoftwarechannels;
    settings.init_flags = flags;
    settings.sfx_master_volume = 255;
    create_dsp_units();
    // Under the real clock a device pulls the mix from here on (the engine is started by then);
    // one that will not open fails the start, as the engine's does.
    if (!outputs::start_output({settings.output, settings.driver, mixrate, settings.buffer_ms})) {
        release_dsp_units();
        settings.started = false;
        settings.software_channels = 0;
        settings.mix_rate = earlier_rate;
        return 0;
    }
    return 1;
}

void FMOD_CALL FSOUND_Close() {
    STANDIN_ENTER_VOID();
    if (!settings.started) return;
    outputs::stop_output();
    close_all_areas();
    settings.started = false;
    settings.software_channels = 0;
}

void FMOD_CALL FSOUND_SetSpeakerMode(unsigned int speakermode) {
    STANDIN_ENTER_VOID(speakermode);
    if (speakermode <= 5) settings.speaker_mode = speakermode;
}

void FMOD_CALL FSOUND_SetSFXMasterVolume(int volume) {
    STANDIN_ENTER_VOID(volume);
    settings.sfx_master_volume = volume < 0 ? 0 : volume > 255 ? 255 : volume;
}

void FMOD_CALL FSOUND_SetPanSeperation(float pansep) {
    STANDIN_ENTER_VOID(pansep);
    settings.pan_separation = pansep;
}

float FMOD_CALL FSOUND_GetVersion() {
    STANDIN_ENTER(0.0f);
    // The version the real DLL reports; its interface is the 3.70 one, like this engine's.
    return 3.75f;
}

int FMOD_CALL FSOUND_GetDriver() {
    STANDIN_ENTER(0);
    return settings.driver;
}

int FMOD_CALL FSOUND_GetNumDrivers() {
    STANDIN_ENTER(0);
    return static_cast<int>(output_drivers().size());
}

const char* FMOD_CALL FSOUND_GetDriverName(int id) {
    STANDIN_ENTER(static_cast<const char*>(nullptr), id);
    if (id < 0) return "";
    static std::vector<std::string> names;
    names = output_drivers();
    if (id >= static_cast<int>(names.size())) return nullptr;
    return names[id].c_str();
}

int FMOD_CALL FSOUND_GetOutputRate() {
    STANDIN_ENTER(0);
    return settings.mix_rate;
}

int FMOD_CALL FSOUND_GetSFXMasterVolume() {
    STANDIN_ENTER(0);
    return settings.sfx_master_volume;
}

int FMOD_CALL FSOUND_GetNumHardwareChannels() {
    STANDIN_ENTER(0);
    // DirectSound offers 32 hardware voices, within the limits set before start-up.
    if (!settings.started || settings.output != kDirectSound) return 0;
    int count = 32;
    if (count < settings.min_hardware) count = settings.min_hardware;
    if (count > settings.max_hardware) count = settings.max_hardware;
    return count;
}

int FMOD_CALL FSOUND_GetChannelsPlaying() {
    STANDIN_ENTER(0);
    return channels_playing();
}

float FMOD_CALL FSOUND_GetCPUUsage() {
    STANDIN_ENTER(0.0f);
    // In the real clock, what rendering the mix took (percent of the time of the sound it
    // rendered). Otherwise (the virtual clock, or nothing rendered) a figure that is the same
    // on every run: nothing while idle, and what the real engine showed for one channel for
    // each channel mixed.
    float measured = 0;
    if (real_clock() && measured_cpu_usage(measured)) return measured;
    return 0.0012f * static_cast<float>(mixed_channel_count());
}

void FMOD_CALL FSOUND_DSP_SetPriority(FSOUND_DSPUNIT* unit, int priority) {
    STANDIN_ENTER_VOID(static_cast<const void*>(unit), priority);
    if (DspUnit* found = find_unit(unit, __func__)) found->priority = priority < 0 ? 0 : priority;
}

int FMOD_CALL FSOUND_DSP_GetPriority(FSOUND_DSPUNIT* unit) {
    STANDIN_ENTER(-1, static_cast<const void*>(unit));
    DspUnit* found = find_unit(unit, __func__);
    return found ? found->priority : -1;
}

void FMOD_CALL FSOUND_DSP_SetActive(FSOUND_DSPUNIT* unit, fmod_i8 active) {
    STANDIN_ENTER_VOID(static_cast<const void*>(unit), active);
    if (DspUnit* found = find_unit(unit, __func__)) found->active = active;
}

fmod_i8 FMOD_CALL FSOUND_DSP_GetActive(FSOUND_DSPUNIT* unit) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(unit));
    DspUnit* found = find_unit(unit, __func__);
    return found ? found->active : fmod_i8{0};
}

// Like the four getters after it, returns null before start-up and after close, when the slot is
// empty.
FSOUND_DSPUNIT* FMOD_CALL FSOUND_DSP_GetClearUnit() {
    STANDIN_ENTER(static_cast<FSOUND_DSPUNIT*>(nullptr));
    return dsp_units[0].handle;
}

FSOUND_DSPUNIT* FMOD_CALL FSOUND_DSP_GetSFXUnit() {
    STANDIN_ENTER(static_cast<FSOUND_DSPUNIT*>(nullptr));
    return dsp_units[1].handle;
}

FSOUND_DSPUNIT* FMOD_CALL FSOUND_DSP_GetMusicUnit() {
    STANDIN_ENTER(static_cast<FSOUND_DSPUNIT*>(nullptr));
    return dsp_units[2].handle;
}

FSOUND_DSPUNIT* FMOD_CALL FSOUND_DSP_GetFFTUnit() {
    STANDIN_ENTER(static_cast<FSOUND_DSPUNIT*>(nullptr));
    return dsp_units[3].handle;
}

FSOUND_DSPUNIT* FMOD_CALL FSOUND_DSP_GetClipAndCopyUnit() {
    STANDIN_ENTER(static_cast<FSOUND_DSPUNIT*>(nullptr));
    return dsp_units[4].handle;
}

float* FMOD_CALL FSOUND_DSP_GetSpectrum() {
    STANDIN_ENTER(static_cast<float*>(nullptr));
    // The array exists while the engine runs; only the running FFT unit fills it.
    if (!settings.started) return nullptr;
    if (dsp_unit_active(DspUnitKind::Fft)) {
        mix_spectrum(spectrum);
        for (const auto& [bin, value] : spectrum_set_by_test) spectrum[bin] = value;
    } else {
        std::memset(spectrum, 0, sizeof spectrum);
    }
    return spectrum;
}

}  // extern "C"
