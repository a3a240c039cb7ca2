// The message box: style from the button and icon tables, the answer table, owner and texts.
#include "window_fixture.h"

using window_standin::answer_box;
using window_standin::boxes;

namespace {

using MessageBox = WindowTest;

// Icon 4 with buttons 2, for example, must give 0x20 + 0x04 = 0x24. Comparing the whole style also
// catches stray extra flags.
TEST_F(MessageBox, StyleIsTheIconValuePlusTheButtonValue) {
    // Columns: buttons other, 1..5; rows: icon other, 1..4 (the style table).
    const unsigned styles[5][6] = {{0x00, 0x01, 0x04, 0x03, 0x05, 0x02},
                                   {0x40, 0x41, 0x44, 0x43, 0x45, 0x42},
                                   {0x10, 0x11, 0x14, 0x13, 0x15, 0x12},
                                   {0x30, 0x31, 0x34, 0x33, 0x35, 0x32},
                                   {0x20, 0x21, 0x24, 0x23, 0x25, 0x22}};
    // Every "other" stands for several values that fall to the last row of its table.
    const std::vector<double> other = {0, 2.5, 9, 6, -1, kNaN, kInf, -1e300};
    // Index 0 expands to all eight "other" values, any further index to itself alone. The 2.5
    // shows that a fraction is not cut down to the valid choice 2.
    auto values = [&](int index) { return index == 0 ? other : std::vector<double>{double(index)}; };
    for (int icon = 0; icon < 5; ++icon) {
        for (int buttons = 0; buttons < 6; ++buttons) {
            for (double icon_value : values(icon)) {
                for (double buttons_value : values(buttons)) {
                    // Clearing the recorded boxes each time makes entry 0 the box of this very
                    // combination.
                    window_standin::reset();
                    VORN_WIN_MessageBox("t", "c", buttons_value, icon_value);
                    ASSERT_EQ(boxes().size(), 1u);
                    EXPECT_EQ(boxes()[0].style, styles[icon][buttons])
                        << "buttons " << buttons_value << ", icon " << icon_value;
                }
            }
        }
    }
}

// The numbering differs from the system's beyond 2, so answers have to be translated: IDYES is 6
// but comes back as 3, while IDABORT is 3 but comes back as 6. Values outside the table give 0.
TEST_F(MessageBox, AnswersAreTheLibrarysOwnNumbers) {
    struct Case {
        int system_answer;
        double result;
    };
    // IDOK 1, IDCANCEL 2, IDABORT 3, IDRETRY 4, IDIGNORE 5, IDYES 6, IDNO 7; 0 is a box not shown.
    const Case cases[] = {{1, 1}, {2, 2}, {6, 3}, {7, 4}, {4, 5}, {3, 6}, {5, 7}, {0, 0}, {8, 0}, {11, 0}, {-1, 0}};
    for (const Case& c : cases) {
        // The answer has to be set up before the call, which returns it. Buttons and icon stay the
        // same throughout, so the translation does not depend on which buttons the box offers.
        answer_box(c.system_answer);
        EXPECT_EQ(VORN_WIN_MessageBox("question", "caption", 3, 4), c.result) << c.system_answer;
    }
}

TEST_F(MessageBox, OwnedByTheHostWindowWithTextsUnchanged) {
    // This box must come before host(), since it checks the case without an owner.
    VORN_WIN_MessageBox("a#b", "t", 2, 4);
    HWND owner = host();
    const std::string long_text(100000, 'x');
    answer_box(6);
    // The characters '#', '%s', '|' and tab must arrive literally, with no line-break, format or
    // list handling, and the long text must not be cut.
    EXPECT_EQ(VORN_WIN_MessageBox(long_text.c_str(), "%s|#\t", 2, 4), 3);
    VORN_WIN_MessageBox("", "", 0, 0);

    auto shown = boxes();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].owner, nullptr);  // before VORN_WIN_Init: a box without owner
    EXPECT_EQ(shown[0].text, "a#b");
    EXPECT_EQ(shown[0].style, 0x24u);
    EXPECT_EQ(shown[1].owner, owner);
    EXPECT_EQ(shown[1].text, long_text);
    EXPECT_EQ(shown[1].caption, "%s|#\t");
    EXPECT_EQ(shown[2].text, "");
}

TEST_F(MessageBox, NullTextOrCaptionGoesToTheSystem) {
    // Answers are used up in the order queued, so the three calls return 1, 4 and 2. Null must
    // also stay distinct from an empty text, which is recorded as "".
    answer_box(IDOK);
    answer_box(IDNO);
    answer_box(IDCANCEL);
    EXPECT_EQ(VORN_WIN_MessageBox(nullptr, "c", 0, 0), 1);
    EXPECT_EQ(VORN_WIN_MessageBox("t", nullptr, 2, 0), 4);
    EXPECT_EQ(VORN_WIN_MessageBox(nullptr, nullptr, 1, 0), 2);
    auto shown = boxes();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, std::nullopt);
    EXPECT_EQ(shown[0].caption, "c");
    EXPECT_EQ(shown[1].text, "t");
    EXPECT_EQ(shown[1].caption, std::nullopt);
    EXPECT_EQ(shown[2].text, std::nullopt);
    EXPECT_EQ(shown[2].caption, std::nullopt);
}

}  // namespace
