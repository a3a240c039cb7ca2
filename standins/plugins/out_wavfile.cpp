// Output plug-in that writes the sound it receives, unchanged, to a WAV file: the path in
// OUT_WAVFILE_PATH, or out_wavfile.wav in the current directory. It keeps time like a device
// with a half-second buffer that plays in real time, so CanWrite paces the decoder, pausing
// stops the clock, and output time trails written time. Volume and pan are remembered, not
// applied: the file gets the samples as decoded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "plugin_records.h"
#include "portable.h"

namespace {

constexpr int kBufferMs = 500;

struct Output {
    plugin::Lock lock;
    FILE* file = nullptr;
    int rate = 0, channels = 0, bits = 0, block = 0;
    long long data_bytes = 0;        // written to the file since Open
    long long bytes_since_flush = 0;  // written since Open or the last Flush
    int base_ms = 0;                  // the time of the last Flush
    long long clock_start = 0;        // when the clock last started running
    long long clock_before = 0;       // ms the clock ran before it was last paused
    bool paused = false;
    int volume = 255, pan = 0;
} out;

void put16(unsigned char* p, unsigned v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

void write_header(FILE* file, int rate, int channels, int bits, uint32_t data_bytes) {
    unsigned char h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    put32(h + 4, 36 + data_bytes);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, static_cast<unsigned>(channels));
    put32(h + 24, static_cast<uint32_t>(rate));
    put32(h + 28, static_cast<uint32_t>(rate * channels * bits / 8));
    put16(h + 32, static_cast<unsigned>(channels * bits / 8));
    put16(h + 34, static_cast<unsigned>(bits));
    h[36] = 'd';
    h[37] = 'a';
    h[38] = 't';
    h[39] = 'a';
    put32(h + 40, data_bytes);
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, file);
}

// Milliseconds of sound "heard" since Open or the last Flush (lock held).
long long clock_ms() {
    long long ran = out.clock_before + (out.paused ? 0 : plugin::now_ms() - out.clock_start);
    long long written = out.block == 0 ? 0 : out.bytes_since_flush * 1000 / (static_cast<long long>(out.rate) * out.block);
    return ran < written ? ran : written;
}

long long written_ms() {
    return out.block == 0 ? 0 : out.bytes_since_flush * 1000 / (static_cast<long long>(out.rate) * out.block);
}

void restart_clock() {
    out.clock_before = 0;
    out.clock_start = plugin::now_ms();
}

void PLUGIN_CALL config(PluginWindow) {}
void PLUGIN_CALL about(PluginWindow) {}
void PLUGIN_CALL init() {}

void PLUGIN_CALL close_output() {
    plugin::Guard guard(out.lock);
    if (out.file == nullptr) return;
    write_header(out.file, out.rate, out.channels, out.bits, static_cast<uint32_t>(out.data_bytes));
    std::fclose(out.file);
    out.file = nullptr;
}

void PLUGIN_CALL quit() { close_output(); }

int PLUGIN_CALL open_output(int rate, int channels, int bits, int, int) {
    close_output();
    if (rate <= 0 || rate > 1000000 || channels <= 0 || channels > 16 || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return -1;
    const char* path = std::getenv("OUT_WAVFILE_PATH");
    FILE* file = std::fopen(path != nullptr && path[0] != '\0' ? path : "out_wavfile.wav", "wb");
    if (file == nullptr) return -1;
    write_header(file, rate, channels, bits, 0);
    plugin::Guard guard(out.lock);
    out.file = file;
    out.rate = rate;
    out.channels = channels;
    out.bits = bits;
    out.block = channels * bits / 8;
    out.data_bytes = 0;
    out.bytes_since_flush = 0;
    out.base_ms = 0;
    out.paused = false;
    restart_clock();
    return 0;
}

int PLUGIN_CALL write_output(char* data, int bytes) {
    plugin::Guard guard(out.lock);
    if (out.file == nullptr || data == nullptr || bytes < 0) return 1;
    if (std::fwrite(data, 1, static_cast<size_t>(bytes), out.file) != static_cast<size_t>(bytes)) return 1;
    out.data_bytes += bytes;
    out.bytes_since_flush += bytes;
    return 0;
}

int PLUGIN_CALL can_write() {
    plugin::Guard guard(out.lock);
    if (out.file == nullptr || out.paused) return 0;
    long long room_ms = kBufferMs - (written_ms() - clock_ms());
    if (room_ms <= 0) return 0;
    long long bytes = room_ms * out.rate / 1000 * out.block;
    return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(bytes);
}

int PLUGIN_CALL is_playing() {
    plugin::Guard guard(out.lock);
    return out.file != nullptr && clock_ms() < written_ms() ? 1 : 0;
}

int PLUGIN_CALL pause_output(int pause) {
    plugin::Guard guard(out.lock);
    bool previous = out.paused;
    bool now = pause != 0;
    if (now && !previous) out.clock_before += plugin::now_ms() - out.clock_start;
    if (!now && previous) out.clock_start = plugin::now_ms();
    out.paused = now;
    return previous ? 1 : 0;
}

void PLUGIN_CALL set_volume(int volume) {
    plugin::Guard guard(out.lock);
    // -666 is the interface's "apply the volume again".
    if (volume != -666) out.volume = volume;
}
void PLUGIN_CALL set_pan(int pan) {
    plugin::Guard guard(out.lock);
    out.pan = pan;
}

void PLUGIN_CALL flush(int time_ms) {
    plugin::Guard guard(out.lock);
    out.base_ms = time_ms;
    out.bytes_since_flush = 0;
    restart_clock();
}

int PLUGIN_CALL get_output_time() {
    plugin::Guard guard(out.lock);
    return out.base_ms + static_cast<int>(clock_ms());
}

int PLUGIN_CALL get_written_time() {
    plugin::Guard guard(out.lock);
    return out.base_ms + static_cast<int>(written_ms());
}

char kDescription[] = "WAV file writer";

Out_Module record = {
    0x10, kDescription, 7301, nullptr, nullptr, config, about, init, quit, open_output, close_output,
    write_output, can_write, is_playing, pause_output, set_volume, set_pan, flush, get_output_time, get_written_time,
};

}  // namespace

PLUGIN_ENTRY Out_Module* PLUGIN_CALL winampGetOutModule() { return &record; }
