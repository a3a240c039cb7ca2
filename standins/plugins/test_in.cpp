// Test input plug-in: journals every member call and, at Init, what the host wrote into its
// record and what the host's callbacks answer. Play refuses names that contain "refuse"; while
// linked it opens and closes the output as a real plug-in would. GetLength answers -1234 and
// GetOutputTime the output's time, or -1 if outMod is null. Built with RECORD_VERSION, the record
// has that version.
#include <cstdint>
#include <cstring>

#include "input_record.h"
#include "plugin_records.h"
#include "test_journal.h"

using test_plugin::journal;

namespace {

In_Module* self();

const char* output_name(Out_Module* out) { return out == nullptr ? "null" : out->description; }

void PLUGIN_CALL config(PluginWindow) { journal("UNEXPECTED Config"); }
void PLUGIN_CALL about(PluginWindow) { journal("UNEXPECTED About"); }

void PLUGIN_CALL init() {
    In_Module* r = self();
    journal("Init hMainWindow=%ld hDllInstance=%s outMod=%s", static_cast<long>(reinterpret_cast<intptr_t>(r->hMainWindow)),
            test_plugin::own_handle(r->hDllInstance), output_name(r->outMod));
    // The host's services, called as a plug-in would (from here rather than a thread).
    short samples[16] = {};
    int spectrum_channels = 5, wave_channels = 5;
    r->SAVSAInit(100, 44100);
    r->SAAddPCMData(samples, 2, 16, 0);
    r->SAAdd(samples, 0, 0);
    r->VSAAddPCMData(samples, 2, 16, 0);
    r->VSAAdd(samples, 0);
    r->VSASetInfo(2, 44100);
    r->SetInfo(128, 44, 1, 1);
    r->SAVSADeInit();
    journal("answers SAGetMode=%d VSAGetMode=%d dsp_isactive=%d dsp_dosamples=%d", r->SAGetMode(),
            r->VSAGetMode(&spectrum_channels, &wave_channels), r->dsp_isactive(), r->dsp_dosamples(samples, 8, 16, 2, 44100));
}

void PLUGIN_CALL quit() { journal("Quit"); }
void PLUGIN_CALL get_file_info(char*, char*, int*) { journal("UNEXPECTED GetFileInfo"); }
int PLUGIN_CALL info_box(char*, PluginWindow) {
    journal("UNEXPECTED InfoBox");
    return 0;
}
int PLUGIN_CALL is_our_file(char*) {
    journal("UNEXPECTED IsOurFile");
    return 0;
}

int PLUGIN_CALL play(char* name) {
    journal("Play \"%s\" outMod=%s hMainWindow=%ld", name, output_name(self()->outMod),
            static_cast<long>(reinterpret_cast<intptr_t>(self()->hMainWindow)));
    if (std::strstr(name, "refuse") != nullptr) return 1;
    if (Out_Module* out = self()->outMod) out->Open(44100, 2, 16, -1, -1);
    return 0;
}

void PLUGIN_CALL pause() { journal("Pause"); }
void PLUGIN_CALL unpause() { journal("UnPause"); }
int PLUGIN_CALL is_paused() {
    journal("UNEXPECTED IsPaused");
    return 0;
}
void PLUGIN_CALL stop() {
    journal("Stop");
    if (Out_Module* out = self()->outMod) out->Close();
}
int PLUGIN_CALL get_length() {
    journal("GetLength");
    return -1234;
}
int PLUGIN_CALL get_output_time() {
    journal("GetOutputTime");
    Out_Module* out = self()->outMod;
    return out != nullptr ? out->GetOutputTime() : -1;
}
void PLUGIN_CALL set_output_time(int ms) { journal("SetOutputTime %d", ms); }
void PLUGIN_CALL set_volume(int volume) { journal("SetVolume %d", volume); }
void PLUGIN_CALL set_pan(int pan) { journal("SetPan %d", pan); }
void PLUGIN_CALL eq_set(int, char*, int) { journal("UNEXPECTED EQSet"); }

}  // namespace

#ifndef RECORD_VERSION
#define RECORD_VERSION 0x100
#endif

INPUT_PLUGIN(RECORD_VERSION, PLUGIN_TAG, "TST\0Test files\0")
