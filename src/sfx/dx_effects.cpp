// DirectX effects on channels: enable, the nine parameter setters with the engine's int and
// float kinds, and the I3DL2 reverb given in two calls through PendingReverb.
#include "conversions.h"
#include "export.h"
#include "library_state.h"

using namespace vorn;

namespace {

// -1 is the system channel here; every other value goes to the engine as it is.
int effect_channel(double channel) { return is(channel, -1) ? FSOUND_SYSTEMCHANNEL : to_int(channel); }

}  // namespace

// Turns the selectors 1 to 9 into the engine's effect types 0 to 8, so 1 asks for type 0 and 9 for
// type 8. On a match the engine's own answer is returned. Any other selector ends the loop without
// an engine call and gives 0.
VORN_EXPORT double VORN_CDECL VORN_FX_Enable(double channel, double effect) {
    for (unsigned int type = 0; type < 9; ++type) {
        if (is(effect, type + 1)) return from_int(FSOUND_FX_Enable(effect_channel(channel), type));
    }
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_FX_Disable(double channel) {
    FSOUND_FX_Disable(effect_channel(channel));
    // The engine's answer is dropped and a constant NaN is converted instead, so the result cannot
    // tell a caller whether the effects were removed.
    return from_float(__builtin_nanf(""));
}

// The first argument is the effect handle the engine gave out when the effect was enabled, not the
// 1 to 9 selector, and it is passed without the -1 channel mapping. Waveform and phase go over as
// whole numbers, the other settings as floats.
VORN_EXPORT double VORN_CDECL VORN_FX_Chorus(double effect, double wetdrymix, double depth, double feedback,
                                             double frequency, double waveform, double delay, double phase) {
    return from_bool8(FSOUND_FX_SetChorus(to_int(effect), to_float(wetdrymix), to_float(depth), to_float(feedback),
                                          to_float(frequency), to_int(waveform), to_float(delay), to_int(phase)));
}

// Every setting here is a float; only the effect handle is converted to an int.
VORN_EXPORT double VORN_CDECL VORN_FX_Compressor(double effect, double gain, double attack, double release,
                                                 double threshold, double ratio, double predelay) {
    return from_bool8(FSOUND_FX_SetCompressor(to_int(effect), to_float(gain), to_float(attack), to_float(release),
                                              to_float(threshold), to_float(ratio), to_float(predelay)));
}

VORN_EXPORT double VORN_CDECL VORN_FX_Distortion(double effect, double gain, double edge, double posteq_center,
                                                 double posteq_bandwidth, double prelowpass_cutoff) {
    return from_bool8(FSOUND_FX_SetDistortion(to_int(effect), to_float(gain), to_float(edge), to_float(posteq_center),
                                              to_float(posteq_bandwidth), to_float(prelowpass_cutoff)));
}

// The pan delay is the engine's one int setting here; both channel delays stay floats.
VORN_EXPORT double VORN_CDECL VORN_FX_Echo(double effect, double wetdrymix, double feedback, double leftdelay,
                                           double rightdelay, double pandelay) {
    return from_bool8(FSOUND_FX_SetEcho(to_int(effect), to_float(wetdrymix), to_float(feedback), to_float(leftdelay),
                                        to_float(rightdelay), to_int(pandelay)));
}

// Takes the same order and kinds as VORN_FX_Chorus, with waveform and phase as ints.
VORN_EXPORT double VORN_CDECL VORN_FX_Flanger(double effect, double wetdrymix, double depth, double feedback,
                                              double frequency, double waveform, double delay, double phase) {
    return from_bool8(FSOUND_FX_SetFlanger(to_int(effect), to_float(wetdrymix), to_float(depth), to_float(feedback),
                                           to_float(frequency), to_int(waveform), to_float(delay), to_int(phase)));
}

// Both settings are ints, so a rate reaches the engine as a whole number.
VORN_EXPORT double VORN_CDECL VORN_FX_Gargle(double effect, double rate_hz, double waveshape) {
    return from_bool8(FSOUND_FX_SetGargle(to_int(effect), to_int(rate_hz), to_int(waveshape)));
}

VORN_EXPORT double VORN_CDECL VORN_FX_ParamEQ(double effect, double center, double bandwidth, double gain) {
    return from_bool8(FSOUND_FX_SetParamEQ(to_int(effect), to_float(center), to_float(bandwidth), to_float(gain)));
}

VORN_EXPORT double VORN_CDECL VORN_FX_WavesReverb(double effect, double ingain, double reverbmix, double reverbtime,
                                                  double highfreq_rt_ratio) {
    return from_bool8(FSOUND_FX_SetWavesReverb(to_int(effect), to_float(ingain), to_float(reverbmix),
                                               to_float(reverbtime), to_float(highfreq_rt_ratio)));
}

VORN_EXPORT double VORN_CDECL VORN_FX_I3DL2Reverb1(double effect, double room, double room_hf, double room_rolloff) {
    // The staged handle alone says whether a set waits; a waiting set is never overwritten.
    if (!is(state.PendingReverb[0], 0)) return 0;
    // Slot 0 holds the handle and doubles as the mark of a waiting set, so only a nonzero effect
    // counts as waiting.
    state.PendingReverb[0] = effect;
    state.PendingReverb[1] = room;
    state.PendingReverb[2] = room_hf;
    state.PendingReverb[3] = room_rolloff;
    // 1 means the four values are stored. The engine has not been called yet, so its verdict comes
    // only from VORN_FX_I3DL2Reverb2.
    return 1;
}

// Completes the set begun by VORN_FX_I3DL2Reverb1, which must come first: with nothing waiting
// this returns 0 and its nine values are lost.
VORN_EXPORT double VORN_CDECL VORN_FX_I3DL2Reverb2(double decay_time, double decay_hf_ratio, double reflections,
                                                   double reflections_delay, double reverb, double reverb_delay,
                                                   double diffusion, double density, double hf_reference) {
    if (is(state.PendingReverb[0], 0)) return 0;
    // Copied out before the slots are cleared, since the engine call below still needs the values.
    double staged[4] = {state.PendingReverb[0], state.PendingReverb[1], state.PendingReverb[2],
                        state.PendingReverb[3]};
    // Used once, whatever the engine answers.
    for (double& value : state.PendingReverb) value = 0;
    // Four staged values and nine new ones make the engine's thirteen arguments. After a first
    // call with 5, -1000, -100 and 0, the engine gets handle 5, room -1000, room_hf -100 and
    // rolloff 0, then the nine given here. If it refuses them, both calls must be made again.
    return from_bool8(FSOUND_FX_SetI3DL2Reverb(to_int(staged[0]), to_int(staged[1]), to_int(staged[2]),
                                               to_float(staged[3]), to_float(decay_time), to_float(decay_hf_ratio),
                                               to_int(reflections), to_float(reflections_delay), to_int(reverb),
                                               to_float(reverb_delay), to_float(diffusion), to_float(density),
                                               to_float(hf_reference)));
}
