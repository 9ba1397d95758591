// The dialog policy of the framework: DoModal runs the OS layer's modal dialog on the
// template resource with the framework's dialog procedure, which binds a dialog object
// to its window and hands it every message, answering "handled" or "not handled" so that
// the dialog manager's default processing does the rest. Also here: the centring of a
// dialog that its template places at 0, 0, and where the help key's command goes.
#include <algorithm>

#include "afx/afx.h"
#include "platform/dialogs.h"
#include "platform/platform.h"

namespace afx {
namespace {

// Only AfxDlgProc binds objects to windows, and only dialogs.
CDialog* DialogObjectOf(HWND hWnd) { return static_cast<CDialog*>(CWnd::FromHandlePermanent(hWnd)); }

// A dialog is centred by the framework when its template places it at 0, 0 without
// asking the dialog manager to centre or align it, it is a top-level window, no enabled
// owner holds it in place, and OnInitDialog neither moved it nor showed it (a dialog
// that placed itself stays put).
bool ShouldCentre(HWND hWnd, const plat::TemplatePlacement& placement, const RECT& before, bool visibleBefore) {
    if (!placement.found || placement.x != 0 || placement.y != 0) return false;
    if ((placement.style & (DS_CENTER | DS_CENTERMOUSE | DS_ABSALIGN)) != 0) return false;
    if (visibleBefore || (plat::GetWindowStyle(hWnd) & (WS_VISIBLE | WS_CHILD)) != 0) return false;
    const RECT now = plat::GetWindowRectScreen(hWnd);
    if (now.left != before.left || now.top != before.top) return false;
    return !plat::HasEnabledOwner(hWnd);
}

// Centres the window on the work area of its monitor, keeping its top-left corner on
// the work area when the window is larger than it.
void CentreOnWorkArea(HWND hWnd) {
    const RECT window = plat::GetWindowRectScreen(hWnd);
    const RECT work = plat::GetWorkArea(hWnd);
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    const int x = std::max(work.left, work.left + ((work.right - work.left) - width) / 2);
    const int y = std::max(work.top, work.top + ((work.bottom - work.top) - height) / 2);
    plat::MoveWindowOrigin(hWnd, x, y);
}

BOOL HandleInitDialog(HWND hWnd, CDialog* dialog) {
    dialog->Attach(hWnd);
    const RECT before = plat::GetWindowRectScreen(hWnd);
    const bool visibleBefore = (plat::GetWindowStyle(hWnd) & WS_VISIBLE) != 0;
    const BOOL setFocus = dialog->OnInitDialog();
    if (ShouldCentre(hWnd, plat::ReadTemplatePlacement(static_cast<int>(dialog->GetTemplateId())), before,
                     visibleBefore)) {
        CentreOnWorkArea(hWnd);
    }
    return setFocus;
}

// F1: sends ID_HELP to the application's main window, else to `keyDialog` (the dialog
// the key was pressed in), whose dialog routes it on to the application object. False
// when there is nowhere to send it.
bool SendHelpCommand(HWND keyDialog) {
    HWND target = nullptr;
    if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd != nullptr) {
        target = app->m_pMainWnd->m_hWnd;
    }
    if (target == nullptr) target = keyDialog;
    if (target == nullptr) return false;
    plat::SendWindowMessage(target, WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
    return true;
}

}  // namespace

INT_PTR AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialog* dialog = DialogObjectOf(hWnd);
    if (message == WM_INITDIALOG) {
        // Only the window's first WM_INITDIALOG, sent by the dialog manager while it
        // creates the window, carries the dialog object. Any program on the desktop can
        // send another one, with any lParam: taking that for the object would crash, and
        // the real object would run OnInitDialog again under running cameras.
        if (dialog != nullptr || lParam == 0) return FALSE;
        return HandleInitDialog(hWnd, reinterpret_cast<CDialog*>(lParam));
    }
    if (dialog == nullptr) return FALSE;  // messages before WM_INITDIALOG (WM_SETFONT...)
    LRESULT result = 0;
    const BOOL handled = dialog->OnWndMsg(message, wParam, lParam, &result);
    if (message == WM_NCDESTROY) dialog->Detach();
    if (!handled) return FALSE;
    if (plat::DialogProcAnswersDirectly(message)) return static_cast<INT_PTR>(result);
    plat::SetDialogMessageResult(hWnd, result);
    return TRUE;
}

INT_PTR CDialog::DoModal() {
    HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
    return plat::RunModalDialog(static_cast<int>(m_nIDTemplate), owner, AfxDlgProc, reinterpret_cast<LPARAM>(this),
                                SendHelpCommand);
}

void CDialog::EndDialog(int nResult) { plat::EndModalDialog(m_hWnd, nResult); }

}  // namespace afx
