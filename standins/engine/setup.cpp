// Settings before start-up, start and close, drivers, status and the DSP units.
#include <cstring>

#include "engine.h"

namespace standin {

// Shared by the engine's other sources as well as the functions below. While started is true,
// output, driver, buffer, window and hardware limits are frozen; FSOUND_Init sets that flag and
// FSOUND_Close clears it.
Settings settings;

namespace {

// Must stay above kInitialised: reset() copies this list during static initialisation, which runs
// in order of definition within a source file.
const std::vector<std::string> kOutputDrivers = {"Stand-in primary sound driver", "Stand-in headphones"};

struct DspUnit {
    FSOUND_DSPUNIT* handle = nullptr;
    bool active = true;
    int priority = 0;
};

// Clear, sound effects, music, FFT, clip-and-copy: created at start-up, gone at close.
DspUnit dsp_units[5];
constexpr int kDefaultPriority[5] = {0, 100, 200, 300, 1000};

constexpr int kSpectrumBins = 512;
float spectrum[kSpectrumBins];

// Fills the slots without releasing what they held, which relies on FSOUND_Init refusing a second
// start. The FFT unit, index 3, starts inactive, so FSOUND_DSP_GetSpectrum gives null until a
// caller switches it on.
void create_dsp_units() {
    for (int i = 0; i < 5; ++i) {
        dsp_units[i] = {new_handle<FSOUND_DSPUNIT>(HandleKind::DspUnit), i != 3, kDefaultPriority[i]};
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

void reset() {
    release_dsp_units();
    // Replaces the whole record, started included, so the driver lists have to be filled in
    // afterwards.
    settings = Settings{};
    settings.output_drivers = kOutputDrivers;
    settings.record_drivers = {"Stand-in microphone", "Stand-in line in"};
    std::memset(spectrum, 0, sizeof spectrum);
}

// Returns true when the command belongs here, even if the answer is an error, and false when it
// does not. The words must hold at least one entry.
bool control(const Words& words, std::string& answer) {
    // spectrum BIN VALUE | drivers NAME;NAME... (names may hold spaces) | speaker
    if (words[0] == "spectrum" && words.size() == 3) {
        int bin = std::stoi(words[1]);
        if (bin < 0 || bin >= kSpectrumBins) {
            answer = "error: bin out of range";
        } else {
            spectrum[bin] = std::stof(words[2]);
        }
        return true;
    }
    if (words[0] == "drivers" && words.size() >= 2) {
        settings.output_drivers = name_list(words, 1);
        return true;
    }
    if (words[0] == "speaker" && words.size() == 1) {
        answer = std::to_string(settings.speaker_mode);
        return true;
    }
    return false;
}

// The engine starts as a freshly loaded DLL does.
const bool kInitialised = (reset(), true);

// No clock hook, since nothing here moves with time. release_dsp_units is the close hook, reached
// from FSOUND_Close through close_all_areas().
const AreaRegistration kArea({"setup", nullptr, release_dsp_units, reset, control});

}  // namespace

}  // namespace standin

using namespace standin;

extern "C" {

fmod_i8 FMOD_CALL FSOUND_SetOutput(int outputtype) {
    STANDIN_ENTER(fmod_i8{0}, outputtype);
    if (settings.started || outputtype < 0 || outputtype > 2) return 0;
    settings.output = outputtype;
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_SetDriver(int driver) {
    STANDIN_ENTER(fmod_i8{0}, driver);
    // With the two default drivers 0 and 1 pass and 2 is refused; an empty list refuses every
    // index.
    if (settings.started || driver < 0 || driver >= static_cast<int>(settings.output_drivers.size())) return 0;
    settings.driver = driver;
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_SetBufferSize(int len_ms) {
    STANDIN_ENTER(fmod_i8{0}, len_ms);
    if (settings.started || len_ms < 1 || len_ms > 10000) return 0;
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
    // A second start without a close fails and leaves the running settings as they are. The limits
    // themselves are accepted: 4000 and 192000 Hz, 1 and 1024 channels.
    if (settings.started || mixrate < 4000 || mixrate > 192000 || maxsoftwarechannels < 1 ||
        maxsoftwarechannels > 1024) {
        return 0;
    }
    settings.started = true;
    settings.mix_rate = mixrate;
    settings.software_channels = maxsoftwarechannels;
    settings.init_flags = flags;
    create_dsp_units();
    return 1;
}

void FMOD_CALL FSOUND_Close() {
    STANDIN_ENTER_VOID();
    if (!settings.started) return;
    // Runs while started is still true, so the areas' close hooks see a running engine. Output,
    // driver and volume are not cleared here.
    close_all_areas();
    settings.started = false;
    settings.mix_rate = 0;
    settings.software_channels = 0;
}

void FMOD_CALL FSOUND_SetSpeakerMode(unsigned int speakermode) {
    STANDIN_ENTER_VOID(speakermode);
    if (speakermode <= 5) settings.speaker_mode = speakermode;
}

void FMOD_CALL FSOUND_SetSFXMasterVolume(int volume) {
    STANDIN_ENTER_VOID(volume);
    if (volume >= 0 && volume <= 255) settings.sfx_master_volume = volume;
}

void FMOD_CALL FSOUND_SetPanSeperation(float pansep) {
    STANDIN_ENTER_VOID(pansep);
    settings.pan_separation = pansep;
}

float FMOD_CALL FSOUND_GetVersion() {
    STANDIN_ENTER(0.0f);
    return 3.70f;
}

int FMOD_CALL FSOUND_GetDriver() {
    STANDIN_ENTER(0);
    return settings.driver;
}

int FMOD_CALL FSOUND_GetNumDrivers() {
    STANDIN_ENTER(0);
    return static_cast<int>(settings.output_drivers.size());
}

const char* FMOD_CALL FSOUND_GetDriverName(int id) {
    STANDIN_ENTER(static_cast<const char*>(nullptr), id);
    if (id < 0 || id >= static_cast<int>(settings.output_drivers.size())) return nullptr;
    // Points into the list itself, so it holds only until a reset or a "drivers" command replaces
    // the names.
    return settings.output_drivers[id].c_str();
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
    // DirectSound offers 16 hardware voices, within the limits set before start-up.
    if (!settings.started || settings.output != 2) return 0;
    int count = 16;
    // The maximum is applied last and wins: a minimum of 32 with a maximum of 8 gives 8, and 20
    // with 64 gives 20.
    if (count < settings.min_hardware) count = settings.min_hardware;
    if (count > settings.max_hardware) count = settings.max_hardware;
    return count;
}

int FMOD_CALL FSOUND_GetChannelsPlaying() {
    STANDIN_ENTER(0);
    return channels_playing();
}

// Four playing channels give 0.5 + 0.25 * 4 = 1.5; a started engine with none gives 0.5.
float FMOD_CALL FSOUND_GetCPUUsage() {
    STANDIN_ENTER(0.0f);
    // Mixing costs a little per playing channel.
    return settings.started ? 0.5f + 0.25f * static_cast<float>(channels_playing()) : 0.0f;
}

void FMOD_CALL FSOUND_DSP_SetPriority(FSOUND_DSPUNIT* unit, int priority) {
    STANDIN_ENTER_VOID(static_cast<const void*>(unit), priority);
    // Changes the number only; the slots are not re-sorted, and the unit getters below depend on
    // their fixed order.
    if (DspUnit* found = find_unit(unit, __func__)) found->priority = priority;
}

int FMOD_CALL FSOUND_DSP_GetPriority(FSOUND_DSPUNIT* unit) {
    STANDIN_ENTER(0, static_cast<const void*>(unit));
    DspUnit* found = find_unit(unit, __func__);
    // 0 is also the clear unit's default priority, so it does not prove a bad handle.
    return found ? found->priority : 0;
}

void FMOD_CALL FSOUND_DSP_SetActive(FSOUND_DSPUNIT* unit, fmod_i8 active) {
    STANDIN_ENTER_VOID(static_cast<const void*>(unit), active);
    if (DspUnit* found = find_unit(unit, __func__)) found->active = active != 0;
}

fmod_i8 FMOD_CALL FSOUND_DSP_GetActive(FSOUND_DSPUNIT* unit) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(unit));
    DspUnit* found = find_unit(unit, __func__);
    return found && found->active ? 1 : 0;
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
    // Only the running FFT unit produces a spectrum.
    if (!settings.started || !dsp_units[3].active) return nullptr;
    // The array itself, not a copy: a later "spectrum" command shows through a pointer fetched
    // earlier.
    return spectrum;
}

}  // extern "C"
