// Sample slots and playing samples on channels. Nothing is loaded yet: every sample call answers
// as the engine does for an empty slot.
#include "engine.h"

namespace standin {

namespace {

std::map<const void*, Sample>& samples() {
    static std::map<const void*, Sample> table;
    return table;
}

void free_all() {
    for (auto& [handle, sample] : samples()) release_handle(handle);
    samples().clear();
}

const AreaRegistration kArea({"samples", nullptr, free_all, free_all, nullptr});

}  // namespace

FSOUND_SAMPLE* add_sample(Sample sample) {
    FSOUND_SAMPLE* handle = new_handle<FSOUND_SAMPLE>(HandleKind::Sample);
    samples()[handle] = std::move(sample);
    return handle;
}

Sample* find_sample(const void* handle, const char* function) {
    if (!check_handle(handle, HandleKind::Sample, function)) return nullptr;
    auto found = samples().find(handle);
    return found == samples().end() ? nullptr : &found->second;
}

void free_sample(const void* handle) {
    stop_channels_of(handle);
    samples().erase(handle);
    release_handle(handle);
}

}  // namespace standin

using namespace standin;

extern "C" {

FSOUND_SAMPLE* FMOD_CALL FSOUND_Sample_Load(int index, const char* name, unsigned int mode, int offset, int length) {
    STANDIN_ENTER(static_cast<FSOUND_SAMPLE*>(nullptr), index, name, mode, offset, length);
    return nullptr;
}

FSOUND_SAMPLE* FMOD_CALL FSOUND_Sample_Alloc(int index, int length, unsigned int mode, int deffreq, int defvol,
                                             int defpan, int defpri) {
    STANDIN_ENTER(static_cast<FSOUND_SAMPLE*>(nullptr), index, length, mode, deffreq, defvol, defpan, defpri);
    return nullptr;
}

void FMOD_CALL FSOUND_Sample_Free(FSOUND_SAMPLE* sample) {
    STANDIN_ENTER_VOID(static_cast<const void*>(sample));
    check_handle(sample, HandleKind::Sample, __func__);
}

fmod_i8 FMOD_CALL FSOUND_Sample_Lock(FSOUND_SAMPLE* sample, int offset, int length, void** ptr1, void** ptr2,
                                     unsigned int* len1, unsigned int* len2) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(sample), offset, length, Out{ptr1}, Out{ptr2}, Out{len1},
                  Out{len2});
    check_handle(sample, HandleKind::Sample, __func__);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_Sample_Unlock(FSOUND_SAMPLE* sample, void* ptr1, void* ptr2, unsigned int len1,
                                       unsigned int len2) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(sample), static_cast<const void*>(ptr1),
                  static_cast<const void*>(ptr2), len1, len2);
    check_handle(sample, HandleKind::Sample, __func__);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_Sample_SetDefaults(FSOUND_SAMPLE* sample, int deffreq, int defvol, int defpan, int defpri) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(sample), deffreq, defvol, defpan, defpri);
    check_handle(sample, HandleKind::Sample, __func__);
    return 0;
}

FSOUND_SAMPLE* FMOD_CALL FSOUND_Sample_Get(int sampno) {
    STANDIN_ENTER(static_cast<FSOUND_SAMPLE*>(nullptr), sampno);
    return nullptr;
}

const char* FMOD_CALL FSOUND_Sample_GetName(FSOUND_SAMPLE* sample) {
    STANDIN_ENTER(static_cast<const char*>(nullptr), static_cast<const void*>(sample));
    Sample* found = find_sample(sample, __func__);
    return found ? found->name.c_str() : nullptr;
}

unsigned int FMOD_CALL FSOUND_Sample_GetLength(FSOUND_SAMPLE* sample) {
    STANDIN_ENTER(0u, static_cast<const void*>(sample));
    check_handle(sample, HandleKind::Sample, __func__);
    return 0;
}

fmod_i8 FMOD_CALL FSOUND_Sample_GetDefaults(FSOUND_SAMPLE* sample, int* deffreq, int* defvol, int* defpan,
                                            int* defpri) {
    STANDIN_ENTER(fmod_i8{0}, static_cast<const void*>(sample), Out{deffreq}, Out{defvol}, Out{defpan}, Out{defpri});
    check_handle(sample, HandleKind::Sample, __func__);
    return 0;
}

unsigned int FMOD_CALL FSOUND_Sample_GetMode(FSOUND_SAMPLE* sample) {
    STANDIN_ENTER(0u, static_cast<const void*>(sample));
    check_handle(sample, HandleKind::Sample, __func__);
    return 0;
}

int FMOD_CALL FSOUND_PlaySound(int channel, FSOUND_SAMPLE* sample) {
    STANDIN_ENTER(-1, channel, static_cast<const void*>(sample));
    check_handle(sample, HandleKind::Sample, __func__);
    return -1;
}

int FMOD_CALL FSOUND_PlaySoundEx(int channel, FSOUND_SAMPLE* sample, FSOUND_DSPUNIT* dsp, fmod_i8 startpaused) {
    STANDIN_ENTER(-1, channel, static_cast<const void*>(sample), static_cast<const void*>(dsp), startpaused);
    check_handle(sample, HandleKind::Sample, __func__);
    return -1;
}

}  // extern "C"
