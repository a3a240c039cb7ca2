// DirectX effects on channels. No effect is enabled yet: the engine refuses them all.
#include "engine.h"

using namespace standin;

extern "C" {

int FMOD_CALL FSOUND_FX_Enable(int channel, unsigned int fx) {
    STANDIN_ENTER(-1, channel, fx);
    return -1;
}

fmod_i8 FMOD_CALL FSOUND_FX_Disable(int channel) {
    STANDIN_ENTER(fmod_i8{0}, channel);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_FX_SetChorus(int fxid, float wetdrymix, float depth, float feedback, float frequency,
                                      int waveform, float delay, int phase) {
    STANDIN_ENTER(fmod_i8{0}, fxid, wetdrymix, depth, feedback, frequency, waveform, delay, phase);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_FX_SetCompressor(int fxid, float gain, float attack, float release, float threshold,
                                          float ratio, float predelay) {
    STANDIN_ENTER(fmod_i8{0}, fxid, gain, attack, release, threshold, ratio, predelay);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_FX_SetDistortion(int fxid, float gain, float edge, float posteqcenterfrequency,
                                          float posteqbandwidth, float prelowpasscutoff) {
    STANDIN_ENTER(fmod_i8{0}, fxid, gain, edge, posteqcenterfrequency, posteqbandwidth, prelowpasscutoff);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_FX_SetEcho(int fxid, float wetdrymix, float feedback, float leftdelay, float rightdelay,
                                    int pandelay) {
    STANDIN_ENTER(fmod_i8{0}, fxid, wetdrymix, feedback, leftdelay, rightdelay, pandelay);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_FX_SetFlanger(int fxid, float wetdrymix, float depth, float feedback, float frequency,
                                       int waveform, float delay, int phase) {
    STANDIN_ENTER(fmod_i8{0}, fxid, wetdrymix, depth, feedback, frequency, waveform, delay, phase);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_FX_SetGargle(int fxid, int ratehz, int waveshape) {
    STANDIN_ENTER(fmod_i8{0}, fxid, ratehz, waveshape);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_FX_SetI3DL2Reverb(int fxid, int room, int roomhf, float roomrollofffactor, float decaytime,
                                           float decayhfratio, int reflections, float reflectionsdelay, int reverb,
                                           float reverbdelay, float diffusion, float density, float hfreference) {
    STANDIN_ENTER(fmod_i8{0}, fxid, room, roomhf, roomrollofffactor, decaytime, decayhfratio, reflections,
                  reflectionsdelay, reverb, reverbdelay, diffusion, density, hfreference);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_FX_SetParamEQ(int fxid, float center, float bandwidth, float gain) {
    STANDIN_ENTER(fmod_i8{0}, fxid, center, bandwidth, gain);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_FX_SetWavesReverb(int fxid, float ingain, float reverbmix, float reverbtime,
                                           float highfreqrtratio) {
    STANDIN_ENTER(fmod_i8{0}, fxid, ingain, reverbmix, reverbtime, highfreqrtratio);
    return 0;
}

}  // extern "C"
