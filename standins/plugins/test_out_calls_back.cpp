// Test output plug-in that calls the library back from inside its members: ON_INIT, ON_QUIT,
// ON_OPEN, ON_CONFIG and ON_ABOUT are lists of exports for calls_back.h (none by default). It
// journals those members and Close; Open succeeds, and nothing can be written.
#include "calls_back.h"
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
#ifndef ON_OPEN
#define ON_OPEN ""
#endif
#ifndef ON_CONFIG
#define ON_CONFIG ""
#endif
#ifndef ON_ABOUT
#define ON_ABOUT ""
#endif

void PLUGIN_CALL config(PluginWindow) {
    journal("Config");
    call_back("Config", ON_CONFIG);
}
void PLUGIN_CALL about(PluginWindow) {
    journal("About");
    call_back("About", ON_ABOUT);
}
void PLUGIN_CALL init() {
    journal("Init");
    call_back("Init", ON_INIT);
}
void PLUGIN_CALL quit() {
    journal("Quit");
    call_back("Quit", ON_QUIT);
}
int PLUGIN_CALL open_output(int, int, int, int, int) {
    journal("Open");
    call_back("Open", ON_OPEN);
    return 0;
}
void PLUGIN_CALL close_output() { journal("Close"); }
int PLUGIN_CALL write_output(char*, int) { return 0; }
int PLUGIN_CALL answer_zero() { return 0; }
int PLUGIN_CALL pause_output(int) { return 0; }
void PLUGIN_CALL ignore(int) {}

char kDescription[] = PLUGIN_TAG;

Out_Module record = {
    0x10, kDescription, 9001, nullptr, nullptr, config, about, init, quit, open_output, close_output, write_output,
    answer_zero, answer_zero, pause_output, ignore, ignore, ignore, answer_zero, answer_zero,
};

}  // namespace

PLUGIN_ENTRY Out_Module* PLUGIN_CALL winampGetOutModule() { return &record; }
