// The Windows machine's output devices: their names (waveOut's devices, DirectSound's), and
// playing the mix into one through waveOut or DirectSound. dsound.dll is loaded only when
// asked for, so a machine without it still starts (DirectSound output then plays through
// waveOut).
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine.h"
#include "machine_devices.h"

namespace standin::outputs {

namespace {

// These are the output numbers that requests carry. open_machine_output sends any number other
// than kDirectSoundOutput to waveOut, while machine_output_drivers lists names only for these two.
constexpr int kWaveOutOutput = 1;
constexpr int kDirectSoundOutput = 2;
const std::string kPrimaryDriver = "Primary Sound Driver";

using DirectSoundCreateFunction = HRESULT(WINAPI*)(const GUID*, IDirectSound**, IUnknown*);
using DirectSoundEnumerateFunction = HRESULT(WINAPI*)(LPDSENUMCALLBACKA, void*);

// The library is loaded on the first call. A failed load is remembered too, so later calls return
// null without trying again.
HMODULE direct_sound_library() {
    static HMODULE library = LoadLibraryA("dsound.dll");  // kept for the life of the process
    return library;
}

// Returns null when the library or the export is missing, so callers test the result before
// calling it. F must match the export's real signature, since the cast checks nothing.
template <class F>
F direct_sound_function(const char* name) {
    HMODULE library = direct_sound_library();
    return library ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name))) : nullptr;
}

// What the last enumeration found. `read` tells "not asked yet" from "asked and found nothing",
// and direct_sound and direct_sound_guids run in parallel: the same index means the same device in
// both.
struct MachineLists {
    bool read = false;
    std::vector<std::string> wave_out;
    std::vector<std::string> direct_sound;  // without the primary driver, which has no GUID
    std::vector<GUID> direct_sound_guids;
};
MachineLists lists;

// DirectSoundEnumerate calls this once per device, passing a null GUID for the primary driver,
// which is skipped here. Name and GUID are pushed together to keep the two lists aligned, and
// returning TRUE asks for the next device.
BOOL CALLBACK add_direct_sound_device(GUID* guid, const char* description, const char*, void* context) {
    auto* found = static_cast<MachineLists*>(context);
    if (guid && description) {
        found->direct_sound.emplace_back(description);
        found->direct_sound_guids.push_back(*guid);
    }
    return TRUE;
}

// Enumerates on the first call and then answers from the cache until forget_machine_devices clears
// it. The reference is to the shared cache, so clearing it empties what a caller still holds.
const MachineLists& machine_lists() {
    if (lists.read) return lists;
    lists = MachineLists{};
    lists.read = true;
    UINT count = waveOutGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
        WAVEOUTCAPSA caps{};
        // A device whose name can't be read still gets an empty entry, because the position in
        // this list is used as the waveOut device id.
        lists.wave_out.emplace_back(waveOutGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR ? caps.szPname : "");
    }
    if (auto enumerate = direct_sound_function<DirectSoundEnumerateFunction>("DirectSoundEnumerateA")) {
        enumerate(&add_direct_sound_device, &lists);
    }
    return lists;
}

// A frame is two 16-bit samples, so 4 bytes; at 44100 Hz that makes 176400 bytes a second. The `*
// 4` and `/ 4` conversions below rest on this layout.
WAVEFORMATEX stereo_16_bit(int rate) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = format.nSamplesPerSec * 4;
    return format;
}

// waveOut: a ring of blocks; the device thread refills each block the device has played.
class WaveOutDevice {
public:
    // Expects a closed device, since the handles are overwritten without being released. With the
    // shape {4, 441}, each block is 441 frames or 1764 bytes, and at 44100 Hz the ring holds 40 ms
    // of sound.
    bool open(UINT device, int rate, BufferShape shape) {
        rate_ = rate;
        shape_ = shape;
        event_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        WAVEFORMATEX format = stereo_16_bit(rate);
        // CALLBACK_EVENT has the system set the event whenever a block finishes, which is what the
        // loop waits on.
        if (!event_ || waveOutOpen(&out_, device, &format, reinterpret_cast<DWORD_PTR>(event_), 0, CALLBACK_EVENT) !=
                           MMSYSERR_NOERROR) {
            out_ = nullptr;
            release();
            return false;
        }
        // Every block starts as silence, played at once; the thread takes over as they come back.
        memory_.assign(static_cast<std::size_t>(shape.blocks) * shape.block_frames * 2, 0);
        // The system keeps pointers to these headers and into memory_, so neither vector may be
        // resized until close has unprepared them.
        headers_.assign(shape.blocks, WAVEHDR{});
        for (uint32_t i = 0; i < shape.blocks; ++i) {
            WAVEHDR& header = headers_[i];
            header.lpData = reinterpret_cast<char*>(memory_.data() + static_cast<std::size_t>(i) * shape.block_frames * 2);
            header.dwBufferLength = shape.block_frames * 4;
            waveOutPrepareHeader(out_, &header, sizeof header);
        }
        // Queued in index order, so block 0 finishes first, which is where the loop starts
        // looking.
        for (WAVEHDR& header : headers_) waveOutWrite(out_, &header, sizeof header);
        if (!thread_.start(&WaveOutDevice::loop, this)) {
            close();
            return false;
        }
        return true;
    }

    // The thread goes first because it uses the handle, headers and event. waveOutReset then hands
    // back blocks still queued, as a queued header can't be unprepared. The event is closed last,
    // after the device that signals it.
    void close() {
        thread_.stop(&WaveOutDevice::wake);
        if (out_) {
            waveOutReset(out_);
            for (WAVEHDR& header : headers_) waveOutUnprepareHeader(out_, &header, sizeof header);
            waveOutClose(out_);
            out_ = nullptr;
        }
        release();
    }

    bool is_open() const { return out_ != nullptr; }

private:
    void release() {
        if (event_) CloseHandle(event_);
        event_ = nullptr;
    }

    static void wake(void* self) { SetEvent(static_cast<WaveOutDevice*>(self)->event_); }

    // The volatile read makes each call fetch the flags from memory, so the compiler can't reuse
    // an earlier value.
    static bool played(const WAVEHDR& header) {
        // The flags are written by the system's audio thread.
        return (*reinterpret_cast<const volatile DWORD*>(&header.dwFlags) & WHDR_DONE) != 0;
    }

    static void loop(void* self, const std::atomic<bool>& stopping) {
        auto* device = static_cast<WaveOutDevice*>(self);
        uint32_t next = 0;
        while (!stopping.load(std::memory_order_relaxed)) {
            // The event resets itself after one wait, and several finished blocks may leave it set
            // just once, so the inner loop takes every played block in turn. The 100 ms limit lets
            // the loop check `stopping` even when no block finishes.
            WaitForSingleObject(device->event_, 100);
            while (!stopping.load(std::memory_order_relaxed) && played(device->headers_[next])) {
                WAVEHDR& header = device->headers_[next];
                render_for_device(reinterpret_cast<int16_t*>(header.lpData), device->shape_.block_frames, device->rate_);
                // Writing the block clears its done flag, so it isn't refilled again until it has
                // been played once more.
                waveOutWrite(device->out_, &header, sizeof header);
                next = (next + 1) % device->shape_.blocks;
            }
        }
    }

    HWAVEOUT out_ = nullptr;
    HANDLE event_ = nullptr;
    int rate_ = 44100;
    BufferShape shape_{4, 441};
    std::vector<int16_t> memory_;
    std::vector<WAVEHDR> headers_;
    DeviceThread thread_;
};

// DirectSound: one looping secondary buffer; the device thread fills each block the play
// cursor has left behind.
class DirectSoundDevice {
public:
    // A null `device` means the system's default. Each failure past creation goes through close,
    // which leaves sound_ null, so the caller can fall back to waveOut.
    bool open(const GUID* device, HWND window, int rate, BufferShape shape) {
        rate_ = rate;
        shape_ = shape;
        auto create = direct_sound_function<DirectSoundCreateFunction>("DirectSoundCreate");
        if (!create || FAILED(create(device, &sound_, nullptr))) {
            sound_ = nullptr;
            return false;
        }
        WAVEFORMATEX format = stereo_16_bit(rate);
        // The cooperative level has to be set before buffers can be played, and priority level is
        // what permits SetFormat on the primary buffer. It needs a window, so the desktop's stands
        // in when there is none.
        if (FAILED(sound_->SetCooperativeLevel(window ? window : GetDesktopWindow(), DSSCL_PRIORITY))) {
            close();
            return false;
        }
        // The primary buffer at the mix's own format, where the system lets the engine set it.
        DSBUFFERDESC primary_description{};
        primary_description.dwSize = sizeof primary_description;
        primary_description.dwFlags = DSBCAPS_PRIMARYBUFFER;
        if (SUCCEEDED(sound_->CreateSoundBuffer(&primary_description, &primary_, nullptr))) {
            primary_->SetFormat(&format);
        } else {
            primary_ = nullptr;
        }
        DSBUFFERDESC description{};
        description.dwSize = sizeof description;
        // Global focus keeps the sound audible while another program's window is in front; the
        // other flag asks for a more exact play cursor.
        description.dwFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
        description.dwBufferBytes = shape.blocks * shape.block_frames * 4;
        description.lpwfxFormat = &format;
        if (FAILED(sound_->CreateSoundBuffer(&description, &buffer_, nullptr))) {
            buffer_ = nullptr;
            close();
            return false;
        }
        // Silence first: the thread writes each block after the cursor has played it once.
        void* first = nullptr;
        void* second = nullptr;
        DWORD first_bytes = 0;
        DWORD second_bytes = 0;
        if (SUCCEEDED(buffer_->Lock(0, description.dwBufferBytes, &first, &first_bytes, &second, &second_bytes, 0))) {
            std::memset(first, 0, first_bytes);
            if (second) std::memset(second, 0, second_bytes);
            buffer_->Unlock(first, first_bytes, second, second_bytes);
        }
        if (FAILED(buffer_->Play(0, 0, DSBPLAY_LOOPING)) || !thread_.start(&DirectSoundDevice::loop, this)) {
            close();
            return false;
        }
        return true;
    }

    // There is no wake here: the loop sleeps only a fraction of a block, so it soon sees the
    // request. The thread must end before buffer_ is released, and the buffers go before the
    // object that made them.
    void close() {
        thread_.stop();
        if (buffer_) {
            buffer_->Stop();
            buffer_->Release();
            buffer_ = nullptr;
        }
        if (primary_) {
            primary_->Release();
            primary_ = nullptr;
        }
        if (sound_) {
            sound_->Release();
            sound_ = nullptr;
        }
    }

    bool is_open() const { return sound_ != nullptr; }

private:
    // Lock takes bytes and may return the region in two parts when it runs past the buffer's end.
    // They are rendered in order, so the mix carries on from one to the other.
    void fill_block(uint32_t at_frame) {
        void* first = nullptr;
        void* second = nullptr;
        DWORD first_bytes = 0;
        DWORD second_bytes = 0;
        HRESULT locked = buffer_->Lock(at_frame * 4, shape_.block_frames * 4, &first, &first_bytes, &second, &second_bytes, 0);
        // A lost buffer has to be restored before it can be locked, so the lock is tried once more
        // after that. If it still fails, the block keeps its old contents and the loop moves on.
        if (locked == DSERR_BUFFERLOST && SUCCEEDED(buffer_->Restore())) {
            locked = buffer_->Lock(at_frame * 4, shape_.block_frames * 4, &first, &first_bytes, &second, &second_bytes, 0);
        }
        if (FAILED(locked)) return;
        render_for_device(static_cast<int16_t*>(first), first_bytes / 4, rate_);
        if (second) render_for_device(static_cast<int16_t*>(second), second_bytes / 4, rate_);
        buffer_->Unlock(first, first_bytes, second, second_bytes);
    }

    static void loop(void* self, const std::atomic<bool>& stopping) {
        auto* device = static_cast<DirectSoundDevice*>(self);
        const uint32_t total = device->shape_.blocks * device->shape_.block_frames;
        const uint32_t block = device->shape_.block_frames;
        // About a quarter of a block: 441 frames at 44100 Hz gives 2 ms. The minimum of 1 keeps
        // Sleep from becoming a busy loop.
        const auto pause = static_cast<DWORD>(std::max<int64_t>(1, int64_t{block} * 250 / device->rate_));
        uint32_t write_at = 0;  // the next frame to fill: where the play cursor was a buffer ago
        while (!stopping.load(std::memory_order_relaxed)) {
            DWORD play = 0;
            DWORD write = 0;
            if (SUCCEEDED(device->buffer_->GetCurrentPosition(&play, &write))) {
                // Frames played since write_at, around the ring. With total 1764, write_at 1323
                // and the cursor at frame 100, it is 541: one block is filled, write_at wraps to 0
                // and 100 remain. Adding total first keeps the unsigned subtraction from going
                // below zero.
                uint32_t behind = (play / 4 + total - write_at) % total;
                while (behind >= block) {
                    device->fill_block(write_at);
                    write_at = (write_at + block) % total;
                    behind -= block;
                }
            }
            Sleep(pause);
        }
    }

    IDirectSound* sound_ = nullptr;
    IDirectSoundBuffer* primary_ = nullptr;
    IDirectSoundBuffer* buffer_ = nullptr;
    int rate_ = 44100;
    BufferShape shape_{4, 441};
    DeviceThread thread_;
};

WaveOutDevice wave_out;
DirectSoundDevice direct_sound;

// An index outside the list, such as the -1 that driver 0 becomes for DirectSound output, selects
// WAVE_MAPPER, the system's default choice.
UINT wave_out_device(int index) {
    int count = static_cast<int>(machine_lists().wave_out.size());
    return index >= 0 && index < count ? static_cast<UINT>(index) : WAVE_MAPPER;
}

}  // namespace

bool machine_devices_in_use() { return real_clock(); }

std::optional<std::vector<std::string>> machine_output_drivers(int output) {
    if (!machine_devices_in_use()) return std::nullopt;
    const MachineLists& found = machine_lists();
    if (output == kWaveOutOutput && !found.wave_out.empty()) return found.wave_out;
    if (output == kDirectSoundOutput) {
        // Without DirectSound devices the output plays through waveOut, and lists its devices.
        const auto& devices = found.direct_sound.empty() ? found.wave_out : found.direct_sound;
        if (devices.empty()) return std::nullopt;
        // The primary driver takes place 0, so driver n in this list is device n - 1, which
        // open_machine_output undoes.
        std::vector<std::string> names = {kPrimaryDriver};
        names.insert(names.end(), devices.begin(), devices.end());
        return names;
    }
    return std::nullopt;
}

void forget_machine_devices() { lists = MachineLists{}; }

// `kind` is set only on success. A DirectSound request falls back to waveOut when there are no
// devices or the open fails. Call close_machine_output before opening again.
bool open_machine_output(const OutputRequest& request, BufferShape shape, const char*& kind) {
    const MachineLists& found = machine_lists();
    if (request.output == kDirectSoundOutput) {
        if (!found.direct_sound.empty()) {
            int device = request.driver - 1;  // 0 is the primary driver: the system's default
            const GUID* guid = device >= 0 && device < static_cast<int>(found.direct_sound_guids.size())
                                   ? &found.direct_sound_guids[static_cast<std::size_t>(device)]
                                   : nullptr;
            if (direct_sound.open(guid, static_cast<HWND>(settings.window), request.rate, shape)) {
                kind = "dsound";
                return true;
            }
        }
        // The shift by one still applies, because this output's driver list begins with the
        // primary driver; plain waveOut below has no such entry.
        if (!wave_out.open(wave_out_device(request.driver - 1), request.rate, shape)) return false;
        kind = "waveout";
        return true;
    }
    if (!wave_out.open(wave_out_device(request.driver), request.rate, shape)) return false;
    kind = "waveout";
    return true;
}

// Both are checked because a DirectSound request may have ended up playing through waveOut.
void close_machine_output() {
    if (direct_sound.is_open()) direct_sound.close();
    if (wave_out.is_open()) wave_out.close();
}

}  // namespace standin::outputs
