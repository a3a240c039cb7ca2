// The channel pool: software channels 0..N-1 made at start-up, under DirectSound the hardware
// channels N..N+63 after them, and the system channel -1000.
#include <algorithm>
#include <string>

#include "engine.h"
#include "mixer/mixer.h"

namespace standin {

namespace {

std::vector<Channel> pool;
Channel system_channel;
bool system_levels_set = false;  // levels given by a test override the computed ones
int next_free = 0;               // where the search for a free channel starts: the real engine goes round

constexpr uint32_t kMaxUses = (0x7FFFFFFFu / kChannelHandleStep) - 1;

void count_use(Channel& channel) { channel.uses = channel.uses >= kMaxUses ? 1 : channel.uses + 1; }

int clamp_level(int value) { return std::clamp(value, 0, 255); }

// Hardware voices exist only under DirectSound (or the automatic choice, which takes it).
constexpr int kHardwareChannels = 64;
constexpr int kHardwareFirstPick = 32;  // FSOUND_FREE starts this far into the hardware channels

bool hardware_output() { return settings.output == 2 || settings.output == -1; }
int software_count() { return settings.software_channels; }

// The pool sized for the engine as started; false when it is not started.
bool pool_ready() {
    if (!settings.started) return false;
    auto wanted = static_cast<std::size_t>(software_count() + (hardware_output() ? kHardwareChannels : 0));
    if (pool.size() != wanted) {
        // Use counts start afresh with every start-up: the first start on a channel after a
        // close answers the same handle as the first one before it.
        pool.assign(wanted, Channel{});
        for (std::size_t i = 0; i < wanted; ++i) pool[i].index = static_cast<int>(i);
    }
    return true;
}

// A playing channel of the pool, or null (FSOUND_ALL, the system channel, old handles and
// idle channels are not one).
Channel* playing_channel(int number) {
    if (number == FSOUND_SYSTEMCHANNEL) return nullptr;
    Channel* channel = find_channel(number);
    return channel && channel->playing ? channel : nullptr;
}

// Apply a setting to one playing channel, or to every channel with FSOUND_ALL, which answers
// `all_answer` (the real engine makes the change on every channel yet answers 0 for some).
template <class Apply>
fmod_i8 set_on(int number, Apply apply, fmod_i8 all_answer = 1) {
    if (number == FSOUND_ALL) {
        if (!pool_ready()) return 0;
        for (Channel& channel : pool) {
            apply(channel);
            mixer_channel_changed(channel);
        }
        return all_answer;
    }
    Channel* channel = playing_channel(number);
    if (!channel) return 0;
    apply(*channel);
    mixer_channel_changed(*channel);
    return 1;
}

// The software channel FSOUND_FREE takes, going round from where the last one was taken: one
// that is idle and not reserved, else one that plays but is not reserved; -1 if all are reserved.
int pick_software_channel() {
    int count = software_count();
    if (count <= 0) return -1;
    int start = next_free % count;
    for (bool idle_only : {true, false}) {
        for (int step = 0; step < count; ++step) {
            Channel& channel = pool[(start + step) % count];
            if (channel.reserved || (idle_only && channel.playing)) continue;
            return channel.index;
        }
    }
    return -1;
}

// The hardware channel FSOUND_FREE takes: the lowest idle one from N+32 up, then from N.
int pick_hardware_channel() {
    int first = software_count();
    for (int step = 0; step < kHardwareChannels; ++step) {
        int index = first + (kHardwareFirstPick + step) % kHardwareChannels;
        if (!pool[index].reserved && !pool[index].playing) return index;
    }
    return -1;
}

// Whether a channel index can carry a sound of the given kind.
bool fits(int index, bool hardware) {
    int first = hardware ? software_count() : 0;
    int count = hardware ? kHardwareChannels : software_count();
    return index >= first && index < first + count && index < static_cast<int>(pool.size());
}

bool loops(const Channel& channel) { return (channel.loop_mode & 0x6u) != 0; }

// Move a sample channel on by `ms`; a negative frequency plays backwards.
void advance(Channel& channel, uint32_t ms) {
    channel.position_fraction += static_cast<double>(channel.frequency) * ms / 1000.0;
    auto whole = static_cast<int64_t>(channel.position_fraction);
    channel.position_fraction -= static_cast<double>(whole);
    int64_t moved = static_cast<int64_t>(channel.position) + whole;
    auto length = static_cast<int64_t>(channel.length);
    if (length > 0 && (moved >= length || moved < 0)) {
        if (!loops(channel)) {
            channel.playing = false;  // a natural end: the handle stays the current one
            channel.position = 0;
            return;
        }
        moved = ((moved % length) + length) % length;
    }
    channel.position = static_cast<uint32_t>(std::max<int64_t>(moved, 0));
}

void tick(uint32_t ms) {
    // The mixer renders the step from where the channels are, then they move on.
    mixer_clock_step(ms);
    if (system_channel.paused) return;
    for (Channel& channel : pool) {
        if (!channel.playing || channel.paused || channel.source != Channel::Source::Sample) continue;
        advance(channel, ms);
    }
}

void close() {
    mixer_close();
    pool.clear();
    system_channel = Channel{};
    system_levels_set = false;
    next_free = 0;
}

void reset() { close(); }

std::string describe(const Channel& c) {
    auto number = [](auto value) { return std::to_string(value); };
    return std::string(c.playing ? "playing" : "idle") + " source " + format_arg(c.source_handle) + " position " +
           number(c.position) + " length " + number(c.length) + " frequency " + number(c.frequency) + " volume " +
           number(c.volume) + (c.volume_absolute ? " absolute" : "") + " pan " + number(c.pan) + " loop " +
           number(c.loop_mode) + " paused " + number(int{c.paused}) + " mute " + number(int{c.mute}) +
           " surround " + number(int{c.surround}) + " reserved " + number(int{c.reserved});
}

bool control(const Words& words, std::string& answer) {
    // channel N: the state of a channel (an index, a handle, or -1000: the system channel)
    if (words[0] == "channel" && words.size() == 2) {
        // A word that is not a number makes std::stoi throw; run_control catches that and turns it
        // into an error answer.
        Channel* channel = find_channel(std::stoi(words[1]));
        answer = channel ? describe(*channel) : "error: no such channel";
        return true;
    }
    // sfx: the effects master volume and the pan separation
    if (words[0] == "sfx" && words.size() == 1) {
        answer = "master " + std::to_string(settings.sfx_master_volume) + " separation " +
                 format_arg(settings.pan_separation);
        return true;
    }
    // levels CHANNEL LEFT RIGHT: what the meters show for a channel (-1000: the system channel)
    if (words[0] == "levels" && words.size() == 4) {
        int number = std::stoi(words[1]);
        Channel* channel = find_channel(number);
        if (!channel) {
            answer = "error: no such channel";
        } else {
            channel->level_left = std::stof(words[2]);
            channel->level_right = std::stof(words[3]);
            // The system channel needs this flag because its meters are normally computed: with
            // it, even levels of 0 and 0 hold. On a software channel 0 and 0 mean "compute them
            // again".
            if (number == FSOUND_SYSTEMCHANNEL) system_levels_set = true;
        }
        return true;
    }
    return false;
}

const AreaRegistration kArea({"channels", tick, close, reset, control});

}  // namespace

bool is_hardware(const Channel& channel) { return channel.index >= software_count(); }

int channel_handle(const Channel& channel) {
    return channel.index + kChannelHandleStep * static_cast<int>(channel.uses);
}

Channel* find_channel(int number) {
    if (!pool_ready()) return nullptr;
    if (number == FSOUND_SYSTEMCHANNEL) return &system_channel;
    if (number < 0) return nullptr;
    int index = number % kChannelHandleStep;
    if (index >= static_cast<int>(pool.size())) return nullptr;
    Channel& channel = pool[index];
    if (number >= kChannelHandleStep && number != channel_handle(channel)) return nullptr;
    return &channel;
}

namespace {

Channel& start_on(int index, Channel::Source source, const void* handle, uint32_t length, int frequency, int volume,
                  int pan, unsigned int loop_mode, bool paused) {
    Channel& channel = pool[index];
    Channel started;
    started.index = channel.index;
    started.uses = channel.uses;
    started.reserved = channel.reserved;
    count_use(started);
    static uint64_t starts = 0;
    started.start_serial = ++starts;
    started.source = source;
    started.source_handle = handle;
    started.playing = true;
    started.paused = paused;
    started.length = length;
    started.frequency = frequency;
    started.volume = volume;
    started.pan = pan;
    started.loop_mode = loop_mode;
    channel = started;
    mixer_channel_changed(channel);
    return channel;
}

}  // namespace

int start_channel(int requested, Channel::Source source, const void* handle, uint32_t length, int frequency,
                  int volume, int pan, unsigned int loop_mode, bool paused, bool hardware) {
    if (!pool_ready()) return -1;
    hardware = hardware && hardware_output();
    // The real engine moves its free-channel search on by one whenever a start finds no single
    // channel to take (a channel out of range, none free, or FSOUND_ALL).
    auto no_channel = [] {
        ++next_free;
        return -1;
    };
    if (requested == FSOUND_ALL) {
        for (Channel& channel : pool) {
            if (fits(channel.index, hardware))
                start_on(channel.index, source, handle, length, frequency, volume, pan, loop_mode, paused);
        }
        return no_channel();
    }
    int index = -1;
    if (requested == FSOUND_FREE) {
        index = hardware ? pick_hardware_channel() : pick_software_channel();
        if (index < 0) return no_channel();
        if (!hardware) next_free = index + 1;
    } else {
        if (requested < 0) return -1;
        // An explicit channel is taken modulo the handle step: a handle names its channel, and
        // the start is the use after the handle's own.
        index = requested % kChannelHandleStep;
        if (!fits(index, hardware)) return no_channel();
        if (requested >= kChannelHandleStep) pool[index].uses = static_cast<uint32_t>(requested / kChannelHandleStep);
    }
    return channel_handle(start_on(index, source, handle, length, frequency, volume, pan, loop_mode, paused));
}

void stop_channel(Channel& channel) {
    channel.playing = false;
    if (&channel != &system_channel) {
        count_use(channel);
        mixer_channel_changed(channel);
    }
}

void stop_channels_of(const void* handle) {
    for (Channel& channel : pool) {
        if (channel.playing && channel.source_handle == handle) stop_channel(channel);
    }
    // The sound is going: the mixer lets go of it first (also of a sound that ended by itself).
    mixer_source_gone(handle);
}

int channels_playing() {
    return static_cast<int>(std::count_if(pool.begin(), pool.end(), [](const Channel& c) { return c.playing; }));
}

}  // namespace standin

using namespace standin;

extern "C" {

fmod_i8 FMOD_CALL FSOUND_StopSound(int channel) {
    STANDIN_ENTER(fmod_i8{0}, channel);
    return set_on(channel, [](Channel& c) { stop_channel(c); }, 0);
}

// Frequencies are not range-checked: the real engine stores any value (a negative one plays
// backwards). Volumes and pans are clamped to 0..255; pan -1 is stereo pan.
fmod_i8 FMOD_CALL FSOUND_SetFrequency(int channel, int freq) {
    STANDIN_ENTER(fmod_i8{0}, channel, freq);
    return set_on(channel, [freq](Channel& c) { c.frequency = freq; });
}

fmod_i8 FMOD_CALL FSOUND_SetVolume(int channel, int vol) {
    STANDIN_ENTER(fmod_i8{0}, channel, vol);
    return set_on(
        channel,
        [vol](Channel& c) {
            c.volume = clamp_level(vol);
            c.volume_absolute = false;
        },
        0);
}

fmod_i8 FMOD_CALL FSOUND_SetVolumeAbsolute(int channel, int vol) {
    STANDIN_ENTER(fmod_i8{0}, channel, vol);
    return set_on(channel, [vol](Channel& c) {
        c.volume = clamp_level(vol);
        c.volume_absolute = true;
    });
}

fmod_i8 FMOD_CALL FSOUND_SetPan(int channel, int pan) {
    STANDIN_ENTER(fmod_i8{0}, channel, pan);
    int stored = pan == FSOUND_STEREOPAN ? pan : clamp_level(pan);
    return set_on(channel, [stored](Channel& c) { c.pan = stored; }, 0);
}

fmod_i8 FMOD_CALL FSOUND_SetSurround(int channel, fmod_i8 surround) {
    STANDIN_ENTER(fmod_i8{0}, channel, surround);
    // Surround sound is mixed from the centre: a stereo pan becomes the middle one.
    return set_on(channel, [surround](Channel& c) {
        c.surround = surround != 0;
        if (c.surround) c.pan = 128;
    });
}

fmod_i8 FMOD_CALL FSOUND_SetMute(int channel, fmod_i8 mute) {
    STANDIN_ENTER(fmod_i8{0}, channel, mute);
    return set_on(channel, [mute](Channel& c) { c.mute = mute != 0; });
}

fmod_i8 FMOD_CALL FSOUND_SetReserved(int channel, fmod_i8 reserved) {
    STANDIN_ENTER(fmod_i8{0}, channel, reserved);
    // Reserving is for idle channels too (by index): it keeps FSOUND_FREE from choosing them.
    if (channel == FSOUND_ALL) return set_on(channel, [reserved](Channel& c) { c.reserved = reserved != 0; });
    Channel* found = channel == FSOUND_SYSTEMCHANNEL ? nullptr : find_channel(channel);
    if (!found) return 0;
    found->reserved = reserved != 0;
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_SetPaused(int channel, fmod_i8 paused) {
    STANDIN_ENTER(fmod_i8{0}, channel, paused);
    if (channel == FSOUND_SYSTEMCHANNEL) {
        Channel* system = find_channel(channel);
        if (!system) return 0;
        system->paused = paused != 0;
        mixer_all_channels_changed();
        return 1;
    }
    return set_on(channel, [paused](Channel& c) { c.paused = paused != 0; }, 0);
}

fmod_i8 FMOD_CALL FSOUND_SetLoopMode(int channel, unsigned int loopmode) {
    STANDIN_ENTER(fmod_i8{0}, channel, loopmode);
    return set_on(channel, [loopmode](Channel& c) { c.loop_mode = loopmode; });
}

fmod_i8 FMOD_CALL FSOUND_SetCurrentPosition(int channel, unsigned int offset) {
    STANDIN_ENTER(fmod_i8{0}, channel, offset);
    Channel* found = playing_channel(channel);
    if (!found || (found->length > 0 && offset >= found->length)) return 0;
    found->position = offset;
    found->position_fraction = 0;
    mixer_channel_moved(*found);
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_IsPlaying(int channel) {
    STANDIN_ENTER(fmod_i8{0}, channel);
    return playing_channel(channel) ? 1 : 0;
}

// A channel that has never carried a sound since start-up reads the settings a channel is made
// with, as the real engine's do; one that played and stopped reads 0.
static const Channel* readable_channel(int number) {
    if (Channel* found = playing_channel(number)) return found;
    if (number == FSOUND_SYSTEMCHANNEL) return nullptr;
    const Channel* idle = find_channel(number);
    return idle && idle->uses == 0 ? idle : nullptr;
}

int FMOD_CALL FSOUND_GetFrequency(int channel) {
    STANDIN_ENTER(0, channel);
    const Channel* found = readable_channel(channel);
    return found ? found->frequency : 0;
}

int FMOD_CALL FSOUND_GetVolume(int channel) {
    STANDIN_ENTER(0, channel);
    const Channel* found = readable_channel(channel);
    return found ? found->volume : 0;
}

int FMOD_CALL FSOUND_GetPan(int channel) {
    STANDIN_ENTER(0, channel);
    const Channel* found = readable_channel(channel);
    return found ? found->pan : 0;
}

fmod_i8 FMOD_CALL FSOUND_GetSurround(int channel) {
    STANDIN_ENTER(fmod_i8{0}, channel);
    Channel* found = playing_channel(channel);
    return found && found->surround ? 1 : 0;
}

fmod_i8 FMOD_CALL FSOUND_GetMute(int channel) {
    STANDIN_ENTER(fmod_i8{0}, channel);
    Channel* found = playing_channel(channel);
    return found && found->mute ? 1 : 0;
}

fmod_i8 FMOD_CALL FSOUND_GetReserved(int channel) {
    STANDIN_ENTER(fmod_i8{0}, channel);
    Channel* found = channel == FSOUND_SYSTEMCHANNEL ? nullptr : find_channel(channel);
    return found && found->reserved ? 1 : 0;
}

fmod_i8 FMOD_CALL FSOUND_GetPaused(int channel) {
    STANDIN_ENTER(fmod_i8{0}, channel);
    Channel* found = channel == FSOUND_SYSTEMCHANNEL ? find_channel(channel) : playing_channel(channel);
    return found && found->paused ? 1 : 0;
}

unsigned int FMOD_CALL FSOUND_GetCurrentPosition(int channel) {
    STANDIN_ENTER(0u, channel);
    Channel* found = playing_channel(channel);
    return found ? found->position : 0;
}

fmod_i8 FMOD_CALL FSOUND_GetCurrentLevels(int channel, float* l, float* r) {
    STANDIN_ENTER(fmod_i8{0}, channel, Out{l}, Out{r});
    Channel* found = find_channel(channel);
    if (!found) return 0;
    float left = found->level_left, right = found->level_right;
    if (channel == FSOUND_SYSTEMCHANNEL && !system_levels_set) {
        // The system channel meters the mix of every channel.
        left = right = 0;
        for (const Channel& c : pool) {
            float cl, cr;
            channel_levels(c, cl, cr);
            left += cl;
            right += cr;
        }
        left = std::min(left, 1.0f);
        right = std::min(right, 1.0f);
        if (found->paused) left = right = 0;
    } else if (channel != FSOUND_SYSTEMCHANNEL && left == 0 && right == 0) {
        channel_levels(*found, left, right);
    }
    if (l) *l = left;
    if (r) *r = right;
    override_out(__func__, 0, l);
    override_out(__func__, 1, r);
    return 1;
}

}  // extern "C"
