// The OS layer's contract, second part: what the framework (src/afx) needs of the window
// system beyond platform.h to run modal dialogs from template resources, dispatch their
// messages, paint and start the program. Declared once here in plat:: types and defined
// once in each backend: win32/ over user32 and friends, host/ over the headless stand-in.
// The message numbers are the window system's own, named here without the Win32 macro
// spellings so that this header goes with <windows.h> in any order.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace plat {

using IconHandle = void*;

// ---- Message numbers and codes the dialog services speak ----------------------------
constexpr uint32_t kMsgDestroy = 0x0002;
constexpr uint32_t kMsgPaint = 0x000F;
constexpr uint32_t kMsgIconEraseBackground = 0x0027;
constexpr uint32_t kMsgQueryDragIcon = 0x0037;
constexpr uint32_t kMsgCompareItem = 0x0039;
constexpr uint32_t kMsgVKeyToItem = 0x002E;
constexpr uint32_t kMsgCharToItem = 0x002F;
constexpr uint32_t kMsgSetIcon = 0x0080;
constexpr uint32_t kMsgNcDestroy = 0x0082;
constexpr uint32_t kMsgKeyDown = 0x0100;
constexpr uint32_t kMsgInitDialog = 0x0110;
constexpr uint32_t kMsgCommand = 0x0111;
constexpr uint32_t kMsgCtlColorFirst = 0x0132;  // WM_CTLCOLORMSGBOX
constexpr uint32_t kMsgCtlColorLast = 0x0138;   // WM_CTLCOLORSTATIC
constexpr uint32_t kMsgButtonGetCheck = 0x00F0;
constexpr uint32_t kMsgButtonSetCheck = 0x00F1;
constexpr uint32_t kMsgButtonClick = 0x00F5;
constexpr uint32_t kButtonClicked = 0;  // BN_CLICKED
constexpr uintptr_t kIconSmall = 0;
constexpr uintptr_t kIconBig = 1;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

constexpr uintptr_t MakeWParam(uint32_t low, uint32_t high) {
    return static_cast<uintptr_t>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}

// Messages whose dialog-procedure result is the answer itself; for every other message
// a dialog procedure returns only "handled" and leaves the answer in DWLP_MSGRESULT.
constexpr bool DialogProcAnswersDirectly(uint32_t message) {
    return (message >= kMsgCtlColorFirst && message <= kMsgCtlColorLast) || message == kMsgCompareItem ||
           message == kMsgVKeyToItem || message == kMsgCharToItem || message == kMsgQueryDragIcon ||
           message == kMsgInitDialog;
}

// ---- Modal dialogs ----------------------------------------------------------------------
using DialogProc = intptr_t (*)(WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Offered F1 pressed without Shift, Ctrl or Alt in a modal dialog, with the top-level
// dialog the key was pressed in; true when it took the key.
using HelpKeyHandler = bool (*)(WindowHandle dialog);

// DialogBoxParamW on the program's own template resource: runs the dialog modally with
// `proc` (WM_INITDIALOG carries `param`) until EndModalDialog; its result, or -1 when
// the dialog could not be created. While it runs, F1 goes to `onHelpKey` (may be null).
// The backend finds `proc` by the window's handle in a table of the calling thread, never
// in storage on the window, which any program on the desktop can overwrite. `proc`
// hears kMsgDestroy and kMsgNcDestroy only from the system destroying the window (once
// the dialog has ended): one of each, the second once the first has been handled. The
// same messages sent or posted by anyone else, before or in between, reach neither
// `proc` nor the default processing: they are answered 0.
intptr_t RunModalDialog(int templateId, WindowHandle owner, DialogProc proc, intptr_t param,
                        HelpKeyHandler onHelpKey);
void EndModalDialog(WindowHandle dialog, intptr_t result);

// DWLP_MSGRESULT of a dialog window.
void SetDialogMessageResult(WindowHandle dialog, intptr_t result);

// Style and position (dialog units) of a dialog template resource; found is false
// without one.
struct TemplatePlacement {
    bool found;
    uint32_t style;
    int x;
    int y;
};
TemplatePlacement ReadTemplatePlacement(int templateId);

// ---- Windows ----------------------------------------------------------------------------
// SendMessageW.
intptr_t SendWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// GetWindowLongW(GWL_STYLE).
uint32_t GetWindowStyle(WindowHandle window);
// Whether the window has an owner that is enabled (a modal dialog's owner is disabled
// before WM_INITDIALOG).
bool HasEnabledOwner(WindowHandle window);
// The work area of the window's monitor.
Rect GetWorkArea(WindowHandle window);
// Moves the window's top-left corner, keeping its size, z-order and activation.
void MoveWindowOrigin(WindowHandle window, int x, int y);
// GetClientRect: the client area, its top-left at 0, 0.
Rect GetClientRectOf(WindowHandle window);
bool IsIconic(WindowHandle window);

// ---- Painting and icons -------------------------------------------------------------------
// BeginPaint / EndPaint: the device context to paint with and the backend's record.
struct PaintSession {
    DcHandle dc;
    void* record;
};
PaintSession BeginWindowPaint(WindowHandle window);
void EndWindowPaint(WindowHandle window, const PaintSession& session);
// LoadIconW on the program's own icon resource, at the system's large icon size; null
// without one.
IconHandle LoadIconResource(int id);
// DrawIcon with the icon's top-left corner at x, y.
bool DrawIconAt(DcHandle dc, int x, int y, IconHandle icon);
// GetSystemMetrics.
int GetSystemMetric(int index);

// ---- The program ----------------------------------------------------------------------
// InitCommonControlsEx with the structure's size and class bits.
bool InitCommonControlsFor(uint32_t structSize, uint32_t classes);
// RegisterApplicationRestart without a command line or flags.
void RegisterForRestart();
// The program's own start, defined by the framework above this layer: the Win32 entry
// point calls it and returns its result as the exit code.
int RunProgram();

}  // namespace plat
