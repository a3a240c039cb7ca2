// Recording devices and recording into a sample. The devices and their names are real state;
// recording needs a sample, and none can be made yet.
#include "engine.h"

using namespace standin;

extern "C" {

fmod_i8 FMOD_CALL FSOUND_Record_SetDriver(int driver) {
    STANDIN_ENTER(fmod_i8{0}, driver);
    if (driver < 0 || driver >= static_cast<int>(settings.record_drivers.size())) return 0;
    settings.record_driver = driver;
    return 1;
}

int FMOD_CALL FSOUND_Record_GetNumDrivers() {
    STANDIN_ENTER(0);
    return static_cast<int>(settings.record_drivers.size());
}

const char* FMOD_CALL FSOUND_Record_GetDriverName(int id) {
    STANDIN_ENTER(static_cast<const char*>(nullptr), id);
    if (id < 0 || id >= static_cast<int>(settings.record_drivers.size())) return nullptr;
    return settings.record_drivers[id].c_str();
}

int FMOD_CALL FSOUND_Record_GetDriver() {
    STANDIN_ENTER(0);
    return settings.record_driver;
}

fmod_i8 FMOD_CALL FSOUND_Record_StartSample(FSOUND_SAMPLE* sample, fmod_i8 loop) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(sample), loop);
    check_handle(sample, HandleKind::Sample, __func__);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_Record_Stop() {
    STANDIN_ENTER(fmod_i8{0});
    return 0;
}

int FMOD_CALL FSOUND_Record_GetPosition() {
    STANDIN_ENTER(0);
    return 0;
}

}  // extern "C"
