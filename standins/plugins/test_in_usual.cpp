// Test input plug-in written the way plug-ins usually are: every member and the decoding thread
// use outMod without a check, reading it from the record at each use. Play opens the output and
// starts a thread that writes two seconds of silence as CanWrite allows and flushes on a seek;
// volume, pan, pause and the output time go straight to the output. Journals its members.
#include <atomic>

#include "input_record.h"
#include "plugin_records.h"
#include "test_journal.h"

using test_plugin::journal;

namespace {

constexpr int kRate = 44100, kChannels = 2, kBits = 16, kBlock = kChannels * kBits / 8;
constexpr int kLengthMs = 2000;
constexpr int kWriteBytes = 576 * kBlock;

In_Module* self();
Out_Module* out() { return self()->outMod; }

plugin::Thread decoder;
std::atomic<bool> stopping{false};
std::atomic<int> seek_to{-1};
bool playing = false;

void decode(void*) {
    static char silence[kWriteBytes];
    long long written = 0;
    const long long total = static_cast<long long>(kLengthMs) * kRate / 1000 * kBlock;
    while (!stopping.load()) {
        int seek = seek_to.exchange(-1);
        if (seek >= 0) {
            out()->Flush(seek);
            written = static_cast<long long>(seek) * kRate / 1000 * kBlock;
        }
        if (written >= total || out()->CanWrite() < kWriteBytes) {
            plugin::sleep_ms(5);
            continue;
        }
        out()->Write(silence, kWriteBytes);
        written += kWriteBytes;
    }
}

void PLUGIN_CALL config(PluginWindow) {}
void PLUGIN_CALL about(PluginWindow) {}
void PLUGIN_CALL init() { journal("Init"); }

void halt() {
    if (!playing) return;
    stopping.store(true);
    decoder.join();
    out()->Close();
    playing = false;
}

void PLUGIN_CALL stop() {
    journal("Stop");
    halt();
}

void PLUGIN_CALL quit() {
    journal("Quit");
    halt();
}

void PLUGIN_CALL get_file_info(char*, char*, int*) {}
int PLUGIN_CALL info_box(char*, PluginWindow) { return 0; }
int PLUGIN_CALL is_our_file(char*) { return 0; }

int PLUGIN_CALL play(char* name) {
    journal("Play \"%s\"", name);
    halt();
    if (out()->Open(kRate, kChannels, kBits, -1, -1) < 0) return 1;
    stopping.store(false);
    seek_to.store(-1);
    if (!decoder.start(decode, nullptr)) {
        out()->Close();
        return 1;
    }
    playing = true;
    return 0;
}

void PLUGIN_CALL pause() {
    journal("Pause");
    out()->Pause(1);
}
void PLUGIN_CALL unpause() {
    journal("UnPause");
    out()->Pause(0);
}
int PLUGIN_CALL is_paused() { return 0; }
int PLUGIN_CALL get_length() {
    journal("GetLength");
    return kLengthMs;
}
int PLUGIN_CALL get_output_time() {
    journal("GetOutputTime");
    return out()->GetOutputTime();
}
void PLUGIN_CALL set_output_time(int ms) {
    journal("SetOutputTime %d", ms);
    seek_to.store(ms < 0 ? 0 : ms);
}
void PLUGIN_CALL set_volume(int volume) {
    journal("SetVolume %d", volume);
    out()->SetVolume(volume);
}
void PLUGIN_CALL set_pan(int pan) {
    journal("SetPan %d", pan);
    out()->SetPan(pan);
}
void PLUGIN_CALL eq_set(int, char*, int) {}

}  // namespace

INPUT_PLUGIN(0x100, PLUGIN_TAG, "TST\0Test files\0")
