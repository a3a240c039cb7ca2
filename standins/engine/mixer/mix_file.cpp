// The mix as a RIFF WAVE file. The header's sizes follow the data: brought up to date after
// every second of sound, at FSOUND_Close and when the host exits, so a host that crashes
// leaves a file readable as far as its header says. What the engine's thread renders it writes
// at once (a test's file is the same on every run); once a device renders on its own thread, a
// writer thread drains a ring that the rendering fills, so rendering never touches the file.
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

// The file, written through the system's own calls on Windows: a process that exits has
// ended the writer thread before the engine goes, perhaps inside a write, and only a file
// without the C library's lock can then still be finished.
class FileSink {
public:
    bool open(const std::string& path) {
#ifdef _WIN32
        handle_ = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle_ != INVALID_HANDLE_VALUE;
#else
        file_ = std::fopen(path.c_str(), "wb");
        return file_ != nullptr;
#endif
    }
    bool is_open() const {
#ifdef _WIN32
        return handle_ != INVALID_HANDLE_VALUE;
#else
        return file_ != nullptr;
#endif
    }
    void append(const void* bytes, std::size_t count) {
#ifdef _WIN32
        LARGE_INTEGER end{};
        SetFilePointerEx(handle_, end, nullptr, FILE_END);
        DWORD written = 0;
        WriteFile(handle_, bytes, static_cast<DWORD>(count), &written, nullptr);
#else
        std::fwrite(bytes, 1, count, file_);
#endif
    }
    // Pending data first, then the bytes at `offset`; the data stays at the end.
    void write_at(uint32_t offset, const void* bytes, std::size_t count) {
#ifdef _WIN32
        LARGE_INTEGER at{};
        at.QuadPart = offset;
        SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN);
        DWORD written = 0;
        WriteFile(handle_, bytes, static_cast<DWORD>(count), &written, nullptr);
#else
        std::fflush(file_);
        std::fseek(file_, offset, SEEK_SET);
        std::fwrite(bytes, 1, count, file_);
        std::fseek(file_, 0, SEEK_END);
        std::fflush(file_);
#endif
    }
    void close() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
#else
        if (file_) std::fclose(file_);
        file_ = nullptr;
#endif
    }

private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    std::FILE* file_ = nullptr;
#endif
};

class MixFile {
public:
    ~MixFile() { finish(); }

    bool open(const std::string& path, std::string& why) {
        if (!file_.open(path)) {
            why = "the file cannot be opened for writing; no mix is written";
            return false;
        }
        open_ = true;
        return true;
    }

    bool is_open() const { return open_; }

    void started(int rate) {
        if (!open_ || rate == rate_) return;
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

    bool writing() const { return open_ && rate_ != 0 && !ended_; }

    void write_from_engine(const int16_t* frames, uint32_t count) {
        if (!writing()) return;
        // At once, unless a device has had the writer thread started: then in its order.
        if (!writer_running_.load(std::memory_order_relaxed)) return append(frames, count);
        while (count > 0) {  // the engine's thread may wait for the writer
            uint32_t sent = ring_->write(frames, count);
            frames += sent * 2;
            count -= sent;
            if (count > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void write_from_device(const int16_t* frames, uint32_t count) {
        if (!writer_running_.load(std::memory_order_acquire) || !taking_from_device_.load(std::memory_order_acquire)) {
            return;
        }
        uint32_t sent = ring_->write(frames, count);
        if (sent < count) dropped_.fetch_add(count - sent, std::memory_order_relaxed);
    }

    // A device is about to render: the writer must run before its thread does.
    void prepare_for_device() {
        if (writing()) start_writer();
    }

    void settle() {
        if (!writer_running_.load(std::memory_order_acquire)) {
            if (open_ && rate_) write_sizes();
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
        file_.append(header, kHeaderBytes);
    }

    void append(const int16_t* frames, uint32_t count) {
        uint64_t bytes = std::min<uint64_t>(static_cast<uint64_t>(count) * kFrameBytes, kMaxDataBytes - data_bytes_);
        // 16-bit little-endian, as both builds hold them in memory.
        file_.append(frames, static_cast<std::size_t>(bytes));
        data_bytes_ += bytes;
        if (data_bytes_ - settled_bytes_ >= static_cast<uint64_t>(rate_) * kFrameBytes) write_sizes();
    }

    // The data first, then the sizes that cover it.
    void write_sizes() {
        uint8_t size[4];
        put32(size, static_cast<uint32_t>(36 + data_bytes_));
        file_.write_at(4, size, 4);
        put32(size, static_cast<uint32_t>(data_bytes_));
        file_.write_at(40, size, 4);
        settled_bytes_ = data_bytes_;
    }

    void start_writer() {
        if (writer_running_.load(std::memory_order_relaxed)) return;
        // Two seconds of sound at the highest rate: a writer held up that long loses frames.
        // Never freed: a device thread a host left running may still hand frames over while the
        // process ends.
        ring_ = new PcmRing(2 * 65536, 2, rate_);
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
                file_.close();
                finished_.store(true, std::memory_order_release);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // The host exits (or unloads the engine): the sizes made right, the file closed.
    void finish() {
        taking_from_device_.store(false, std::memory_order_release);
        if (!open_) return;
        if (writer_running_.load(std::memory_order_acquire)) {
            stop_.store(true, std::memory_order_release);
            for (int waited = 0; waited < 2000 && writer_.alive() && !finished_.load(std::memory_order_acquire);
                 ++waited) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            bool finished = finished_.load(std::memory_order_acquire);
            bool ended_by_system = !finished && !writer_.alive();
            writer_.release(finished);
            if (!ended_by_system) {
                open_ = false;
                return;  // the writer closed the file (or, still busy after 2 s, keeps it)
            }
            // A Windows process that exits has ended the writer (and any device thread): what
            // waits in the ring is written here.
            auto buffer = std::make_unique<int16_t[]>(kWriterChunk * 2);
            while (uint32_t got = ring_->read(buffer.get(), kWriterChunk)) append(buffer.get(), got);
        }
        if (rate_) write_sizes();
        file_.close();
        open_ = false;
    }

    FileSink file_;
    bool open_ = false;
    int rate_ = 0;        // set by the first start
    bool ended_ = false;  // a start at another rate ended the file
    uint64_t data_bytes_ = 0;
    uint64_t settled_bytes_ = 0;
    PcmRing* ring_ = nullptr;
    std::atomic<bool> taking_from_device_{true};  // until the host exits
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
