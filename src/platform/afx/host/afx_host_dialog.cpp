// Host backend of the framework's modal dialog: DoModal runs the host's DialogBoxParam
// (platform/host/host_dialogs.h) on the registered template with the framework's dialog
// procedure (afx_dialog.cpp), which answers "handled" or "not handled" so that the
// host's default processing does the rest; while the dialog runs, a message filter turns
// F1 into the ID_HELP command. Also here: the OS calls the shared dialog code asks for
// (the object in DWLP_USER, the template's placement, the work area). The same shape as
// afx_win32_dialog.cpp.
#include "platform/afx.h"
#include "platform/afx/afx_backend.h"
#include "platform/host/host_dialogs.h"
#include "platform/platform.h"

namespace afx {
namespace {

// While a modal dialog runs, the dialog manager offers every message to this filter; F1
// without Shift, Ctrl or Alt becomes the help command.
bool HelpKeyFilter(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return message == WM_KEYDOWN && wParam == static_cast<WPARAM>(plat::host::Key::F1) && lParam == 0 &&
           backend::SendHelpCommand(hWnd);
}

}  // namespace

INT_PTR CDialog::DoModal() {
    HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
    const plat::host::MessageFilter outer = plat::host::SetMessageFilter(HelpKeyFilter);
    const INT_PTR result = plat::host::DialogBoxParam(static_cast<int>(m_nIDTemplate), owner,
                                                      backend::DialogProcedure, reinterpret_cast<LPARAM>(this));
    plat::host::SetMessageFilter(outer);
    return result;
}

void CDialog::EndDialog(int nResult) { plat::host::EndDialog(m_hWnd, nResult); }

namespace backend {

CDialog* GetDialogObject(HWND hWnd) { return static_cast<CDialog*>(plat::host::GetDialogUserData(hWnd)); }

void SetDialogObject(HWND hWnd, CDialog* dialog) { plat::host::SetDialogUserData(hWnd, dialog); }

void SetDialogMessageResult(HWND hWnd, LRESULT result) { plat::host::SetDialogMessageResult(hWnd, result); }

TemplatePlacement ReadTemplatePlacement(UINT nIDTemplate) {
    const dlgtpl::DialogSpec* spec = plat::host::FindDialogResource(static_cast<int>(nIDTemplate));
    if (spec == nullptr) return TemplatePlacement{false, 0, 0, 0};
    return TemplatePlacement{true, spec->style, spec->x, spec->y};
}

DWORD GetWindowStyle(HWND hWnd) { return plat::host::GetWindowStyle(hWnd); }

// The host's dialogs have no owner that stays enabled: a modal dialog's owner is disabled
// before WM_INITDIALOG.
bool HasEnabledOwner(HWND /*hWnd*/) { return false; }

RECT GetWorkArea(HWND /*hWnd*/) { return plat::host::GetWorkArea(); }

void MoveWindowOrigin(HWND hWnd, int x, int y) {
    const RECT window = plat::GetWindowRectScreen(hWnd);
    plat::MoveWindowTo(hWnd, RECT{x, y, x + (window.right - window.left), y + (window.bottom - window.top)}, true);
}

}  // namespace backend
}  // namespace afx
