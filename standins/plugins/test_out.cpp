// Test output plug-in: journals every member call and, at Init, what the host wrote into its
// record. Its answers are 0, and -5 from GetOutputTime, unless built with other ones (ANSWERS,
// the results of Open, Write, CanWrite, IsPlaying, Pause, GetOutputTime and GetWrittenTime), or
// with RECORD_VERSION. With WRITE_MS each Write takes that long, like a device that blocks.
#include <atomic>
#include <climits>
#include <cstdint>

#include "plugin_records.h"
#include "test_journal.h"

using test_plugin::journal;

namespace {

#ifndef ANSWERS
#define ANSWERS 0, 0, 0, 0, 0, -5, 0
#endif
struct Answers {
    int open, write, can_write, is_playing, pause, output_time, written_time;
} constexpr answers{ANSWERS};

Out_Module* self();

void PLUGIN_CALL config(PluginWindow) { journal("UNEXPECTED Config"); }
void PLUGIN_CALL about(PluginWindow) { journal("UNEXPECTED About"); }
void PLUGIN_CALL init() {
    journal("Init hMainWindow=%ld hDllInstance=%s", static_cast<long>(reinterpret_cast<intptr_t>(self()->hMainWindow)),
            test_plugin::own_handle(self()->hDllInstance));
}
#ifndef WRITE_MS
#define WRITE_MS 0
#endif
std::atomic<int> writes_in_progress{0};

void PLUGIN_CALL quit() {
    // The host must not quit (and then release) the output while a Write is still inside it.
    journal(writes_in_progress.load() == 0 ? "Quit" : "UNEXPECTED Quit while a Write is in progress");
}
int PLUGIN_CALL open_output(int rate, int channels, int bits, int buffer_ms, int prebuffer_ms) {
    journal("Open %d %d %d %d %d hMainWindow=%ld", rate, channels, bits, buffer_ms, prebuffer_ms,
            static_cast<long>(reinterpret_cast<intptr_t>(self()->hMainWindow)));
    return answers.open;
}
void PLUGIN_CALL close_output() { journal("Close"); }
int PLUGIN_CALL write_output(char*, int bytes) {
    writes_in_progress.fetch_add(1);
    journal("Write %d", bytes);
    if (WRITE_MS > 0) plugin::sleep_ms(WRITE_MS);
    writes_in_progress.fetch_sub(1);
    return answers.write;
}
int PLUGIN_CALL can_write() {
    journal("CanWrite");
    return answers.can_write;
}
int PLUGIN_CALL is_playing() {
    journal("IsPlaying");
    return answers.is_playing;
}
int PLUGIN_CALL pause_output(int pause) {
    journal("Pause %d", pause);
    return answers.pause;
}
void PLUGIN_CALL set_volume(int volume) { journal("SetVolume %d", volume); }
void PLUGIN_CALL set_pan(int pan) { journal("SetPan %d", pan); }
void PLUGIN_CALL flush(int time_ms) { journal("Flush %d", time_ms); }
int PLUGIN_CALL get_output_time() {
    journal("GetOutputTime");
    return answers.output_time;
}
int PLUGIN_CALL get_written_time() {
    journal("GetWrittenTime");
    return answers.written_time;
}

char kDescription[] = PLUGIN_TAG;

#ifndef RECORD_VERSION
#define RECORD_VERSION 0x10
#endif

Out_Module record = {
    RECORD_VERSION, kDescription, 9000, nullptr, nullptr, config, about, init, quit, open_output, close_output,
    write_output, can_write, is_playing, pause_output, set_volume, set_pan, flush, get_output_time, get_written_time,
};

Out_Module* self() { return &record; }

}  // namespace

PLUGIN_ENTRY Out_Module* PLUGIN_CALL winampGetOutModule() { return &record; }
