// What each backend of the framework supplies to the portable code in afx/ (afx_core.cpp
// and afx_dialog.cpp), beyond the member functions of afx.h that it defines itself: the
// few OS calls that the OS-layer contract does not cover. Private to the framework.
#pragma once

#include "platform/afx.h"

namespace afx::backend {

// Registers the process with the OS restart manager (no command line, no flags).
void RegisterApplicationRestart();

// SendMessageW.
LRESULT SendMessageTo(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- What the dialog procedure needs ----------------------------------------------------
// The dialog object bound to a dialog window (DWLP_USER); null before WM_INITDIALOG.
CDialog* GetDialogObject(HWND hWnd);
void SetDialogObject(HWND hWnd, CDialog* dialog);
// The result of a handled message for the dialog manager to answer with
// (DWLP_MSGRESULT).
void SetDialogMessageResult(HWND hWnd, LRESULT result);

// ---- What centring needs ----------------------------------------------------------------
// Style and position of a dialog template resource; found is false without one.
struct TemplatePlacement {
    bool found;
    DWORD style;
    int x;
    int y;
};
TemplatePlacement ReadTemplatePlacement(UINT nIDTemplate);
DWORD GetWindowStyle(HWND hWnd);
// Whether the window has an owner that is enabled (a modal dialog's owner is disabled
// before WM_INITDIALOG).
bool HasEnabledOwner(HWND hWnd);
// The work area of the window's monitor.
RECT GetWorkArea(HWND hWnd);
// Moves the window's top-left corner, keeping its size, z-order and activation.
void MoveWindowOrigin(HWND hWnd, int x, int y);

// ---- Portable pieces both backends use (afx_dialog.cpp) --------------------------------
// The framework's dialog procedure, for every dialog: binds the object at the window's
// first WM_INITDIALOG and hands every later message to its message map.
INT_PTR DialogProcedure(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// F1 without Shift, Ctrl or Alt: sends ID_HELP to the application's main window, else to
// `keyDialog` (the dialog the key was pressed in), whose dialog routes it on to the
// application object. False when there is nowhere to send it.
bool SendHelpCommand(HWND keyDialog);

}  // namespace afx::backend
