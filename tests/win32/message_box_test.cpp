// ShowMessageBox on real windows. A modal box blocks the thread that shows it, so a
// watcher thread finds the box (a #32770 window of this process), reads it and presses
// OK.
#include <gtest/gtest.h>

#include <string>

#include "message_box_watcher.h"
#include "platform/platform.h"
#include "win32_test_support.h"

namespace {

TEST(MessageBoxes, ShowsTheTextWithOkAndTheExclamationIconCaptionedWithTheExeName) {
    w32test::MessageBoxWatcher watcher(GetCurrentProcessId());
    plat::ShowMessageBox(L"Load DLL Error!");  // returns once the watcher has pressed OK
    const w32test::SeenBox seen = watcher.Finish();

    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.caption, L"win32_platform_test");
    EXPECT_EQ(seen.text, L"Load DLL Error!");
    EXPECT_TRUE(seen.hasOk);
    EXPECT_FALSE(seen.hasCancel);
    EXPECT_TRUE(seen.exclamationIcon);
    EXPECT_TRUE(seen.closedByOk);
}

// With a window of the calling thread active, the box belongs to it and disables it
// while it is open, as a box shown over the main dialog must.
TEST(MessageBoxes, IsOwnedByTheActiveWindowOfTheCallingThread) {
    w32test::HostWindow dialog(80, 80, 300, 200);
    ASSERT_NE(dialog.Handle(), nullptr);
    ShowWindow(dialog.Handle(), SW_SHOW);
    SetActiveWindow(dialog.Handle());
    ASSERT_EQ(GetActiveWindow(), dialog.Handle());

    w32test::MessageBoxWatcher watcher(GetCurrentProcessId());
    plat::ShowMessageBox(L"Error Initilizing Camera!");
    const w32test::SeenBox seen = watcher.Finish();

    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.text, L"Error Initilizing Camera!");
    EXPECT_EQ(seen.owner, dialog.Handle());
    EXPECT_FALSE(seen.ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(dialog.Handle()));  // enabled again once the box is gone
}

// The caption follows whatever the executable is called: a copy of the probe program
// under another name shows the box with that name, extension dropped.
TEST(MessageBoxes, CaptionIsTheExecutablesFileNameWithoutItsExtension) {
    struct NameCase {
        const wchar_t* exeName;
        const wchar_t* caption;
    } const cases[] = {{L"Pairscope.exe", L"Pairscope"}, {L"Pairscope.Copy 2.exe", L"Pairscope.Copy 2"}};
    const std::wstring probe = w32test::ExeFolder() + L"\\" PAIRSCOPE_LOAD_PROBE_NAME;
    for (const NameCase& c : cases) {
        const w32test::ScratchFolder folder(L"named");
        ASSERT_TRUE(folder.Created());
        ASSERT_TRUE(folder.CopyIn(probe, c.exeName));
        w32test::ChildProcess child(folder.File(c.exeName), L"box", folder.Path());
        ASSERT_TRUE(child.Started());
        w32test::MessageBoxWatcher watcher(child.Id());
        const w32test::SeenBox seen = watcher.Finish();
        EXPECT_EQ(child.ExitCode(), 0);
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(seen.caption, c.caption);
        EXPECT_EQ(seen.text, L"Load DLL Error!");
    }
}

}  // namespace
