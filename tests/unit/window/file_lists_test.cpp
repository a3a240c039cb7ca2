// The open-file dialog and dropped files: what the dialog is asked, the '|' lists built from
// its answers and from drops, and the limits of both buffers.
#include <cstring>

#include "window_fixture.h"

using window_standin::answer_dialog;
using window_standin::DialogAnswer;
using window_standin::dialogs;
using window_standin::post_drop;

namespace {

using OpenFileDialog = WindowTest;
using Drops = WindowTest;

DialogAnswer files(std::vector<std::string> parts) { return {DialogAnswer::Kind::Files, std::move(parts), ""}; }
DialogAnswer raw(std::string bytes) { return {DialogAnswer::Kind::Raw, {}, std::move(bytes)}; }
const DialogAnswer kCancel{DialogAnswer::Kind::Cancel, {}, ""};

std::string result_of(const char* result) { return result ? result : "(null)"; }

TEST_F(OpenFileDialog, AsksTheSystemWithTheDocumentedStructure) {
    HWND owner = host();
    VORN_WIN_OpenFileDialog("Wave|*.wav", "C:\\Music", 0, "wav");
    ASSERT_EQ(dialogs().size(), 1u);
    auto asked = dialogs()[0];
    EXPECT_EQ(asked.struct_size, 76u);
    EXPECT_EQ(asked.owner, owner);
    EXPECT_EQ(asked.filter, (std::vector<std::string>{"Wave", "*.wav"}));
    EXPECT_EQ(asked.initial_dir, "C:\\Music");
    EXPECT_EQ(asked.default_ext, "wav");
    EXPECT_EQ(asked.flags, 0x81004u);
    EXPECT_EQ(asked.max_file, 5000u);
    EXPECT_TRUE(asked.file_buffer_zeroed);
    EXPECT_EQ(asked.title, std::nullopt);
    EXPECT_EQ(asked.filter_index, 0u);
    EXPECT_FALSE(asked.custom_filter || asked.file_title || asked.hook || asked.template_name);
}

TEST_F(OpenFileDialog, MultipleSelectionOnlyForExactlyOne) {
    struct Case {
        double multiple;
        unsigned flags;
    };
    const Case cases[] = {{1, 0x81204}, {0, 0x81004}, {0.5, 0x81004}, {2, 0x81004},
                          {-1, 0x81004}, {kNaN, 0x81004}, {kInf, 0x81004}, {1e300, 0x81004}};
    for (const Case& c : cases) {
        window_standin::reset();
        VORN_WIN_OpenFileDialog("", "", c.multiple, "");
        ASSERT_EQ(dialogs().size(), 1u);
        EXPECT_EQ(dialogs()[0].flags, c.flags) << c.multiple;
    }
}

TEST_F(OpenFileDialog, FilterBarsBecomeTheSystemsList) {
    struct Case {
        const char* filter;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"Wave|*.wav", {"Wave", "*.wav"}},
        {"Wave|*.wav|", {"Wave", "*.wav"}},
        {"Wave|*.wav|All|*.*|", {"Wave", "*.wav", "All", "*.*"}},
        {"Songs (*.xm;*.it)|*.xm;*.it", {"Songs (*.xm;*.it)", "*.xm;*.it"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        window_standin::reset();
        VORN_WIN_OpenFileDialog(c.filter, "", 0, "");
        ASSERT_EQ(dialogs().size(), 1u);
        EXPECT_EQ(dialogs()[0].filter, c.entries) << c.filter;
    }
}

TEST_F(OpenFileDialog, FilterOfAnyLengthReachesTheDialogWhole) {
    std::string filter;
    std::vector<std::string> entries;
    while (filter.size() < 100000) {
        std::string description = "Kind " + std::to_string(entries.size() / 2);
        filter += description + "|*." + std::to_string(entries.size()) + "|";
        entries.push_back(description);
        entries.push_back("*." + std::to_string(entries.size() - 1));
    }
    VORN_WIN_OpenFileDialog(filter.c_str(), "", 0, "");
    ASSERT_EQ(dialogs().size(), 1u);
    EXPECT_EQ(dialogs()[0].filter, entries);

    window_standin::reset();
    const std::string no_bars(100000, 'f');
    VORN_WIN_OpenFileDialog(no_bars.c_str(), "", 1, "");
    ASSERT_EQ(dialogs().size(), 1u);
    EXPECT_EQ(dialogs()[0].filter, std::vector<std::string>{no_bars});
}

TEST_F(OpenFileDialog, AnswersBecomeBarLists) {
    struct Case {
        double multiple;
        DialogAnswer answer;
        std::string expected;
    };
    const Case cases[] = {
        {0, files({"C:\\Music\\a.wav"}), "C:\\Music\\a.wav"},
        {2, files({"C:\\Music\\a.wav"}), "C:\\Music\\a.wav"},
        {1, files({"C:\\Music\\a.wav"}), "C:\\Music\\a.wav|"},
        {1, files({"C:\\Music", "a.wav", "b.wav", "c.wav"}), "C:\\Music|a.wav|b.wav|c.wav|"},
        {1, files({"C:\\", "x.wav", "y.wav"}), "C:\\|x.wav|y.wav|"},
        {0, kCancel, "(null)"},
        {1, kCancel, "(null)"},
        {1, {DialogAnswer::Kind::Fail, {}, ""}, "(null)"},
    };
    for (const Case& c : cases) {
        answer_dialog(c.answer);
        EXPECT_EQ(result_of(VORN_WIN_OpenFileDialog("Wave|*.wav", "C:\\Music", c.multiple, "wav")), c.expected)
            << c.multiple << " " << c.expected;
    }
}

TEST_F(OpenFileDialog, EveryDialogStartsFromAZeroFilledBuffer) {
    // A long answer, then a single file: nothing of the first may show in the second.
    answer_dialog(files({"C:\\Music", "a-long-name.wav", "b-long-name.wav", "c-long-name.wav"}));
    VORN_WIN_OpenFileDialog("", "", 1, "");
    answer_dialog(files({"C:\\x.wav"}));
    EXPECT_EQ(result_of(VORN_WIN_OpenFileDialog("", "", 1, "")), "C:\\x.wav|");
    ASSERT_EQ(dialogs().size(), 2u);
    EXPECT_TRUE(dialogs()[1].file_buffer_zeroed);
}

TEST_F(OpenFileDialog, ResultNeverLeavesItsFiveThousandBytes) {
    // A selection too large for the buffer: the dialog fails.
    std::vector<std::string> many = {"C:\\Music"};
    for (int i = 0; i < 600; ++i) many.push_back("file" + std::to_string(i) + ".wav");
    answer_dialog(files(many));
    EXPECT_EQ(VORN_WIN_OpenFileDialog("", "", 1, ""), nullptr);

    // A buffer filled to the last byte without a terminator, in both modes; and a filled buffer
    // whose NULs never come in pairs, so the scan could only stop at its end.
    answer_dialog(raw(std::string(5000, 'a')));
    EXPECT_EQ(result_of(VORN_WIN_OpenFileDialog("", "", 0, "")), std::string(4999, 'a'));
    answer_dialog(raw(std::string(5000, 'a')));
    EXPECT_EQ(result_of(VORN_WIN_OpenFileDialog("", "", 1, "")), std::string(4999, 'a'));
    std::string pairs;
    for (int i = 0; i < 2500; ++i) pairs += std::string("b\0", 2);
    answer_dialog(raw(pairs));
    std::string expected;
    for (int i = 0; i < 2499; ++i) expected += "b|";
    expected += "b";
    EXPECT_EQ(result_of(VORN_WIN_OpenFileDialog("", "", 1, "")), expected);
}

TEST_F(OpenFileDialog, NullArgumentsAreTheSystemsDefaults) {
    // Null filter: no filter list at all (an empty one is a list without entries); null folder
    // and extension reach the system as null.
    answer_dialog(files({"C:\\x.wav"}));
    EXPECT_EQ(result_of(VORN_WIN_OpenFileDialog(nullptr, nullptr, 0, nullptr)), "C:\\x.wav");
    answer_dialog(files({"C:\\y.wav"}));
    EXPECT_EQ(result_of(VORN_WIN_OpenFileDialog("", "C:\\Music", 0, "wav")), "C:\\y.wav");
    ASSERT_EQ(dialogs().size(), 2u);
    EXPECT_EQ(dialogs()[0].filter, std::nullopt);
    EXPECT_EQ(dialogs()[0].initial_dir, std::nullopt);
    EXPECT_EQ(dialogs()[0].default_ext, std::nullopt);
    EXPECT_EQ(dialogs()[1].filter, std::vector<std::string>{});
    EXPECT_EQ(dialogs()[1].initial_dir, "C:\\Music");
}

TEST_F(Drops, DragAcceptTruncatesItsArgument) {
    HWND target = host();
    struct Case {
        double accept;
        int system_accept;
    };
    const Case cases[] = {{1, 1}, {0.7, 0}, {-2.5, -2}, {kNaN, 0}, {1e300, INT32_MAX}, {-kInf, INT32_MIN}, {0, 0}};
    for (const Case& c : cases) {
        auto made = system_calls([&] { EXPECT_EQ(VORN_WIN_SetDragAccept(c.accept), 0); });
        EXPECT_EQ(made, Calls{"DragAcceptFiles(" + id(target) + ", " + std::to_string(c.system_accept) + ")"});
        EXPECT_EQ(window_standin::window(target).accepts_drops, c.system_accept != 0) << c.accept;
    }
}

TEST_F(Drops, ListIsKeptUntilClearedAndTheMessageStaysQueued) {
    EXPECT_STREQ(VORN_WIN_GetDrop(), "0");
    HWND target = host();
    EXPECT_STREQ(VORN_WIN_GetDrop(), "0");  // empty queue

    post_drop(target, {"C:\\x.wav", "C:\\y.wav"});
    const char* list = VORN_WIN_GetDrop();
    EXPECT_STREQ(list, "C:\\x.wav|C:\\y.wav");
    EXPECT_EQ(list, vorn::state.DropList);
    EXPECT_EQ(window_standin::queued(), 1u);

    // The drop is still at the head of the queue: cleared, it is read again.
    EXPECT_EQ(VORN_WIN_ClearDrop(), 0);
    EXPECT_STREQ(VORN_WIN_GetDrop(), "C:\\x.wav|C:\\y.wav");

    // Once the host's loop took it, the list stays until cleared, then "0".
    MSG taken;
    ASSERT_TRUE(window_standin::take_message(&taken));
    EXPECT_EQ(taken.message, 0x233u);
    EXPECT_STREQ(VORN_WIN_GetDrop(), "C:\\x.wav|C:\\y.wav");
    VORN_WIN_ClearDrop();
    EXPECT_STREQ(VORN_WIN_GetDrop(), "0");

    post_drop(target, {"C:\\only.wav"});
    EXPECT_STREQ(VORN_WIN_GetDrop(), "C:\\only.wav");
    // The library never releases the drop handle: that is the host's message handling.
    for (const std::string& call : window_standin::calls()) EXPECT_EQ(call.find("DragFinish"), std::string::npos);
}

TEST_F(Drops, OnlyADropAtTheHeadOfTheHostWindowsQueueIsSeen) {
    HWND target = host();
    HWND other = window_standin::create_window(0, 0, 10, 10);

    window_standin::post_message(target, 0x0100, 0, 0);  // a key press waits first
    post_drop(target, {"C:\\late.wav"});
    EXPECT_STREQ(VORN_WIN_GetDrop(), "0");
    MSG taken;
    window_standin::take_message(&taken);
    EXPECT_STREQ(VORN_WIN_GetDrop(), "C:\\late.wav");
    window_standin::take_message(&taken);
    VORN_WIN_ClearDrop();

    // A drop on another window is not the host window's message.
    post_drop(other, {"C:\\elsewhere.wav"});
    EXPECT_STREQ(VORN_WIN_GetDrop(), "0");

    // An empty drop leaves the list as it was.
    window_standin::take_message(&taken);
    post_drop(target, {"C:\\kept.wav"});
    VORN_WIN_GetDrop();
    window_standin::take_message(&taken);
    post_drop(target, {});
    EXPECT_STREQ(VORN_WIN_GetDrop(), "C:\\kept.wav");
}

TEST_F(Drops, LongListsKeepWholeNamesWithinDropList) {
    HWND target = host();
    // Distinct names of the given length, where the length leaves room for the index.
    auto name = [](int index, std::size_t length) {
        std::string text = "C:\\" + std::to_string(index) + "_";
        if (text.size() >= length) return std::string(length, static_cast<char>('a' + index % 26));
        return text + std::string(length - text.size(), 'n');
    };
    auto joined = [](const std::vector<std::string>& names, std::size_t count) {
        std::string list;
        for (std::size_t i = 0; i < count; ++i) list += (i ? "|" : "") + names[i];
        return list;
    };
    struct Case {
        std::size_t names, length, kept;
    };
    const Case cases[] = {
        {1000, 259, 19},   // 19 names take 4939 characters; a 20th would need 5199
        {2, 2499, 2},      // exactly 4999 characters
        {2, 2500, 1},      // 5001: the second name is cut off whole
        {3, 300, 3},       // names longer than 259 characters are fetched whole
        {5000, 4, 1000},   // 1000 names of 4 and 999 bars: 4999
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < c.names; ++i) names.push_back(name(static_cast<int>(i), c.length));
        MSG taken;
        while (window_standin::take_message(&taken)) {
        }
        post_drop(target, names);
        std::string list = VORN_WIN_GetDrop();
        EXPECT_LE(list.size(), 4999u);
        EXPECT_EQ(list, joined(names, c.kept)) << c.names << " names of " << c.length;
    }

    // A first name longer than DropList itself: nothing fits, the previous list stays.
    const std::string previous = vorn::state.DropList;
    ASSERT_NE(previous, "0");
    MSG taken;
    window_standin::take_message(&taken);
    post_drop(target, {std::string(6000, 'z'), "C:\\short.wav"});
    EXPECT_EQ(std::string(VORN_WIN_GetDrop()), previous);
}

}  // namespace
