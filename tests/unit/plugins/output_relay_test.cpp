// The output record input plug-ins are handed: its idle answers, and that unlinking waits for
// forwarded calls, so an output may be released right after it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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

TEST(OutputRelay, WithoutAnOutputAnswersAsAnIdleDevice) {
    Out_Module* relay = vorn::output_relay();
    char data[4] = {};
    EXPECT_EQ(relay->version, 0x10);
    EXPECT_LT(relay->Open(44100, 2, 16, -1, -1), 0);
    EXPECT_NE(relay->Write(data, 4), 0);
    EXPECT_EQ(relay->CanWrite(), 0);
    EXPECT_EQ(relay->IsPlaying(), 0);
    EXPECT_EQ(relay->Pause(1), 0);
    EXPECT_EQ(relay->GetOutputTime(), 0);
    EXPECT_EQ(relay->GetWrittenTime(), 0);
    relay->Init();
    relay->Quit();
    relay->Close();
    relay->SetVolume(-666);
    relay->SetPan(128);
    relay->Flush(0);
    relay->Config(nullptr);
    relay->About(nullptr);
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
        vorn::link_output(&output, nullptr);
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
