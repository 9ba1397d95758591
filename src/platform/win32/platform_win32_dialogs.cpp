// The Win32 backend of the dialog services (platform/dialogs.h): modal dialogs from the
// program's template resources with DialogBoxParamW, the dialog's answer
// (DWLP_MSGRESULT), the template's placement, the monitor's work area, painting, icons
// and the program's registrations. Each function is the Win32 call of the same name, with
// the contract's handle types passed through.
#include "platform/win32/windows_lean.h"
#include <commctrl.h>

#include <cstring>

#include "platform/dialogs.h"
#include "platform/platform.h"
#include "platform/win32/dll_search.h"
#include "platform/win32/win32_handles.h"
#include "platform/win32/win32_own_loops.h"

namespace plat {
namespace {

template <typename T>
T ReadAt(const unsigned char* bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

// How far the window's end has come. EndModalDialog ends the modal loop (kEnded), after
// which the dialog manager destroys the window: the system then sends one WM_DESTROY and,
// once that has been handled, one WM_NCDESTROY. Any other, before or in between, comes
// from somebody else. The dialog knows this from its own state, not from a notification
// that another module's hook on the thread could swallow; DestroyWindow's notification
// (WH_CBT) only adds the destruction that no EndModalDialog came before (the modal loop
// ended by WM_QUIT, say).
enum class Ending { kLive, kEnded, kDestroying, kInDestroy, kDestroyed, kGone };

// A modal dialog's binding to its procedure, on RunModalDialog's stack for as long as
// the dialog runs and linked into the calling thread's list: the thread's own map from a
// window handle to its procedure. Nothing of it lives on the window, where any program on
// the desktop could overwrite it (SetPropW and SetWindowLongPtrW work across processes).
struct Binding {
    HWND window;  // null until the dialog's first message
    DialogProc proc;
    HelpKeyHandler onHelpKey;
    Ending ending;
    Binding* outer;
};
thread_local Binding* t_bindings = nullptr;  // the innermost modal dialog of this thread

Binding* BindingOf(HWND window) {
    for (Binding* binding = t_bindings; binding != nullptr; binding = binding->outer) {
        if (binding->window == window) return binding;
    }
    return nullptr;
}

// Whether the WM_DESTROY being handled can be the one the dialog manager's DestroyWindow
// sends once the modal loop has ended: that comes from this thread's own call, not from
// another thread (a sent message) and not out of one of our own message loops (a posted
// one that a wait, still running after the close, dispatches).
bool IsTheSystemsDestroy() {
    const DWORD sent = InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_NOTIFY | ISMEX_CALLBACK);
    return sent == 0 && win32::OwnLoopDepth() == 0;
}

// DialogBoxParamW calls back with the system's calling convention; the dialog's
// procedure is bound to the window by its first message.
INT_PTR CALLBACK DialogTrampoline(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Binding* binding = BindingOf(hwnd);
    if (binding == nullptr && t_bindings != nullptr && t_bindings->window == nullptr) {
        binding = t_bindings;
        binding->window = hwnd;
    }
    if (binding == nullptr) return FALSE;
    if (message != WM_DESTROY && message != WM_NCDESTROY) return binding->proc(hwnd, message, wParam, lParam);
    if (message == WM_DESTROY && binding->ending == Ending::kEnded && IsTheSystemsDestroy()) {
        binding->ending = Ending::kDestroying;
    }
    const Ending due = message == WM_DESTROY ? Ending::kDestroying : Ending::kDestroyed;
    if (binding->ending != due) {
        // Sent or posted by somebody else. Answered as handled, so that the default
        // processing does not run either: that of WM_NCDESTROY frees what the system
        // keeps for the window, which lives on.
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
        return TRUE;
    }
    // The procedure's handler may wait, dispatching messages: another WM_DESTROY then
    // is not the system's.
    binding->ending = message == WM_DESTROY ? Ending::kInDestroy : Ending::kGone;
    const INT_PTR answer = binding->proc(hwnd, message, wParam, lParam);
    if (message == WM_DESTROY) binding->ending = Ending::kDestroyed;
    return answer;
}

// Sees a DestroyWindow on this thread before the window hears WM_DESTROY, unless a hook
// set later does not pass the notification on: the destruction of a dialog whose modal
// loop ended without EndModalDialog.
LRESULT CALLBACK DestroyWatch(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_DESTROYWND) {
        Binding* binding = BindingOf(reinterpret_cast<HWND>(wParam));
        if (binding != nullptr && (binding->ending == Ending::kLive || binding->ending == Ending::kEnded))
            binding->ending = Ending::kDestroying;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool KeyIsDown(int virtualKey) { return (GetKeyState(virtualKey) & 0x8000) != 0; }

// While a modal dialog runs, the dialog manager offers every message to this filter
// (code MSGF_DIALOGBOX); F1 without Shift, Ctrl or Alt goes to the help-key handler.
LRESULT CALLBACK HelpKeyFilter(int code, WPARAM wParam, LPARAM lParam) {
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == MSGF_DIALOGBOX && msg != nullptr && msg->message == WM_KEYDOWN && msg->wParam == VK_F1 &&
        !KeyIsDown(VK_SHIFT) && !KeyIsDown(VK_CONTROL) && !KeyIsDown(VK_MENU) && t_bindings != nullptr &&
        t_bindings->onHelpKey != nullptr && t_bindings->onHelpKey(GetAncestor(msg->hwnd, GA_ROOT))) {
        return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

// ---- Modal dialogs ----------------------------------------------------------------------

intptr_t RunModalDialog(int templateId, WindowHandle owner, DialogProc proc, intptr_t param,
                        HelpKeyHandler onHelpKey) {
    Binding binding = {nullptr, proc, onHelpKey, Ending::kLive, t_bindings};
    t_bindings = &binding;
    const DWORD thread = GetCurrentThreadId();
    HHOOK filter = SetWindowsHookExW(WH_MSGFILTER, HelpKeyFilter, nullptr, thread);
    HHOOK destroyWatch = SetWindowsHookExW(WH_CBT, DestroyWatch, nullptr, thread);
    const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId), ToHwnd(owner),
                                           DialogTrampoline, static_cast<LPARAM>(param));
    if (destroyWatch != nullptr) UnhookWindowsHookEx(destroyWatch);
    if (filter != nullptr) UnhookWindowsHookEx(filter);
    t_bindings = binding.outer;
    return result;
}

void EndModalDialog(WindowHandle dialog, intptr_t result) {
    // The modal loop ends once this returns to it, and the dialog manager then destroys
    // the window.
    Binding* binding = BindingOf(ToHwnd(dialog));
    if (binding != nullptr && binding->ending == Ending::kLive) binding->ending = Ending::kEnded;
    EndDialog(ToHwnd(dialog), result);
}

void SetDialogMessageResult(WindowHandle dialog, intptr_t result) {
    SetWindowLongPtrW(ToHwnd(dialog), DWLP_MSGRESULT, static_cast<LONG_PTR>(result));
}

// Reads style and position from the dialog template resource (plain or extended).
TemplatePlacement ReadTemplatePlacement(int templateId) {
    TemplatePlacement placement = {false, 0, 0, 0};
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(templateId), MAKEINTRESOURCEW(5));
    if (resource == nullptr) return placement;
    HGLOBAL loaded = LoadResource(module, resource);
    const auto* bytes = static_cast<const unsigned char*>(LockResource(loaded));
    const DWORD size = SizeofResource(module, resource);
    if (bytes == nullptr || size < 26) return placement;
    const bool extended = ReadAt<WORD>(bytes, 0) == 1 && ReadAt<WORD>(bytes, 2) == 0xFFFF;
    // DLGTEMPLATEEX: dlgVer, signature, helpID, exStyle, style, cDlgItems, x, y, ...
    // DLGTEMPLATE:   style, exStyle, cdit, x, y, ...
    placement.style = ReadAt<DWORD>(bytes, extended ? 12 : 0);
    placement.x = ReadAt<short>(bytes, extended ? 18 : 10);
    placement.y = ReadAt<short>(bytes, extended ? 20 : 12);
    placement.found = true;
    return placement;
}

// ---- Windows ----------------------------------------------------------------------------

intptr_t SendWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return static_cast<intptr_t>(SendMessageW(ToHwnd(window), message, static_cast<WPARAM>(wParam),
                                              static_cast<LPARAM>(lParam)));
}

uint32_t GetWindowStyle(WindowHandle window) {
    return static_cast<uint32_t>(GetWindowLongW(ToHwnd(window), GWL_STYLE));
}

bool HasEnabledOwner(WindowHandle window) {
    HWND owner = GetWindow(ToHwnd(window), GW_OWNER);
    return owner != nullptr && IsWindowEnabled(owner);
}

Rect GetWorkArea(WindowHandle window) {
    MONITORINFO monitor;
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(MonitorFromWindow(ToHwnd(window), MONITOR_DEFAULTTONEAREST), &monitor)) {
        // No monitor to centre on: the window's own rectangle leaves it where it is.
        return GetWindowRectScreen(window);
    }
    return Rect{monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right, monitor.rcWork.bottom};
}

void MoveWindowOrigin(WindowHandle window, int x, int y) {
    SetWindowPos(ToHwnd(window), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

Rect GetClientRectOf(WindowHandle window) {
    RECT rect = {0, 0, 0, 0};
    GetClientRect(ToHwnd(window), &rect);
    return Rect{rect.left, rect.top, rect.right, rect.bottom};
}

bool IsIconic(WindowHandle window) { return ::IsIconic(ToHwnd(window)) != FALSE; }

// ---- Painting and icons -------------------------------------------------------------------

PaintSession BeginWindowPaint(WindowHandle window) {
    auto* record = new PAINTSTRUCT();
    return PaintSession{BeginPaint(ToHwnd(window), record), record};
}

void EndWindowPaint(WindowHandle window, const PaintSession& session) {
    auto* record = static_cast<PAINTSTRUCT*>(session.record);
    EndPaint(ToHwnd(window), record);
    delete record;
}

IconHandle LoadIconResource(int id) {
    // LoadIconW gives the system's large icon size (SM_CXICON x SM_CYICON).
    return LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id));
}

bool DrawIconAt(DcHandle dc, int x, int y, IconHandle icon) {
    return DrawIcon(static_cast<HDC>(dc), x, y, static_cast<HICON>(icon)) != FALSE;
}

int GetSystemMetric(int index) { return GetSystemMetrics(index); }

// ---- The program ----------------------------------------------------------------------

bool InitCommonControlsFor(uint32_t structSize, uint32_t classes) {
    INITCOMMONCONTROLSEX init;
    init.dwSize = structSize;
    init.dwICC = classes;
    return win32::InitCommonControlsExAtRunTime(&init) != FALSE;
}

void RegisterForRestart() {
    // No command line: the program reads none. Restart after a crash, a hang, a patch
    // or a reboot alike (flags 0).
    RegisterApplicationRestart(nullptr, 0);
}

}  // namespace plat
