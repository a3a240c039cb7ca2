// The output record the library hands every input plug-in as outMod. Plug-ins call outMod
// without a check, from their members and from their decoding threads, and may keep the pointer;
// so it must never be null and must never name a record whose DLL can be released under them.
// The relay forwards each call to the loaded output plug-in, and removal waits for the calls in
// progress before the output DLL goes.
#include "plugin_host.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace vorn {
namespace {

// Many forwarded calls at once (the host thread and the decoder both use the output), one
// unlink at a time. Writers are preferred, so a decoder that calls without pause cannot hold
// off a removal.
#if defined(_WIN32)
SRWLOCK link_lock = SRWLOCK_INIT;
void lock_shared() { AcquireSRWLockShared(&link_lock); }
void unlock_shared() { ReleaseSRWLockShared(&link_lock); }
void lock_exclusive() { AcquireSRWLockExclusive(&link_lock); }
void unlock_exclusive() { ReleaseSRWLockExclusive(&link_lock); }
#else
pthread_rwlock_t link_lock = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;
void lock_shared() { pthread_rwlock_rdlock(&link_lock); }
void unlock_shared() { pthread_rwlock_unlock(&link_lock); }
void lock_exclusive() { pthread_rwlock_wrlock(&link_lock); }
void unlock_exclusive() { pthread_rwlock_unlock(&link_lock); }
#endif

Out_Module* linked = nullptr;  // under link_lock

class Forwarding {
public:
    Forwarding() { lock_shared(); }
    ~Forwarding() { unlock_shared(); }
    Forwarding(const Forwarding&) = delete;
    Forwarding& operator=(const Forwarding&) = delete;
};

template <auto Member, class... Args>
void forward(Args... args) {
    Forwarding forwarding;
    call_member<Member>(linked, args...);
}
template <auto Member, class Result, class... Args>
Result forward_or(Result idle, Args... args) {
    Forwarding forwarding;
    return call_member_or<Member>(idle, linked, args...);
}

// Idle answers: no device to open, nothing written or buffered, never paused, at time 0.
void PLUGIN_CALL relay_config(PluginWindow parent) { forward<&Out_Module::Config>(parent); }
void PLUGIN_CALL relay_about(PluginWindow parent) { forward<&Out_Module::About>(parent); }
// The output plug-in's life is the library's: an input plug-in cannot start or quit it.
void PLUGIN_CALL relay_init() {}
void PLUGIN_CALL relay_quit() {}
int PLUGIN_CALL relay_open(int rate, int channels, int bits, int buffer_ms, int prebuffer_ms) {
    return forward_or<&Out_Module::Open>(-1, rate, channels, bits, buffer_ms, prebuffer_ms);
}
void PLUGIN_CALL relay_close() { forward<&Out_Module::Close>(); }
int PLUGIN_CALL relay_write(char* data, int bytes) { return forward_or<&Out_Module::Write>(1, data, bytes); }
int PLUGIN_CALL relay_can_write() { return forward_or<&Out_Module::CanWrite>(0); }
int PLUGIN_CALL relay_is_playing() { return forward_or<&Out_Module::IsPlaying>(0); }
int PLUGIN_CALL relay_pause(int pause) { return forward_or<&Out_Module::Pause>(0, pause); }
void PLUGIN_CALL relay_set_volume(int volume) { forward<&Out_Module::SetVolume>(volume); }
void PLUGIN_CALL relay_set_pan(int pan) { forward<&Out_Module::SetPan>(pan); }
void PLUGIN_CALL relay_flush(int time_ms) { forward<&Out_Module::Flush>(time_ms); }
int PLUGIN_CALL relay_get_output_time() { return forward_or<&Out_Module::GetOutputTime>(0); }
int PLUGIN_CALL relay_get_written_time() { return forward_or<&Out_Module::GetWrittenTime>(0); }

// The relay's own text: a decoder may read it at any time, so it is the library's and fixed.
char relay_description[] = "VORN output relay";

// The library's module: the DLL the relay record lives in.
void* own_module() {
#if defined(_WIN32)
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&relay_description), &module);
    return module;
#else
    return nullptr;  // the native loader has no handle for the library itself
#endif
}

constexpr Out_Module relay_as_made(void* main_window, void* module) {
    return Out_Module{
        kOutModuleVersion, relay_description, 0, main_window, module, relay_config, relay_about, relay_init,
        relay_quit, relay_open, relay_close, relay_write, relay_can_write, relay_is_playing, relay_pause,
        relay_set_volume, relay_set_pan, relay_flush, relay_get_output_time, relay_get_written_time,
    };
}

// Its module handle is filled in when it is first handed out.
Out_Module relay = relay_as_made(nullptr, nullptr);

// Writes a word only where it differs, so that restoring a record nobody changed writes nothing
// that a thread still reading it could meet.
template <class Word>
void restore(Word& word, Word made) {
    if (word != made) word = made;
}

}  // namespace

Out_Module* output_relay() { return &relay; }

void restore_relay(void* main_window) {
    const Out_Module made = relay_as_made(main_window, own_module());
    restore(relay.version, made.version);
    restore(relay.description, made.description);
    restore(relay.id, made.id);
    restore(relay.hMainWindow, made.hMainWindow);
    restore(relay.hDllInstance, made.hDllInstance);
    restore(relay.Config, made.Config);
    restore(relay.About, made.About);
    restore(relay.Init, made.Init);
    restore(relay.Quit, made.Quit);
    restore(relay.Open, made.Open);
    restore(relay.Close, made.Close);
    restore(relay.Write, made.Write);
    restore(relay.CanWrite, made.CanWrite);
    restore(relay.IsPlaying, made.IsPlaying);
    restore(relay.Pause, made.Pause);
    restore(relay.SetVolume, made.SetVolume);
    restore(relay.SetPan, made.SetPan);
    restore(relay.Flush, made.Flush);
    restore(relay.GetOutputTime, made.GetOutputTime);
    restore(relay.GetWrittenTime, made.GetWrittenTime);
}

void link_output(Out_Module* output) {
    lock_exclusive();
    linked = output;
    unlock_exclusive();
}

void unlink_output() {
    lock_exclusive();
    linked = nullptr;
    unlock_exclusive();
}

}  // namespace vorn
