// Window control: the host window, placing and showing windows, flashing, the active window
// and the cursor, against the stand-in window system.
#include "window_fixture.h"

using window_standin::calls;
using window_standin::window;

namespace {

using WindowControl = WindowTest;

// Formats flags as the recorded calls show them: lower-case digits with no leading zeros, so 0x10
// gives "0x10". The longest 32-bit value needs ten characters and the closing NUL, which fits in
// the 16.
std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

TEST_F(WindowControl, InitStoresTheTruncatedHandleWithoutLookingAtIt) {
    struct Case {
        double argument;
        intptr_t stored;
    };
    // The number is cut toward zero and held to the 32-bit range: 65537.9 gives 65537, -2.9 gives
    // -2, and 1e300 stops at INT32_MAX. NaN becomes 0.
    const Case cases[] = {{65537.9, 65537}, {-2.9, -2}, {kNaN, 0}, {kInf, INT32_MAX}, {-kInf, INT32_MIN},
                          {1e300, INT32_MAX}, {-1e300, INT32_MIN}, {-0.0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(VORN_WIN_Init(c.argument), 0);
        EXPECT_EQ(reinterpret_cast<intptr_t>(vorn::state.HostWindow), c.stored) << c.argument;
    }
    // Init must only remember the handle: a query such as IsWindow would show up in this list.
    EXPECT_TRUE(calls().empty());
}

TEST_F(WindowControl, AllTwentyEightTablePairsReachTheSystemAsTheirValues) {
    HWND target = host();
    // Indexed by the library's z-order number: 0 is HWND_BOTTOM, 1 HWND_NOTOPMOST, 2 HWND_TOP and
    // 3 HWND_TOPMOST.
    const long long insert_after[] = {1, -2, 0, -1};
    // Indexed by the library's flag number, in the order hide, no activate, no move, no owner
    // z-order, no size, no z-order, show. Number 6 therefore reaches the system as 0x40.
    const unsigned flags[] = {0x80, 0x10, 0x2, 0x200, 0x1, 0x4, 0x40};
    for (int z = 0; z < 4; ++z) {
        for (int f = 0; f < 7; ++f) {
            // The recording is emptied before each pair, so the comparison also proves that
            // exactly one system call was made.
            auto made = system_calls([&] { EXPECT_EQ(VORN_WIN_SetWindowPos(z, 10, 20, 300, 200, f, 0), 0); });
            std::string expected = "SetWindowPos(" + id(target) + ", " + std::to_string(insert_after[z]) +
                                   ", 10, 20, 300, 200, " + hex(flags[f]) + ")";
            EXPECT_EQ(made, Calls{expected}) << "z-order " << z << ", flag " << f;
        }
    }
}

TEST_F(WindowControl, OutOfTableNumbersMakeNoCall) {
    host();
    // Flag 5 would make the system ignore the z-order: still nothing is called.
    const double zorders[] = {4, 2.5, -1, 0.5, kNaN, kInf, -kInf, 1e300};
    for (double z : zorders) {
        EXPECT_TRUE(system_calls([&] { EXPECT_EQ(VORN_WIN_SetWindowPos(z, 1, 2, 3, 4, 5, 0), 0); }).empty()) << z;
    }
    // Z-order 2 is valid here, so the flag alone stops the call. Fractions are refused rather than
    // cut: 6.5 does not become 6, unlike the coordinates, which are truncated.
    const double flags[] = {7, 6.5, -1, kNaN, kInf, -1e300};
    for (double f : flags) {
        EXPECT_TRUE(system_calls([&] { EXPECT_EQ(VORN_WIN_SetWindowPos(2, 1, 2, 3, 4, f, 0), 0); }).empty()) << f;
    }
}

TEST_F(WindowControl, SetWindowPosPlacesShowsAndRaisesTheWindow) {
    HWND target = host(0, 0, 50, 50);
    // The host window starts visible. It is hidden first so that the visibility seen after flag 6
    // can only come from that call.
    VORN_WIN_ShowWindow(0, 0);
    ASSERT_FALSE(window(target).visible);

    VORN_WIN_SetWindowPos(2, 10, 20, 300, 200, 6, 0);
    auto placed = window(target);
    EXPECT_TRUE(placed.visible);
    EXPECT_EQ(placed.x, 10);
    EXPECT_EQ(placed.y, 20);
    EXPECT_EQ(placed.width, 300);
    EXPECT_EQ(placed.height, 200);

    // A second window is needed for the front and back of the z-order to be different windows.
    HWND other = window_standin::create_window(0, 0, 10, 10);
    VORN_WIN_SetWindowPos(3, 0, 0, 0, 0, 2, 0);  // topmost, size still handed over
    EXPECT_TRUE(window(target).topmost);
    EXPECT_EQ(window_standin::z_order().front(), target);
    EXPECT_EQ(window(target).width, 0);
    // Flag 4 keeps the size, so from here on the zeros handed over change only the position.
    VORN_WIN_SetWindowPos(1, 0, 0, 0, 0, 4, 0);
    EXPECT_FALSE(window(target).topmost);
    VORN_WIN_SetWindowPos(0, 0, 0, 0, 0, 4, 0);
    EXPECT_EQ(window_standin::z_order().back(), target);
    EXPECT_EQ(window_standin::z_order().front(), other);
    VORN_WIN_SetWindowPos(2, 0, 0, 0, 0, 0, 0);
    EXPECT_FALSE(window(target).visible);
}

TEST_F(WindowControl, CoordinatesAreTruncatedAndSaturated) {
    HWND target = host();
    // Each coordinate is converted on its own: 2.9 to 2, -2.9 to -2, NaN to 0 and 1e300 to
    // 2147483647. Flag 5 arrives as 0x4.
    auto made = system_calls([] { VORN_WIN_SetWindowPos(2, 2.9, -2.9, kNaN, 1e300, 5, 0); });
    EXPECT_EQ(made, Calls{"SetWindowPos(" + id(target) + ", 0, 2, -2, 0, 2147483647, 0x4)"});
    made = system_calls([] { VORN_WIN_SetWindowPos(2.0, -kInf, -0.0, -1e300, kInf, 4.0, 0); });
    EXPECT_EQ(made, Calls{"SetWindowPos(" + id(target) + ", 0, -2147483648, 0, -2147483648, 2147483647, 0x1)"});
}

TEST_F(WindowControl, WindowArgumentZeroMeansTheHostWindow) {
    // Before VORN_WIN_Init the host window is 0: the system is asked about no window and fails.
    EXPECT_EQ(system_calls([] { EXPECT_EQ(VORN_WIN_ShowWindow(5, 0), 0); }), Calls{"ShowWindow(0, 5)"});
    EXPECT_EQ(system_calls([] { VORN_WIN_SetWindowPos(2, 1, 2, 3, 4, 6, 0); }),
              Calls{"SetWindowPos(0, 0, 1, 2, 3, 4, 0x40)"});

    HWND hosted = host();
    HWND other = window_standin::create_window(5, 5, 10, 10);
    VORN_WIN_SetWindowPos(2, 7, 8, 9, 10, 5, handle(other));
    EXPECT_EQ(window(other).x, 7);
    EXPECT_EQ(window(hosted).x, 0);
    // The window argument is truncated too, so a handle plus 0.9 still names the same window. The
    // answer 1 says that the window was visible before the call.
    EXPECT_EQ(VORN_WIN_ShowWindow(0, handle(other) + 0.9), 1);
    EXPECT_FALSE(window(other).visible);
    EXPECT_TRUE(window(hosted).visible);
}

TEST_F(WindowControl, ShowWindowReturnsThePreviousVisibility) {
    HWND target = host();
    EXPECT_EQ(VORN_WIN_ShowWindow(0.7, 0), 1);  // 0.7 is command 0: hide
    EXPECT_FALSE(window(target).visible);
    EXPECT_EQ(VORN_WIN_ShowWindow(0, 0), 0);
    // This call does show the window, yet it answers 0, because the result describes the state
    // before the call.
    EXPECT_EQ(VORN_WIN_ShowWindow(5, 0), 0);
    EXPECT_TRUE(window(target).visible);
    EXPECT_EQ(VORN_WIN_ShowWindow(5, 0), 1);
    EXPECT_EQ(system_calls([] { VORN_WIN_ShowWindow(kNaN, 0); }), Calls{"ShowWindow(" + id(target) + ", 0)"});
    EXPECT_EQ(VORN_WIN_ShowWindow(5, 424242), 0);  // no such window
}

TEST_F(WindowControl, FlashWindowFlashesOnlyForExactlyOne) {
    HWND target = host();
    struct Case {
        double invert;
        int system_invert;
    };
    // The comparison is with exactly 1, without truncation or rounding: 1.0000001 and 2 both reach
    // the system as 0, which ends the flashing.
    const Case cases[] = {{1, 1}, {2, 0}, {0.5, 0}, {0, 0}, {-1, 0}, {1.0000001, 0}, {kNaN, 0}, {kInf, 0}};
    for (const Case& c : cases) {
        auto made = system_calls([&] { EXPECT_EQ(VORN_WIN_FlashWindow(c.invert), 0); });
        EXPECT_EQ(made, Calls{"FlashWindow(" + id(target) + ", " + std::to_string(c.system_invert) + ")"}) << c.invert;
    }
    VORN_WIN_FlashWindow(1);
    EXPECT_TRUE(window(target).flashing);
    VORN_WIN_FlashWindow(0);
    EXPECT_FALSE(window(target).flashing);
}

TEST_F(WindowControl, ActiveWindowIsReportedAsASignedHandle) {
    EXPECT_EQ(VORN_WIN_GetActiveWindow(), 0);
    HWND target = host();
    window_standin::set_active(target);
    EXPECT_EQ(VORN_WIN_GetActiveWindow(), handle(target));
    // A handle with its top bit set must come back negative and not as a large positive number.
    window_standin::set_active(reinterpret_cast<HWND>(static_cast<intptr_t>(-5)));
    EXPECT_EQ(VORN_WIN_GetActiveWindow(), -5);
}

TEST_F(WindowControl, CursorPositionGivesXForAxisZeroAndYOtherwise) {
    window_standin::set_cursor(-1280, 45);  // left of the primary monitor
    struct Case {
        double axis;
        double expected;
    };
    // Only a value equal to zero selects x. Negative zero equals zero, while 0.5 is not truncated
    // and NaN equals nothing, so both give y.
    const Case cases[] = {{0, -1280}, {-0.0, -1280}, {1, 45}, {-1, 45}, {0.5, 45}, {kNaN, 45}, {1e300, 45}};
    for (const Case& c : cases) EXPECT_EQ(VORN_WIN_GetCursorPos(c.axis), c.expected) << c.axis;

    // The system cannot report the cursor: both axes give 0.
    window_standin::fail_cursor(true);
    EXPECT_EQ(VORN_WIN_GetCursorPos(0), 0);
    EXPECT_EQ(VORN_WIN_GetCursorPos(1), 0);
}

}  // namespace
