// Misbehaving test input plug-in, steered by words in the file name handed to Play:
//   play=N    Play answers N (nonzero refuses the file; -1 as plug-ins report errors)
//   length=N  GetLength answers N from then on      time=N  GetOutputTime answers N
// (N a signed 32-bit integer; without a word: Play 0, GetLength -1, GetOutputTime -1).
// An accepted Play keeps the outMod it found and starts a thread that, every millisecond, calls
// that output (CanWrite, Write, GetOutputTime) and the host's visualisation and DSP callbacks.
// Stop closes the output but leaves the thread running: it goes on calling outMod after Stop
// returned, until the next Play or Quit, which end it. Quit journals whether it did.
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "input_record.h"
#include "plugin_records.h"
#include "test_journal.h"

using test_plugin::journal;

namespace {

In_Module* self();

plugin::Thread worker;
bool worker_running = false;
std::atomic<bool> stopping{false};
std::atomic<bool> stopped{false};  // Stop has returned since the accepted Play
std::atomic<int> calls_after_stop{0};
Out_Module* kept_output = nullptr;
int length_answer = -1, time_answer = -1;

// The value of "word=N" in the name, saturated to 32 bits; fallback without the word.
int steer(const char* name, const char* word, int fallback) {
    const char* at = std::strstr(name, word);
    if (at == nullptr) return fallback;
    long long value = std::strtoll(at + std::strlen(word), nullptr, 10);
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

void run(void*) {
    In_Module* r = self();
    Out_Module* out = kept_output;
    static short samples[576 * 2];
    int spectrum_channels = 0, wave_channels = 0;
    while (!stopping.load()) {
        if (out->CanWrite() > 0) out->Write(reinterpret_cast<char*>(samples), static_cast<int>(sizeof samples));
        int ms = out->GetOutputTime();
        r->SAAddPCMData(samples, 2, 16, ms);
        r->SAAdd(samples, ms, 0);
        r->VSAAddPCMData(samples, 2, 16, ms);
        r->VSAAdd(samples, ms);
        r->VSASetInfo(2, 44100);
        r->SetInfo(1411, 44, 1, 1);
        if (r->SAGetMode() != 0 || r->VSAGetMode(&spectrum_channels, &wave_channels) != 0 || r->dsp_isactive() != 0 ||
            r->dsp_dosamples(samples, 576, 16, 2, 44100) != 0)
            journal("a host callback answered nonzero");
        if (stopped.load()) calls_after_stop.fetch_add(1);
        plugin::sleep_ms(1);
    }
}

void end_worker() {
    if (!worker_running) return;
    stopping.store(true);
    worker.join();
    worker_running = false;
}

void PLUGIN_CALL config(PluginWindow) { journal("UNEXPECTED Config"); }
void PLUGIN_CALL about(PluginWindow) { journal("UNEXPECTED About"); }
void PLUGIN_CALL init() { journal("Init outMod=%s", self()->outMod == nullptr ? "null" : "set"); }

void PLUGIN_CALL quit() {
    end_worker();
    journal(calls_after_stop.load() > 0 ? "Quit; the thread called outMod after Stop" : "Quit");
}

void PLUGIN_CALL get_file_info(char*, char*, int*) { journal("UNEXPECTED GetFileInfo"); }
int PLUGIN_CALL info_box(char*, PluginWindow) { return 0; }
int PLUGIN_CALL is_our_file(char*) { return 0; }

int PLUGIN_CALL play(char* name) {
    journal("Play \"%s\"", name);
    end_worker();
    length_answer = steer(name, "length=", length_answer);
    time_answer = steer(name, "time=", time_answer);
    int answer = steer(name, "play=", 0);
    if (answer != 0) return answer;
    kept_output = self()->outMod;
    kept_output->Open(44100, 2, 16, -1, -1);
    stopping.store(false);
    stopped.store(false);
    worker_running = worker.start(run, nullptr);
    return 0;
}

void PLUGIN_CALL pause() { journal("Pause"); }
void PLUGIN_CALL unpause() { journal("UnPause"); }
int PLUGIN_CALL is_paused() { return 0; }
void PLUGIN_CALL stop() {
    journal("Stop");
    if (worker_running) kept_output->Close();
    stopped.store(true);
}
int PLUGIN_CALL get_length() { return length_answer; }
int PLUGIN_CALL get_output_time() { return time_answer; }
void PLUGIN_CALL set_output_time(int ms) { journal("SetOutputTime %d", ms); }
void PLUGIN_CALL set_volume(int volume) { journal("SetVolume %d", volume); }
void PLUGIN_CALL set_pan(int pan) { journal("SetPan %d", pan); }
void PLUGIN_CALL eq_set(int, char*, int) { journal("UNEXPECTED EQSet"); }

}  // namespace

INPUT_PLUGIN(0x100, PLUGIN_TAG, "TST\0Test files\0")
