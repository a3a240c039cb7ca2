// Test input plug-in that calls the library back from inside its members: ON_INIT, ON_QUIT,
// ON_PLAY and ON_STOP are lists of exports for calls_back.h (none by default). Play opens its
// outMod; with OPEN_OUTPUT_DIALOGS it then also opens the output's Config and About through it,
// as a plug-in's own settings page might. With HOOK_OUTPUT its Init hooks outMod's Open and
// Close (journalling, then calling the member it replaced), and it never unhooks them: after its
// DLL is released those members would point into unmapped code unless the host restores them.
// Journals its members.
#include "calls_back.h"
#include "input_record.h"
#include "plugin_records.h"

using test_plugin::call_back;
using test_plugin::journal;

namespace {

#ifndef ON_INIT
#define ON_INIT ""
#endif
#ifndef ON_QUIT
#define ON_QUIT ""
#endif
#ifndef ON_PLAY
#define ON_PLAY ""
#endif
#ifndef ON_STOP
#define ON_STOP ""
#endif

In_Module* self();

#if defined(HOOK_OUTPUT)
int(PLUGIN_CALL* hooked_open)(int, int, int, int, int) = nullptr;
void(PLUGIN_CALL* hooked_close)() = nullptr;

int PLUGIN_CALL open_hook(int rate, int channels, int bits, int buffer_ms, int prebuffer_ms) {
    journal("hooked Open");
    return hooked_open(rate, channels, bits, buffer_ms, prebuffer_ms);
}
void PLUGIN_CALL close_hook() {
    journal("hooked Close");
    hooked_close();
}
#endif

void PLUGIN_CALL config(PluginWindow) { journal("UNEXPECTED Config"); }
void PLUGIN_CALL about(PluginWindow) { journal("UNEXPECTED About"); }
void PLUGIN_CALL init() {
    journal("Init");
#if defined(HOOK_OUTPUT)
    Out_Module* out = self()->outMod;
    hooked_open = out->Open;
    hooked_close = out->Close;
    out->Open = open_hook;
    out->Close = close_hook;
#endif
    call_back("Init", ON_INIT);
}
void PLUGIN_CALL quit() {
    journal("Quit");
    call_back("Quit", ON_QUIT);
}
void PLUGIN_CALL get_file_info(char*, char*, int*) { journal("UNEXPECTED GetFileInfo"); }
int PLUGIN_CALL info_box(char*, PluginWindow) { return 0; }
int PLUGIN_CALL is_our_file(char*) { return 0; }
int PLUGIN_CALL play(char* name) {
    journal("Play \"%s\"", name);
    Out_Module* out = self()->outMod;
    out->Open(44100, 2, 16, -1, -1);
#if defined(OPEN_OUTPUT_DIALOGS)
    out->Config(self()->hMainWindow);
    out->About(self()->hMainWindow);
#endif
    call_back("Play", ON_PLAY);
    return 0;
}
void PLUGIN_CALL pause() {}
void PLUGIN_CALL unpause() {}
int PLUGIN_CALL is_paused() { return 0; }
void PLUGIN_CALL stop() {
    journal("Stop");
    self()->outMod->Close();
    call_back("Stop", ON_STOP);
}
int PLUGIN_CALL get_length() { return 0; }
int PLUGIN_CALL get_output_time() { return 0; }
void PLUGIN_CALL set_output_time(int) {}
void PLUGIN_CALL set_volume(int) {}
void PLUGIN_CALL set_pan(int) {}
void PLUGIN_CALL eq_set(int, char*, int) {}

}  // namespace

INPUT_PLUGIN(0x100, PLUGIN_TAG, "TST\0Test files\0")
