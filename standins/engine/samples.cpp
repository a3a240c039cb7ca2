// Sample slots and playing samples on channels. Slots 0..kSlots-1 hold samples loaded from RIFF
// WAVE files or allocated empty; modules keep their own samples here too (slot -1). A sample's
// bytes are real: the lock hands them out, recording writes into them.
#include <algorithm>
#include <cstring>

#include "engine.h"
#include "wave_file.h"

namespace standin {

namespace {

constexpr int kSlots = 256;
// An allocation beyond this many bytes is refused, as a real engine runs out of memory.
constexpr uint64_t kMaxSampleBytes = 64u * 1024 * 1024;

std::map<const void*, Sample>& samples() {
    static std::map<const void*, Sample> table;
    return table;
}

const void* slots[kSlots];

// The regions each locked sample handed out, until it is unlocked.
struct Lock {
    void* ptr1;
    void* ptr2;
    unsigned int len1;
    unsigned int len2;
};
std::map<const void*, Lock> locks;

// How locks hand out their regions (test control `lock`): as asked, or the first region null,
// N bytes short of what was asked (nothing in the second), only N bytes with the rest in the
// second region, or N bytes longer (a copy of the data followed by N bytes of 0xEE).
enum class LockShape { Normal, Null, Short, Split, Long };
LockShape lock_shape = LockShape::Normal;
std::size_t lock_bytes = 0;
std::vector<uint8_t> long_region;

void free_all() {
    for (auto& [handle, sample] : samples()) release_handle(handle);
    samples().clear();
    locks.clear();
    std::fill(std::begin(slots), std::end(slots), nullptr);
}

// The slot a new sample goes to: FSOUND_FREE picks the first empty one; an occupied slot is
// emptied first (its sample is freed). -1 when there is none.
int take_slot(int index) {
    if (index == FSOUND_FREE) {
        for (int i = 0; i < kSlots; ++i) {
            if (!slots[i]) return i;
        }
        return -1;
    }
    if (index < 0 || index >= kSlots) return -1;
    if (slots[index]) free_sample(slots[index]);
    return index;
}

int bytes_per_frame(unsigned int mode) { return ((mode & 0x10) ? 2 : 1) * ((mode & 0x40) ? 2 : 1); }

unsigned int loop_mode_of(unsigned int mode) {
    if (mode & 0x2) return 2;
    if (mode & 0x4) return 4;
    return 1;
}

// The name a loaded sample gets: the file's INAM text if it has one, else the file's name.
std::string name_for(const char* path, const WaveFile& wave) {
    for (const auto& [id, text] : wave.info) {
        if (id == "INAM") return text;
    }
    const char* base = path;
    for (const char* c = path; *c; ++c) {
        if (*c == '/' || *c == '\\') base = c + 1;
    }
    return base;
}

bool valid_defaults(int frequency, int volume, int pan, int priority) {
    return (frequency == -1 || (frequency >= 100 && frequency <= 705600)) && volume >= -1 && volume <= 255 &&
           pan >= -1 && pan <= 255 && priority >= -1 && priority <= 255;
}

std::string describe(const void* handle, const Sample& s) {
    return format_arg(handle) + " slot " + std::to_string(s.slot) + " length " + std::to_string(s.length) +
           " mode " + std::to_string(s.mode) + " frequency " + std::to_string(s.frequency) + " volume " +
           std::to_string(s.volume) + " pan " + std::to_string(s.pan) + " priority " + std::to_string(s.priority) +
           " bytes " + std::to_string(s.data.size()) + " name \"" + s.name + "\"";
}

bool control(const Words& words, std::string& answer) {
    // sample SLOT: what the slot holds ("empty" if nothing)
    if (words[0] == "sample" && words.size() == 2) {
        int slot = std::stoi(words[1]);
        if (slot < 0 || slot >= kSlots || !slots[slot]) {
            answer = "empty";
        } else {
            answer = describe(slots[slot], samples()[slots[slot]]);
        }
        return true;
    }
    // lock normal|null | lock short|split|long N: how the next locks hand out their regions
    if (words[0] == "lock" && (words.size() == 2 || words.size() == 3)) {
        static const std::map<std::string, LockShape> kShapes = {{"normal", LockShape::Normal},
                                                                 {"null", LockShape::Null},
                                                                 {"short", LockShape::Short},
                                                                 {"split", LockShape::Split},
                                                                 {"long", LockShape::Long}};
        auto shape = kShapes.find(words[1]);
        bool sized = shape != kShapes.end() && shape->second != LockShape::Normal && shape->second != LockShape::Null;
        if (shape == kShapes.end() || sized != (words.size() == 3)) {
            answer = "error: lock normal|null, or lock short|split|long BYTES";
        } else {
            lock_shape = shape->second;
            lock_bytes = sized ? std::stoul(words[2]) : 0;
        }
        return true;
    }
    // samples: how many samples the engine holds (slots and modules)
    if (words[0] == "samples" && words.size() == 1) {
        answer = std::to_string(samples().size());
        return true;
    }
    return false;
}

void reset() {
    free_all();
    lock_shape = LockShape::Normal;
    lock_bytes = 0;
    long_region.clear();
}

const AreaRegistration kArea({"samples", nullptr, free_all, reset, control});

FSOUND_SAMPLE* put_in_slot(int slot, Sample sample) {
    sample.slot = slot;
    FSOUND_SAMPLE* handle = add_sample(std::move(sample));
    slots[slot] = handle;
    return handle;
}

}  // namespace

FSOUND_SAMPLE* add_sample(Sample sample) {
    FSOUND_SAMPLE* handle = new_handle<FSOUND_SAMPLE>(HandleKind::Sample);
    samples()[handle] = std::move(sample);
    return handle;
}

Sample* find_sample(const void* handle, const char* function) {
    if (!check_handle(handle, HandleKind::Sample, function)) return nullptr;
    return live_sample(handle);
}

Sample* live_sample(const void* handle) {
    auto found = samples().find(handle);
    return found == samples().end() ? nullptr : &found->second;
}

void free_sample(const void* handle) {
    stop_channels_of(handle);
    recording_sample_freed(handle);
    auto found = samples().find(handle);
    if (found != samples().end()) {
        int slot = found->second.slot;
        if (slot >= 0 && slot < kSlots && slots[slot] == handle) slots[slot] = nullptr;
        samples().erase(found);
    }
    locks.erase(handle);
    release_handle(handle);
}

}  // namespace standin

using namespace standin;

extern "C" {

FSOUND_SAMPLE* FMOD_CALL FSOUND_Sample_Load(int index, const char* name, unsigned int mode, int offset, int length) {
    STANDIN_ENTER(static_cast<FSOUND_SAMPLE*>(nullptr), index, name, mode, offset, length);
    if (!settings.started || name == nullptr || offset < 0 || length < 0) return nullptr;
    WaveFile wave;
    if (!read_wave_file(name, wave)) return nullptr;
    // offset and length (0: to the end) are in bytes of the file's data.
    if (static_cast<std::size_t>(offset) > wave.data.size()) return nullptr;
    std::size_t available = wave.data.size() - static_cast<std::size_t>(offset);
    std::size_t take = length == 0 ? available : std::min<std::size_t>(available, static_cast<std::size_t>(length));
    int slot = take_slot(index);
    if (slot < 0) return nullptr;
    Sample sample;
    sample.name = name_for(name, wave);
    unsigned int format = (wave.bits == 16 ? 0x10u : 0x8u) | (wave.channels == 2 ? 0x40u : 0x20u);
    // The file decides the format; of the caller's mode only the loop and mixing bits stay.
    sample.mode = format | (mode & ~0x78u);
    std::size_t block = static_cast<std::size_t>(bytes_per_frame(sample.mode));
    take -= take % block;
    sample.data.assign(wave.data.begin() + offset, wave.data.begin() + offset + static_cast<std::ptrdiff_t>(take));
    sample.length = static_cast<uint32_t>(take / block);
    sample.frequency = wave.rate;
    return put_in_slot(slot, std::move(sample));
}

FSOUND_SAMPLE* FMOD_CALL FSOUND_Sample_Alloc(int index, int length, unsigned int mode, int deffreq, int defvol,
                                             int defpan, int defpri) {
    STANDIN_ENTER(static_cast<FSOUND_SAMPLE*>(nullptr), index, length, mode, deffreq, defvol, defpan, defpri);
    if (!settings.started || length < 0) return nullptr;
    if (!valid_defaults(deffreq, defvol, defpan, defpri)) return nullptr;
    if (!(mode & 0x18) || (mode & 0x18) == 0x18 || (mode & 0x60) == 0x60) return nullptr;  // one width, one layout
    uint64_t bytes = static_cast<uint64_t>(length) * static_cast<uint64_t>(bytes_per_frame(mode));
    if (bytes > kMaxSampleBytes) return nullptr;
    int slot = take_slot(index);
    if (slot < 0) return nullptr;
    Sample sample;
    sample.mode = (mode & 0x60) ? mode : (mode | 0x20);
    sample.length = static_cast<uint32_t>(length);
    sample.data.assign(static_cast<std::size_t>(bytes), 0);
    if (deffreq != -1) sample.frequency = deffreq;
    if (defvol != -1) sample.volume = defvol;
    if (defpan != -1) sample.pan = defpan;
    if (defpri != -1) sample.priority = defpri;
    return put_in_slot(slot, std::move(sample));
}

void FMOD_CALL FSOUND_Sample_Free(FSOUND_SAMPLE* sample) {
    STANDIN_ENTER_VOID(static_cast<const void*>(sample));
    if (find_sample(sample, __func__)) free_sample(sample);
}

fmod_i8 FMOD_CALL FSOUND_Sample_Lock(FSOUND_SAMPLE* sample, int offset, int length, void** ptr1, void** ptr2,
                                     unsigned int* len1, unsigned int* len2) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(sample), offset, length, Out{ptr1}, Out{ptr2}, Out{len1},
                  Out{len2});
    Sample* found = find_sample(sample, __func__);
    if (!found || !ptr1 || !ptr2 || !len1 || !len2 || offset < 0 || length < 0) return 0;
    std::size_t size = found->data.size();
    auto at = static_cast<std::size_t>(offset);
    auto want = static_cast<std::size_t>(length);
    if (at > size || (at == size && want > 0) || want > size) return 0;
    // A sample without bytes locks as an empty region at a valid address.
    static uint8_t empty_region;
    uint8_t* base = size ? found->data.data() : &empty_region;
    std::size_t first = std::min(want, size - at);
    *ptr1 = base + at;
    *len1 = static_cast<unsigned int>(first);
    // A lock that runs past the end continues at the start of the sample.
    *ptr2 = want > first ? base : nullptr;
    *len2 = static_cast<unsigned int>(want - first);
    switch (lock_shape) {
        case LockShape::Normal: break;
        case LockShape::Null:
            *ptr1 = *ptr2 = nullptr;
            *len1 = *len2 = 0;
            break;
        case LockShape::Short:
            *len1 = static_cast<unsigned int>(first > lock_bytes ? first - lock_bytes : 0);
            *ptr2 = nullptr;
            *len2 = 0;
            break;
        case LockShape::Split:
            if (lock_bytes < first && want == first) {  // a lock that wraps keeps its own split
                *len1 = static_cast<unsigned int>(lock_bytes);
                *ptr2 = base + at + lock_bytes;
                *len2 = static_cast<unsigned int>(want - lock_bytes);
            }
            break;
        case LockShape::Long:
            long_region.assign(base + at, base + at + first);
            long_region.resize(first + lock_bytes, 0xEE);
            *ptr1 = long_region.data();
            *len1 = static_cast<unsigned int>(long_region.size());
            break;
    }
    locks[sample] = Lock{*ptr1, *ptr2, *len1, *len2};
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_Sample_Unlock(FSOUND_SAMPLE* sample, void* ptr1, void* ptr2, unsigned int len1,
                                       unsigned int len2) {
    // The region pointers are addresses of this run: the journal shows only whether they are
    // given, and the engine itself checks that they are the ones its lock handed out.
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(sample), Out{ptr1}, Out{ptr2}, len1, len2);
    Sample* found = find_sample(sample, __func__);
    auto lock = locks.find(sample);
    if (!found || lock == locks.end()) return 0;
    bool same = lock->second.ptr1 == ptr1 && lock->second.ptr2 == ptr2 && lock->second.len1 == len1 &&
                lock->second.len2 == len2;
    locks.erase(lock);
    return same ? 1 : 0;
}

fmod_i8 FMOD_CALL FSOUND_Sample_SetDefaults(FSOUND_SAMPLE* sample, int deffreq, int defvol, int defpan, int defpri) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(sample), deffreq, defvol, defpan, defpri);
    Sample* found = find_sample(sample, __func__);
    // -1 leaves a default as it is; any value out of range refuses the whole call.
    if (!found || !valid_defaults(deffreq, defvol, defpan, defpri)) return 0;
    if (deffreq != -1) found->frequency = deffreq;
    if (defvol != -1) found->volume = defvol;
    if (defpan != -1) found->pan = defpan;
    if (defpri != -1) found->priority = defpri;
    return 1;
}

FSOUND_SAMPLE* FMOD_CALL FSOUND_Sample_Get(int sampno) {
    STANDIN_ENTER(static_cast<FSOUND_SAMPLE*>(nullptr), sampno);
    if (!settings.started || sampno < 0 || sampno >= kSlots) return nullptr;
    return static_cast<FSOUND_SAMPLE*>(const_cast<void*>(slots[sampno]));
}

const char* FMOD_CALL FSOUND_Sample_GetName(FSOUND_SAMPLE* sample) {
    STANDIN_ENTER(static_cast<const char*>(nullptr), static_cast<const void*>(sample));
    Sample* found = find_sample(sample, __func__);
    return found ? found->name.c_str() : nullptr;
}

unsigned int FMOD_CALL FSOUND_Sample_GetLength(FSOUND_SAMPLE* sample) {
    STANDIN_ENTER(0u, static_cast<const void*>(sample));
    Sample* found = find_sample(sample, __func__);
    return found ? found->length : 0;
}

fmod_i8 FMOD_CALL FSOUND_Sample_GetDefaults(FSOUND_SAMPLE* sample, int* deffreq, int* defvol, int* defpan,
                                            int* defpri) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(sample), Out{deffreq}, Out{defvol}, Out{defpan}, Out{defpri});
    Sample* found = find_sample(sample, __func__);
    if (!found) return 0;
    if (deffreq) *deffreq = found->frequency;
    if (defvol) *defvol = found->volume;
    if (defpan) *defpan = found->pan;
    if (defpri) *defpri = found->priority;
    override_out(__func__, 0, deffreq);
    override_out(__func__, 1, defvol);
    override_out(__func__, 2, defpan);
    override_out(__func__, 3, defpri);
    return 1;
}

unsigned int FMOD_CALL FSOUND_Sample_GetMode(FSOUND_SAMPLE* sample) {
    STANDIN_ENTER(0u, static_cast<const void*>(sample));
    Sample* found = find_sample(sample, __func__);
    return found ? found->mode : 0;
}

}  // extern "C"

namespace {

int play(int channel, FSOUND_SAMPLE* sample, bool paused, const char* function) {
    Sample* found = find_sample(sample, function);
    if (!found) return -1;
    return start_channel(channel, Channel::Source::Sample, sample, found->length, found->frequency, found->volume,
                         found->pan, loop_mode_of(found->mode), paused);
}

}  // namespace

extern "C" {

int FMOD_CALL FSOUND_PlaySound(int channel, FSOUND_SAMPLE* sample) {
    STANDIN_ENTER(-1, channel, static_cast<const void*>(sample));
    return play(channel, sample, false, __func__);
}

int FMOD_CALL FSOUND_PlaySoundEx(int channel, FSOUND_SAMPLE* sample, FSOUND_DSPUNIT* dsp, fmod_i8 startpaused) {
    STANDIN_ENTER(-1, channel, static_cast<const void*>(sample), static_cast<const void*>(dsp), startpaused);
    if (dsp && !check_handle(dsp, HandleKind::DspUnit, __func__)) return -1;
    return play(channel, sample, startpaused != 0, __func__);
}

}  // extern "C"
