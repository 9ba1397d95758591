// The test controls of the framework's host backend: the host dialog manager's own
// controls (platform/host/host_dialogs.h), offered here under the framework's names,
// plus the same steps taken on a dialog object.
//
// Tests either set a modal driver and call DoModal (directly or through an
// application's InitInstance), or open a dialog with BeginModal, act on it, and close
// it with FinishModal. Everything here belongs to one thread, the dialog's.
#pragma once

#include <functional>

#include "platform/afx.h"
#include "platform/host/host_dialogs.h"

namespace afx::host {

using plat::host::CommonControlsRequest;
using plat::host::DialogUnitsToPixelsX;
using plat::host::DialogUnitsToPixelsY;
using plat::host::GetWindowIcon;
using plat::host::GetWorkArea;
using plat::host::Key;
using plat::host::kBaseUnitX;
using plat::host::kBaseUnitY;
using plat::host::kDefaultWorkArea;
using plat::host::kDesktopColour;
using plat::host::kIconColour;
using plat::host::kIconSize;
using plat::host::kNoUserResult;
using plat::host::Modifiers;
using plat::host::PostClick;
using plat::host::PostMessage;
using plat::host::PressKey;
using plat::host::RestartRegistrationCount;
using plat::host::SendMessage;
using plat::host::SetIconic;
using plat::host::SetWorkArea;
using plat::host::TakeCommonControlsRequests;

// Resets the dialog manager (windows, queue, driver, work area, logs).
void ResetAfxHostState();

// Links a dialog template into the test program, as the application's own dialog is
// linked by res/host_resources.cpp.
void AddDialogTemplate(const dlgtpl::DialogSpec& spec);

// Called with the dialog object once DoModal's dialog has been initialised (and
// centred), before the first posted message is dispatched. An empty function removes it.
void SetModalDriver(std::function<void(CDialog& dialog)> driver);

// Creates the dialog's windows and initialises it as DoModal does (without the help-key
// filter, which only DoModal's message loop has), without running the driver or the
// message loop. False when there is no template for the dialog.
bool BeginModal(CDialog& dialog);
// Dispatches posted messages until the queue is empty or the dialog has ended. True if
// the dialog has ended.
bool PumpMessages(CDialog& dialog);
bool HasEnded(const CDialog& dialog);
// Pumps, then destroys the dialog's windows (WM_DESTROY reaches OnDestroy, then
// WM_NCDESTROY detaches the object) and returns the result EndDialog gave, or
// kNoUserResult if nothing ended the dialog.
INT_PTR FinishModal(CDialog& dialog);

// A user's click on a control of the dialog, and a key pressed in it (see
// plat::host::PressKey).
void PostClick(CDialog& dialog, int controlId);
void PressKey(CDialog& dialog, Key key, Modifiers modifiers = {});
// The control that has the focus (0 when none has).
int GetFocusId(const CDialog& dialog);

}  // namespace afx::host
