// A thread that runs a device's loop until it is told to stop. The Windows build's compiler has
// no std::thread (its thread model is win32), so there the thread is a Win32 one; it holds a
// reference to the DLL while it runs, so a host that unloads the engine without closing it
// leaves the DLL loaded (and the device playing) instead of unmapping the thread's code, and
// never waits in the loader for the thread to end.
#pragma once

#include <atomic>

#if defined(_WIN32)
#include <windows.h>
#else
#include <thread>
#endif

namespace standin::outputs {

class DeviceThread {
public:
    using Loop = void (*)(void* device, const std::atomic<bool>& stopping);

    DeviceThread() = default;
    DeviceThread(const DeviceThread&) = delete;
    DeviceThread& operator=(const DeviceThread&) = delete;
    ~DeviceThread() { stop(); }

    bool start(Loop loop, void* device) {
        stop();
        loop_ = loop;
        device_ = device;
        stopping_.store(false);
#if defined(_WIN32)
        module_ = nullptr;
        if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<const char*>(&DeviceThread::run),
                                &module_)) {
            return false;
        }
        handle_ = CreateThread(nullptr, 0, &DeviceThread::run, this, 0, nullptr);
        if (!handle_) {
            FreeLibrary(module_);
            return false;
        }
        SetThreadPriority(handle_, THREAD_PRIORITY_TIME_CRITICAL);
        return true;
#else
        thread_ = std::thread([this] { loop_(device_, stopping_); });
        return true;
#endif
    }

    // Asks the loop to end and waits for it; `wake` lets the loop see the request at once.
    void stop(void (*wake)(void* device) = nullptr) {
#if defined(_WIN32)
        if (!handle_) return;
        stopping_.store(true);
        if (wake) wake(device_);
        WaitForSingleObject(handle_, INFINITE);
        CloseHandle(handle_);
        handle_ = nullptr;
#else
        if (!thread_.joinable()) return;
        stopping_.store(true);
        if (wake) wake(device_);
        thread_.join();
#endif
    }

    bool running() const {
#if defined(_WIN32)
        return handle_ != nullptr;
#else
        return thread_.joinable();
#endif
    }

private:
#if defined(_WIN32)
    static DWORD WINAPI run(void* self) {
        auto* thread = static_cast<DeviceThread*>(self);
        HMODULE module = thread->module_;
        thread->loop_(thread->device_, thread->stopping_);
        FreeLibraryAndExitThread(module, 0);
    }
    HANDLE handle_ = nullptr;
    HMODULE module_ = nullptr;
#else
    std::thread thread_;
#endif
    Loop loop_ = nullptr;
    void* device_ = nullptr;
    std::atomic<bool> stopping_{false};
};

}  // namespace standin::outputs
