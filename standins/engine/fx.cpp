// DirectX effects on channels. An effect can be enabled on a playing channel whose sample allows
// effects (mode bit 0x100000), or on the system channel when the engine was started with system
// channel effects (init flag 0x04). Each enabled effect gets an id, never reused; its setter
// keeps the parameters it was given, which the control command "effects" shows. An effect
// lasts as long as the sound it was enabled for: once the channel stops or plays another
// sound, its setters are refused.
#include <string>

#include "engine.h"

namespace standin {

namespace {

constexpr const char* kTypeNames[9] = {"chorus", "compressor", "distortion", "echo", "flanger",
                                       "gargle", "i3dl2reverb", "parameq", "wavesreverb"};

struct Effect {
    int id;
    int channel;
    unsigned int type;
    uint64_t sound;          // the start of the sound the effect was enabled for
    std::string parameters;  // as the last setter gave them, formatted as the journal does
};

std::vector<Effect> effects;
int next_id = 1;

void clear() {
    effects.clear();
    next_id = 1;
}

void close() { effects.clear(); }

bool still_on(const Effect& e) {
    Channel* channel = find_channel(e.channel);
    if (!channel) return false;
    return e.channel == FSOUND_SYSTEMCHANNEL || (channel->playing && channel->start_serial == e.sound);
}

bool control(const Words& words, std::string& answer) {
    // effects: one line per effect still on: "ID channel N TYPE: parameters"
    if (words[0] == "effects" && words.size() == 1) {
        for (const Effect& e : effects) {
            if (!still_on(e)) continue;
            answer += std::to_string(e.id) + " channel " + std::to_string(e.channel) + " " + kTypeNames[e.type] +
                      ":" + (e.parameters.empty() ? "" : " " + e.parameters) + "\n";
        }
        return true;
    }
    return false;
}

const AreaRegistration kArea({"effects", nullptr, close, clear, control});

bool takes_effects(int number) {
    Channel* channel = find_channel(number);
    if (!channel) return false;
    if (number == FSOUND_SYSTEMCHANNEL) return (settings.init_flags & 0x04) != 0;
    if (!channel->playing || channel->source != Channel::Source::Sample) return false;
    Sample* sample = live_sample(channel->source_handle);
    return sample && (sample->mode & 0x100000) != 0;
}

template <class... A>
fmod_i8 set_parameters(int fxid, unsigned int type, const A&... values) {
    for (Effect& e : effects) {
        if (e.id == fxid && e.type == type && still_on(e)) {
            e.parameters = format_args(values...);
            return 1;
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
    if (fx > 8 || !takes_effects(channel)) return -1;
    effects.push_back(Effect{next_id, channel, fx, find_channel(channel)->start_serial, ""});
    return next_id++;
}

fmod_i8 FMOD_CALL FSOUND_FX_Disable(int channel) {
    STANDIN_ENTER(fmod_i8{0}, channel);
    if (!find_channel(channel)) return 0;
    std::erase_if(effects, [channel](const Effect& e) { return e.channel == channel; });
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
