// The little of the operating system the plug-ins need, on Windows and natively: a thread, a
// lock, sleeping, their own module handle and the entry export.
#pragma once

#if defined(_WIN32)
#include <windows.h>
// Gives the plug-ins one set of names over two systems: Lock, Thread, sleep_ms and now_ms are
// written once on the Windows API and once on POSIX, with the same signatures, and Guard is built
// on whichever Lock was compiled. Thread hands itself to a static run function, which calls the
// stored body with its argument.
#define PLUGIN_ENTRY extern "C" __declspec(dllexport)
#else
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>
#define PLUGIN_ENTRY extern "C" __attribute__((visibility("default")))
#endif

namespace plugin {

#if defined(_WIN32)

class Lock {
public:
    Lock() { InitializeCriticalSection(&section_); }
    ~Lock() { DeleteCriticalSection(&section_); }
    void lock() { EnterCriticalSection(&section_); }
    void unlock() { LeaveCriticalSection(&section_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    CRITICAL_SECTION section_;
};

// The object must stay in place until join, because run reads body_ and argument_ through its
// address. Join before starting again, or the first handle is overwritten. After a failed start,
// or a second time, join returns at once.
class Thread {
public:
    bool start(void (*body)(void*), void* argument) {
        body_ = body;
        argument_ = argument;
        handle_ = CreateThread(nullptr, 0, run, this, 0, nullptr);
        return handle_ != nullptr;
    }
    void join() {
        if (handle_ == nullptr) return;
        WaitForSingleObject(handle_, INFINITE);
        CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    static DWORD WINAPI run(void* self) {
        auto* thread = static_cast<Thread*>(self);
        thread->body_(thread->argument_);
        return 0;
    }
    void (*body_)(void*) = nullptr;
    void* argument_ = nullptr;
    HANDLE handle_ = nullptr;
};

inline void sleep_ms(int ms) { Sleep(static_cast<DWORD>(ms)); }

// Meant for differences between two calls; the counter's zero point is not a calendar time.
inline long long now_ms() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return count.QuadPart * 1000 / frequency.QuadPart;
}

#else

class Lock {
public:
    Lock() { pthread_mutex_init(&mutex_, nullptr); }
    ~Lock() { pthread_mutex_destroy(&mutex_); }
    // A default mutex, unlike a critical section, may not be locked again by the thread that holds
    // it, so code for both systems must not nest Guards on one Lock.
    void lock() { pthread_mutex_lock(&mutex_); }
    void unlock() { pthread_mutex_unlock(&mutex_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    pthread_mutex_t mutex_;
};

class Thread {
public:
    bool start(void (*body)(void*), void* argument) {
        body_ = body;
        argument_ = argument;
        running_ = pthread_create(&thread_, nullptr, run, this) == 0;
        return running_;
    }
    void join() {
        if (!running_) return;
        pthread_join(thread_, nullptr);
        running_ = false;
    }

private:
    static void* run(void* self) {
        auto* thread = static_cast<Thread*>(self);
        thread->body_(thread->argument_);
        return nullptr;
    }
    void (*body_)(void*) = nullptr;
    void* argument_ = nullptr;
    pthread_t thread_{};
    // Records whether there is a thread to join, since pthread_t has no portable "none" value.
    bool running_ = false;
};

inline void sleep_ms(int ms) {
    // tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    timespec delay{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&delay, nullptr);
}

inline long long now_ms() {
    timespec now{};
    // The monotonic clock does not jump when the system time is set.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

#endif

// Holds the lock for its scope, so early returns release it too. A copy would unlock twice, hence
// the deleted copying.
class Guard {
public:
    explicit Guard(Lock& lock) : lock_(lock) { lock_.lock(); }
    ~Guard() { lock_.unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    Lock& lock_;
};

}  // namespace plugin
