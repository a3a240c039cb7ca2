// Input plug-in for RIFF WAVE files of PCM samples. Play opens the output plug-in and starts a
// decoding thread that writes the data chunk to it as fast as CanWrite allows; seeking flushes
// the output to the new time; the output time is the output plug-in's.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "input_record.h"
#include "plugin_records.h"
#include "portable.h"

namespace {

// Streams the data chunk of a WAVE file to an output on a thread of its own. play parses the
// header, opens the output, fills the shared player record and only then starts decode, which
// reads file, out and format from that record without a lock. While it runs, the host functions
// steer it through two atomics, stop and seek_to. stop joins the thread before it closes the
// output and the file, so those are replaced only when no decoder is using them.
constexpr int kFramesPerWrite = 576;

// block is the size of one frame in bytes: 2 channels of 16 bits give 4. A default Format, all
// zeros, stands for "nothing known" and has length 0.
struct Format {
    int rate = 0, channels = 0, bits = 0, block = 0;
    long data_offset = 0;
    uint32_t data_bytes = 0;
};

uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
unsigned le16(const unsigned char* p) { return p[0] | (p[1] << 8); }

// Finds the fmt and data chunks; false for anything but uncompressed PCM.
bool read_format(FILE* file, Format& format) {
    unsigned char riff[12];
    if (std::fread(riff, 1, 12, file) != 12 || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;
    bool have_format = false;
    unsigned char chunk[8];
    // Each turn reads an 8-byte chunk header, so start is where the chunk's contents begin.
    while (std::fread(chunk, 1, 8, file) == 8) {
        uint32_t size = le32(chunk + 4);
        long start = std::ftell(file);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            unsigned char f[16];
            if (std::fread(f, 1, 16, file) != 16) return false;
            unsigned tag = le16(f);
            format.channels = static_cast<int>(le16(f + 2));
            format.rate = static_cast<int>(le32(f + 4));
            format.bits = static_cast<int>(le16(f + 14));
            format.block = format.channels * format.bits / 8;
            // 0xFFFE is the extensible WAVE tag, whose first 16 bytes have the same layout. A
            // block above 0 is needed by the divisions by it here and in length_ms.
            have_format = (tag == 1 || tag == 0xFFFE) && format.channels > 0 && format.rate > 0 && format.block > 0 &&
                          format.bits % 8 == 0;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_format) return false;
            format.data_offset = start;
            // A truncated file plays what it has, in whole frames.
            std::fseek(file, 0, SEEK_END);
            long available = std::ftell(file) - start;
            if (available < 0) return false;
            // With 403 bytes left, a block of 4 and a header claiming 1000, size becomes 403 and
            // data_bytes 400.
            if (static_cast<uint32_t>(available) < size) size = static_cast<uint32_t>(available);
            format.data_bytes = size - size % static_cast<uint32_t>(format.block);
            return true;
        }
        // Chunks are padded to an even length, so one of 5 bytes advances 6. Seeking from start
        // skips the rest of a long fmt chunk too.
        if (std::fseek(file, start + static_cast<long>(size + (size & 1)), SEEK_SET) != 0) return false;
    }
    return false;
}

struct Player {
    FILE* file = nullptr;
    Format format;
    plugin::Thread decoder;
    Out_Module* out = nullptr;  // the output opened by Play, used until Stop closes it
    std::atomic<bool> stop{false};
    // Milliseconds, or -1 when no seek is waiting. A newer request replaces one not yet taken.
    std::atomic<int> seek_to{-1};
    // True from a successful play until stop; the host functions touch out only while it is set.
    bool playing = false;
    bool paused = false;
    int volume = 255, pan = 0;
} player;

In_Module* self();

// Counts whole frames first: 176400 bytes at block 4 are 44100 frames, 1000 ms at 44100 Hz. The
// test for rate 0 also keeps a default Format from dividing by its zero block.
long long length_ms(const Format& format) {
    return format.rate == 0 ? 0 : static_cast<long long>(format.data_bytes / format.block) * 1000 / format.rate;
}

void decode(void*) {
    Out_Module* out = player.out;
    const Format& f = player.format;
    static char buffer[kFramesPerWrite * 64];
    // 576 frames, or as many whole frames as the buffer holds when a frame exceeds 64 bytes.
    // 16-bit stereo gives 2304 bytes.
    const uint32_t chunk = static_cast<uint32_t>(kFramesPerWrite * f.block) > sizeof buffer
                               ? static_cast<uint32_t>(sizeof buffer / f.block * f.block)
                               : static_cast<uint32_t>(kFramesPerWrite * f.block);
    uint32_t position = 0;
    while (!player.stop.load()) {
        // Taking and clearing the request in one step keeps a seek that arrives meanwhile from
        // being lost.
        int seek = player.seek_to.exchange(-1);
        if (seek >= 0) {
            // Going through whole frames keeps position aligned: 1500 ms at 44100 Hz is frame
            // 66150, byte 264600 at block 4. A time past the end is cut to the end of the data.
            long long frame = static_cast<long long>(seek) * f.rate / 1000;
            long long byte = frame * f.block;
            position = byte > f.data_bytes ? f.data_bytes : static_cast<uint32_t>(byte);
            std::fseek(player.file, f.data_offset + static_cast<long>(position), SEEK_SET);
            out->Flush(seek);
        }
        uint32_t left = f.data_bytes - position;
        uint32_t size = left < chunk ? left : chunk;
        // At the end of the data the thread idles instead of returning, so a later seek can resume
        // playback. Waiting for room for the whole piece means Write never gets more than CanWrite
        // reported.
        if (size == 0 || out->CanWrite() < static_cast<int>(size)) {
            plugin::sleep_ms(5);
            continue;
        }
        size_t got = std::fread(buffer, 1, size, player.file);
        if (got != size) {
            position = f.data_bytes;  // the file shrank under us: stop reading
            continue;
        }
        out->Write(buffer, static_cast<int>(size));
        position += size;
    }
}

void PLUGIN_CALL config(PluginWindow) {}
void PLUGIN_CALL about(PluginWindow) {}
void PLUGIN_CALL init() {}

void PLUGIN_CALL stop() {
    if (!player.playing) return;
    // The flag must come before the join, which would otherwise wait forever, since decode has no
    // other way out.
    player.stop.store(true);
    player.decoder.join();
    player.out->Close();
    std::fclose(player.file);
    player.file = nullptr;
    player.playing = false;
}

void PLUGIN_CALL quit() { stop(); }

void PLUGIN_CALL get_file_info(char* file, char* title, int* length) {
    Format format;
    if (file != nullptr && file[0] != '\0') {
        if (FILE* f = std::fopen(file, "rb")) {
            // A failed parse may have filled some fields already; the reset makes the reported
            // length 0.
            if (!read_format(f, format)) format = Format{};
            std::fclose(f);
        }
    } else {
        // Without a name the answer is for the file last played, as stop leaves the format in
        // place.
        format = player.format;
    }
    if (length != nullptr) *length = static_cast<int>(length_ms(format));
    if (title != nullptr) title[0] = '\0';
}

int PLUGIN_CALL info_box(char*, PluginWindow) { return 0; }
int PLUGIN_CALL is_our_file(char*) { return 0; }  // the player goes by FileExtensions

// Returns 0 once the decoder runs and 1 on any failure, by which time the previous file has
// already been stopped.
int PLUGIN_CALL play(char* name) {
    stop();
    Out_Module* out = self()->outMod;
    if (name == nullptr || out == nullptr) return 1;
    FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return 1;
    Format format;
    // read_format leaves the file at its end after measuring it, hence the seek back. Open comes
    // last so that a bad file needs no Close.
    if (!read_format(file, format) || std::fseek(file, format.data_offset, SEEK_SET) != 0 ||
        out->Open(format.rate, format.channels, format.bits, -1, -1) < 0) {
        std::fclose(file);
        return 1;
    }
    out->SetVolume(player.volume);
    out->SetPan(player.pan);
    // The paused state outlives stop, so a file started while paused begins paused.
    if (player.paused) out->Pause(1);
    player.file = file;
    player.out = out;
    player.format = format;
    // Both are reset before the thread starts: a leftover stop would end it at once, and an old
    // seek would move the new file.
    player.stop.store(false);
    player.seek_to.store(-1);
    if (!player.decoder.start(decode, nullptr)) {
        out->Close();
        std::fclose(file);
        player.file = nullptr;
        return 1;
    }
    player.playing = true;
    return 0;
}

void PLUGIN_CALL pause() {
    player.paused = true;
    if (player.playing) player.out->Pause(1);
}
void PLUGIN_CALL unpause() {
    player.paused = false;
    if (player.playing) player.out->Pause(0);
}
int PLUGIN_CALL is_paused() { return player.paused ? 1 : 0; }

int PLUGIN_CALL get_length() { return player.playing ? static_cast<int>(length_ms(player.format)) : 0; }
int PLUGIN_CALL get_output_time() { return player.playing ? player.out->GetOutputTime() : 0; }
void PLUGIN_CALL set_output_time(int ms) {
    // Negative times become 0 because -1 means no request. The decoder does the seek on its next
    // turn, after this has returned.
    if (player.playing) player.seek_to.store(ms < 0 ? 0 : ms);
}
void PLUGIN_CALL set_volume(int volume) {
    player.volume = volume;
    if (player.playing) player.out->SetVolume(volume);
}
void PLUGIN_CALL set_pan(int pan) {
    player.pan = pan;
    if (player.playing) player.out->SetPan(pan);
}
void PLUGIN_CALL eq_set(int, char*, int) {}

}  // namespace

// Comes last because it defines self, only declared above, and a record that points to these
// functions. The literal's own terminator follows the written \0, so the list ends in two nulls.
INPUT_PLUGIN(0x100, "RIFF WAVE player", "WAV\0RIFF WAVE audio (*.WAV)\0")
