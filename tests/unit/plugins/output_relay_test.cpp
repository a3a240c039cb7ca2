// The output record input plug-ins are handed: its idle answers, and that unlinking waits for
// forwarded calls, so an output may be released right after it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "plugins/plugin_host.h"

namespace {

// A fake output whose Write lingers a little, and which counts calls that arrive while it is
// inside a Write at the moment of its release, or after the release.
std::atomic<int> writes_inside{0};
std::atomic<bool> released{false};
std::atomic<int> calls_after_release{0};
std::atomic<long> forwarded{0};

int fake_write(char*, int) {
    writes_inside.fetch_add(1);
    if (released.load()) calls_after_release.fetch_add(1);
    forwarded.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    writes_inside.fetch_sub(1);
    return 0;
}
int fake_time() {
    if (released.load()) calls_after_release.fetch_add(1);
    return 42;
}

// An output whose every member counts its calls and answers 7 where it answers at all.
std::atomic<int> output_calls{0};
void count_window(PluginWindow) { output_calls.fetch_add(1); }
void count_void() { output_calls.fetch_add(1); }
void count_int(int) { output_calls.fetch_add(1); }
int count_open(int, int, int, int, int) { return output_calls.fetch_add(1), 7; }
int count_write(char*, int) { return output_calls.fetch_add(1), 7; }
int count_answer() { return output_calls.fetch_add(1), 7; }
int count_pause(int) { return output_calls.fetch_add(1), 7; }

Out_Module counting_output() {
    return Out_Module{0x10, nullptr, 77, nullptr, nullptr, count_window, count_window, count_void, count_void,
                      count_open, count_void, count_write, count_answer, count_answer, count_pause, count_int,
                      count_int, count_int, count_answer, count_answer};
}

// Every member of the relay once; the results of those that answer.
std::vector<int> call_every_member(Out_Module* relay) {
    char data[4] = {};
    std::vector<int> answers = {relay->Open(44100, 2, 16, -1, -1), relay->Write(data, 4), relay->CanWrite(),
                                relay->IsPlaying(), relay->Pause(1), relay->GetOutputTime(), relay->GetWrittenTime()};
    relay->Config(nullptr);
    relay->About(nullptr);
    relay->Init();
    relay->Quit();
    relay->Close();
    relay->SetVolume(-666);
    relay->SetPan(128);
    relay->Flush(0);
    return answers;
}

TEST(OutputRelay, ForwardsWhileLinkedAndAnswersAsAnIdleDeviceAfter) {
    Out_Module* relay = vorn::output_relay();
    const Out_Module before = *relay;
    Out_Module output = counting_output();

    output_calls.store(0);
    vorn::link_output(&output);
    EXPECT_EQ(call_every_member(relay), std::vector<int>(7, 7));
    // Init and Quit are the library's to call: an input plug-in's are not passed on.
    EXPECT_EQ(output_calls.load(), 7 + 6);

    vorn::unlink_output();
    output_calls.store(0);
    // Open fails, Write fails, nothing can be written, not playing, never paused, time 0.
    EXPECT_EQ(call_every_member(relay), (std::vector<int>{-1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(output_calls.load(), 0);

    // The data members are the relay's own, whichever output it forwards to.
    EXPECT_EQ(relay->version, 0x10);
    EXPECT_STREQ(relay->description, "VORN output relay");
    EXPECT_EQ(relay->id, before.id);
    EXPECT_EQ(relay->description, before.description);
    EXPECT_EQ(relay->hDllInstance, before.hDllInstance);
}

// An input plug-in may hook a member of its outMod; restoring the relay undoes that, and
// writes nothing where nothing was changed.
TEST(OutputRelay, RestoringUndoesHookedMembersAndKeepsTheWindow) {
    Out_Module* relay = vorn::output_relay();
    vorn::restore_relay(reinterpret_cast<void*>(0x1234));
    const Out_Module made = *relay;
    relay->Write = count_write;
    relay->Open = count_open;
    relay->description = nullptr;
    relay->id = 5;
    vorn::restore_relay(reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(std::memcmp(relay, &made, sizeof made), 0);
    EXPECT_EQ(relay->hMainWindow, reinterpret_cast<void*>(0x1234));
    output_calls.store(0);
    char data[4] = {};
    EXPECT_NE(relay->Write(data, 4), 7);
    EXPECT_EQ(output_calls.load(), 0);
    vorn::restore_relay(nullptr);
}

TEST(OutputRelay, UnlinkWaitsForForwardedCallsAndNoCallFollows) {
    Out_Module* relay = vorn::output_relay();
    std::atomic<bool> done{false};
    std::thread decoder([&] {
        char data[4] = {};
        while (!done.load()) {
            relay->Write(data, 4);
            relay->GetOutputTime();
        }
    });
    for (int round = 0; round < 200; ++round) {
        Out_Module output{};  // only Write and GetOutputTime: the others are null, not called
        output.version = 0x10;
        output.Write = fake_write;
        output.GetOutputTime = fake_time;
        released.store(false);
        vorn::link_output(&output);
        long before = forwarded.load();
        while (forwarded.load() < before + 2) std::this_thread::yield();
        vorn::unlink_output();
        released.store(true);
        EXPECT_EQ(writes_inside.load(), 0) << "round " << round;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    done.store(true);
    decoder.join();
    EXPECT_EQ(calls_after_release.load(), 0);
}

}  // namespace
