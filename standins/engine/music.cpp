// Music modules: XM, MOD and MIDI files loaded whole, their samples in the shared sample store,
// and a song position (order, row, time) that moves on the virtual clock while the song plays.
// A row lasts speed * 2.5 / BPM seconds, divided by the master speed factor; the play time
// counts real milliseconds whatever that factor (0 stops both). A MIDI file has no orders and
// plays for its length in time.
//
// As the real engine: speed and tempo are set when a song starts (0 before); an order jump and
// the time's reset by a new start wait for the next mix; getters of position and volume fail
// with -1; a module outlives FSOUND_Close, stopped, with its samples.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "engine.h"
#include "module_file.h"

namespace standin {
namespace {

// The fastest master speed factor the song position follows: the engine accepts any factor,
// and this keeps the rows one tick can pass bounded.
constexpr double kFastestSpeed = 100.0;

struct Module {
    ModuleFile file;
    std::string load_name;           // the name the song was loaded by (a MIDI song's name)
    std::vector<FSOUND_SAMPLE*> samples;
    bool playing = false;
    bool finished = false;           // a song without looping played to its end
    bool paused = false;
    bool looping = false;
    int order = 0;
    int row = 0;
    double row_elapsed_ms = 0;
    double time_ms = 0;
    int speed = 0;                   // ticks per row and tempo: set when the song starts
    int bpm = 0;
    std::optional<int> jump_to;      // an order jump, made at the next mix
    bool time_restarts = false;      // a new start: the time counts from 0 from the next mix
    int master_volume = 256;
    float master_speed = 1.0f;
    float pan_separation = 1.0f;
    int optimise_max_channels = 0;
    int optimise_min_volume = 0;

    bool midi() const { return file.kind == ModuleFile::Kind::Midi; }
};

std::map<const void*, Module> modules;

Module* find_module(const void* handle, const char* function) {
    if (!check_handle(handle, HandleKind::Module, function)) return nullptr;
    auto found = modules.find(handle);
    return found == modules.end() ? nullptr : &found->second;
}

void free_module(std::map<const void*, Module>::iterator at) {
    for (FSOUND_SAMPLE* sample : at->second.samples) free_sample(sample);
    release_handle(at->first);
    modules.erase(at);
}

void free_all() {
    while (!modules.empty()) free_module(modules.begin());
}

// FSOUND_Close stops every song; the songs themselves stay until they are freed.
void stop_all() {
    for (auto& [handle, m] : modules) {
        m.playing = false;
        m.jump_to.reset();
    }
}

double row_ms(const Module& m) { return m.speed * 2500.0 / m.bpm; }

// What a tick of the mixer does first: the time's reset of a new start, and an order jump,
// which lands on the nearest order the song has.
void mix_pending(Module& m) {
    if (m.time_restarts) {
        m.time_ms = 0;
        m.time_restarts = false;
    }
    if (m.jump_to) {
        int last = std::max(0, static_cast<int>(m.file.orders.size()) - 1);
        m.order = std::clamp(*m.jump_to, 0, last);
        m.row = 0;
        m.row_elapsed_ms = 0;
        m.jump_to.reset();
    }
}

// The song moves on by `song_ms` of its own time (real time times the master speed).
void advance(Module& m, double song_ms) {
    const ModuleFile& f = m.file;
    if (m.midi()) {
        double end = f.midi_length_ms;
        if (m.time_ms >= end) {
            if (m.looping && end > 0) {
                m.time_ms = std::fmod(m.time_ms, end);
            } else {
                m.time_ms = end;
                m.playing = false;
                m.finished = true;
            }
        }
        return;
    }
    // A song without orders plays what its header's order table names first, once.
    int orders = std::max(1, static_cast<int>(f.orders.size()));
    auto rows_of = [&f](int order) { return f.orders.empty() ? f.rows_at(0) : f.played_rows_at(order); };
    double per_row = row_ms(m);
    m.row_elapsed_ms += song_ms;
    // Half a microsecond of slack, so a row ends exactly on its time despite rounding.
    while (m.row_elapsed_ms + 5e-4 >= per_row) {
        m.row_elapsed_ms -= per_row;
        if (++m.row < rows_of(m.order)) continue;
        if (m.order + 1 < orders) {
            ++m.order;
            m.row = 0;
        } else if (m.looping) {
            m.order = f.restart;
            m.row = 0;
        } else {  // the end: the position stays on the last row
            m.row = std::max(0, rows_of(m.order) - 1);
            m.row_elapsed_ms = 0;
            m.playing = false;
            m.finished = true;
            return;
        }
    }
    if (m.row_elapsed_ms < 0) m.row_elapsed_ms = 0;
}

void tick(uint32_t ms) {
    for (auto& [handle, m] : modules) {
        if (!m.playing || m.paused) continue;
        mix_pending(m);
        // A factor of 0, a negative one or NaN holds the song where it is, time included.
        double factor = m.master_speed;
        if (!(factor > 0)) continue;
        m.time_ms += ms;
        advance(m, ms * std::min(factor, kFastestSpeed));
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

fmod_i8 FMOD_CALL FMUSIC_FreeSong(FMUSIC_MODULE* mod) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(mod));
    if (!find_module(mod, __func__)) return 0;
    free_module(modules.find(mod));
    return 1;
}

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
    m->order = 0;
    m->row = 0;
    m->row_elapsed_ms = 0;
    m->jump_to.reset();
    m->time_restarts = true;
    m->speed = m->midi() ? 0 : m->file.speed;
    // Under Wine, without a synth, a playing MIDI song reports a tempo of 1.
    m->bpm = m->midi() ? 1 : m->file.bpm;
    return 1;
}

fmod_i8 FMOD_CALL FMUSIC_StopSong(FMUSIC_MODULE* mod) {
    WITH_MODULE(fmod_i8{0});
    m->playing = false;
    m->jump_to.reset();
    return 1;
}

// The next four take any value: nothing is range-checked.
fmod_i8 FMOD_CALL FMUSIC_OptimizeChannels(FMUSIC_MODULE* mod, int maxchannels, int minvolume) {
    WITH_MODULE(fmod_i8{0}, maxchannels, minvolume);
    m->optimise_max_channels = maxchannels;
    m->optimise_min_volume = minvolume;
    return 1;
}

fmod_i8 FMOD_CALL FMUSIC_SetMasterSpeed(FMUSIC_MODULE* mod, float speed) {
    WITH_MODULE(fmod_i8{0}, speed);
    m->master_speed = speed;
    return 1;
}

fmod_i8 FMOD_CALL FMUSIC_SetPanSeperation(FMUSIC_MODULE* mod, float pansep) {
    WITH_MODULE(fmod_i8{0}, pansep);
    m->pan_separation = pansep;
    return 1;
}

fmod_i8 FMOD_CALL FMUSIC_SetPaused(FMUSIC_MODULE* mod, fmod_i8 pause) {
    WITH_MODULE(fmod_i8{0}, pause);
    m->paused = pause != 0;
    return 1;
}

// A null module answers -1 here, where the other setters answer 0.
fmod_i8 FMOD_CALL FMUSIC_SetLooping(FMUSIC_MODULE* mod, fmod_i8 looping) {
    WITH_MODULE(fmod_i8{-1}, looping);
    m->looping = looping != 0;
    return 1;
}

// Any order is taken; the jump happens at the next mix, and only while the song plays (a song
// starts from order 0 whatever was asked before).
fmod_i8 FMOD_CALL FMUSIC_SetOrder(FMUSIC_MODULE* mod, int order) {
    WITH_MODULE(fmod_i8{0}, order);
    if (m->playing && !m->midi()) m->jump_to = order;
    return 1;
}

fmod_i8 FMOD_CALL FMUSIC_SetMasterVolume(FMUSIC_MODULE* mod, int volume) {
    WITH_MODULE(fmod_i8{0}, volume);
    m->master_volume = std::clamp(volume, 0, m->midi() ? 255 : 256);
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
    return m->order;
}

int FMOD_CALL FMUSIC_GetPattern(FMUSIC_MODULE* mod) {
    WITH_MODULE(-1);
    return m->order < static_cast<int>(m->file.orders.size()) ? m->file.orders[m->order] : 0;
}

int FMOD_CALL FMUSIC_GetSpeed(FMUSIC_MODULE* mod) {
    WITH_MODULE(-1);
    return m->speed;
}

// A MIDI song that has not started reports 125.
int FMOD_CALL FMUSIC_GetBPM(FMUSIC_MODULE* mod) {
    WITH_MODULE(-1);
    return m->midi() && m->bpm == 0 ? 125 : m->bpm;
}

int FMOD_CALL FMUSIC_GetRow(FMUSIC_MODULE* mod) {
    WITH_MODULE(-1);
    return m->row;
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
