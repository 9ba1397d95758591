// Buttons and window device contexts of the Win32 backend on real windows, beyond the
// contract's cases: controls' own check states and a window's own device context.
// Without a window manager (Xvfb) a frameless window sits exactly where it is put.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "win32_test_support.h"

namespace {

// What the contract's check states (tests/contract/windows_contract_test.cpp) cannot
// say: the state is the control's own, as BM_GETCHECK and BM_SETCHECK sent by anyone
// read and set it, and a three-state box keeps its third state.
TEST(Windows, CheckStatesAreTheControlsOwnThirdStateIncluded) {
    w32test::HostWindow dialog(40, 50, 400, 300);
    ASSERT_NE(dialog.Handle(), nullptr);
    const HWND box = dialog.AddChild(L"BUTTON", BS_AUTOCHECKBOX, 1008, 10, 10, 120, 20);
    const HWND threeState = dialog.AddChild(L"BUTTON", BS_AUTO3STATE, 1010, 10, 70, 120, 20);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(threeState, nullptr);

    struct CheckCase {
        HWND button;
        int state;
    } const cases[] = {{box, BST_CHECKED}, {box, BST_UNCHECKED}, {threeState, BST_INDETERMINATE},
                       {threeState, BST_CHECKED}};
    for (const CheckCase& c : cases) {
        plat::SetButtonCheck(c.button, c.state);
        EXPECT_EQ(SendMessageW(c.button, BM_GETCHECK, 0, 0), c.state) << "control " << GetDlgCtrlID(c.button);
        SendMessageW(c.button, BM_SETCHECK, c.state == BST_UNCHECKED ? BST_CHECKED : BST_UNCHECKED, 0);
        SendMessageW(c.button, BM_SETCHECK, c.state, 0);
        EXPECT_EQ(plat::GetButtonCheck(c.button), c.state) << "control " << GetDlgCtrlID(c.button);
    }
}

// A pane's own device context takes the drawing; read back through the same context.
TEST(Windows, DrawsThroughAWindowsOwnDeviceContext) {
    w32test::HostWindow dialog(60, 60, 200, 150);
    ASSERT_NE(dialog.Handle(), nullptr);
    const HWND pane = dialog.AddChild(L"STATIC", 0, 1000, 10, 10, 4, 2);
    ASSERT_NE(pane, nullptr);
    ShowWindow(dialog.Handle(), SW_SHOWNOACTIVATE);
    UpdateWindow(dialog.Handle());

    // 4 x 2, bottom-up: stored row 0 = blue-ish ramp, row 1 = red-ish ramp.
    std::vector<uint8_t> packed(40 + 4 * 2 * 3, 0);
    BITMAPINFOHEADER header{40, 4, 2, 1, 24, BI_RGB, 24, 0, 0, 0, 0};
    std::memcpy(packed.data(), &header, sizeof(header));
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 4; ++column) {
            uint8_t* pixel = packed.data() + 40 + (row * 4 + column) * 3;
            pixel[0] = static_cast<uint8_t>(0x40 * column);
            pixel[1] = static_cast<uint8_t>(0x80 * row);
            pixel[2] = 0x20;
        }
    }

    const plat::DcHandle dc = plat::GetWindowDc(pane);
    ASSERT_NE(dc, nullptr);
    // The camera picture's arguments: mirrored left to right, rows as stored.
    EXPECT_EQ(plat::StretchDibToDc(dc, 0, 0, 4, 2, 3, 0, -4, 2, packed.data() + 40, packed.data()), 2);
    GdiFlush();
    const HDC hdc = static_cast<HDC>(dc);
    EXPECT_EQ(GetPixel(hdc, 0, 0), RGB(0x20, 0x80, 0xC0));  // column 3 of stored row 1
    EXPECT_EQ(GetPixel(hdc, 3, 0), RGB(0x20, 0x80, 0x00));  // column 0 of stored row 1
    EXPECT_EQ(GetPixel(hdc, 0, 1), RGB(0x20, 0x00, 0xC0));  // column 3 of stored row 0
    plat::ReleaseWindowDc(pane, dc);
}

}  // namespace
