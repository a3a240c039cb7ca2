// Window tests start from a fresh library state and an empty stand-in window system, and fail
// if the library misused it (released drop handles, null output pointers).
#pragma once

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "vorn.h"
#include "window_control.h"

class WindowTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        window_standin::reset();
    }
    void TearDown() override {
        EXPECT_EQ(window_standin::faults(), "");
        EngineTest::TearDown();
    }

    // A visible window that the library knows as HostWindow.
    HWND host(int x = 0, int y = 0, int width = 640, int height = 480) {
        HWND window = window_standin::create_window(x, y, width, height);
        VORN_WIN_Init(handle(window));
        window_standin::clear_calls();
        return window;
    }

    static double handle(HWND window) { return static_cast<double>(reinterpret_cast<intptr_t>(window)); }
    static std::string id(HWND window) { return std::to_string(reinterpret_cast<intptr_t>(window)); }

    // The window system calls that `action` makes.
    template <class Action>
    static std::vector<std::string> system_calls(Action action) {
        window_standin::clear_calls();
        action();
        return window_standin::calls();
    }
};
