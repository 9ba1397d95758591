// The host's stand-in for the parts of Windows that dialogs live on: the resources a
// program links (dialog templates, icons), the dialog manager (a dialog procedure per
// dialog, the message queue, default processing, radio groups, dialog keys) and the few
// system calls the framework makes besides. It implements the dialog services of the
// OS layer's contract (platform/dialogs.h); tests steer it with the controls below.
//
// A host dialog is a tree of host windows (host_platform.h) built from its template,
// converted from dialog units to pixels with fixed base units, placed on a fixed work
// area. There is no frame: a window is all client area. Everything here belongs to one
// thread, the dialogs'.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/dialog_template.h"
#include "platform/dialogs.h"
#include "platform/platform.h"

namespace plat::host {

// ---- Resources: what linking a resource script gives a Windows program ------------------
// Adds a dialog template under its id (replacing one with the same id). The table must
// outlive its use.
void AddDialogResource(const dlgtpl::DialogTemplate& tmpl);
const dlgtpl::DialogTemplate* FindDialogResource(int id);
// Adds an icon resource; on the host every icon is a square of kIconColour, drawn at
// the system's large icon size.
void AddIconResource(int id);

// The system's large icon size on the host (SM_CXICON, SM_CYICON).
constexpr int kIconSize = 32;
// What an icon resource looks like on the host (0x00RRGGBB).
constexpr uint32_t kIconColour = 0x00336699;
// What the default WM_ICONERASEBKGND handling paints behind a minimised window.
constexpr uint32_t kDesktopColour = 0x00008080;

// ---- The dialog manager -------------------------------------------------------------------
// Fixed dialog base units of the host: a dialog unit is a quarter of kBaseUnitX wide and
// an eighth of kBaseUnitY high.
constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 12;
int DialogUnitsToPixelsX(int x);
int DialogUnitsToPixelsY(int y);
// The host's default work area.
constexpr Rect kDefaultWorkArea = {0, 0, 1280, 1024};
// RunModalDialog's result when there is no template, and when the message queue runs dry
// before anything ended the dialog (the host has no user to wait for).
constexpr intptr_t kNoUserResult = -1;

// plat::RunModalDialog on the host is BeginDialog, then the modal driver's turn (see
// SetModalDriver), then FinishDialog, with the help key offered to its handler.
//
// The creation half of it: the windows from the template, WM_INITDIALOG to `proc` with
// `param` (a nonzero answer puts the focus on the first tab stop), then the dialog shows
// if its template says visible. Null when there is no template.
WindowHandle BeginDialog(int templateId, WindowHandle owner, DialogProc proc, intptr_t param);
// The modal loop: dispatches posted messages until the queue is empty or the dialog has
// ended. A key is first offered to the help-key handler of the running modal dialog,
// then the dialog manager acts on the dialog keys (as IsDialogMessage does); everything
// else goes to its window. True if the dialog has ended.
bool PumpDialog(WindowHandle dialog);
// What a Windows wait that keeps the thread's messages flowing does with the thread's
// queue: dispatches every posted message, whether or not a modal loop still runs (a
// message for a window that is gone is dropped), as a PeekMessage and DispatchMessage
// loop does. Returns how many messages it took off the queue. The host's
// WaitForThreadEndPumping does not call it: it calls only the hook a test installs
// (SetMessagePumpHook), which may.
int DispatchPostedMessages();
// Pumps, then destroys the dialog (WM_DESTROY while its controls still exist, then
// WM_NCDESTROY) and returns the result EndModalDialog gave, or kNoUserResult.
intptr_t FinishDialog(WindowHandle dialog);

// PostMessageW, to the thread's one queue.
void PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);

// ---- Test controls ----------------------------------------------------------------------
// (ResetHostState forgets every dialog window, the message queue, the driver, the work
// area and the logs below; the resources stay, as they stay in a program.)
void SetWorkArea(Rect workArea);

// Called on the dialog's thread by RunModalDialog once the dialog has been initialised,
// before the modal loop; the driver set when the dialog opened runs even if it replaces
// itself. An empty function removes it.
void SetModalDriver(std::function<void(WindowHandle dialog)> driver);

// A user's click on a control of the dialog: BM_CLICK posted to it.
void PostClick(WindowHandle dialog, int controlId);

// Keys the dialog manager handles in a modal dialog.
enum class Key { Escape, Enter, F1 };
struct Modifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
};
// Posts the key to the dialog as WM_KEYDOWN: wParam the Key, lParam the modifiers (bit 0
// Shift, 1 Ctrl, 2 Alt). When it comes out of the queue: Escape -> IDCANCEL; Enter -> a
// click of the focused push button, else IDOK; F1 without modifiers goes to the help-key
// handler.
void PressKey(WindowHandle dialog, Key key, Modifiers modifiers = {});

// The control that has the focus (0 when none has).
int GetFocusId(WindowHandle dialog);
// Minimises (or restores) a window, as far as the minimised query tells.
void SetIconic(WindowHandle window, bool iconic);
// The icons WM_SETICON gave the window.
IconHandle GetWindowIcon(WindowHandle window, bool big);

struct CommonControlsRequest {
    uint32_t dwSize;
    uint32_t dwICC;
};
// InitCommonControlsEx calls so far, oldest first; Take clears.
std::vector<CommonControlsRequest> TakeCommonControlsRequests();
// Registrations with the restart manager so far.
int RestartRegistrationCount();
// The exit codes EndProcessAtOnce was asked to end the process with, oldest first.
std::vector<uint32_t> ProcessEndRequests();

}  // namespace plat::host
