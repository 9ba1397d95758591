// Win32 backend of the framework's window, painting and resource helpers: each member
// is the Win32 call of the same name, with the framework's handle types passed through.
#include "platform/afx/win32/afx_win32.h"

#include "platform/afx/afx_backend.h"

namespace afx {
namespace {

::HWND Hwnd(HWND hWnd) { return static_cast<::HWND>(hWnd); }

// The Win32 paint record behind a CPaintDC.
struct PaintRecord {
    PAINTSTRUCT ps;
};

}  // namespace

void CWnd::GetClientRect(LPRECT lpRect) const {
    ::RECT rect = {0, 0, 0, 0};
    ::GetClientRect(Hwnd(m_hWnd), &rect);
    *lpRect = RECT{rect.left, rect.top, rect.right, rect.bottom};
}

BOOL CWnd::IsIconic() const { return ::IsIconic(Hwnd(m_hWnd)); }

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) {
    return ::DrawIcon(static_cast<::HDC>(m_hDC), x, y, static_cast<::HICON>(hIcon));
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd), m_paintState(new PaintRecord()) {
    m_hDC = ::BeginPaint(Hwnd(m_hWnd), &static_cast<PaintRecord*>(m_paintState)->ps);
}

CPaintDC::~CPaintDC() {
    auto* record = static_cast<PaintRecord*>(m_paintState);
    ::EndPaint(Hwnd(m_hWnd), &record->ps);
    delete record;
}

HICON AfxLoadIcon(UINT nIDResource) {
    // LoadIconW gives the system's large icon size (SM_CXICON x SM_CYICON).
    return ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(nIDResource));
}

int AfxGetSystemMetrics(int nIndex) { return ::GetSystemMetrics(nIndex); }

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
    ::INITCOMMONCONTROLSEX init;
    init.dwSize = picce->dwSize;
    init.dwICC = picce->dwICC;
    static_assert(sizeof(::INITCOMMONCONTROLSEX) == sizeof(INITCOMMONCONTROLSEX),
                  "the framework's structure has the Win32 size");
    return ::InitCommonControlsEx(&init);
}

namespace backend {

LRESULT SendMessageTo(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return static_cast<LRESULT>(::SendMessageW(Hwnd(hWnd), message, static_cast<::WPARAM>(wParam),
                                               static_cast<::LPARAM>(lParam)));
}

void RegisterApplicationRestart() {
    // No command line: the program reads none. Restart after a crash, a hang, a patch
    // or a reboot alike (flags 0).
    ::RegisterApplicationRestart(nullptr, 0);
}

}  // namespace backend
}  // namespace afx
