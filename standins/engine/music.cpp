// Music modules. No module loads yet: every call answers as the engine does without one.
#include "engine.h"

using namespace standin;

namespace {

// The failure answer for a call on a module the engine does not hold.
template <class R>
R no_module(FMUSIC_MODULE* mod, const char* function, R failure) {
    check_handle(mod, HandleKind::Module, function);
    return failure;
}

}  // namespace

extern "C" {

FMUSIC_MODULE* FMOD_CALL FMUSIC_LoadSong(const char* name) {
    STANDIN_ENTER(static_cast<FMUSIC_MODULE*>(nullptr), name);
    return nullptr;
}

#define MODULE_CALL(result, failure, function, ...)                           \
    STANDIN_ENTER(result{failure}, static_cast<const void*>(mod) __VA_OPT__(,) __VA_ARGS__); \
    return no_module(mod, function, result{failure})

fmod_i8 FMOD_CALL FMUSIC_FreeSong(FMUSIC_MODULE* mod) { MODULE_CALL(fmod_i8, 0, __func__); }
fmod_i8 FMOD_CALL FMUSIC_PlaySong(FMUSIC_MODULE* mod) { MODULE_CALL(fmod_i8, 0, __func__); }
fmod_i8 FMOD_CALL FMUSIC_StopSong(FMUSIC_MODULE* mod) { MODULE_CALL(fmod_i8, 0, __func__); }
fmod_i8 FMOD_CALL FMUSIC_OptimizeChannels(FMUSIC_MODULE* mod, int maxchannels, int minvolume) {
    MODULE_CALL(fmod_i8, 0, __func__, maxchannels, minvolume);
}
fmod_i8 FMOD_CALL FMUSIC_SetLooping(FMUSIC_MODULE* mod, fmod_i8 looping) { MODULE_CALL(fmod_i8, 0, __func__, looping); }
fmod_i8 FMOD_CALL FMUSIC_SetOrder(FMUSIC_MODULE* mod, int order) { MODULE_CALL(fmod_i8, 0, __func__, order); }
fmod_i8 FMOD_CALL FMUSIC_SetPaused(FMUSIC_MODULE* mod, fmod_i8 pause) { MODULE_CALL(fmod_i8, 0, __func__, pause); }
fmod_i8 FMOD_CALL FMUSIC_SetMasterVolume(FMUSIC_MODULE* mod, int volume) { MODULE_CALL(fmod_i8, 0, __func__, volume); }
fmod_i8 FMOD_CALL FMUSIC_SetMasterSpeed(FMUSIC_MODULE* mod, float speed) { MODULE_CALL(fmod_i8, 0, __func__, speed); }
fmod_i8 FMOD_CALL FMUSIC_SetPanSeperation(FMUSIC_MODULE* mod, float pansep) { MODULE_CALL(fmod_i8, 0, __func__, pansep); }
int FMOD_CALL FMUSIC_GetNumOrders(FMUSIC_MODULE* mod) { MODULE_CALL(int, 0, __func__); }
int FMOD_CALL FMUSIC_GetNumPatterns(FMUSIC_MODULE* mod) { MODULE_CALL(int, 0, __func__); }
int FMOD_CALL FMUSIC_GetNumInstruments(FMUSIC_MODULE* mod) { MODULE_CALL(int, 0, __func__); }
int FMOD_CALL FMUSIC_GetNumSamples(FMUSIC_MODULE* mod) { MODULE_CALL(int, 0, __func__); }
int FMOD_CALL FMUSIC_GetNumChannels(FMUSIC_MODULE* mod) { MODULE_CALL(int, 0, __func__); }
int FMOD_CALL FMUSIC_GetPatternLength(FMUSIC_MODULE* mod, int orderno) { MODULE_CALL(int, 0, __func__, orderno); }
fmod_i8 FMOD_CALL FMUSIC_IsPlaying(FMUSIC_MODULE* mod) { MODULE_CALL(fmod_i8, 0, __func__); }
int FMOD_CALL FMUSIC_GetMasterVolume(FMUSIC_MODULE* mod) { MODULE_CALL(int, 0, __func__); }
int FMOD_CALL FMUSIC_GetOrder(FMUSIC_MODULE* mod) { MODULE_CALL(int, 0, __func__); }
int FMOD_CALL FMUSIC_GetPattern(FMUSIC_MODULE* mod) { MODULE_CALL(int, 0, __func__); }
int FMOD_CALL FMUSIC_GetSpeed(FMUSIC_MODULE* mod) { MODULE_CALL(int, 0, __func__); }
int FMOD_CALL FMUSIC_GetBPM(FMUSIC_MODULE* mod) { MODULE_CALL(int, 0, __func__); }
int FMOD_CALL FMUSIC_GetRow(FMUSIC_MODULE* mod) { MODULE_CALL(int, 0, __func__); }
int FMOD_CALL FMUSIC_GetTime(FMUSIC_MODULE* mod) { MODULE_CALL(int, 0, __func__); }

const char* FMOD_CALL FMUSIC_GetName(FMUSIC_MODULE* mod) {
    STANDIN_ENTER(static_cast<const char*>(nullptr), static_cast<const void*>(mod));
    return no_module(mod, __func__, static_cast<const char*>(nullptr));
}

FSOUND_SAMPLE* FMOD_CALL FMUSIC_GetSample(FMUSIC_MODULE* mod, int sampno) {
    STANDIN_ENTER(static_cast<FSOUND_SAMPLE*>(nullptr), static_cast<const void*>(mod), sampno);
    return no_module(mod, __func__, static_cast<FSOUND_SAMPLE*>(nullptr));
}

fmod_i8 FMOD_CALL FMUSIC_SetReverb(fmod_i8 reverb) {
    STANDIN_ENTER(fmod_i8{0}, reverb);
    return 1;
}

}  // extern "C"
