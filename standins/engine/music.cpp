// Music modules: tracker files (played by tracker::Player) and MIDI files, loaded whole, their
// samples in the shared sample store. A tracker song's position (order, row, pattern, speed,
// tempo, its end) is the player's: every clock step moves a playing song on by the step's
// frames at the output rate, mixed into the mix by the mixer when something wants the sound
// (mixer/module_voice.h), else moved on here without mixing. The play time counts the clock's
// milliseconds while the song plays, whatever the master speed (a factor that holds the song
// holds it too). A MIDI file has no orders and plays for its length in time, unheard.
//
// As the real engine: speed and tempo are set when a song starts (0 before); an order jump and
// the time's reset by a new start wait for the next mix; getters of position and volume fail
// with -1; a module outlives FSOUND_Close, stopped, with its samples.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "engine.h"
#include "mixer/mixer.h"
#include "mixer/module_voice.h"
#include "module_file.h"

namespace standin {
namespace {

// The fastest master speed factor the song follows: the engine accepts any factor, and this
// keeps the ticks one step can pass bounded.
constexpr float kFastestSpeed = 100.0f;

struct Module {
    ModuleFile file;
    std::string load_name;           // the name the song was loaded by (a MIDI song's name)
    std::vector<FSOUND_SAMPLE*> samples;
    bool playing = false;
    bool finished = false;           // a song without looping played to its end
    bool paused = false;
    bool looping = false;
    bool started = false;            // has played since it was loaded: speed and tempo exist
    double time_ms = 0;
    bool time_restarts = false;      // a new start: the time counts from 0 from the next mix
    int master_volume = 256;
    float master_speed = 1.0f;
    float pan_separation = 1.0f;
    int optimise_max_channels = 0;
    int optimise_min_volume = 0;
    std::unique_ptr<tracker::Module> without_orders;  // the song played when the file has no orders
    // A tracker song's player, made at its first start (again when the output rate changed),
    // and whether the mixer drives it now.
    std::unique_ptr<ModuleVoice> voice;
    bool attached = false;

    bool midi() const { return file.kind == ModuleFile::Kind::Midi; }
};

std::map<const void*, Module> modules;
uint64_t step_remainder = 0;  // ms times rate not yet moved as whole frames (songs moved here)

// The factor the player follows: 0 holds the song (also for a negative factor or NaN).
float player_speed(float factor) { return factor > 0 ? std::min(factor, kFastestSpeed) : 0.0f; }

float player_separation(float separation) {
    if (std::isnan(separation)) return 1.0f;
    return std::clamp(separation, 0.0f, 1.0f);
}

Module* find_module(const void* handle, const char* function) {
    if (!check_handle(handle, HandleKind::Module, function)) return nullptr;
    auto found = modules.find(handle);
    return found == modules.end() ? nullptr : &found->second;
}

// From here on the engine's thread drives the song (or nobody does).
void detach(Module& m) {
    if (!m.attached) return;
    detach_module_voice(m.voice.get());
    m.attached = false;
}

void stop(Module& m) {
    m.playing = false;
    detach(m);
    if (m.voice) m.voice->cancel_jump();
}

void free_module(std::map<const void*, Module>::iterator at) {
    detach(at->second);
    for (FSOUND_SAMPLE* sample : at->second.samples) free_sample(sample);
    release_handle(at->first);
    modules.erase(at);
}

void free_all() {
    while (!modules.empty()) free_module(modules.begin());
    step_remainder = 0;
}

// FSOUND_Close stops every song; the songs themselves stay until they are freed.
void stop_all() {
    for (auto& [handle, m] : modules) stop(m);
    step_remainder = 0;
}

// What the player plays: the file's song; one without orders plays the pattern its header's
// order table names first, once, as the real engine does.
const tracker::Module& playable_song(Module& m) {
    const tracker::Module& song = *m.file.tracker_module;
    if (!song.orders.empty()) return song;
    m.without_orders = std::make_unique<tracker::Module>(song);
    int first = m.file.order_table.empty() ? 0 : m.file.order_table.front();
    m.without_orders->orders.assign(1, static_cast<uint8_t>(first));
    return *m.without_orders;
}

// Where the player is: the start until the song first plays (a MIDI song stays there).
tracker::Position position_of(const Module& m) { return m.voice ? m.voice->position() : tracker::Position{}; }

void push_settings(Module& m) {
    if (!m.voice) return;
    m.voice->set_looping(m.looping);
    m.voice->set_master_volume(m.master_volume);
    m.voice->set_speed_factor(player_speed(m.master_speed));
    m.voice->set_pan_separation(player_separation(m.pan_separation));
    m.voice->set_optimise(m.optimise_max_channels, m.optimise_min_volume);
    m.voice->set_paused(m.paused);
}

// A MIDI song plays for its length, unheard.
void advance_midi(Module& m) {
    double end = m.file.midi_length_ms;
    if (m.time_ms < end) return;
    if (m.looping && end > 0) {
        m.time_ms = std::fmod(m.time_ms, end);
    } else {
        m.time_ms = end;
        m.playing = false;
        m.finished = true;
    }
}

void tick(uint32_t ms) {
    // Whole frames of the step, as the mixer renders them: 1000 ms are exactly `rate` frames.
    step_remainder += static_cast<uint64_t>(ms) * static_cast<uint64_t>(settings.mix_rate);
    auto frames = static_cast<uint32_t>(step_remainder / 1000);
    step_remainder %= 1000;
    bool wanted = mixer_wanted();
    bool heard = dsp_unit_active(DspUnitKind::Music);
    for (auto& [handle, m] : modules) {
        if (!m.playing || m.paused) continue;
        if (m.time_restarts) {
            m.time_ms = 0;
            m.time_restarts = false;
        }
        bool holds = player_speed(m.master_speed) == 0;
        if (m.midi()) {
            if (holds) continue;
            m.time_ms += ms;
            advance_midi(m);
            continue;
        }
        if (!m.voice) continue;
        m.voice->set_heard(heard);
        // The mixer has rendered this step already when it drives the song (the channels' step
        // comes first); a song it does not drive moves on here.
        if (!wanted) detach(m);
        if (!m.attached) {
            m.voice->play(nullptr, frames);
            if (wanted) m.attached = attach_module_voice(m.voice.get());
        }
        if (!holds) m.time_ms += ms;
        if (m.voice->position().finished) {
            stop(m);
            m.finished = true;
        }
    }
}

bool control(const Words& words, std::string& answer) {
    // modules: how many modules the engine holds (a file loaded for one call must be gone)
    if (words[0] == "modules" && words.size() == 1) {
        answer = std::to_string(modules.size());
        return true;
    }
    return false;
}

const AreaRegistration kArea({"music", tick, stop_all, free_all, control});

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" {

FMUSIC_MODULE* FMOD_CALL FMUSIC_LoadSong(const char* name) {
    STANDIN_ENTER(static_cast<FMUSIC_MODULE*>(nullptr), name);
    if (!settings.started || name == nullptr) return nullptr;
    Module m;
    if (!read_module_file(name, m.file)) return nullptr;
    m.load_name = name;
    if (m.midi()) m.master_volume = 255;  // a MIDI song's volume scale ends at 255
    for (const ModuleSampleData& data : m.file.samples) {
        Sample sample;
        sample.name = data.name;
        sample.data = data.data;
        sample.length = data.length;
        sample.mode = data.mode;
        sample.frequency = data.frequency;
        sample.volume = data.volume;
        sample.pan = data.pan;
        sample.slot = -1;
        m.samples.push_back(add_sample(std::move(sample)));
    }
    FMUSIC_MODULE* handle = new_handle<FMUSIC_MODULE>(HandleKind::Module);
    modules[handle] = std::move(m);
    return handle;
}

// find_module rejects a bad handle first; the second lookup supplies the iterator free_module
// needs.
fmod_i8 FMOD_CALL FMUSIC_FreeSong(FMUSIC_MODULE* mod) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(mod));
    if (!find_module(mod, __func__)) return 0;
    free_module(modules.find(mod));
    return 1;
}

// Declares m in the calling function and returns failure from it, so it must stand as a plain
// statement where the parameter is called mod. __func__ gives the calling function's name.
#define WITH_MODULE(failure, ...)                                                   \
    STANDIN_ENTER(failure, static_cast<const void*>(mod) __VA_OPT__(, ) __VA_ARGS__); \
    Module* m = find_module(mod, __func__);                                         \
    if (!m) return failure

fmod_i8 FMOD_CALL FMUSIC_PlaySong(FMUSIC_MODULE* mod) {
    WITH_MODULE(fmod_i8{0});
    if (!settings.started) return 0;  // a song that outlived FSOUND_Close has nothing to play on
    m->playing = true;
    m->finished = false;
    m->paused = false;
    m->started = true;
    m->time_restarts = true;
    if (m->midi() || !m->file.tracker_module) return 1;
    // The start is made while nothing else drives the player; the mixer takes it from here.
    detach(*m);
    if (!m->voice || m->voice->rate() != settings.mix_rate) {
        m->voice.reset();  // before the song it plays is made again
        m->voice = std::make_unique<ModuleVoice>(playable_song(*m), settings.mix_rate);
    }
    // On a device, where the clock's time is mixed (one buffer ahead of it).
    int buffer_ms = std::clamp(settings.buffer_ms, 40, 2000);
    m->voice->restart(mixer_start_delay(static_cast<uint32_t>(buffer_ms * settings.mix_rate / 1000)));
    push_settings(*m);
    m->voice->set_heard(dsp_unit_active(DspUnitKind::Music));
    if (mixer_wanted()) m->attached = attach_module_voice(m->voice.get());
    return 1;
}

fmod_i8 FMOD_CALL FMUSIC_StopSong(FMUSIC_MODULE* mod) {
    WITH_MODULE(fmod_i8{0});
    stop(*m);
    return 1;
}

// The next four take any value: nothing is range-checked.
fmod_i8 FMOD_CALL FMUSIC_OptimizeChannels(FMUSIC_MODULE* mod, int maxchannels, int minvolume) {
    WITH_MODULE(fmod_i8{0}, maxchannels, minvolume);
    m->optimise_max_channels = maxchannels;
    m->optimise_min_volume = minvolume;
    push_settings(*m);
    return 1;
}

fmod_i8 FMOD_CALL FMUSIC_SetMasterSpeed(FMUSIC_MODULE* mod, float speed) {
    WITH_MODULE(fmod_i8{0}, speed);
    m->master_speed = speed;
    push_settings(*m);
    return 1;
}

fmod_i8 FMOD_CALL FMUSIC_SetPanSeperation(FMUSIC_MODULE* mod, float pansep) {
    WITH_MODULE(fmod_i8{0}, pansep);
    m->pan_separation = pansep;
    push_settings(*m);
    return 1;
}

fmod_i8 FMOD_CALL FMUSIC_SetPaused(FMUSIC_MODULE* mod, fmod_i8 pause) {
    WITH_MODULE(fmod_i8{0}, pause);
    m->paused = pause != 0;
    if (m->voice) m->voice->set_paused(m->paused);
    return 1;
}

// A null module answers -1 here, where the other setters answer 0.
fmod_i8 FMOD_CALL FMUSIC_SetLooping(FMUSIC_MODULE* mod, fmod_i8 looping) {
    WITH_MODULE(fmod_i8{-1}, looping);
    m->looping = looping != 0;
    push_settings(*m);
    return 1;
}

// Any order is taken; the jump happens at the next mix, and only while the song plays (a song
// starts from order 0 whatever was asked before). The player lands one beyond the song on its
// last order.
fmod_i8 FMOD_CALL FMUSIC_SetOrder(FMUSIC_MODULE* mod, int order) {
    WITH_MODULE(fmod_i8{0}, order);
    if (m->playing && m->voice) m->voice->request_jump(std::max(order, 0));
    return 1;
}

fmod_i8 FMOD_CALL FMUSIC_SetMasterVolume(FMUSIC_MODULE* mod, int volume) {
    WITH_MODULE(fmod_i8{0}, volume);
    m->master_volume = std::clamp(volume, 0, m->midi() ? 255 : 256);
    push_settings(*m);
    return 1;
}

// A MIDI song reports no orders, patterns, instruments, samples or channels.
int FMOD_CALL FMUSIC_GetNumOrders(FMUSIC_MODULE* mod) {
    WITH_MODULE(0);
    return m->midi() ? 0 : static_cast<int>(m->file.orders.size());
}

int FMOD_CALL FMUSIC_GetNumPatterns(FMUSIC_MODULE* mod) {
    WITH_MODULE(0);
    return m->midi() ? 0 : m->file.patterns;
}

int FMOD_CALL FMUSIC_GetNumInstruments(FMUSIC_MODULE* mod) {
    WITH_MODULE(0);
    return m->midi() ? 0 : m->file.instruments;
}

int FMOD_CALL FMUSIC_GetNumSamples(FMUSIC_MODULE* mod) {
    WITH_MODULE(0);
    return static_cast<int>(m->samples.size());
}

int FMOD_CALL FMUSIC_GetNumChannels(FMUSIC_MODULE* mod) {
    WITH_MODULE(0);
    return m->midi() ? 0 : m->file.channels;
}

// Takes an order, not a pattern number, and gives the rows held, which can exceed those played
// when a break ends the pattern early.
int FMOD_CALL FMUSIC_GetPatternLength(FMUSIC_MODULE* mod, int orderno) {
    WITH_MODULE(0, orderno);
    return m->file.rows_at(orderno);
}

fmod_i8 FMOD_CALL FMUSIC_IsPlaying(FMUSIC_MODULE* mod) {
    WITH_MODULE(fmod_i8{0});
    return m->playing ? 1 : 0;
}

// Beyond the interface the library uses, as the real engine has it: whether a song without
// looping has played to its end.
fmod_i8 FMOD_CALL FMUSIC_IsFinished(FMUSIC_MODULE* mod);
fmod_i8 FMOD_CALL FMUSIC_IsFinished(FMUSIC_MODULE* mod) {
    WITH_MODULE(fmod_i8{0});
    return m->finished ? 1 : 0;
}

int FMOD_CALL FMUSIC_GetMasterVolume(FMUSIC_MODULE* mod) {
    WITH_MODULE(-1);
    return m->master_volume;
}

int FMOD_CALL FMUSIC_GetOrder(FMUSIC_MODULE* mod) {
    WITH_MODULE(-1);
    return position_of(*m).order;
}

int FMOD_CALL FMUSIC_GetPattern(FMUSIC_MODULE* mod) {
    WITH_MODULE(-1);
    int order = position_of(*m).order;
    return order < static_cast<int>(m->file.orders.size()) ? m->file.orders[order] : 0;
}

int FMOD_CALL FMUSIC_GetSpeed(FMUSIC_MODULE* mod) {
    WITH_MODULE(-1);
    return m->started ? position_of(*m).speed : 0;
}

// A MIDI song reports 125 until it starts, and 1 while it plays (the engine under Wine, without
// a synth).
int FMOD_CALL FMUSIC_GetBPM(FMUSIC_MODULE* mod) {
    WITH_MODULE(-1);
    if (m->midi()) return m->started ? 1 : 125;
    return m->started ? position_of(*m).tempo : 0;
}

int FMOD_CALL FMUSIC_GetRow(FMUSIC_MODULE* mod) {
    WITH_MODULE(-1);
    return position_of(*m).row;
}

int FMOD_CALL FMUSIC_GetTime(FMUSIC_MODULE* mod) {
    WITH_MODULE(-1);
    return static_cast<int>(std::min(m->time_ms, 2147483647.0));
}

// A MIDI song is named by the file name it was loaded by; a tracker module by its title.
const char* FMOD_CALL FMUSIC_GetName(FMUSIC_MODULE* mod) {
    WITH_MODULE(static_cast<const char*>(nullptr));
    return m->midi() ? m->load_name.c_str() : m->file.name.c_str();
}

// The module still owns the returned sample, so the handle ends with the song.
FSOUND_SAMPLE* FMOD_CALL FMUSIC_GetSample(FMUSIC_MODULE* mod, int sampno) {
    WITH_MODULE(static_cast<FSOUND_SAMPLE*>(nullptr), sampno);
    if (sampno < 0 || sampno >= static_cast<int>(m->samples.size())) return nullptr;
    return m->samples[sampno];
}

// The real engine has no reverb for MIDI (no EAX): the switch is always refused.
fmod_i8 FMOD_CALL FMUSIC_SetReverb(fmod_i8 reverb) {
    STANDIN_ENTER(fmod_i8{0}, reverb);
    return 0;
}

}  // extern "C"
