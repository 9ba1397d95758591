// The headless host backend of the framework, and the controls native tests use to
// drive it. A host dialog is a tree of host windows (platform/host/host_platform.h)
// built from the dialog's control table (res/dialog_template.h), converted from dialog
// units to pixels with fixed base units, placed on a fixed work area. DoModal creates
// it, runs OnInitDialog and the framework's centring, gives the modal driver (if one
// is set) its turn, then dispatches the posted messages until the dialog ends; then it
// destroys the window, which runs OnDestroy, and returns the result.
//
// Tests either set a modal driver and call DoModal (directly or through an
// application's InitInstance), or open a dialog with BeginModal, act on it, and close
// it with FinishModal. Everything here belongs to one thread, the dialog's.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/afx.h"
#include "platform/platform.h"

namespace dlgtpl {
struct DialogSpec;
}

namespace afx::host {

// Fixed dialog base units of the host: a dialog unit is a quarter of kBaseUnitX wide
// and an eighth of kBaseUnitY high.
constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 12;
// The host's default work area.
constexpr RECT kDefaultWorkArea = {0, 0, 1280, 1024};
// The system's large icon size on the host (SM_CXICON, SM_CYICON).
constexpr int kIconSize = 32;
// What an icon resource looks like on the host: a square of one colour (0x00RRGGBB).
constexpr uint32_t kIconColour = 0x00336699;
// What the default WM_ICONERASEBKGND handling paints behind a minimised window.
constexpr uint32_t kDesktopColour = 0x00008080;
// DoModal's result when the message queue runs dry before anything ended the dialog:
// the host has no user to wait for. The value a failed DialogBoxParam gives.
constexpr INT_PTR kNoUserResult = -1;

// Forgets every dialog template added by tests, the message queue, the driver, the
// logs below and the host windows' framework state, and restores the work area.
void ResetAfxHostState();

// The dialog templates DoModal knows: the main dialog's, and any a test adds.
void AddDialogTemplate(const dlgtpl::DialogSpec& spec);

void SetWorkArea(RECT workArea);
RECT GetWorkArea();

// Dialog units to pixels as the host's dialog manager converts them.
int DialogUnitsToPixelsX(int x);
int DialogUnitsToPixelsY(int y);

// Called on the dialog's thread once the dialog has been initialised (and centred),
// before DoModal dispatches the first posted message. An empty function removes it.
void SetModalDriver(std::function<void(CDialog& dialog)> driver);

// Creates the dialog's windows and initialises it as DoModal does, without running
// the driver or the message loop. False when there is no template for the dialog.
bool BeginModal(CDialog& dialog);
// Dispatches posted messages until the queue is empty or the dialog has ended. True if
// the dialog has ended.
bool PumpMessages(CDialog& dialog);
bool HasEnded(const CDialog& dialog);
// Pumps, then destroys the dialog's windows (WM_DESTROY reaches OnDestroy, then
// WM_NCDESTROY detaches the object) and returns the result EndDialog gave, or
// kNoUserResult if nothing ended the dialog.
INT_PTR FinishModal(CDialog& dialog);

// The thread's message queue.
void PostMessage(HWND hWnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Sends to the window's object, if it has one, else to the host's default handling.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// A user's click on a control of the dialog: BM_CLICK posted to it.
void PostClick(CDialog& dialog, int controlId);

// Keys the dialog manager handles in a modal dialog.
enum class Key { Escape, Enter, F1 };
struct Modifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
};
// Posts the key to the dialog. When it comes out of the queue the dialog manager (and
// the framework's F1 filter) acts on it: Escape -> IDCANCEL; Enter -> a click of the
// focused push button, else IDOK; F1 without modifiers -> ID_HELP to the
// application's main window (else the dialog).
void PressKey(CDialog& dialog, Key key, Modifiers modifiers = {});

// The control that has the focus (0 when none has).
int GetFocusId(const CDialog& dialog);
// Minimises (or restores) a window as far as IsIconic tells.
void SetIconic(HWND hWnd, bool iconic);
// The icons WM_SETICON gave the window.
HICON GetWindowIcon(HWND hWnd, bool big);

// InitCommonControlsEx calls so far (size and class set), oldest first; Take clears.
struct CommonControlsRequest {
    DWORD dwSize;
    DWORD dwICC;
};
std::vector<CommonControlsRequest> TakeCommonControlsRequests();
// Registrations with the restart manager so far.
int RestartRegistrationCount();

}  // namespace afx::host
