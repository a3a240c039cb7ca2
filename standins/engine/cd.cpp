// CD audio. No drive holds a disc yet: the engine refuses to play and counts nothing.
#include "engine.h"

using namespace standin;

extern "C" {

fmod_i8 FMOD_CALL FSOUND_CD_Play(char drive, int track) {
    STANDIN_ENTER(fmod_i8{0}, drive, track);
    return 0;
}

void FMOD_CALL FSOUND_CD_SetPlayMode(char drive, fmod_i8 mode) { STANDIN_ENTER_VOID(drive, mode); }

fmod_i8 FMOD_CALL FSOUND_CD_Stop(char drive) {
    STANDIN_ENTER(fmod_i8{0}, drive);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_CD_SetPaused(char drive, fmod_i8 paused) {
    STANDIN_ENTER(fmod_i8{0}, drive, paused);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_CD_SetVolume(char drive, int volume) {
    STANDIN_ENTER(fmod_i8{0}, drive, volume);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_CD_SetTrackTime(char drive, unsigned int ms) {
    STANDIN_ENTER(fmod_i8{0}, drive, ms);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_CD_Eject(char drive) {
    STANDIN_ENTER(fmod_i8{0}, drive);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_CD_GetPaused(char drive) {
    STANDIN_ENTER(fmod_i8{0}, drive);
    return 0;
}

int FMOD_CALL FSOUND_CD_GetTrack(char drive) {
    STANDIN_ENTER(0, drive);
    return 0;
}

int FMOD_CALL FSOUND_CD_GetNumTracks(char drive) {
    STANDIN_ENTER(0, drive);
    return 0;
}

int FMOD_CALL FSOUND_CD_GetTrackLength(char drive, int track) {
    STANDIN_ENTER(0, drive, track);
    return 0;
}

int FMOD_CALL FSOUND_CD_GetTrackTime(char drive) {
    STANDIN_ENTER(0, drive);
    return 0;
}

}  // extern "C"
