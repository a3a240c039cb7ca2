// Test input plug-in whose decoding thread reads every word of its outMod record, without a
// lock as plug-ins do, while the host loads and removes output plug-ins: the text the
// description points to, the handles, and every member, calling those that carry sound. An
// accepted Play starts the thread; Stop closes the output but leaves the thread running until
// Quit. The data words must never change while the plug-in holds the record; Quit journals
// whether the thread ran and whether they did.
#include <atomic>
#include <cstring>
#include <string>

#include "input_record.h"
#include "plugin_records.h"
#include "test_journal.h"

using test_plugin::journal;

namespace {

In_Module* self();

plugin::Thread reader;
bool reader_running = false;
std::atomic<bool> stopping{false};
std::atomic<long> rounds{0};
std::atomic<int> changes{0};

// What the data words of the record held when the thread started.
struct DataWords {
    int version = 0, id = 0;
    std::string description;
    void *main_window = nullptr, *instance = nullptr;
    bool operator==(const DataWords&) const = default;
};

DataWords read_data_words(const Out_Module* out) {
    return DataWords{out->version, out->id, out->description != nullptr ? out->description : "(null)",
                     out->hMainWindow, out->hDllInstance};
}

void read_every_word(void*) {
    const DataWords first = read_data_words(self()->outMod);
    static char samples[576 * 4];
    while (!stopping.load()) {
        Out_Module* out = self()->outMod;
        if (!(read_data_words(out) == first)) changes.fetch_add(1);
        // Every member is read (and is never null), those that carry sound are called.
        void (*const members[])() = {
            reinterpret_cast<void (*)()>(out->Config),    reinterpret_cast<void (*)()>(out->About),
            reinterpret_cast<void (*)()>(out->Init),      reinterpret_cast<void (*)()>(out->Quit),
            reinterpret_cast<void (*)()>(out->Open),      reinterpret_cast<void (*)()>(out->Close),
            reinterpret_cast<void (*)()>(out->Write),     reinterpret_cast<void (*)()>(out->CanWrite),
            reinterpret_cast<void (*)()>(out->IsPlaying), reinterpret_cast<void (*)()>(out->Pause),
            reinterpret_cast<void (*)()>(out->SetVolume), reinterpret_cast<void (*)()>(out->SetPan),
            reinterpret_cast<void (*)()>(out->Flush),     reinterpret_cast<void (*)()>(out->GetOutputTime),
            reinterpret_cast<void (*)()>(out->GetWrittenTime),
        };
        for (auto member : members)
            if (member == nullptr) changes.fetch_add(1);
        if (out->CanWrite() > 0) out->Write(samples, static_cast<int>(sizeof samples));
        out->IsPlaying();
        out->GetOutputTime();
        out->GetWrittenTime();
        rounds.fetch_add(1);
        plugin::sleep_ms(1);
    }
}

void end_reader() {
    if (!reader_running) return;
    stopping.store(true);
    reader.join();
    reader_running = false;
}

void PLUGIN_CALL config(PluginWindow) { journal("UNEXPECTED Config"); }
void PLUGIN_CALL about(PluginWindow) { journal("UNEXPECTED About"); }
void PLUGIN_CALL init() { journal("Init"); }
void PLUGIN_CALL quit() {
    end_reader();
    journal("Quit; the thread %s; the record's data words %s", rounds.load() > 0 ? "read the record" : "never ran",
            changes.load() == 0 ? "stayed as they were" : "CHANGED");
}
void PLUGIN_CALL get_file_info(char*, char*, int*) { journal("UNEXPECTED GetFileInfo"); }
int PLUGIN_CALL info_box(char*, PluginWindow) { return 0; }
int PLUGIN_CALL is_our_file(char*) { return 0; }
int PLUGIN_CALL play(char* name) {
    journal("Play \"%s\"", name);
    end_reader();
    self()->outMod->Open(44100, 2, 16, -1, -1);
    stopping.store(false);
    reader_running = reader.start(read_every_word, nullptr);
    return 0;
}
void PLUGIN_CALL pause() {}
void PLUGIN_CALL unpause() {}
int PLUGIN_CALL is_paused() { return 0; }
void PLUGIN_CALL stop() {
    journal("Stop");
    self()->outMod->Close();
}
int PLUGIN_CALL get_length() { return 0; }
int PLUGIN_CALL get_output_time() { return 0; }
void PLUGIN_CALL set_output_time(int) {}
void PLUGIN_CALL set_volume(int) {}
void PLUGIN_CALL set_pan(int) {}
void PLUGIN_CALL eq_set(int, char*, int) {}

}  // namespace

INPUT_PLUGIN(0x100, PLUGIN_TAG, "TST\0Test files\0")
