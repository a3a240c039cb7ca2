// The channel pool: software channels 0..N-1 made at start-up, and the system channel -1000.
#include <algorithm>
#include <string>

#include "engine.h"

namespace standin {

namespace {

// Models sound channels as plain state: no audio is mixed here, a playing sound is just a position
// that moves with the virtual clock. start_channel fills an entry of the pool, tick moves it on,
// and the FSOUND setters and getters work on that same entry until the sound ends or is stopped.
// find_channel sizes the pool on first use after start-up, so until then playing_channel, which
// looks straight into the pool, finds nothing. Every exported function runs STANDIN_ENTER first,
// so an injected failure or answer returns before any argument is checked or any channel touched.
std::vector<Channel> pool;
Channel system_channel;
bool system_levels_set = false;  // levels given by a test override the computed ones

bool valid_volume(int volume) { return volume >= 0 && volume <= 255; }
bool valid_pan(int pan) { return (pan >= 0 && pan <= 255) || pan == FSOUND_STEREOPAN; }
bool valid_frequency(int frequency) { return frequency >= 100 && frequency <= 705600; }
// Exactly one mode must be given: a combination such as 3 (1 and 2 together) is refused, as is 0.
bool valid_loop_mode(unsigned int mode) { return mode == 1 || mode == 2 || mode == 4; }

// A playing software channel, or null (FSOUND_ALL and idle channels are not one).
Channel* playing_channel(int number) {
    // The range check also turns away the negative special numbers, so the system channel is not
    // found here; callers that accept it go through find_channel.
    if (number < 0 || number >= static_cast<int>(pool.size())) return nullptr;
    return pool[number].playing ? &pool[number] : nullptr;
}

// Apply a setting to one playing channel, or to every channel with FSOUND_ALL.
template <class Apply>
fmod_i8 set_on(int number, Apply apply) {
    if (number == FSOUND_ALL) {
        if (!find_channel(0)) return 0;  // not started (find_channel also sizes the pool)
        // Idle channels get the setting too, but it does not reach the next sound: start_channel
        // resets the whole entry and carries over only the reserved flag.
        for (Channel& channel : pool) apply(channel);
        return 1;
    }
    Channel* channel = playing_channel(number);
    if (!channel) return 0;
    apply(*channel);
    return 1;
}

// The level is worked out from the settings alone, not from sample data. Volume 128 under a master
// volume of 128 gives a gain of 0.502 * 0.502, about 0.252; with an absolute volume it stays at
// 0.502.
void computed_levels(const Channel& channel, float& left, float& right) {
    left = right = 0;
    if (!channel.playing || channel.paused || channel.mute) return;
    float gain = static_cast<float>(channel.volume) / 255.0f;
    if (!channel.volume_absolute) gain *= static_cast<float>(settings.sfx_master_volume) / 255.0f;
    if (channel.pan == FSOUND_STEREOPAN) {
        left = right = gain;
    } else {
        // Pan shares the gain between the sides, so they add up to it: pan 0 is all left, 255 all
        // right, and 128 at full gain gives 0.498 and 0.502. FSOUND_STEREOPAN above gives both
        // sides the full gain instead.
        left = gain * static_cast<float>(255 - channel.pan) / 255.0f;
        right = gain * static_cast<float>(channel.pan) / 255.0f;
    }
}

void tick(uint32_t ms) {
    // Pausing the system channel freezes every position without touching the channels' own paused
    // flags, so each resumes in the state it had.
    if (system_channel.paused) return;
    for (Channel& channel : pool) {
        if (!channel.playing || channel.paused || channel.source != Channel::Source::Sample) continue;
        // A step rarely covers a whole number of samples, so the rest is carried over. At 22050 Hz
        // a 10 ms step is 220.5 samples: the position moves by 220 and keeps 0.5, and the next
        // step moves it by 221. Dropping the rest would make slow sounds drift behind the clock.
        channel.position_fraction += static_cast<double>(channel.frequency) * ms / 1000.0;
        uint64_t advanced = channel.position + static_cast<uint64_t>(channel.position_fraction);
        channel.position_fraction -= static_cast<double>(static_cast<uint64_t>(channel.position_fraction));
        // Length 0 means endless, so such a channel neither stops nor wraps here. The sum is held
        // in 64 bits so that it can pass the end without overflowing before this comparison.
        if (channel.length > 0 && advanced >= channel.length) {
            if (channel.loop_mode == 1) {
                channel.playing = false;
                channel.position = 0;
                continue;
            }
            // Every mode other than 1 wraps round and keeps the overshoot: with length 1000,
            // reaching 1030 continues at 30. The remainder also covers a sound so short that one
            // step passes its end several times.
            advanced %= channel.length;
        }
        channel.position = static_cast<uint32_t>(advanced);
    }
}

// Serves as both the close and the reset handler of the area. Emptying the pool invalidates every
// Channel pointer handed out before; find_channel builds fresh entries at the next use once the
// engine is started.
void close() {
    pool.clear();
    system_channel = Channel{};
    system_levels_set = false;
}

std::string describe(const Channel& c) {
    auto number = [](auto value) { return std::to_string(value); };
    return std::string(c.playing ? "playing" : "idle") + " source " + format_arg(c.source_handle) + " position " +
           number(c.position) + " length " + number(c.length) + " frequency " + number(c.frequency) + " volume " +
           number(c.volume) + (c.volume_absolute ? " absolute" : "") + " pan " + number(c.pan) + " loop " +
           number(c.loop_mode) + " paused " + number(int{c.paused}) + " mute " + number(int{c.mute}) +
           " surround " + number(int{c.surround}) + " reserved " + number(int{c.reserved});
}

bool control(const Words& words, std::string& answer) {
    // channel N: the state of a channel (-1000: the system channel)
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

// Constructing this object at load time is what enters the area in the engine's list; close
// appears twice because it is the reset handler too.
const AreaRegistration kArea({"channels", tick, close, close, control});

}  // namespace

Channel* find_channel(int number) {
    if (!settings.started) return nullptr;
    if (number == FSOUND_SYSTEMCHANNEL) return &system_channel;
    if (number < 0) return nullptr;
    // The pool follows the configured channel count lazily. A change of that count may move the
    // entries, so a Channel pointer should not be kept across calls that can come through here.
    if (pool.size() != static_cast<std::size_t>(settings.software_channels)) pool.resize(settings.software_channels);
    return number < static_cast<int>(pool.size()) ? &pool[number] : nullptr;
}

int start_channel(int requested, Channel::Source source, const void* handle, uint32_t length, int frequency,
                  int volume, int pan, unsigned int loop_mode, bool paused) {
    if (!find_channel(0)) return -1;  // not started (find_channel also sizes the pool)
    int number = requested;
    if (requested == FSOUND_FREE) {
        // The lowest free number wins. A paused channel still counts as playing, so it is not
        // taken.
        auto free_channel = std::find_if(pool.begin(), pool.end(),
                                         [](const Channel& c) { return !c.playing && !c.reserved; });
        if (free_channel == pool.end()) return -1;
        number = static_cast<int>(free_channel - pool.begin());
    } else if (requested < 0 || requested >= static_cast<int>(pool.size())) {
        return -1;
    }
    Channel& channel = pool[number];
    bool reserved = channel.reserved;
    // Starting from a default entry clears the mute, surround, absolute volume, position and test
    // levels left by the previous sound. Only the reservation belongs to the channel rather than
    // to the sound, so it is saved and put back.
    channel = Channel{};
    channel.reserved = reserved;
    // The counter is not reset with the area, so a serial is not repeated after a close or reset,
    // and code that remembers one can tell a restarted channel from the sound it knew.
    static uint64_t starts = 0;
    channel.start_serial = ++starts;
    channel.source = source;
    channel.source_handle = handle;
    channel.playing = true;
    channel.paused = paused;
    channel.length = length;
    channel.frequency = frequency;
    channel.volume = volume;
    channel.pan = pan;
    channel.loop_mode = loop_mode;
    return number;
}

void stop_channels_of(const void* handle) {
    for (Channel& channel : pool) {
        // Only the playing flag is dropped; the entry keeps its old handle and position, so
        // source_handle means something only while playing is true.
        if (channel.playing && channel.source_handle == handle) channel.playing = false;
    }
}

int channels_playing() {
    return static_cast<int>(std::count_if(pool.begin(), pool.end(), [](const Channel& c) { return c.playing; }));
}

}  // namespace standin

using namespace standin;

extern "C" {

fmod_i8 FMOD_CALL FSOUND_StopSound(int channel) {
    STANDIN_ENTER(fmod_i8{0}, channel);
    return set_on(channel, [](Channel& c) { c.playing = false; });
}

fmod_i8 FMOD_CALL FSOUND_SetFrequency(int channel, int freq) {
    STANDIN_ENTER(fmod_i8{0}, channel, freq);
    if (!valid_frequency(freq)) return 0;
    return set_on(channel, [freq](Channel& c) { c.frequency = freq; });
}

fmod_i8 FMOD_CALL FSOUND_SetVolume(int channel, int vol) {
    STANDIN_ENTER(fmod_i8{0}, channel, vol);
    if (!valid_volume(vol)) return 0;
    return set_on(channel, [vol](Channel& c) {
        c.volume = vol;
        // A plain volume is subject to the effects master volume again, undoing an earlier
        // FSOUND_SetVolumeAbsolute.
        c.volume_absolute = false;
    });
}

fmod_i8 FMOD_CALL FSOUND_SetVolumeAbsolute(int channel, int vol) {
    STANDIN_ENTER(fmod_i8{0}, channel, vol);
    if (!valid_volume(vol)) return 0;
    return set_on(channel, [vol](Channel& c) {
        c.volume = vol;
        c.volume_absolute = true;
    });
}

fmod_i8 FMOD_CALL FSOUND_SetPan(int channel, int pan) {
    STANDIN_ENTER(fmod_i8{0}, channel, pan);
    if (!valid_pan(pan)) return 0;
    return set_on(channel, [pan](Channel& c) { c.pan = pan; });
}

fmod_i8 FMOD_CALL FSOUND_SetSurround(int channel, fmod_i8 surround) {
    STANDIN_ENTER(fmod_i8{0}, channel, surround);
    return set_on(channel, [surround](Channel& c) { c.surround = surround != 0; });
}

fmod_i8 FMOD_CALL FSOUND_SetMute(int channel, fmod_i8 mute) {
    STANDIN_ENTER(fmod_i8{0}, channel, mute);
    return set_on(channel, [mute](Channel& c) { c.mute = mute != 0; });
}

fmod_i8 FMOD_CALL FSOUND_SetReserved(int channel, fmod_i8 reserved) {
    STANDIN_ENTER(fmod_i8{0}, channel, reserved);
    // Reserving is for idle channels too: it keeps FSOUND_FREE from choosing them.
    if (channel == FSOUND_ALL) return set_on(channel, [reserved](Channel& c) { c.reserved = reserved != 0; });
    // The sign check keeps out the system channel, which find_channel would otherwise return.
    Channel* found = channel >= 0 ? find_channel(channel) : nullptr;
    if (!found) return 0;
    found->reserved = reserved != 0;
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_SetPaused(int channel, fmod_i8 paused) {
    STANDIN_ENTER(fmod_i8{0}, channel, paused);
    // The system channel is never marked playing, so set_on would refuse it; it is handled here
    // first.
    if (channel == FSOUND_SYSTEMCHANNEL) {
        Channel* system = find_channel(channel);
        if (!system) return 0;
        system->paused = paused != 0;
        return 1;
    }
    return set_on(channel, [paused](Channel& c) { c.paused = paused != 0; });
}

fmod_i8 FMOD_CALL FSOUND_SetLoopMode(int channel, unsigned int loopmode) {
    STANDIN_ENTER(fmod_i8{0}, channel, loopmode);
    if (!valid_loop_mode(loopmode)) return 0;
    return set_on(channel, [loopmode](Channel& c) { c.loop_mode = loopmode; });
}

fmod_i8 FMOD_CALL FSOUND_SetCurrentPosition(int channel, unsigned int offset) {
    STANDIN_ENTER(fmod_i8{0}, channel, offset);
    Channel* found = playing_channel(channel);
    // The offset must lie inside the sound: for length 1000 the last one accepted is 999. An
    // endless sound takes any offset.
    if (!found || (found->length > 0 && offset >= found->length)) return 0;
    found->position = offset;
    // Drops the part of a sample carried from the old place, so the next tick counts from exactly
    // the offset.
    found->position_fraction = 0;
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_IsPlaying(int channel) {
    STANDIN_ENTER(fmod_i8{0}, channel);
    return playing_channel(channel) ? 1 : 0;
}

int FMOD_CALL FSOUND_GetFrequency(int channel) {
    STANDIN_ENTER(0, channel);
    Channel* found = playing_channel(channel);
    return found ? found->frequency : 0;
}

int FMOD_CALL FSOUND_GetVolume(int channel) {
    STANDIN_ENTER(0, channel);
    Channel* found = playing_channel(channel);
    return found ? found->volume : 0;
}

int FMOD_CALL FSOUND_GetPan(int channel) {
    STANDIN_ENTER(0, channel);
    Channel* found = playing_channel(channel);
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
    Channel* found = channel >= 0 ? find_channel(channel) : nullptr;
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
    // An idle channel is accepted here, unlike in the other getters, and normally reads as 0 and
    // 0.
    Channel* found = find_channel(channel);
    if (!found) return 0;
    float left = found->level_left, right = found->level_right;
    if (channel == FSOUND_SYSTEMCHANNEL && !system_levels_set) {
        // The system channel meters the mix of every channel.
        left = right = 0;
        for (const Channel& c : pool) {
            float cl, cr;
            computed_levels(c, cl, cr);
            left += cl;
            right += cr;
        }
        // Channels add up, so three at full volume and pan 128 give about 1.49 on the left, which
        // is capped at 1. Levels set by a test bypass this cap and the pause check below.
        left = std::min(left, 1.0f);
        right = std::min(right, 1.0f);
        if (found->paused) left = right = 0;
    } else if (channel != FSOUND_SYSTEMCHANNEL && left == 0 && right == 0) {
        computed_levels(*found, left, right);
    }
    if (l) *l = left;
    if (r) *r = right;
    // Runs after the outputs are written, or the computed values would overwrite the test's. A
    // null l or r is left alone by both steps.
    override_out(__func__, 0, l);
    override_out(__func__, 1, r);
    return 1;
}

}  // extern "C"
