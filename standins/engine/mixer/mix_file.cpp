// The mix as a RIFF WAVE file. The header's sizes follow the data: brought up to date after
// every second of sound, at FSOUND_Close and when the host exits, so a host that crashes
// leaves a file readable as far as its header says. In the virtual clock the engine's thread
// writes as it renders (a test's file is the same on every run); in the real clock a writer
// thread drains a ring that the rendering fills, so rendering never touches the file.
#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#endif

#include "engine.h"
#include "mixer/mix_file.h"
#include "mixer/pcm_ring.h"

namespace standin {

namespace {

constexpr uint32_t kHeaderBytes = 44;
constexpr uint32_t kFrameBytes = 4;  // 16-bit stereo
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;  // what the header's 32 bits can say
constexpr uint32_t kWriterChunk = 4096;

void put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The writer's thread (std::thread has no Windows threads in this toolchain).
class WriterThread {
public:
    void start(void (*body)(void*), void* argument) {
#ifdef _WIN32
        body_ = body;
        argument_ = argument;
        handle_ = CreateThread(nullptr, 0, run, this, 0, nullptr);
#else
        thread_ = std::thread(body, argument);
#endif
    }
    // False once the system has ended it: a Windows process that exits ends its other threads
    // before the engine's static objects go.
    bool alive() const {
#ifdef _WIN32
        return handle_ && WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT;
#else
        return true;
#endif
    }
    // Joined once its body has returned; on Windows let go instead, as joining while a DLL
    // unloads (under the loader lock) would hang.
    void release(bool returned) {
#ifdef _WIN32
        (void)returned;
        if (handle_) CloseHandle(handle_);
        handle_ = nullptr;
#else
        if (!thread_.joinable()) return;
        if (returned) {
            thread_.join();
        } else {
            thread_.detach();
        }
#endif
    }

private:
#ifdef _WIN32
    static DWORD WINAPI run(void* self) {
        auto* thread = static_cast<WriterThread*>(self);
        thread->body_(thread->argument_);
        return 0;
    }
    void (*body_)(void*) = nullptr;
    void* argument_ = nullptr;
    HANDLE handle_ = nullptr;
#else
    std::thread thread_;
#endif
};

class MixFile {
public:
    ~MixFile() { finish(); }

    bool open(const std::string& path, std::string& why) {
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_) {
            why = "the file cannot be opened for writing; no mix is written";
            return false;
        }
        return true;
    }

    bool is_open() const { return file_ != nullptr; }

    void started(int rate) {
        if (!file_ || rate == rate_) return;
        if (rate_ == 0) {
            rate_ = rate;
            write_header();
            return;
        }
        if (!ended_) {
            ended_ = true;
            std::fprintf(stderr, "fmod stand-in: the mix file is at %d Hz; the mix at %d Hz is not written to it\n",
                         rate_, rate);
        }
    }

    bool writing() const { return file_ && rate_ != 0 && !ended_; }

    void write_from_engine(const int16_t* frames, uint32_t count) {
        if (!writing()) return;
        // The virtual clock writes at once, unless a device has had the writer thread started.
        if (!real_clock() && !writer_running_.load(std::memory_order_relaxed)) return append(frames, count);
        start_writer();
        while (count > 0) {  // the engine's thread may wait for the writer
            uint32_t sent = ring_->write(frames, count);
            frames += sent * 2;
            count -= sent;
            if (count > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void write_from_device(const int16_t* frames, uint32_t count) {
        if (!writer_running_.load(std::memory_order_acquire)) return;
        uint32_t sent = ring_->write(frames, count);
        if (sent < count) dropped_.fetch_add(count - sent, std::memory_order_relaxed);
    }

    // A device is about to render: the writer must run before its thread does.
    void prepare_for_device() {
        if (writing()) start_writer();
    }

    void settle() {
        if (!writer_running_.load(std::memory_order_acquire)) {
            if (file_ && rate_) write_sizes();
            return;
        }
        uint32_t asked = settle_asked_.fetch_add(1, std::memory_order_acq_rel) + 1;
        for (int waited = 0; waited < 2000 && writer_.alive() && settle_done_.load(std::memory_order_acquire) != asked;
             ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    void write_header() {
        uint8_t header[kHeaderBytes] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                        16, 0, 0, 0, 1, 0, 2, 0};
        put32(header + 24, static_cast<uint32_t>(rate_));
        put32(header + 28, static_cast<uint32_t>(rate_) * kFrameBytes);
        header[32] = kFrameBytes;
        header[34] = 16;
        std::memcpy(header + 36, "data", 4);
        put32(header + 4, 36);
        std::fwrite(header, 1, kHeaderBytes, file_);
        std::fflush(file_);
    }

    void append(const int16_t* frames, uint32_t count) {
        uint64_t bytes = std::min<uint64_t>(static_cast<uint64_t>(count) * kFrameBytes, kMaxDataBytes - data_bytes_);
        // 16-bit little-endian, as both builds hold them in memory.
        std::fwrite(frames, 1, static_cast<std::size_t>(bytes), file_);
        data_bytes_ += bytes;
        if (data_bytes_ - settled_bytes_ >= static_cast<uint64_t>(rate_) * kFrameBytes) write_sizes();
    }

    // The data first, then the sizes that cover it.
    void write_sizes() {
        uint8_t size[4];
        std::fflush(file_);
        put32(size, static_cast<uint32_t>(36 + data_bytes_));
        std::fseek(file_, 4, SEEK_SET);
        std::fwrite(size, 1, 4, file_);
        put32(size, static_cast<uint32_t>(data_bytes_));
        std::fseek(file_, 40, SEEK_SET);
        std::fwrite(size, 1, 4, file_);
        std::fseek(file_, 0, SEEK_END);
        std::fflush(file_);
        settled_bytes_ = data_bytes_;
    }

    void start_writer() {
        if (writer_running_.load(std::memory_order_relaxed)) return;
        // Two seconds of sound at the highest rate: a writer held up that long loses frames.
        ring_ = std::make_unique<PcmRing>(2 * 65536, 2, rate_);
        writer_.start([](void* self) { static_cast<MixFile*>(self)->writer_loop(); }, this);
        writer_running_.store(true, std::memory_order_release);
    }

    void writer_loop() {
        auto buffer = std::make_unique<int16_t[]>(kWriterChunk * 2);
        for (;;) {
            uint32_t got = ring_->read(buffer.get(), kWriterChunk);
            if (got > 0) {
                append(buffer.get(), got);
                continue;
            }
            uint32_t asked = settle_asked_.load(std::memory_order_acquire);
            if (asked != settle_done_.load(std::memory_order_relaxed)) {
                write_sizes();
                settle_done_.store(asked, std::memory_order_release);
            }
            if (stop_.load(std::memory_order_acquire)) {
                if (ring_->readable() > 0) continue;
                write_sizes();
                std::fclose(file_);
                finished_.store(true, std::memory_order_release);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // The host exits (or unloads the engine): the sizes made right, the file closed.
    void finish() {
        if (!writer_running_.load(std::memory_order_acquire)) {
            if (file_) {
                if (rate_) write_sizes();
                std::fclose(file_);
                file_ = nullptr;
            }
            return;
        }
        stop_.store(true, std::memory_order_release);
        // At process exit Windows has already ended the other threads: then the header stays
        // as the writer last settled it (at most a second behind).
        for (int waited = 0; waited < 2000 && writer_.alive() && !finished_.load(std::memory_order_acquire); ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        writer_.release(finished_.load(std::memory_order_acquire));
        file_ = nullptr;
    }

    std::FILE* file_ = nullptr;
    int rate_ = 0;        // set by the first start
    bool ended_ = false;  // a start at another rate ended the file
    uint64_t data_bytes_ = 0;
    uint64_t settled_bytes_ = 0;
    std::unique_ptr<PcmRing> ring_;
    WriterThread writer_;
    std::atomic<bool> writer_running_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<uint32_t> settle_asked_{0};
    std::atomic<uint32_t> settle_done_{0};
    std::atomic<uint32_t> dropped_{0};
};

MixFile& mix_file() {
    static MixFile file;
    return file;
}

}  // namespace

bool open_mix_file(const std::string& path, std::string& why) { return mix_file().open(path, why); }
bool mix_file_open() { return mix_file().is_open(); }
void mix_file_started(int rate) { mix_file().started(rate); }
void write_mix(const int16_t* stereo_frames, uint32_t frames) { mix_file().write_from_engine(stereo_frames, frames); }
void write_mix_from_device(const int16_t* stereo_frames, uint32_t frames) {
    mix_file().write_from_device(stereo_frames, frames);
}
void prepare_mix_file_for_device() { mix_file().prepare_for_device(); }
void settle_mix_file() { mix_file().settle(); }

}  // namespace standin
