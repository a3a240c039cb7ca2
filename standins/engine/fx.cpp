// DirectX effects on channels, as the real engine gives them under DirectSound: an effect can be
// added only to a paused channel (started with PlaySoundEx(..., 1)) playing a sample loaded with
// the effects bit (0x100000). Its id tells its place in the channel's list, its type and the
// channel: (place << 24) | (type << 16) | index. Only the types the measured DirectX offers
// enable; once one fails on a sound, the list is refused whole until FSOUND_FX_Disable clears it.
// A setter keeps the parameters it was given, which the control command "effects" shows, and
// answers what that DirectX object answers. An effect lasts as long as the sound it was added to.
#include <algorithm>
#include <string>

#include "engine.h"

namespace standin {

namespace {

constexpr const char* kTypeNames[9] = {"chorus", "compressor", "distortion", "echo", "flanger",
                                       "gargle", "i3dl2reverb", "parameq", "wavesreverb"};
// Which types enable (chorus, distortion, flanger and gargle are missing where it was measured)
// and what a setter answers on a good id of each type.
constexpr bool kAvailable[9] = {false, true, false, true, false, false, true, true, true};
constexpr fmod_i8 kSetterAnswer[9] = {1, 0, 1, 0, 1, 1, 1, 1, 0};

struct Effect {
    int id;
    int index;               // the channel's index
    unsigned int type;
    uint64_t sound;          // the start of the sound the effect was added to
    std::string parameters;  // as the last setter gave them, formatted as the journal does
};

std::vector<Effect> effects;
struct Refusal {
    int index;
    uint64_t sound;
};
std::vector<Refusal> refusals;  // sounds on which an effect failed to enable

void clear() {
    effects.clear();
    refusals.clear();
}

bool current(int index, uint64_t sound) {
    Channel* channel = find_channel(index);
    return channel && channel->playing && channel->start_serial == sound;
}

// Forget what belongs to sounds that are over.
void prune() {
    std::erase_if(effects, [](const Effect& e) { return !current(e.index, e.sound); });
    std::erase_if(refusals, [](const Refusal& r) { return !current(r.index, r.sound); });
}

bool refused(uint64_t sound) {
    return std::any_of(refusals.begin(), refusals.end(), [sound](const Refusal& r) { return r.sound == sound; });
}

bool control(const Words& words, std::string& answer) {
    // effects: one line per effect still on: "ID channel N TYPE: parameters"
    if (words[0] == "effects" && words.size() == 1) {
        for (const Effect& e : effects) {
            if (!current(e.index, e.sound)) continue;
            answer += std::to_string(e.id) + " channel " + std::to_string(e.index) + " " + kTypeNames[e.type] +
                      ":" + (e.parameters.empty() ? "" : " " + e.parameters) + "\n";
        }
        return true;
    }
    return false;
}

const AreaRegistration kArea({"effects", nullptr, clear, clear, control});

// The paused channel a number names, when effects can go on it; null otherwise.
Channel* paused_effects_channel(int number) {
    if (number == FSOUND_SYSTEMCHANNEL || !(settings.output == 2 || settings.output == -1)) return nullptr;
    Channel* channel = find_channel(number);
    if (!channel || !channel->playing || !channel->paused || channel->source != Channel::Source::Sample)
        return nullptr;
    Sample* sample = live_sample(channel->source_handle);
    return sample && (sample->mode & 0x100000u) != 0 ? channel : nullptr;
}

template <class... A>
fmod_i8 set_parameters(int fxid, unsigned int type, const A&... values) {
    for (Effect& e : effects) {
        if (e.id == fxid && e.type == type && current(e.index, e.sound)) {
            e.parameters = format_args(values...);
            return kSetterAnswer[type];
        }
    }
    return 0;
}

}  // namespace

}  // namespace standin

using namespace standin;

extern "C" {

int FMOD_CALL FSOUND_FX_Enable(int channel, unsigned int fx) {
    STANDIN_ENTER(-1, channel, fx);
    Channel* found = paused_effects_channel(channel);
    if (!found || fx > 8) return -1;
    prune();
    uint64_t sound = found->start_serial;
    if (refused(sound)) return -1;
    if (!kAvailable[fx]) {
        refusals.push_back(Refusal{found->index, sound});
        return -1;
    }
    auto place = std::count_if(effects.begin(), effects.end(), [sound](const Effect& e) { return e.sound == sound; });
    // The place has the id's top byte: the stand-in refuses a 257th effect on one sound.
    if (place > 0xFF) return -1;
    auto bits = (static_cast<uint32_t>(place) << 24) | (fx << 16) | static_cast<uint32_t>(found->index);
    int id = static_cast<int>(bits);
    effects.push_back(Effect{id, found->index, fx, sound, ""});
    return id;
}

// -1 unless the channel is paused; a paused channel loses its effects and takes new ones again.
fmod_i8 FMOD_CALL FSOUND_FX_Disable(int channel) {
    STANDIN_ENTER(fmod_i8{0}, channel);
    if (channel == FSOUND_SYSTEMCHANNEL) return -1;
    Channel* found = find_channel(channel);
    if (!found || !found->playing || !found->paused) return -1;
    uint64_t sound = found->start_serial;
    std::erase_if(effects, [sound](const Effect& e) { return e.sound == sound; });
    std::erase_if(refusals, [sound](const Refusal& r) { return r.sound == sound; });
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_FX_SetChorus(int fxid, float wetdrymix, float depth, float feedback, float frequency,
                                      int waveform, float delay, int phase) {
    STANDIN_ENTER(fmod_i8{0}, fxid, wetdrymix, depth, feedback, frequency, waveform, delay, phase);
    return set_parameters(fxid, 0, wetdrymix, depth, feedback, frequency, waveform, delay, phase);
}

fmod_i8 FMOD_CALL FSOUND_FX_SetCompressor(int fxid, float gain, float attack, float release, float threshold,
                                          float ratio, float predelay) {
    STANDIN_ENTER(fmod_i8{0}, fxid, gain, attack, release, threshold, ratio, predelay);
    return set_parameters(fxid, 1, gain, attack, release, threshold, ratio, predelay);
}

fmod_i8 FMOD_CALL FSOUND_FX_SetDistortion(int fxid, float gain, float edge, float posteqcenterfrequency,
                                          float posteqbandwidth, float prelowpasscutoff) {
    STANDIN_ENTER(fmod_i8{0}, fxid, gain, edge, posteqcenterfrequency, posteqbandwidth, prelowpasscutoff);
    return set_parameters(fxid, 2, gain, edge, posteqcenterfrequency, posteqbandwidth, prelowpasscutoff);
}

fmod_i8 FMOD_CALL FSOUND_FX_SetEcho(int fxid, float wetdrymix, float feedback, float leftdelay, float rightdelay,
                                    int pandelay) {
    STANDIN_ENTER(fmod_i8{0}, fxid, wetdrymix, feedback, leftdelay, rightdelay, pandelay);
    return set_parameters(fxid, 3, wetdrymix, feedback, leftdelay, rightdelay, pandelay);
}

fmod_i8 FMOD_CALL FSOUND_FX_SetFlanger(int fxid, float wetdrymix, float depth, float feedback, float frequency,
                                       int waveform, float delay, int phase) {
    STANDIN_ENTER(fmod_i8{0}, fxid, wetdrymix, depth, feedback, frequency, waveform, delay, phase);
    return set_parameters(fxid, 4, wetdrymix, depth, feedback, frequency, waveform, delay, phase);
}

fmod_i8 FMOD_CALL FSOUND_FX_SetGargle(int fxid, int ratehz, int waveshape) {
    STANDIN_ENTER(fmod_i8{0}, fxid, ratehz, waveshape);
    return set_parameters(fxid, 5, ratehz, waveshape);
}

fmod_i8 FMOD_CALL FSOUND_FX_SetI3DL2Reverb(int fxid, int room, int roomhf, float roomrollofffactor, float decaytime,
                                           float decayhfratio, int reflections, float reflectionsdelay, int reverb,
                                           float reverbdelay, float diffusion, float density, float hfreference) {
    STANDIN_ENTER(fmod_i8{0}, fxid, room, roomhf, roomrollofffactor, decaytime, decayhfratio, reflections,
                  reflectionsdelay, reverb, reverbdelay, diffusion, density, hfreference);
    return set_parameters(fxid, 6, room, roomhf, roomrollofffactor, decaytime, decayhfratio, reflections,
                          reflectionsdelay, reverb, reverbdelay, diffusion, density, hfreference);
}

fmod_i8 FMOD_CALL FSOUND_FX_SetParamEQ(int fxid, float center, float bandwidth, float gain) {
    STANDIN_ENTER(fmod_i8{0}, fxid, center, bandwidth, gain);
    return set_parameters(fxid, 7, center, bandwidth, gain);
}

fmod_i8 FMOD_CALL FSOUND_FX_SetWavesReverb(int fxid, float ingain, float reverbmix, float reverbtime,
                                           float highfreqrtratio) {
    STANDIN_ENTER(fmod_i8{0}, fxid, ingain, reverbmix, reverbtime, highfreqrtratio);
    return set_parameters(fxid, 8, ingain, reverbmix, reverbtime, highfreqrtratio);
}

}  // extern "C"
