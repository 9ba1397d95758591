// The framework's host test controls: the host dialog manager's steps taken on a dialog
// object. See afx_host.h.
#include "platform/afx/host/afx_host.h"

#include <utility>

#include "platform/afx/afx_backend.h"
#include "platform/host/host_dialogs.h"

namespace afx::host {

void ResetAfxHostState() { plat::host::ResetDialogManager(); }

void AddDialogTemplate(const dlgtpl::DialogSpec& spec) { plat::host::AddDialogResource(spec); }

void SetModalDriver(std::function<void(CDialog&)> driver) {
    // Catch an empty function before it is wrapped: the lambda below would itself count as
    // non-empty, and calling the empty driver inside it would throw std::bad_function_call.
    if (!driver) {
        plat::host::SetModalDriver(nullptr);
        return;
    }
    // The manager deals in window handles, so the wrapper owns the driver and looks up the CDialog
    // only when it runs; a handle with no object attached skips the driver.
    plat::host::SetModalDriver([driver = std::move(driver)](HWND hDialog) {
        if (CDialog* dialog = backend::GetDialogObject(hDialog)) driver(*dialog);
    });
}

// The dialog's address travels as the init parameter, as in DoModal, so the object must stay alive
// and unmoved until FinishModal.
bool BeginModal(CDialog& dialog) {
    // The host's dialogs take nothing from an owner.
    return plat::host::BeginDialog(static_cast<int>(dialog.GetTemplateId()), nullptr, backend::DialogProcedure,
                                   reinterpret_cast<LPARAM>(&dialog)) != nullptr;
}

bool PumpMessages(CDialog& dialog) { return plat::host::PumpDialog(dialog.m_hWnd); }

bool HasEnded(const CDialog& dialog) { return plat::host::DialogHasEnded(dialog.m_hWnd); }

// Query HasEnded or GetFocusId before this call, since both go through m_hWnd and the object is
// detached here.
INT_PTR FinishModal(CDialog& dialog) { return plat::host::FinishDialog(dialog.m_hWnd); }

void PostClick(CDialog& dialog, int controlId) { plat::host::PostClick(dialog.m_hWnd, controlId); }

void PressKey(CDialog& dialog, Key key, Modifiers modifiers) { plat::host::PressKey(dialog.m_hWnd, key, modifiers); }

int GetFocusId(const CDialog& dialog) { return plat::host::GetFocusId(dialog.m_hWnd); }

}  // namespace afx::host
