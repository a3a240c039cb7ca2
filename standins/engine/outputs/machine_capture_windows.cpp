// The Windows machine's capture devices (waveIn): their names, and capturing in a recording
// sample's own format. The system fills a ring of blocks on its own thread; the engine thread
// takes the filled ones at each call and gives them back, so captured data is written into the
// sample only on the engine thread, while the sample is known to be alive.
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "machine_devices.h"

namespace standin::outputs {

namespace {

// A second of blocks of 20 ms: the engine may go that long between calls before data is lost.
constexpr uint32_t kBlocks = 50;
constexpr uint32_t kBlockMs = 20;

class WaveInCapture {
public:
    bool open(UINT device, const CaptureFormat& format) {
        WAVEFORMATEX wave{};
        wave.wFormatTag = WAVE_FORMAT_PCM;
        wave.nChannels = static_cast<WORD>(format.channels);
        wave.nSamplesPerSec = static_cast<DWORD>(format.rate);
        wave.wBitsPerSample = static_cast<WORD>(format.bits);
        wave.nBlockAlign = static_cast<WORD>(format.channels * format.bits / 8);
        wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
        if (waveInOpen(&in_, device, &wave, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
            in_ = nullptr;
            return false;
        }
        uint32_t block_bytes = std::max<uint32_t>(wave.nAvgBytesPerSec * kBlockMs / 1000 / wave.nBlockAlign, 1) *
                               wave.nBlockAlign;
        memory_.assign(static_cast<std::size_t>(kBlocks) * block_bytes, 0);
        headers_.assign(kBlocks, WAVEHDR{});
        for (uint32_t i = 0; i < kBlocks; ++i) {
            WAVEHDR& header = headers_[i];
            header.lpData = reinterpret_cast<char*>(memory_.data() + static_cast<std::size_t>(i) * block_bytes);
            header.dwBufferLength = block_bytes;
            waveInPrepareHeader(in_, &header, sizeof header);
            waveInAddBuffer(in_, &header, sizeof header);
        }
        next_ = 0;
        taken_ = 0;
        if (waveInStart(in_) != MMSYSERR_NOERROR) {
            close();
            return false;
        }
        return true;
    }

    uint32_t take(uint8_t* to, uint32_t capacity) {
        uint32_t copied = 0;
        while (in_ && copied < capacity) {
            WAVEHDR& header = headers_[next_];
            if ((*reinterpret_cast<volatile DWORD*>(&header.dwFlags) & WHDR_DONE) == 0) break;
            uint32_t count = std::min<uint32_t>(header.dwBytesRecorded - taken_, capacity - copied);
            std::memcpy(to + copied, header.lpData + taken_, count);
            copied += count;
            taken_ += count;
            if (taken_ >= header.dwBytesRecorded) {
                taken_ = 0;
                waveInAddBuffer(in_, &header, sizeof header);
                next_ = (next_ + 1) % kBlocks;
            }
        }
        return copied;
    }

    void close() {
        if (!in_) return;
        waveInReset(in_);
        for (WAVEHDR& header : headers_) waveInUnprepareHeader(in_, &header, sizeof header);
        waveInClose(in_);
        in_ = nullptr;
    }

    bool is_open() const { return in_ != nullptr; }

private:
    HWAVEIN in_ = nullptr;
    std::vector<uint8_t> memory_;
    std::vector<WAVEHDR> headers_;
    uint32_t next_ = 0;   // the oldest block given to the device
    uint32_t taken_ = 0;  // bytes of it already taken
};

WaveInCapture capture;

}  // namespace

std::optional<std::vector<std::string>> machine_record_drivers() {
    if (!machine_devices_in_use()) return std::nullopt;
    std::vector<std::string> names;
    UINT count = waveInGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
        WAVEINCAPSA caps{};
        names.emplace_back(waveInGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR ? caps.szPname : "");
    }
    if (names.empty()) return std::nullopt;
    return names;
}

bool start_capture(int device, const CaptureFormat& format) {
    stop_capture();
    UINT id = device >= 0 && static_cast<UINT>(device) < waveInGetNumDevs() ? static_cast<UINT>(device) : WAVE_MAPPER;
    return capture.open(id, format);
}

uint32_t take_captured(uint8_t* to, uint32_t capacity) { return capture.take(to, capacity); }

void stop_capture() { capture.close(); }

bool capture_running() { return capture.is_open(); }

}  // namespace standin::outputs
