// The stand-in's person at the screen (the host runner's @window): a pressed button, a typed
// name read the way the real dialog reads it, and the report of what became of each step.
#include <unistd.h>

#include "window_fixture.h"

namespace {

using ScreenSteps = WindowTest;

std::string step(const std::string& command) { return window_standin_control(command.c_str()); }
std::string result_of(const char* result) { return result ? result : "(null)"; }

TEST_F(ScreenSteps, APressedButtonAnswersOnlyWhereTheBoxShowsIt) {
    step("press 6");  // IDYES
    EXPECT_EQ(VORN_WIN_MessageBox("t", "c", 2, 4), 3);
    EXPECT_EQ(step("done"), "");
    step("press 5");  // IDIGNORE
    EXPECT_EQ(VORN_WIN_MessageBox("t", "c", 5, 0), 7);
    EXPECT_EQ(step("done"), "");
    step("press 6");  // not in an OK box: closed with OK
    EXPECT_EQ(VORN_WIN_MessageBox("t", "c", 0, 0), 1);
    EXPECT_EQ(step("done"), "no button");
    step("press 2");  // not in Abort, Retry, Ignore: closed with Abort
    EXPECT_EQ(VORN_WIN_MessageBox("t", "c", 5, 0), 6);
    EXPECT_EQ(step("done"), "no button");

    step("press 1");
    VORN_WIN_GetDrop();
    EXPECT_EQ(step("done"), "not shown");
    EXPECT_EQ(VORN_WIN_MessageBox("t", "c", 0, 0), 0);  // the step not taken is forgotten
    step("cancel");
    EXPECT_EQ(VORN_WIN_MessageBox("t", "c", 0, 0), 0);
    EXPECT_EQ(step("done"), "not shown");
    EXPECT_EQ(step("done"), "");
}

TEST_F(ScreenSteps, TypedNamesAreReadInTheDialogsFolderWithItsExtension) {
    char current[4096] = "";
    ASSERT_NE(getcwd(current, sizeof current), nullptr);
    struct Case {
        const char* folder;
        double multiple;
        const char* extension;
        std::string typed, result;
    };
    const Case cases[] = {
        {"C:\\windows", 0, "ini", "win", "C:\\windows\\win.ini"},
        {"C:\\windows\\", 0, "ini", "win.ini", "C:\\windows\\win.ini"},
        {"C:\\windows", 0, "ini", "D:\\other\\a.wav", "D:\\other\\a.wav"},
        {"C:\\windows", 0, "", "readme", "C:\\windows\\readme"},
        {"C:\\windows", 1, "ini", "\"win\" \"system.ini\"", "C:\\windows|win.ini|system.ini|"},
        {"C:\\windows", 1, "ini", "\"win\"", "C:\\windows\\win.ini|"},
        {"C:\\windows", 0, "ini", "\"win\"", "C:\\windows\\win.ini"},
        {"/music", 0, "wav", "a", "/music/a.wav"},
        {"/music/", 1, "wav", "\"a\" \"b.ogg\"", "/music/|a.wav|b.ogg|"},
        {"", 0, nullptr, "a.wav", std::string(current) + "/a.wav"},
        {nullptr, 0, nullptr, "/music/a.wav", "/music/a.wav"},
    };
    for (const Case& c : cases) {
        step("type " + c.typed);
        EXPECT_EQ(result_of(VORN_WIN_OpenFileDialog("Wave|*.wav", c.folder, c.multiple, c.extension)), c.result)
            << c.typed << " in " << result_of(c.folder);
        EXPECT_EQ(step("done"), "");
    }
}

TEST_F(ScreenSteps, TheDialogCancelsOrRefusesSeveralNamesForOneFile) {
    step("cancel");
    EXPECT_EQ(VORN_WIN_OpenFileDialog("Wave|*.wav", "C:\\x", 1, "wav"), nullptr);
    EXPECT_EQ(step("done"), "");
    step("type \"a\" \"b\"");
    EXPECT_EQ(VORN_WIN_OpenFileDialog("Wave|*.wav", "C:\\x", 0, "wav"), nullptr);
    EXPECT_EQ(step("done"), "refused");
    step("type a.wav");
    EXPECT_EQ(VORN_WIN_MessageBox("t", "c", 0, 0), 0);  // a box is not the dialog
    EXPECT_EQ(step("done"), "not shown");
}

}  // namespace
