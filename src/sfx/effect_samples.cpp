// Effect samples: the engine's numbered slots and the samples of a bank module, played on a
// free channel.
#include "conversions.h"
#include "export.h"
#include "library_state.h"
#include "sfx/load_modes.h"
#include "text_result.h"

using namespace vorn;

namespace {

FixedText<256> name_result;

// The engine's table of slots. It checks no index: it loads into, and reads from, memory beyond
// the table for a number outside it (one engine version faults on -1000), so such a number
// reaches no engine call and counts as an empty slot.
constexpr int kSlots = 256;

bool in_table(int slot) { return slot >= 0 && slot < kSlots; }

FSOUND_SAMPLE* slot_sample(double slot) {
    int index = to_int(slot);
    return in_table(index) ? FSOUND_Sample_Get(index) : nullptr;
}

// Starts the slot or bank sample; false (nothing played) when the bank is asked for and there
// is none.
bool start(double sample, double bank, int& channel) {
    FSOUND_SAMPLE* handle = nullptr;
    if (is(bank, 0)) {
        handle = slot_sample(sample);
    } else {
        if (!state.BankSong) return false;
        handle = FMUSIC_GetSample(state.BankSong, to_int(sample));
    }
    channel = FSOUND_PlaySound(FSOUND_FREE, handle);
    return true;
}

}  // namespace

VORN_EXPORT double VORN_CDECL VORN_SFX_Load(double slot, const char* file, double mode) {
    auto flags = sample_load_mode(mode);
    int index = to_int(slot);
    if (!flags || !file) return 0;  // no name: nothing to hand the engine
    if (index != FSOUND_FREE && !in_table(index)) return 0;
    // The recording sample lives in a slot too, and a load over that slot replaces it. Either of
    // two answers names it: the slot's sample asked for before the load, or the load's own
    // result (the real engine reuses a slot's sample object in place and answers the same
    // handle). Then the library forgets it rather than hand the engine a freed handle, or
    // another sound's, later.
    FSOUND_SAMPLE* record = state.RecordSample;
    bool replaces_record = record && in_table(index) && FSOUND_Sample_Get(index) == record;
    FSOUND_SAMPLE* loaded = FSOUND_Sample_Load(index, file, *flags, 0, 0);
    if (replaces_record || (record && loaded == record)) state.RecordSample = nullptr;
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_SFX_LoadBank(const char* file) {
    if (!file) return 0;  // no name: the bank in place stays
    FMUSIC_FreeSong(state.BankSong);
    state.BankSong = nullptr;
    state.BankSong = FMUSIC_LoadSong(file);
    return state.BankSong ? 1 : 0;
}

VORN_EXPORT double VORN_CDECL VORN_SFX_Play(double sample, double bank) {
    int channel = 0;
    if (!start(sample, bank, channel)) return 0;
    return from_int(channel);
}

VORN_EXPORT double VORN_CDECL VORN_SFX_PlayExt(double sample, double pan, double volume, double frequency, double loop,
                                               double bank) {
    int channel = 0;
    if (!start(sample, bank, channel)) return 0;
    // Settings follow the start; -1 (or a loop selector outside 0..2) leaves the sample's own.
    if (!is(pan, -1)) FSOUND_SetPan(channel, to_int(pan));
    if (!is(volume, -1)) FSOUND_SetVolume(channel, to_int(volume));
    if (!is(frequency, -1)) FSOUND_SetFrequency(channel, to_int(frequency));
    if (auto mode = channel_loop_mode(loop)) FSOUND_SetLoopMode(channel, *mode);
    return from_int(channel);
}

VORN_EXPORT double VORN_CDECL VORN_SFX_Free(double slot) {
    FSOUND_SAMPLE* sample = slot_sample(slot);
    FSOUND_Sample_Free(sample);
    // Freeing the recording sample's slot frees the recording sample.
    if (sample && sample == state.RecordSample) state.RecordSample = nullptr;
    return 0;
}

VORN_EXPORT const char* VORN_CDECL VORN_SFX_Name(double slot) {
    // Cut to 255 characters; no name gives the empty text.
    return name_result.set(FSOUND_Sample_GetName(slot_sample(slot)));
}

VORN_EXPORT double VORN_CDECL VORN_SFX_GetDefaults(double slot, double selector) {
    int frequency = 0, volume = 0, pan = 0, priority = 0;
    FSOUND_Sample_GetDefaults(slot_sample(slot), &frequency, &volume, &pan, &priority);
    if (is(selector, 1)) return from_int(frequency);
    if (is(selector, 2)) return from_int(volume);
    if (is(selector, 3)) return from_int(pan);
    if (is(selector, 4)) return from_int(priority);
    return 0;
}

VORN_EXPORT double VORN_CDECL VORN_SFX_GetLength(double slot) {
    return from_unsigned(FSOUND_Sample_GetLength(slot_sample(slot)));
}
