// Win32 backend of the framework's modal dialog: DoModal runs DialogBoxParamW on the
// template resource with the framework's dialog procedure (afx_dialog.cpp), which
// answers "handled" or "not handled" so that DefDlgProc does the rest; while the dialog
// runs, a message filter turns F1 into the ID_HELP command. Also here: the OS calls the
// shared dialog code asks for (the object in DWLP_USER, the template's placement, the
// monitor's work area).
#include <cstring>

#include "platform/afx/win32/afx_win32.h"

#include "platform/afx/afx_backend.h"

namespace afx {
namespace {

::HWND Hwnd(HWND hWnd) { return static_cast<::HWND>(hWnd); }

template <typename T>
T ReadAt(const unsigned char* bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

// DialogBoxParamW calls back with the system's calling convention.
INT_PTR CALLBACK DialogProc(::HWND hwnd, ::UINT message, ::WPARAM wParam, ::LPARAM lParam) {
    return backend::DialogProcedure(hwnd, message, wParam, lParam);
}

bool KeyIsDown(int virtualKey) { return (::GetKeyState(virtualKey) & 0x8000) != 0; }

// While a modal dialog runs, the dialog manager offers every message to this filter
// (code MSGF_DIALOGBOX); F1 without Shift, Ctrl or Alt becomes the help command.
::LRESULT CALLBACK HelpKeyFilter(int code, ::WPARAM wParam, ::LPARAM lParam) {
    const auto* msg = reinterpret_cast<const ::MSG*>(lParam);
    if (code == MSGF_DIALOGBOX && msg != nullptr && msg->message == WM_KEYDOWN &&
        msg->wParam == VK_F1 && !KeyIsDown(VK_SHIFT) && !KeyIsDown(VK_CONTROL) &&
        !KeyIsDown(VK_MENU) && backend::SendHelpCommand(::GetAncestor(msg->hwnd, GA_ROOT))) {
        return 1;
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

INT_PTR CDialog::DoModal() {
    ::HWND owner = m_pParentWnd != nullptr ? Hwnd(m_pParentWnd->m_hWnd) : nullptr;
    ::HHOOK filter = ::SetWindowsHookExW(WH_MSGFILTER, HelpKeyFilter, nullptr, ::GetCurrentThreadId());
    const INT_PTR result =
        ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_nIDTemplate), owner,
                          DialogProc, reinterpret_cast<::LPARAM>(this));
    if (filter != nullptr) ::UnhookWindowsHookEx(filter);
    return result;
}

void CDialog::EndDialog(int nResult) { ::EndDialog(Hwnd(m_hWnd), nResult); }

namespace backend {

CDialog* GetDialogObject(HWND hWnd) {
    return reinterpret_cast<CDialog*>(::GetWindowLongPtrW(Hwnd(hWnd), DWLP_USER));
}

void SetDialogObject(HWND hWnd, CDialog* dialog) {
    ::SetWindowLongPtrW(Hwnd(hWnd), DWLP_USER, reinterpret_cast<::LONG_PTR>(dialog));
}

void SetDialogMessageResult(HWND hWnd, LRESULT result) {
    ::SetWindowLongPtrW(Hwnd(hWnd), DWLP_MSGRESULT, static_cast<::LONG_PTR>(result));
}

// Reads style and position from the dialog template resource (plain or extended).
TemplatePlacement ReadTemplatePlacement(UINT nIDTemplate) {
    TemplatePlacement placement = {false, 0, 0, 0};
    ::HMODULE module = ::GetModuleHandleW(nullptr);
    ::HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(nIDTemplate), MAKEINTRESOURCEW(5));
    if (resource == nullptr) return placement;
    ::HGLOBAL loaded = ::LoadResource(module, resource);
    const auto* bytes = static_cast<const unsigned char*>(::LockResource(loaded));
    const ::DWORD size = ::SizeofResource(module, resource);
    if (bytes == nullptr || size < 26) return placement;
    const bool extended = ReadAt<::WORD>(bytes, 0) == 1 && ReadAt<::WORD>(bytes, 2) == 0xFFFF;
    // DLGTEMPLATEEX: dlgVer, signature, helpID, exStyle, style, cDlgItems, x, y, ...
    // DLGTEMPLATE:   style, exStyle, cdit, x, y, ...
    placement.style = ReadAt<::DWORD>(bytes, extended ? 12 : 0);
    placement.x = ReadAt<short>(bytes, extended ? 18 : 10);
    placement.y = ReadAt<short>(bytes, extended ? 20 : 12);
    placement.found = true;
    return placement;
}

DWORD GetWindowStyle(HWND hWnd) { return static_cast<DWORD>(::GetWindowLongW(Hwnd(hWnd), GWL_STYLE)); }

bool HasEnabledOwner(HWND hWnd) {
    ::HWND owner = ::GetWindow(Hwnd(hWnd), GW_OWNER);
    return owner != nullptr && ::IsWindowEnabled(owner);
}

RECT GetWorkArea(HWND hWnd) {
    ::MONITORINFO monitor;
    monitor.cbSize = sizeof(monitor);
    if (!::GetMonitorInfoW(::MonitorFromWindow(Hwnd(hWnd), MONITOR_DEFAULTTONEAREST), &monitor)) {
        // No monitor to centre on: the window's own rectangle leaves it where it is.
        return plat::GetWindowRectScreen(hWnd);
    }
    return RECT{monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right, monitor.rcWork.bottom};
}

void MoveWindowOrigin(HWND hWnd, int x, int y) {
    ::SetWindowPos(Hwnd(hWnd), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace backend
}  // namespace afx
