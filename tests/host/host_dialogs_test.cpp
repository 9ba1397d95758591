// The host's stand-in for the dialog manager, driven with a bare dialog procedure (no
// framework): what DialogBoxParam sends and in which order, what a procedure's answers
// mean, the default processing of what it declines, and where the help key goes.
#include <gtest/gtest.h>

#include "host_state_test.h"

#include <vector>

#include "afx/afx_defs.h"
#include "platform/dialogs.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace {

using namespace afx;

constexpr int kDialogId = 700;
constexpr int kOtherDialogId = 701;
constexpr int kRadioA = 10;
constexpr int kRadioB = 11;
constexpr int kRadioC = 12;  // starts a group of its own
constexpr LRESULT kPaintResult = 77;
constexpr INT_PTR kDragIcon = 0x5150;

constexpr dlgtpl::ControlTemplate kControls[] = {
    {kRadioA, dlgtpl::ControlKind::AutoRadioButton, L"A", 4, 4, 40, 10, dlgtpl::kWsGroup | dlgtpl::kWsTabStop},
    {kRadioB, dlgtpl::ControlKind::AutoRadioButton, L"B", 4, 16, 40, 10, 0},
    {kRadioC, dlgtpl::ControlKind::AutoRadioButton, L"C", 4, 28, 40, 10, dlgtpl::kWsGroup},
};
constexpr dlgtpl::DialogTemplate kDialog = {kDialogId, 0, 0, 100, 60, dlgtpl::kWsVisible, 0, L"Bare", 9, L"MS UI Gothic",
                                        0, false, 1, 0x0411, kControls, 3};
constexpr dlgtpl::DialogTemplate kReplaced = {kDialogId, 0, 0, 50, 30, 0, 0, L"Old", 9, L"MS UI Gothic",
                                          0, false, 1, 0x0411, kControls, 0};

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// What the procedure saw; the test's own state, reset by the fixture.
std::vector<Seen> g_seen;

// Takes WM_INITDIALOG (asking for the default focus), WM_PAINT (its answer in
// DWLP_MSGRESULT), WM_QUERYDRAGICON (answered directly) and WM_COMMAND; declines the rest.
INT_PTR BareProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    g_seen.push_back(Seen{message, wParam, lParam});
    switch (message) {
        case WM_INITDIALOG:
            return TRUE;
        case WM_PAINT:
            plat::SetDialogMessageResult(hWnd, kPaintResult);
            return TRUE;
        case WM_QUERYDRAGICON:
            return kDragIcon;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDCANCEL) plat::EndModalDialog(hWnd, 42);
            return TRUE;
        default:
            return FALSE;
    }
}

std::vector<UINT> MessagesSeen() {
    std::vector<UINT> messages;
    for (const Seen& s : g_seen) messages.push_back(s.message);
    return messages;
}

class HostDialogs : public hosttest::HostStateTest {
protected:
    void SetUp() override {
        HostStateTest::SetUp();
        plat::host::AddDialogResource(kReplaced);
        plat::host::AddDialogResource(kDialog);  // same id: replaces the one before
        g_seen.clear();
    }
};

TEST_F(HostDialogs, RunModalDialogInitialisesDrivesThenDestroysThroughTheProcedure) {
    HWND opened = nullptr;
    std::vector<UINT> seenByDriver;
    plat::host::SurfaceDims size = {0, 0};
    bool hasControls = false;
    plat::host::SetModalDriver([&](HWND dialog) {
        opened = dialog;
        seenByDriver = MessagesSeen();
        size = plat::host::SurfaceSize(dialog);
        hasControls = plat::GetDlgItemHandle(dialog, kRadioC) != nullptr;
        EXPECT_EQ(plat::host::GetFocusId(dialog), kRadioA);  // the procedure asked for it
        EXPECT_NE(plat::GetWindowStyle(dialog) & dlgtpl::kWsVisible, 0u);
        plat::host::PressKey(dialog, plat::host::Key::Escape);
    });
    EXPECT_EQ(plat::RunModalDialog(kDialogId, nullptr, BareProc, 1234, nullptr), 42);

    ASSERT_NE(opened, nullptr);
    EXPECT_FALSE(plat::host::WindowExists(opened));
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen[0].lParam, 1234);  // WM_INITDIALOG carries the caller's parameter
    EXPECT_EQ(seenByDriver, std::vector<UINT>{WM_INITDIALOG});
    EXPECT_EQ(MessagesSeen(), (std::vector<UINT>{WM_INITDIALOG, WM_COMMAND, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_EQ(g_seen[1].wParam, MAKEWPARAM(IDCANCEL, BN_CLICKED));
    // The replacing template was used: its size and its controls.
    EXPECT_EQ(size.width, plat::host::DialogUnitsToPixelsX(100));
    EXPECT_EQ(size.height, plat::host::DialogUnitsToPixelsY(60));
    EXPECT_TRUE(hasControls);
}

TEST_F(HostDialogs, WithoutATemplateNothingIsCreatedAndTheProcedureIsNeverCalled) {
    EXPECT_EQ(plat::RunModalDialog(kOtherDialogId, nullptr, BareProc, 0, nullptr), plat::host::kNoUserResult);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(HostDialogs, AnswersComeFromTheProcedureOrItsResultAndDeclinedMessagesGetTheDefault) {
    const HWND dialog = plat::host::BeginDialog(kDialogId, nullptr, BareProc, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(plat::SendWindowMessage(dialog, WM_PAINT, 0, 0), kPaintResult);
    EXPECT_EQ(plat::SendWindowMessage(dialog, WM_QUERYDRAGICON, 0, 0), kDragIcon);
    // Declined: the default processing keeps the icon and answers with the one before.
    int big = 0;
    int small = 0;
    EXPECT_EQ(plat::SendWindowMessage(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(&big)), 0);
    EXPECT_EQ(plat::SendWindowMessage(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(&small)), 0);
    EXPECT_EQ(plat::SendWindowMessage(dialog, WM_SETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(&big));
    EXPECT_EQ(plat::host::GetWindowIcon(dialog, false), &small);

    // A click on an automatic radio button: checked, its group's others unchecked, a
    // group of its own untouched, and the dialog's procedure hears BN_CLICKED.
    const HWND a = plat::GetDlgItemHandle(dialog, kRadioA);
    const HWND b = plat::GetDlgItemHandle(dialog, kRadioB);
    const HWND c = plat::GetDlgItemHandle(dialog, kRadioC);
    plat::SetButtonCheck(a, 1);
    plat::SetButtonCheck(c, 1);
    g_seen.clear();
    plat::host::PostClick(dialog, kRadioB);
    EXPECT_FALSE(plat::host::PumpDialog(dialog));
    EXPECT_EQ(plat::GetButtonCheck(a), 0);
    EXPECT_EQ(plat::GetButtonCheck(b), 1);
    EXPECT_EQ(plat::GetButtonCheck(c), 1);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].wParam, MAKEWPARAM(kRadioB, BN_CLICKED));
    EXPECT_EQ(g_seen[0].lParam, reinterpret_cast<LPARAM>(b));
    EXPECT_EQ(plat::host::FinishDialog(dialog), plat::host::kNoUserResult);  // nobody ended it
}

// The modal loop stops at the message that ends the dialog; what is queued behind it
// stays there for a wait that keeps messages flowing, which dispatches it whether or
// not a modal loop still runs.
TEST_F(HostDialogs, ClicksQueuedBehindTheEndAreLeftToAPumpingWait) {
    const HWND dialog = plat::host::BeginDialog(kDialogId, nullptr, BareProc, 0);
    ASSERT_NE(dialog, nullptr);
    plat::EndModalDialog(dialog, 42);  // as IDCANCEL does, with clicks queued behind it
    plat::host::PostClick(dialog, kRadioB);
    plat::host::PostClick(dialog, kRadioC);
    g_seen.clear();
    EXPECT_TRUE(plat::host::PumpDialog(dialog));
    EXPECT_TRUE(g_seen.empty()) << "the loop of an ended dialog dispatches nothing";

    EXPECT_EQ(plat::host::DispatchPostedMessages(), 2);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].wParam, MAKEWPARAM(kRadioB, BN_CLICKED));
    EXPECT_EQ(g_seen[1].wParam, MAKEWPARAM(kRadioC, BN_CLICKED));
    EXPECT_EQ(plat::host::DispatchPostedMessages(), 0);
    EXPECT_EQ(plat::host::FinishDialog(dialog), 42);
}

std::vector<HWND> g_helpKeys;

bool TakeHelpKey(HWND dialog) {
    g_helpKeys.push_back(dialog);
    return true;
}

TEST_F(HostDialogs, OnlyF1WithoutModifiersReachesTheHelpKeyHandler) {
    g_helpKeys.clear();
    HWND opened = nullptr;
    plat::host::SetModalDriver([&](HWND dialog) {
        opened = dialog;
        plat::host::PressKey(dialog, plat::host::Key::F1, plat::host::Modifiers{true, false, false});
        plat::host::PressKey(dialog, plat::host::Key::F1);
        plat::host::PressKey(dialog, plat::host::Key::F1, plat::host::Modifiers{false, false, true});
        plat::host::PressKey(dialog, plat::host::Key::Escape);
    });
    EXPECT_EQ(plat::RunModalDialog(kDialogId, nullptr, BareProc, 0, TakeHelpKey), 42);
    EXPECT_EQ(g_helpKeys, std::vector<HWND>{opened});
    // The dialog procedure heard no key at all: F1 is not a dialog key.
    for (const Seen& s : g_seen) EXPECT_NE(s.message, WM_KEYDOWN);
}

}  // namespace
