// Music modules: XM, MOD and MIDI files loaded whole, their samples in the shared sample store,
// and a song position (order, row, time) that moves on the virtual clock while the song plays.
// A row lasts speed * 2.5 / BPM seconds (times the master speed factor); a MIDI file has no
// orders and plays for its length in time.
#include <cmath>
#include <map>

#include "engine.h"
#include "module_file.h"

namespace standin {
namespace {

// State of one loaded song. A stopped song keeps its position, and pausing leaves playing set, so
// the two flags are independent.
struct Module {
    ModuleFile file;
    // Handles in file order, owned by the module and freed with it.
    std::vector<FSOUND_SAMPLE*> samples;
    bool playing = false;
    bool paused = false;
    bool looping = false;
    int order = 0;
    int row = 0;
    double row_elapsed_ms = 0;
    double time_ms = 0;
    int master_volume = 256;
    float master_speed = 1.0f;
    float pan_separation = 1.0f;
    int optimise_max_channels = 0;
    int optimise_min_volume = 0;
};

// Keyed by handle. Map nodes stay put, so a Module pointer survives other songs being loaded or
// freed.
std::map<const void*, Module> modules;
bool midi_reverb = false;

Module* find_module(const void* handle, const char* function) {
    if (!check_handle(handle, HandleKind::Module, function)) return nullptr;
    auto found = modules.find(handle);
    return found == modules.end() ? nullptr : &found->second;
}

// Erasing comes last because it destroys both the sample list and the key that release_handle is
// given.
void free_module(std::map<const void*, Module>::iterator at) {
    for (FSOUND_SAMPLE* sample : at->second.samples) free_sample(sample);
    release_handle(at->first);
    modules.erase(at);
}

// Each pass starts again from begin(), as free_module erases the entry its iterator points to.
void free_all() {
    while (!modules.empty()) free_module(modules.begin());
}

void reset() {
    free_all();
    midi_reverb = false;
}

// At speed 6 and 125 BPM: 6 * 2500 / 125 = 120 ms. The double constant keeps the division from
// truncating.
double row_ms(const Module& m) { return m.file.speed * 2500.0 / m.file.bpm; }

// Moves the song by ms of song time, already scaled by the master speed. MIDI follows time_ms
// alone; the other kinds also step through rows and orders.
void advance(Module& m, double ms) {
    // For a song with orders this total keeps growing across loops; only the MIDI branch wraps it.
    m.time_ms += ms;
    const ModuleFile& f = m.file;
    if (f.kind == ModuleFile::Kind::Midi) {
        if (m.time_ms >= f.midi_length_ms) {
            // A zero length must not reach fmod, which would give NaN, so such a file stops even
            // when looping. With a length of 1000 ms, 2300 becomes 300.
            if (m.looping && f.midi_length_ms > 0) {
                m.time_ms = std::fmod(m.time_ms, static_cast<double>(f.midi_length_ms));
            } else {
                m.time_ms = f.midi_length_ms;
                m.playing = false;
            }
        }
        return;
    }
    int orders = static_cast<int>(f.orders.size());
    if (orders == 0) {  // nothing to play: the song ends at once, or loops on the spot
        if (!m.looping) m.playing = false;
        return;
    }
    double per_row = row_ms(m);
    m.row_elapsed_ms += ms;
    // Half a microsecond of slack, so a row ends exactly on its time despite rounding.
    while (m.row_elapsed_ms + 5e-4 >= per_row) {
        // Subtracting instead of zeroing carries the remainder on: 250 ms at 120 ms per row plays
        // two rows and leaves 10 ms.
        m.row_elapsed_ms -= per_row;
        // A pattern with no rows fails this test at once, so its order still takes the time of one
        // row.
        if (++m.row < f.played_rows_at(m.order)) continue;
        if (m.order + 1 < orders) {
            ++m.order;
            m.row = 0;
        } else if (m.looping) {
            m.order = f.restart;
            m.row = 0;
        } else {  // the end: the position stays on the last row
            // The row was already counted past the end, so a 64-row pattern goes back to 63; max
            // keeps an empty one at 0.
            m.row = std::max(0, f.played_rows_at(m.order) - 1);
            m.row_elapsed_ms = 0;
            m.playing = false;
            return;
        }
    }
    // The slack can end a row slightly early and leave a tiny negative remainder.
    if (m.row_elapsed_ms < 0) m.row_elapsed_ms = 0;
}

void tick(uint32_t ms) {
    // advance changes only fields of the module, never the map, so a song that ends here stays
    // loaded.
    for (auto& [handle, m] : modules) {
        if (m.playing && !m.paused) advance(m, ms * static_cast<double>(m.master_speed));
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

const AreaRegistration kArea({"music", tick, free_all, reset, control});

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" {

// The handle and the stored samples are created only after the file has been read, so a failed
// load leaves nothing to undo.
FMUSIC_MODULE* FMOD_CALL FMUSIC_LoadSong(const char* name) {
    STANDIN_ENTER(static_cast<FMUSIC_MODULE*>(nullptr), name);
    if (!settings.started) return nullptr;
    Module m;
    if (!read_module_file(name, m.file)) return nullptr;
    for (const ModuleSampleData& data : m.file.samples) {
        Sample sample;
        sample.name = data.name;
        sample.data = data.data;
        sample.length = data.length;
        sample.mode = data.mode;
        sample.frequency = data.frequency;
        sample.volume = data.volume;
        sample.pan = data.pan;
        // A negative slot makes free_sample leave the slot table alone when the song is freed.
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

// Always starts from the beginning, even when paused or after FMUSIC_SetOrder, so an order must be
// chosen after this call. Looping, volume and speed are kept.
fmod_i8 FMOD_CALL FMUSIC_PlaySong(FMUSIC_MODULE* mod) {
    WITH_MODULE(fmod_i8{0});
    m->playing = true;
    m->paused = false;
    m->order = 0;
    m->row = 0;
    m->row_elapsed_ms = 0;
    m->time_ms = 0;
    return 1;
}

fmod_i8 FMOD_CALL FMUSIC_StopSong(FMUSIC_MODULE* mod) {
    WITH_MODULE(fmod_i8{0});
    m->playing = false;
    return 1;
}

fmod_i8 FMOD_CALL FMUSIC_OptimizeChannels(FMUSIC_MODULE* mod, int maxchannels, int minvolume) {
    WITH_MODULE(fmod_i8{0}, maxchannels, minvolume);
    // Checked before either value is stored, so a refused call changes neither.
    if (maxchannels < 0 || minvolume < 0 || minvolume > 256) return 0;
    m->optimise_max_channels = maxchannels;
    m->optimise_min_volume = minvolume;
    return 1;
}

fmod_i8 FMOD_CALL FMUSIC_SetLooping(FMUSIC_MODULE* mod, fmod_i8 looping) {
    WITH_MODULE(fmod_i8{0}, looping);
    m->looping = looping != 0;
    return 1;
}

// Jumps to the start of an order without touching time_ms or the playing state. A song with no
// orders refuses every value.
fmod_i8 FMOD_CALL FMUSIC_SetOrder(FMUSIC_MODULE* mod, int order) {
    WITH_MODULE(fmod_i8{0}, order);
    if (order < 0 || order >= static_cast<int>(m->file.orders.size())) return 0;
    m->order = order;
    m->row = 0;
    m->row_elapsed_ms = 0;
    return 1;
}

// The time already spent in the current row is kept, so playback resumes mid-row. Unpausing does
// not start a stopped song.
fmod_i8 FMOD_CALL FMUSIC_SetPaused(FMUSIC_MODULE* mod, fmod_i8 pause) {
    WITH_MODULE(fmod_i8{0}, pause);
    m->paused = pause != 0;
    return 1;
}

fmod_i8 FMOD_CALL FMUSIC_SetMasterVolume(FMUSIC_MODULE* mod, int volume) {
    WITH_MODULE(fmod_i8{0}, volume);
    if (volume < 0 || volume > 256) return 0;
    m->master_volume = volume;
    return 1;
}

// At 0 the position freezes while the song still counts as playing; at 2 a 10 ms tick moves it 20
// ms.
fmod_i8 FMOD_CALL FMUSIC_SetMasterSpeed(FMUSIC_MODULE* mod, float speed) {
    WITH_MODULE(fmod_i8{0}, speed);
    if (!(speed >= 0.0f && speed <= 10.0f)) return 0;  // NaN too
    m->master_speed = speed;
    return 1;
}

fmod_i8 FMOD_CALL FMUSIC_SetPanSeperation(FMUSIC_MODULE* mod, float pansep) {
    WITH_MODULE(fmod_i8{0}, pansep);
    if (!(pansep >= 0.0f && pansep <= 1.0f)) return 0;
    m->pan_separation = pansep;
    return 1;
}

int FMOD_CALL FMUSIC_GetNumOrders(FMUSIC_MODULE* mod) {
    WITH_MODULE(0);
    return static_cast<int>(m->file.orders.size());
}

int FMOD_CALL FMUSIC_GetNumPatterns(FMUSIC_MODULE* mod) {
    WITH_MODULE(0);
    return static_cast<int>(m->file.pattern_rows.size());
}

int FMOD_CALL FMUSIC_GetNumInstruments(FMUSIC_MODULE* mod) {
    WITH_MODULE(0);
    return m->file.instruments;
}

int FMOD_CALL FMUSIC_GetNumSamples(FMUSIC_MODULE* mod) {
    WITH_MODULE(0);
    return static_cast<int>(m->samples.size());
}

int FMOD_CALL FMUSIC_GetNumChannels(FMUSIC_MODULE* mod) {
    WITH_MODULE(0);
    return m->file.channels;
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

int FMOD_CALL FMUSIC_GetMasterVolume(FMUSIC_MODULE* mod) {
    WITH_MODULE(0);
    return m->master_volume;
}

int FMOD_CALL FMUSIC_GetOrder(FMUSIC_MODULE* mod) {
    WITH_MODULE(0);
    return m->order;
}

int FMOD_CALL FMUSIC_GetPattern(FMUSIC_MODULE* mod) {
    WITH_MODULE(0);
    // The test matters for a song with no orders, where order 0 would index an empty list.
    return m->order < static_cast<int>(m->file.orders.size()) ? m->file.orders[m->order] : 0;
}

int FMOD_CALL FMUSIC_GetSpeed(FMUSIC_MODULE* mod) {
    WITH_MODULE(0);
    // The file's own value; the master speed does not alter it.
    return m->file.speed;
}

int FMOD_CALL FMUSIC_GetBPM(FMUSIC_MODULE* mod) {
    WITH_MODULE(0);
    return m->file.bpm;
}

int FMOD_CALL FMUSIC_GetRow(FMUSIC_MODULE* mod) {
    WITH_MODULE(0);
    return m->row;
}

int FMOD_CALL FMUSIC_GetTime(FMUSIC_MODULE* mod) {
    WITH_MODULE(0);
    // Capped at the largest int, since converting a larger double is undefined.
    return static_cast<int>(std::min(m->time_ms, 2147483647.0));
}

// The pointer refers to the module's own string and is valid only until the song is freed.
const char* FMOD_CALL FMUSIC_GetName(FMUSIC_MODULE* mod) {
    WITH_MODULE(static_cast<const char*>(nullptr));
    return m->file.name.c_str();
}

// The module still owns the returned sample, so the handle ends with the song.
FSOUND_SAMPLE* FMOD_CALL FMUSIC_GetSample(FMUSIC_MODULE* mod, int sampno) {
    WITH_MODULE(static_cast<FSOUND_SAMPLE*>(nullptr), sampno);
    if (sampno < 0 || sampno >= static_cast<int>(m->samples.size())) return nullptr;
    return m->samples[sampno];
}

// Applies to no single song: the flag outlives loads and frees, and reset clears it.
fmod_i8 FMOD_CALL FMUSIC_SetReverb(fmod_i8 reverb) {
    STANDIN_ENTER(fmod_i8{0}, reverb);
    midi_reverb = reverb != 0;
    return 1;
}

}  // extern "C"
