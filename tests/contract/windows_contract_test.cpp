// The window helpers of platform.h and dialogs.h, one set of cases for every backend:
// controls found by id, check states, rectangles between screen and client coordinates,
// moves relative to the parent's client area, and a frameless window's client area.
#include <gtest/gtest.h>

#include <string>

#include "contract_backend.h"
#include "platform/dialogs.h"
#include "platform/platform.h"

namespace {

// Each case gets a fresh dialog with three child controls and compares what the plat calls report
// with values worked out by hand. The dialog's client area starts at screen (100, 50), so a
// child's screen position is its client position plus that offset until a case moves something.
// Rectangles are compared as text, so a failed check prints all four edges of both.
std::string Text(const plat::Rect& r) {
    return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + "}";
}

// Variadic because the preprocessor splits a braced list such as {0, 0, 320, 240} at its commas;
// __VA_ARGS__ puts it back together.
#define EXPECT_RECT(actual, ...)                                                                      \
    do {                                                                                              \
        const plat::Rect want_ = __VA_ARGS__;                                                         \
        const plat::Rect got_ = (actual);                                                             \
        EXPECT_EQ(Text(got_), Text(want_));                                                           \
    } while (0)

class WindowsContract : public ::testing::Test {
protected:
    void SetUp() override {
        dialog_ = contract::MakeTestWindow(plat::Rect{100, 50, 500, 350});
        // A fatal failure in SetUp keeps the test body from running, so the cases can use the
        // handles without checking them again.
        ASSERT_NE(dialog_->Handle(), nullptr);
        pane_ = dialog_->AddPane(1000, plat::Rect{10, 20, 330, 260});
        box_ = dialog_->AddCheckBox(1008, plat::Rect{20, 270, 140, 290});
        radio_ = dialog_->AddRadioButton(1004, plat::Rect{150, 270, 270, 290});
        ASSERT_NE(pane_, nullptr);
        ASSERT_NE(box_, nullptr);
        ASSERT_NE(radio_, nullptr);
    }
    std::unique_ptr<contract::TestWindow> dialog_;
    plat::WindowHandle pane_ = nullptr;
    plat::WindowHandle box_ = nullptr;
    plat::WindowHandle radio_ = nullptr;
};

TEST_F(WindowsContract, FindsControlsByIdAmongTheDialogsChildren) {
    EXPECT_EQ(plat::GetDlgItemHandle(dialog_->Handle(), 1000), pane_);
    EXPECT_EQ(plat::GetDlgItemHandle(dialog_->Handle(), 1008), box_);
    EXPECT_EQ(plat::GetDlgItemHandle(dialog_->Handle(), 1004), radio_);
    EXPECT_EQ(plat::GetDlgItemHandle(dialog_->Handle(), 999), nullptr);
    // The check box is the pane's sibling, not its child, so a search starting at the pane must
    // not find it.
    EXPECT_EQ(plat::GetDlgItemHandle(pane_, 1008), nullptr);
    EXPECT_EQ(plat::GetDlgItemHandle(nullptr, 1000), nullptr);
}

TEST_F(WindowsContract, CheckBoxesAndRadioButtonsKeepTheCheckStateTheyAreGiven) {
    for (plat::WindowHandle button : {box_, radio_}) {
        SCOPED_TRACE(button == box_ ? "check box" : "radio button");
        EXPECT_EQ(plat::GetButtonCheck(button), 0);
        // The 0 in the middle catches a setter that can check a button but not clear it.
        for (int state : {1, 0, 1}) {
            plat::SetButtonCheck(button, state);
            EXPECT_EQ(plat::GetButtonCheck(button), state);
        }
    }
}

TEST_F(WindowsContract, ReportsScreenRectanglesAndMapsThemToClientCoordinates) {
    const plat::Rect onScreen = plat::GetWindowRectScreen(pane_);
    // Left is 100 + 10 = 110 and top 50 + 20 = 70; right and bottom shift likewise to 430 and 310.
    EXPECT_RECT(onScreen, {110, 70, 430, 310});
    EXPECT_RECT(plat::ScreenRectToClient(dialog_->Handle(), onScreen), {10, 20, 330, 260});
    EXPECT_RECT(plat::ScreenRectToClient(pane_, onScreen), {0, 0, 320, 240});
    EXPECT_RECT(plat::GetClientRectOf(pane_), {0, 0, 320, 240});
    EXPECT_RECT(plat::GetClientRectOf(dialog_->Handle()), {0, 0, 400, 300});
}

TEST_F(WindowsContract, MovesTakeTheParentsClientCoordinatesAndChildrenFollowTheirParent) {
    // Right and bottom are edges, not sizes: 13 + 200 = 213 gives a width of 200.
    plat::MoveWindowTo(pane_, plat::Rect{13, 27, 13 + 200, 27 + 150}, true);
    EXPECT_RECT(plat::GetWindowRectScreen(pane_), {113, 77, 313, 227});
    EXPECT_RECT(plat::GetClientRectOf(pane_), {0, 0, 200, 150});
    EXPECT_RECT(plat::ScreenRectToClient(dialog_->Handle(), plat::GetWindowRectScreen(pane_)), {13, 27, 213, 177});
    // With the dialog at the screen's origin, the pane's screen and client positions coincide.
    plat::MoveWindowTo(dialog_->Handle(), plat::Rect{0, 0, 400, 300}, false);
    EXPECT_RECT(plat::GetWindowRectScreen(pane_), {13, 27, 213, 177});
    // Only the position changes: the dialog stays 400 by 300, and the pane shifts by (40, 30) to
    // (53, 57).
    plat::MoveWindowOrigin(dialog_->Handle(), 40, 30);
    EXPECT_RECT(plat::GetWindowRectScreen(dialog_->Handle()), {40, 30, 440, 330});
    EXPECT_RECT(plat::GetWindowRectScreen(pane_), {53, 57, 253, 207});
}

}  // namespace
