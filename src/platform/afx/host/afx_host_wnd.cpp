// Host backend of the framework's window, painting and resource helpers: each member is
// the host stand-in (platform/host/host_dialogs.h) of the Win32 call of the same name.
// The same shape as afx_win32_wnd.cpp.
#include "platform/afx.h"
#include "platform/afx/afx_backend.h"
#include "platform/host/host_dialogs.h"
#include "platform/platform.h"

namespace afx {

void CWnd::GetClientRect(LPRECT lpRect) const {
    // No frame on the host: the client area is the whole window.
    const RECT window = plat::GetWindowRectScreen(m_hWnd);
    *lpRect = RECT{0, 0, window.right - window.left, window.bottom - window.top};
}

BOOL CWnd::IsIconic() const { return plat::host::IsIconic(m_hWnd) ? TRUE : FALSE; }

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) { return plat::host::DrawIcon(m_hDC, x, y, hIcon) ? TRUE : FALSE; }

// The host paints through the window's own device context; there is no paint record.
CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd), m_paintState(nullptr) {
    m_hDC = plat::GetWindowDc(m_hWnd);
}

CPaintDC::~CPaintDC() { plat::ReleaseWindowDc(m_hWnd, m_hDC); }

HICON AfxLoadIcon(UINT nIDResource) { return plat::host::LoadIconResource(static_cast<int>(nIDResource)); }

int AfxGetSystemMetrics(int nIndex) {
    return nIndex == SM_CXICON || nIndex == SM_CYICON ? plat::host::kIconSize : 0;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
    if (picce == nullptr) return FALSE;
    static_assert(sizeof(plat::host::CommonControlsRequest) == sizeof(INITCOMMONCONTROLSEX),
                  "the host's structure has the framework's size");
    return plat::host::InitCommonControls(plat::host::CommonControlsRequest{picce->dwSize, picce->dwICC}) ? TRUE
                                                                                                        : FALSE;
}

namespace backend {

LRESULT SendMessageTo(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return plat::host::SendMessage(hWnd, message, wParam, lParam);
}

void RegisterApplicationRestart() { plat::host::RegisterApplicationRestart(); }

}  // namespace backend
}  // namespace afx
