// Windows, buttons and device contexts of the OS layer (platform.h) on Win32, each the
// Win32 call of the same name with the contract's handle types passed through.
#include "platform/win32/windows_lean.h"

#include "platform/platform.h"
#include "platform/win32/win32_handles.h"

namespace plat {

static_assert(sizeof(Rect) == sizeof(RECT), "Rect must have RECT's layout");

// ---- Windows and buttons --------------------------------------------------------

WindowHandle GetDlgItemHandle(WindowHandle dialog, int controlId) {
    return GetDlgItem(ToHwnd(dialog), controlId);
}

int GetButtonCheck(WindowHandle button) {
    return static_cast<int>(SendMessageW(ToHwnd(button), BM_GETCHECK, 0, 0));
}

void SetButtonCheck(WindowHandle button, int checkState) {
    SendMessageW(ToHwnd(button), BM_SETCHECK, static_cast<WPARAM>(checkState), 0);
}

Rect GetWindowRectScreen(WindowHandle window) {
    RECT rect{};
    GetWindowRect(ToHwnd(window), &rect);
    return Rect{rect.left, rect.top, rect.right, rect.bottom};
}

Rect ScreenRectToClient(WindowHandle window, Rect screenRect) {
    POINT topLeft{screenRect.left, screenRect.top};
    POINT bottomRight{screenRect.right, screenRect.bottom};
    ScreenToClient(ToHwnd(window), &topLeft);
    ScreenToClient(ToHwnd(window), &bottomRight);
    return Rect{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void MoveWindowTo(WindowHandle window, const Rect& rect, bool repaint) {
    MoveWindow(ToHwnd(window), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               repaint ? TRUE : FALSE);
}

// ---- Device contexts --------------------------------------------------------------

DcHandle GetWindowDc(WindowHandle window) { return GetDC(ToHwnd(window)); }

void ReleaseWindowDc(WindowHandle window, DcHandle dc) {
    if (dc != nullptr) ReleaseDC(ToHwnd(window), static_cast<HDC>(dc));
}

}  // namespace plat
