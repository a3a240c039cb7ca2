// Sample slots and playing samples on channels. Slots 0..255 hold samples loaded from files
// (RIFF WAVE, also behind an ID3v2 tag, Ogg Vorbis and MP3) or allocated empty; modules keep their
// own samples here too (slot -1). A sample's bytes are real: the lock hands them out,
// recording writes into them. The real engine takes any load index and writes beyond its own
// table for those outside 0..255; here such a sample is kept apart, in bounded storage, and
// `FSOUND_Sample_Get` answers only for the table.
#include <algorithm>
#include <cstring>

#include "engine.h"
#include "ogg_vorbis.h"
#include "pcm_decoder.h"
#include "wave_file.h"

namespace standin {

namespace {

constexpr int kSlots = 256;
// Beyond these many bytes for one sample, or for all of them together, an allocation or a load
// is refused, as a real engine runs out of memory.
constexpr uint64_t kMaxSampleBytes = 256u * 1024 * 1024;
constexpr uint64_t kMaxHeldBytes = 512u * 1024 * 1024;

// Mode bits.
constexpr unsigned int kLoopOff = 0x1, kLoopNormal = 0x2, kLoopBidi = 0x4;
constexpr unsigned int k8Bits = 0x8, k16Bits = 0x10, kMono = 0x20, kStereo = 0x40, kUnsigned = 0x80, kSigned = 0x100;
constexpr unsigned int kFormatBits = k8Bits | k16Bits | kMono | kStereo;
constexpr unsigned int k2D = 0x2000, kStreamable = 0x4000, kRaw = 0x10000, kForceMono = 0x40000;
constexpr unsigned int kHardware2D = 0x80000, kEffects = 0x100000;

std::map<const void*, Sample>& samples() {
    static std::map<const void*, Sample> table;
    return table;
}

// Load index -> sample: the table 0..255 and, apart, any other index a load was given.
std::map<int, const void*> slots;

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
    slots.clear();
}

// FSOUND_Close frees what was loaded or allocated at an index; a module's samples stay with the
// module, which outlives the close.
void free_slots() {
    for (const auto& [index, handle] : slots) {
        locks.erase(handle);
        release_handle(handle);
        samples().erase(handle);
    }
    slots.clear();
}

uint64_t held_bytes() {
    uint64_t total = 0;
    for (const auto& [handle, sample] : samples()) total += sample.data.size();
    return total;
}

const void* in_slot(int index) {
    auto found = slots.find(index);
    return found == slots.end() ? nullptr : found->second;
}

// The index a new sample goes to: FSOUND_FREE picks the first empty slot of the table (-1 when
// it is full); any other index is taken as given.
int choose_index(int index) {
    if (index != FSOUND_FREE) return index;
    for (int i = 0; i < kSlots; ++i) {
        if (!in_slot(i)) return i;
    }
    return FSOUND_FREE;
}

int bytes_per_frame(unsigned int mode) { return ((mode & k16Bits) ? 2 : 1) * ((mode & kStereo) ? 2 : 1); }

unsigned int loop_mode_of(unsigned int mode) {
    if (mode & kLoopNormal) return 2;
    if (mode & kLoopBidi) return 4;
    return 1;
}

// Hardware buffers exist under DirectSound (also chosen automatically) only.
bool hardware_mixing() { return settings.output == 2 || settings.output == -1; }

// The mode the engine reports for a sample of the given format: a loop mode (off unless one is
// asked), effects bringing 2-D, streamable and (with hardware) 2-D hardware mixing, and 2-D
// hardware mixing meaning 2-D, or plain 2-D software mixing without hardware.
unsigned int settled_mode(unsigned int asked, unsigned int format) {
    unsigned int mode = (asked & ~(kFormatBits | kUnsigned | kSigned)) | format;
    if (!(mode & (kLoopOff | kLoopNormal | kLoopBidi))) mode |= kLoopOff;
    if (mode & kEffects) mode |= k2D | kStreamable | (hardware_mixing() ? kHardware2D : 0);
    if (mode & kHardware2D) {
        mode |= k2D;
        if (!hardware_mixing()) mode &= ~kHardware2D;
    }
    return mode;
}

// A sound's frames as the engine holds them: 8-bit data signed, 16-bit little-endian signed,
// narrowed to 8 bits and mixed down to mono when the mode asks.
std::vector<uint8_t> held_data(const WaveFile& sound, bool to_8_bits, bool to_mono) {
    int channels = sound.channels;
    bool wide = sound.bits == 16;
    int out_channels = to_mono ? 1 : channels;
    bool out_wide = wide && !to_8_bits;
    std::size_t block = static_cast<std::size_t>(channels) * (wide ? 2 : 1);
    std::size_t frames = sound.data.size() / block;
    std::vector<uint8_t> out;
    out.reserve(frames * static_cast<std::size_t>(out_channels) * (out_wide ? 2 : 1));
    auto value_at = [&](std::size_t frame, int channel) -> int {  // as 16-bit signed
        const uint8_t* p = sound.data.data() + frame * block + static_cast<std::size_t>(channel) * (wide ? 2 : 1);
        if (wide) return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
        return (p[0] - 128) * 256;
    };
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < out_channels; ++c) {
            int v = to_mono && channels == 2 ? (value_at(f, 0) + value_at(f, 1)) / 2 : value_at(f, c);
            if (out_wide) {
                out.push_back(static_cast<uint8_t>(v & 0xFF));
                out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
            } else {
                out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
            }
        }
    }
    return out;
}

// A sound file whose own header starts at `at`: RIFF WAVE (perhaps behind an ID3v2 tag), Ogg
// Vorbis or MP3 (also behind an ID3v2 tag).
bool read_sound(const std::vector<uint8_t>& file, std::size_t at, WaveFile& sound) {
    if (at >= file.size()) return false;
    std::size_t header = skip_id3v2(file, at);
    if (parse_wave(file.data() + header, file.size() - header, sound)) return true;
    if (decode_ogg_vorbis(file.data() + at, file.size() - at, kMaxSampleBytes, sound)) return true;
    auto mp3 = open_mp3_decoder(std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(at), file.end()));
    return mp3 && decode_whole(*mp3, kMaxSampleBytes, sound);
}

std::string describe(const void* handle, const Sample& s) {
    return format_arg(handle) + " slot " + std::to_string(s.slot) + " length " + std::to_string(s.length) +
           " mode " + std::to_string(s.mode) + " frequency " + std::to_string(s.frequency) + " volume " +
           std::to_string(s.volume) + " pan " + std::to_string(s.pan) + " priority " + std::to_string(s.priority) +
           " bytes " + std::to_string(s.data.size()) + " name \"" + s.name + "\"";
}

bool control(const Words& words, std::string& answer) {
    // sample INDEX: what the slot (or an index outside the table) holds ("empty" if nothing)
    if (words[0] == "sample" && words.size() == 2) {
        const void* held = nullptr;
        try {
            held = in_slot(std::stoi(words[1]));
        } catch (const std::exception&) {
            answer = "error: sample INDEX";
            return true;
        }
        answer = held ? describe(held, samples()[held]) : "empty";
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

const AreaRegistration kArea({"samples", nullptr, free_slots, reset, control});

// A used index keeps its sample object: the new sound replaces the old one in place, under the
// same handle (what played it stops, a recording into it ends). Null when the engine would
// hold too many bytes.
FSOUND_SAMPLE* put_at(int index, Sample sample) {
    sample.slot = index;
    const void* used = in_slot(index);
    uint64_t replaced = used ? samples()[used].data.size() : 0;
    if (held_bytes() - replaced + sample.data.size() > kMaxHeldBytes) return nullptr;
    if (used) {
        stop_channels_of(used);
        recording_sample_freed(used);
        locks.erase(used);
        samples()[used] = std::move(sample);
        return static_cast<FSOUND_SAMPLE*>(const_cast<void*>(used));
    }
    FSOUND_SAMPLE* handle = add_sample(std::move(sample));
    slots[index] = handle;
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
        auto slot = slots.find(found->second.slot);
        if (slot != slots.end() && slot->second == handle) slots.erase(slot);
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
    // The length is not used for files; a negative offset counts as the start of the file.
    (void)length;
    if (!settings.started || name == nullptr) return nullptr;
    std::vector<uint8_t> file;
    if (!read_whole_file(name, file)) return nullptr;
    std::size_t at = offset > 0 ? static_cast<std::size_t>(offset) : 0;
    if (at > file.size()) return nullptr;
    Sample sample;
    unsigned int format = 0;
    if (mode & kRaw) {
        // Raw: every byte from the offset on is data, in the format the mode gives (8-bit
        // mono unless it says otherwise), as it is.
        format = ((mode & k16Bits) ? k16Bits : k8Bits) | ((mode & kStereo) ? kStereo : kMono) | kSigned;
        std::size_t block = static_cast<std::size_t>(bytes_per_frame(format));
        std::size_t take = (file.size() - at) / block * block;
        sample.data.assign(file.begin() + static_cast<std::ptrdiff_t>(at),
                           file.begin() + static_cast<std::ptrdiff_t>(at + take));
        sample.frequency = 44100;
    } else {
        WaveFile sound;
        if (!read_sound(file, at, sound)) return nullptr;
        // The 8-bit mode bit narrows to 8-bit mono; force-mono mixes down; the 16-bit bit and
        // the layout bits change nothing.
        bool to_8_bits = (mode & k8Bits) != 0;
        bool to_mono = to_8_bits || (mode & kForceMono) != 0;
        sample.data = held_data(sound, to_8_bits, to_mono);
        bool wide = sound.bits == 16 && !to_8_bits;
        bool stereo = sound.channels == 2 && !to_mono;
        format = (wide ? k16Bits : k8Bits) | (stereo ? kStereo : kMono) | kSigned;
        sample.frequency = sound.rate;
    }
    if (sample.data.size() > kMaxSampleBytes) return nullptr;
    int chosen = choose_index(index);
    if (chosen == FSOUND_FREE) return nullptr;
    sample.mode = settled_mode(mode, format);
    sample.length = static_cast<uint32_t>(sample.data.size() / static_cast<std::size_t>(bytes_per_frame(format)));
    // A loaded file has no name; stereo sounds default to stereo pan.
    sample.priority = 255;
    sample.pan = (format & kStereo) ? FSOUND_STEREOPAN : 128;
    return put_at(chosen, std::move(sample));
}

FSOUND_SAMPLE* FMOD_CALL FSOUND_Sample_Alloc(int index, int length, unsigned int mode, int deffreq, int defvol,
                                             int defpan, int defpri) {
    STANDIN_ENTER(static_cast<FSOUND_SAMPLE*>(nullptr), index, length, mode, deffreq, defvol, defpan, defpri);
    if (!settings.started || length <= 0) return nullptr;
    if ((mode & (k8Bits | k16Bits)) == (k8Bits | k16Bits) || (mode & (kMono | kStereo)) == (kMono | kStereo)) {
        return nullptr;  // one width, one layout
    }
    // Left out, the format is 8-bit mono; the data is signed unless asked unsigned.
    unsigned int format = ((mode & k16Bits) ? k16Bits : k8Bits) | ((mode & kStereo) ? kStereo : kMono) |
                          ((mode & kUnsigned) ? kUnsigned : kSigned);
    uint64_t bytes = static_cast<uint64_t>(length) * static_cast<uint64_t>(bytes_per_frame(format));
    if (bytes > kMaxSampleBytes) return nullptr;
    int chosen = choose_index(index);
    if (chosen == FSOUND_FREE) return nullptr;
    Sample sample;
    sample.mode = settled_mode(mode, format);
    sample.length = static_cast<uint32_t>(length);
    sample.data.assign(static_cast<std::size_t>(bytes), 0);
    // The defaults are kept as given, unchecked.
    sample.frequency = deffreq;
    sample.volume = defvol;
    sample.pan = defpan;
    sample.priority = defpri;
    return put_at(chosen, std::move(sample));
}

void FMOD_CALL FSOUND_Sample_Free(FSOUND_SAMPLE* sample) {
    STANDIN_ENTER_VOID(static_cast<const void*>(sample));
    if (find_sample(sample, __func__)) free_sample(sample);
}

fmod_i8 FMOD_CALL FSOUND_Sample_Lock(FSOUND_SAMPLE* sample, int offset, int length, void** ptr1, void** ptr2,
                                     unsigned int* len1, unsigned int* len2) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(sample), offset, length, Out{ptr1}, Out{ptr2}, Out{len1},
                  Out{len2});
    // A failed lock leaves no regions. The real engine writes all four outputs unchecked (a
    // null one faults it); here a lock missing one is refused and writes none of them.
    if (!ptr1 || !ptr2 || !len1 || !len2) return fmod_i8{0};
    auto refuse = [&]() -> fmod_i8 {
        *ptr1 = *ptr2 = nullptr;
        *len1 = *len2 = 0;
        return 0;
    };
    Sample* found = find_sample(sample, __func__);
    if (!found || offset < 0 || length < 0) return refuse();
    std::size_t size = found->data.size();
    auto at = static_cast<std::size_t>(offset);
    // An offset must lie inside the data (a sample without bytes locks empty at 0).
    if (at > size || (at == size && size > 0)) return refuse();
    // A sample without bytes locks as an empty region at a valid address.
    static uint8_t empty_region;
    uint8_t* base = size ? found->data.data() : &empty_region;
    // Longer than the sample: clipped to its size; past the end, the rest is at the start.
    std::size_t want = std::min(static_cast<std::size_t>(length), size);
    std::size_t first = std::min(want, size - at);
    *ptr1 = base + at;
    *len1 = static_cast<unsigned int>(first);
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
    // given. As the real engine, the regions are not checked against the lock's.
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(sample), Out{ptr1}, Out{ptr2}, len1, len2);
    if (!find_sample(sample, __func__)) return 0;
    locks.erase(sample);
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_Sample_SetDefaults(FSOUND_SAMPLE* sample, int deffreq, int defvol, int defpan, int defpri) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(sample), deffreq, defvol, defpan, defpri);
    Sample* found = find_sample(sample, __func__);
    if (!found) return 0;
    // Each value on its own: a negative one (and a frequency up to 100) leaves the default as
    // it is; volume, pan and priority above 255 are taken as 255; the frequency has no top.
    auto settle = [](int& field, int value) {
        if (value >= 0) field = std::min(value, 255);
    };
    if (deffreq > 100) found->frequency = deffreq;
    settle(found->volume, defvol);
    settle(found->pan, defpan);
    settle(found->priority, defpri);
    return 1;
}

FSOUND_SAMPLE* FMOD_CALL FSOUND_Sample_Get(int sampno) {
    // The real engine reads beyond its table for numbers from 256 up to some bound, answering
    // whatever lies there; here only the table answers.
    STANDIN_ENTER(static_cast<FSOUND_SAMPLE*>(nullptr), sampno);
    if (!settings.started || sampno < 0 || sampno >= kSlots) return nullptr;
    return static_cast<FSOUND_SAMPLE*>(const_cast<void*>(in_slot(sampno)));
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
    // A stereo sample left at the centre plays with stereo pan; hardware and effects samples take
    // hardware voices where the output has them.
    int pan = (found->mode & 0x40u) && found->pan == 128 ? FSOUND_STEREOPAN : found->pan;
    bool hardware = (found->mode & (0x80000u | 0x100000u)) != 0;
    // Started without software channels, the real engine refuses a free one with 0.
    if (channel == FSOUND_FREE && !hardware && settings.started && settings.software_channels == 0) return 0;
    return start_channel(channel, Channel::Source::Sample, sample, found->length, found->frequency, found->volume,
                         pan, loop_mode_of(found->mode), paused, hardware);
}

}  // namespace

extern "C" {

int FMOD_CALL FSOUND_PlaySound(int channel, FSOUND_SAMPLE* sample) {
    STANDIN_ENTER(-1, channel, static_cast<const void*>(sample));
    return play(channel, sample, false, __func__);
}

int FMOD_CALL FSOUND_PlaySoundEx(int channel, FSOUND_SAMPLE* sample, FSOUND_DSPUNIT* dsp, fmod_i8 startpaused) {
    STANDIN_ENTER(-1, channel, static_cast<const void*>(sample), static_cast<const void*>(dsp), startpaused);
    // A DSP unit the engine never made is refused (the real engine answers 0 there too).
    if (dsp && !check_handle(dsp, HandleKind::DspUnit, __func__)) return 0;
    return play(channel, sample, startpaused != 0, __func__);
}

}  // extern "C"
