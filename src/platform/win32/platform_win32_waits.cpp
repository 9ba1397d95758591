// Bounded waits for worker threads on Win32, the wait that keeps the calling thread's
// messages flowing, the "leave it to the process's end" operations and the end at once
// (platform.h).
#include "platform/win32/windows_lean.h"

#include "platform/platform.h"
#include "platform/win32/win32_own_loops.h"

namespace plat {

namespace win32 {
namespace {
thread_local int t_ownLoops = 0;
}  // namespace
int OwnLoopDepth() { return t_ownLoops; }
InOwnLoop::InOwnLoop() { ++t_ownLoops; }
InOwnLoop::~InOwnLoop() { --t_ownLoops; }
}  // namespace win32

namespace {

// The atom of the dialog manager's own window class, #32770 (WC_DIALOG).
constexpr ULONG_PTR kDialogClassAtom = 0x8002;

bool IsDialogWindow(HWND window) {
    return window != nullptr && GetClassLongPtrW(window, GCW_ATOM) == kDialogClassAtom;
}

// Handles one message as a modal dialog's loop does, so that during a wait the dialog
// keeps its keys (Tab and the arrows move the focus, Enter and Escape end it, mnemonics
// press their buttons) and the help key still reaches its filter: the message filter
// hooks first (MSGF_DIALOGBOX), then the dialog manager of the message's top-level
// window, and only what neither took is translated and dispatched.
// https://learn.microsoft.com/windows/win32/api/winuser/nf-winuser-isdialogmessagew
void DispatchAsTheModalLoopDoes(MSG& msg) {
    if (CallMsgFilterW(&msg, MSGF_DIALOGBOX)) return;
    const HWND root = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (IsDialogWindow(root) && IsDialogMessageW(root, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

}  // namespace

uint64_t MonotonicMs() { return GetTickCount64(); }

bool WaitForThreadEnd(ThreadHandle thread, uint32_t timeoutMs) {
    if (thread == nullptr) return true;
    return WaitForSingleObject(static_cast<HANDLE>(thread), timeoutMs) == WAIT_OBJECT_0;
}

bool WaitForThreadEndPumping(ThreadHandle thread, uint32_t timeoutMs) {
    if (thread == nullptr) return true;
    HANDLE handle = static_cast<HANDLE>(thread);
    const win32::InOwnLoop ownLoop;
    const uint64_t deadline = GetTickCount64() + timeoutMs;
    bool quit = false;
    WPARAM quitCode = 0;
    bool ended = false;
    for (;;) {
        const uint64_t now = GetTickCount64();
        const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        // QS_ALLINPUT with MWMO_INPUTAVAILABLE: wake for messages already in the queue
        // too, not only for ones that arrive during the wait.
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &handle, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0) {
            ended = true;
            break;
        }
        if (woke != WAIT_OBJECT_0 + 1) break;  // timed out (or failed)
        // One message per wake-up: a window that posts to itself whenever it handles a
        // message keeps the queue from ever running dry, so the thread and the clock are
        // looked at again after every message.
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Not ours to act on: handed back to the loop that owns it once we are done.
                quit = true;
                quitCode = msg.wParam;
            } else {
                DispatchAsTheModalLoopDoes(msg);
            }
        }
        if (left == 0) {
            ended = WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
            break;
        }
    }
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
    return ended;
}

void LeaveThreadRunning(ThreadHandle thread) {
    if (thread != nullptr) CloseHandle(static_cast<HANDLE>(thread));
}

// Nothing to do on Windows: not releasing is the whole of it. The process's end takes
// the module and the memory with it.
void KeepModuleUntilExit(ModuleHandle) {}
void KeepBlockUntilExit(void*) {}

// TerminateProcess on the current process: unlike ExitProcess it neither takes the loader
// lock nor calls any library's DllMain, and the system tears the windows down without
// sending them a message.
// https://learn.microsoft.com/windows/win32/api/processthreadsapi/nf-processthreadsapi-terminateprocess
void EndProcessAtOnce(uint32_t exitCode) { TerminateProcess(GetCurrentProcess(), exitCode); }

}  // namespace plat
