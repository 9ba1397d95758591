// The heart of the framework: message-map lookup and dispatch, command routing from a
// dialog to the application object, the application object's own state, and the window,
// painting and resource helpers, each over the OS layer's contract (child lookup,
// rectangles, moving, check boxes, icons, message boxes). The dialog procedure and the
// rest of the dialog policy are in afx_dialog.cpp.
#include "afx/afx.h"
#include "platform/dialogs.h"
#include "platform/platform.h"

namespace afx {
namespace {

CWinApp* g_pApp = nullptr;
// Set by a test only (AfxSetDestructionObserver); written and read on the one thread
// that makes and ends the application's objects.
DestructionObserver g_destructionObserver = nullptr;

void ObserveDestruction(const char* className) {
    if (g_destructionObserver != nullptr) g_destructionObserver(className);
}

// The handle map of this thread: the window objects bound to a window on it (Attach),
// the latest first. A program has a handful of windows, so a list does.
thread_local CWnd* t_handleMap = nullptr;

// The map of the root class: no entries and no base.
const AFX_MSGMAP_ENTRY kNoEntries[] = {{0, 0, 0, 0, nullptr}};

}  // namespace

// ---- CCmdTarget -----------------------------------------------------------------------
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP messageMap = {nullptr, &kNoEntries[0]};
    return &messageMap;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const {
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn != nullptr; ++entry) {
            if (entry->nMessage == nMessage && entry->nCode == nCode && nID >= entry->nID &&
                nID <= entry->nLastID) {
                return entry;
            }
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode) {
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(WM_COMMAND, static_cast<UINT>(nCode), nID);
    if (entry == nullptr) return FALSE;
    entry->pfn(this, 0, 0);
    return TRUE;
}

// ---- CWnd -----------------------------------------------------------------------------
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::~CWnd() {
    LeaveHandleMap();
    if (g_pApp != nullptr && g_pApp->m_pMainWnd == this) g_pApp->m_pMainWnd = nullptr;
}

void CWnd::Attach(HWND hWnd) {
    m_hWnd = hWnd;
    if (m_bInHandleMap) return;
    m_pNextInHandleMap = t_handleMap;
    t_handleMap = this;
    m_bInHandleMap = true;
}

void CWnd::LeaveHandleMap() {
    if (!m_bInHandleMap) return;
    for (CWnd** link = &t_handleMap; *link != nullptr; link = &(*link)->m_pNextInHandleMap) {
        if (*link == this) {
            *link = m_pNextInHandleMap;
            break;
        }
    }
    m_pNextInHandleMap = nullptr;
    m_bInHandleMap = false;
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    if (hWnd == nullptr) return nullptr;
    for (CWnd* wnd = t_handleMap; wnd != nullptr; wnd = wnd->m_pNextInHandleMap) {
        if (wnd->m_hWnd == hWnd) return wnd;
    }
    return nullptr;
}

HWND CWnd::Detach() {
    LeaveHandleMap();
    HWND hWnd = m_hWnd;
    m_hWnd = nullptr;
    m_children.clear();
    // A window object without a window is nobody's main window any more.
    if (g_pApp != nullptr && g_pApp->m_pMainWnd == this) g_pApp->m_pMainWnd = nullptr;
    return hWnd;
}

CWnd* CWnd::GetDlgItem(int nID) const {
    HWND hChild = plat::GetDlgItemHandle(m_hWnd, nID);
    if (hChild == nullptr) return nullptr;
    for (const auto& child : m_children) {
        if (child->m_hWnd == hChild) return child.get();
    }
    m_children.push_back(std::make_unique<CWnd>());
    m_children.back()->m_hWnd = hChild;
    return m_children.back().get();
}

void CWnd::GetWindowRect(LPRECT lpRect) const { *lpRect = plat::GetWindowRectScreen(m_hWnd); }

void CWnd::ScreenToClient(LPRECT lpRect) const { *lpRect = plat::ScreenRectToClient(m_hWnd, *lpRect); }

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    const RECT rect = {x, y, x + nWidth, y + nHeight};
    plat::MoveWindowTo(m_hWnd, rect, bRepaint != FALSE);
}

void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint) {
    MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left,
               lpRect->bottom - lpRect->top, bRepaint);
}

void CWnd::GetClientRect(LPRECT lpRect) const { *lpRect = plat::GetClientRectOf(m_hWnd); }

BOOL CWnd::IsIconic() const { return plat::IsIconic(m_hWnd) ? TRUE : FALSE; }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return plat::SendWindowMessage(m_hWnd, message, wParam, lParam);
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL,
                                               reinterpret_cast<LPARAM>(hIcon)));
}

void CWnd::CheckDlgButton(int nIDButton, UINT nCheck) {
    plat::SetButtonCheck(plat::GetDlgItemHandle(m_hWnd, nIDButton), static_cast<int>(nCheck));
}

UINT CWnd::IsDlgButtonChecked(int nIDButton) const {
    return static_cast<UINT>(plat::GetButtonCheck(plat::GetDlgItemHandle(m_hWnd, nIDButton)));
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    Dispatch dispatch = {message, false};
    Dispatch* const outer = m_pDispatch;  // a handler may send messages to its own window
    m_pDispatch = &dispatch;
    BOOL handled = FALSE;
    if (message == WM_COMMAND) {
        handled = OnCommand(wParam, lParam);
        if (pResult != nullptr) *pResult = 0;
    } else if (const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message, 0, 0)) {
        const LRESULT result = entry->pfn(this, wParam, lParam);
        if (pResult != nullptr) *pResult = result;
        handled = TRUE;
    }
    m_pDispatch = outer;
    return handled && !dispatch.defaultRequested;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM /*lParam*/) {
    const UINT nID = LOWORD(wParam);
    const int nCode = HIWORD(wParam);
    return OnCmdMsg(nID, nCode);
}

LRESULT CWnd::Default() {
    if (m_pDispatch != nullptr) m_pDispatch->defaultRequested = true;
    return 0;
}

void CWnd::OnPaint() { Default(); }

void CWnd::OnDestroy() { Default(); }

HCURSOR CWnd::OnQueryDragIcon() {
    Default();
    return nullptr;
}

// ---- Painting ---------------------------------------------------------------------------
BOOL CDC::DrawIcon(int x, int y, HICON hIcon) { return plat::DrawIconAt(m_hDC, x, y, hIcon) ? TRUE : FALSE; }

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd), m_paintState(nullptr) {
    const plat::PaintSession session = plat::BeginWindowPaint(m_hWnd);
    m_hDC = session.dc;
    m_paintState = session.record;
}

CPaintDC::~CPaintDC() { plat::EndWindowPaint(m_hWnd, plat::PaintSession{m_hDC, m_paintState}); }

// ---- CDialog ----------------------------------------------------------------------------
BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOKCommand)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancelCommand)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() { ObserveDestruction("CDialog"); }

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

BOOL CDialog::UpdateData(BOOL /*bSaveAndValidate*/) { return TRUE; }

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::OnCmdMsg(UINT nID, int nCode) {
    if (CWnd::OnCmdMsg(nID, nCode)) return TRUE;
    // Plain commands the dialog has no handler for get a last chance at the
    // application object (that is how F1's ID_HELP reaches CWinApp::OnHelp).
    if (static_cast<UINT>(nCode) != CN_COMMAND || nID >= AFX_FIRST_SYSTEM_COMMAND) return FALSE;
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return FALSE;
    return app->OnCmdMsg(nID, nCode);
}

BEGIN_MESSAGE_MAP(CDialogEx, CDialog)
END_MESSAGE_MAP()

// ---- CWinApp ----------------------------------------------------------------------------
BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(const wchar_t* /*lpszAppName*/) { g_pApp = this; }

CWinApp::~CWinApp() {
    if (g_pApp == this) g_pApp = nullptr;
}

BOOL CWinApp::InitInstance() {
    if ((m_dwRestartManagerSupportFlags & AFX_RESTART_MANAGER_SUPPORT_RESTART) != 0) {
        plat::RegisterForRestart();
    }
    return TRUE;
}

void CWinApp::SetRegistryKey(const wchar_t* lpszRegistryKey) {
    m_strRegistryKey = lpszRegistryKey != nullptr ? lpszRegistryKey : L"";
}

void CWinApp::OnHelp() {}

CWinApp* AfxGetApp() { return g_pApp; }

CShellManager::~CShellManager() { ObserveDestruction("CShellManager"); }

void AfxSetDestructionObserver(DestructionObserver observer) { g_destructionObserver = observer; }

// ---- Free functions ---------------------------------------------------------------------
int AfxMessageBox(const wchar_t* lpszText, UINT /*nType*/) {
    // Every box of the program is a plain OK box; the OS layer adds the icon and caption.
    // The main window owns it whenever it has a window, even while it is still opening
    // (not yet shown, so not yet the active window).
    const CWinApp* app = AfxGetApp();
    const HWND owner = app != nullptr && app->m_pMainWnd != nullptr ? app->m_pMainWnd->m_hWnd : nullptr;
    plat::ShowMessageBox(lpszText, owner);
    return IDOK;
}

void AfxEnableControlContainer() {}

HICON AfxLoadIcon(UINT nIDResource) { return plat::LoadIconResource(static_cast<int>(nIDResource)); }

int AfxGetSystemMetrics(int nIndex) { return plat::GetSystemMetric(nIndex); }

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
    if (picce == nullptr) return FALSE;
    return plat::InitCommonControlsFor(picce->dwSize, picce->dwICC) ? TRUE : FALSE;
}

}  // namespace afx

// The program's start, as the Win32 entry point runs it: the process's one application
// object was constructed before; a dialog application's InitInstance runs its dialog
// and returns FALSE, so there is no message loop here, and the process ends when the
// dialog has.
int plat::RunProgram() {
    afx::CWinApp* app = afx::AfxGetApp();
    if (app == nullptr) return -1;
    app->InitInstance();
    return app->ExitInstance();
}
