// Win32 backend of the framework's modal dialog: DoModal runs DialogBoxParamW on the
// template resource with one dialog procedure for every dialog, which hands each
// message to the object's message map and answers "handled" or "not handled" so that
// DefDlgProc does the rest. Also here: centring a dialog the template places at 0, 0
// once OnInitDialog has run, and F1 turned into the ID_HELP command while a modal
// dialog runs.
#include <cstring>

#include "platform/win32/afx/afx_win32.h"

namespace afx {
namespace {

// What centring needs to know of a dialog template.
struct TemplatePlacement {
    bool found;
    ::DWORD style;
    short x;
    short y;
};

template <typename T>
T ReadAt(const unsigned char* bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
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

// Centres the window on the work area of its monitor, keeping its top-left corner on
// the work area when the window is larger than it.
void CentreOnWorkArea(::HWND hwnd) {
    ::RECT window;
    ::GetWindowRect(hwnd, &window);
    ::MONITORINFO monitor;
    monitor.cbSize = sizeof(monitor);
    if (!::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    const ::RECT& work = monitor.rcWork;
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    int x = work.left + ((work.right - work.left) - width) / 2;
    int y = work.top + ((work.bottom - work.top) - height) / 2;
    if (x < work.left) x = work.left;
    if (y < work.top) y = work.top;
    ::SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A dialog is centred by the framework when its template places it at 0, 0 without
// asking the dialog manager to centre or align it, it is a top-level window, and
// OnInitDialog neither moved it nor showed it (a dialog that placed itself stays put).
bool ShouldCentre(::HWND hwnd, const TemplatePlacement& placement, const ::RECT& before,
                  bool visibleBefore) {
    if (!placement.found || placement.x != 0 || placement.y != 0) return false;
    if ((placement.style & (DS_CENTER | DS_CENTERMOUSE | DS_ABSALIGN)) != 0) return false;
    const ::LONG style = ::GetWindowLongW(hwnd, GWL_STYLE);
    if (visibleBefore || (style & (WS_VISIBLE | WS_CHILD)) != 0) return false;
    ::RECT now;
    ::GetWindowRect(hwnd, &now);
    if (now.left != before.left || now.top != before.top) return false;
    ::HWND owner = ::GetWindow(hwnd, GW_OWNER);
    return owner == nullptr || !::IsWindowEnabled(owner);
}

::BOOL HandleInitDialog(::HWND hwnd, CDialog* dialog) {
    dialog->Attach(hwnd);
    ::SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<::LONG_PTR>(dialog));
    ::RECT before;
    ::GetWindowRect(hwnd, &before);
    const bool visibleBefore = (::GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
    const BOOL setFocus = dialog->OnInitDialog();
    if (ShouldCentre(hwnd, ReadTemplatePlacement(dialog->GetTemplateId()), before, visibleBefore)) {
        CentreOnWorkArea(hwnd);
    }
    return setFocus;
}

// Messages whose dialog-procedure result is the answer itself rather than "handled".
bool AnswersDirectly(::UINT message) {
    switch (message) {
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
        case WM_INITDIALOG:
            return true;
        default:
            return false;
    }
}

INT_PTR CALLBACK DialogProc(::HWND hwnd, ::UINT message, ::WPARAM wParam, ::LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        return HandleInitDialog(hwnd, reinterpret_cast<CDialog*>(lParam));
    }
    auto* dialog = reinterpret_cast<CDialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    if (dialog == nullptr) return FALSE;  // messages before WM_INITDIALOG (WM_SETFONT...)
    LRESULT result = 0;
    const BOOL handled = dialog->OnWndMsg(message, wParam, lParam, &result);
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        dialog->Detach();
    }
    if (!handled) return FALSE;
    if (AnswersDirectly(message)) return static_cast<INT_PTR>(result);
    ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, static_cast<::LONG_PTR>(result));
    return TRUE;
}

bool KeyIsDown(int virtualKey) { return (::GetKeyState(virtualKey) & 0x8000) != 0; }

// While a modal dialog runs, the dialog manager offers every message to this filter
// (code MSGF_DIALOGBOX). F1 without Shift, Ctrl or Alt becomes the ID_HELP command,
// sent to the application's main window (else the dialog the key was meant for), whose
// dialog routes it on to the application object.
::LRESULT CALLBACK HelpKeyFilter(int code, ::WPARAM wParam, ::LPARAM lParam) {
    const auto* msg = reinterpret_cast<const ::MSG*>(lParam);
    if (code == MSGF_DIALOGBOX && msg != nullptr && msg->message == WM_KEYDOWN &&
        msg->wParam == VK_F1 && !KeyIsDown(VK_SHIFT) && !KeyIsDown(VK_CONTROL) &&
        !KeyIsDown(VK_MENU)) {
        ::HWND target = nullptr;
        if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd != nullptr) {
            target = static_cast<::HWND>(app->m_pMainWnd->m_hWnd);
        }
        if (target == nullptr) target = ::GetAncestor(msg->hwnd, GA_ROOT);
        if (target != nullptr) {
            ::SendMessageW(target, WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
            return 1;
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

INT_PTR CDialog::DoModal() {
    ::HWND owner = m_pParentWnd != nullptr ? static_cast<::HWND>(m_pParentWnd->m_hWnd) : nullptr;
    ::HHOOK filter = ::SetWindowsHookExW(WH_MSGFILTER, HelpKeyFilter, nullptr, ::GetCurrentThreadId());
    const INT_PTR result =
        ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_nIDTemplate), owner,
                          DialogProc, reinterpret_cast<::LPARAM>(this));
    if (filter != nullptr) ::UnhookWindowsHookEx(filter);
    return result;
}

void CDialog::EndDialog(int nResult) { ::EndDialog(static_cast<::HWND>(m_hWnd), nResult); }

}  // namespace afx
