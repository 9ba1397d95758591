// The framework driven on the host backend, for the native tests: a dialog object opened,
// pumped and closed step by step on the host's dialog manager, and a user's clicks and
// keys given to it. Everything here belongs to one thread, the dialog's.
#pragma once

#include <functional>
#include <utility>

#include "afx/afx.h"
#include "platform/dialogs.h"
#include "platform/host/host_platform.h"

namespace afx::host {

// Links a dialog template into the test program, as the application's own dialog is
// linked by src/app/register_host_resources.cpp.
inline void AddDialogTemplate(const dlgtpl::DialogTemplate& tmpl) { plat::host::AddDialogResource(tmpl); }

// Called with the dialog object once DoModal's dialog has been initialised (and
// centred), before the first posted message is dispatched. An empty function removes it.
inline void SetModalDriver(std::function<void(CDialog& dialog)> driver) {
    if (!driver) {
        plat::host::SetModalDriver(nullptr);
        return;
    }
    plat::host::SetModalDriver([driver = std::move(driver)](HWND hDialog) {
        if (auto* dialog = static_cast<CDialog*>(CWnd::FromHandlePermanent(hDialog))) driver(*dialog);
    });
}

// Creates the dialog's windows and initialises it as DoModal does (without the help key,
// which only DoModal's modal loop hands on), without running the driver or the message
// loop. False when there is no template for the dialog.
inline bool BeginModal(CDialog& dialog) {
    return plat::host::BeginDialog(static_cast<int>(dialog.GetTemplateId()), nullptr, AfxDlgProc,
                                   reinterpret_cast<LPARAM>(&dialog)) != nullptr;
}
// Dispatches posted messages until the queue is empty or the dialog has ended. True if
// the dialog has ended.
inline bool PumpMessages(CDialog& dialog) { return plat::host::PumpDialog(dialog.m_hWnd); }
// Pumps, then destroys the dialog's windows (WM_DESTROY reaches OnDestroy, then
// WM_NCDESTROY detaches the object) and returns the result EndDialog gave, or
// plat::host::kNoUserResult if nothing ended the dialog.
inline INT_PTR FinishModal(CDialog& dialog) { return plat::host::FinishDialog(dialog.m_hWnd); }

// A user's click on a control of the dialog, and a key pressed in it.
inline void PostClick(CDialog& dialog, int controlId) { plat::host::PostClick(dialog.m_hWnd, controlId); }
inline void PressKey(CDialog& dialog, plat::host::Key key, plat::host::Modifiers modifiers = {}) {
    plat::host::PressKey(dialog.m_hWnd, key, modifiers);
}
// The control that has the focus (0 when none has).
inline int GetFocusId(const CDialog& dialog) { return plat::host::GetFocusId(dialog.m_hWnd); }

}  // namespace afx::host
