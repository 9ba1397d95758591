// Threads, sleeping, the clock and the bounded waits of the OS layer (platform.h) on
// Win32: workers start with _beginthreadex, as a framework worker thread starts (normal
// priority, default stack, running at once, default security); the waits for them are
// bounded, one of them keeping the calling thread's messages flowing.
#include "platform/win32/windows_lean.h"
#include <process.h>

#include <new>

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

// The heap block that carries a ThreadProc and its parameter across _beginthreadex,
// whose start routine has a different calling convention.
struct ThreadStart {
    ThreadProc proc;
    void* param;
};

unsigned __stdcall ThreadTrampoline(void* raw) {
    const ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    return start.proc(start.param);
}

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

// ---- Sleeping and threads ---------------------------------------------------------

void SleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

void SleepDispatchingMs(uint32_t milliseconds) {
    const win32::InOwnLoop ownLoop;
    const uint64_t deadline = GetTickCount64() + milliseconds;
    bool quit = false;
    WPARAM quitCode = 0;
    for (;;) {
        const uint64_t now = GetTickCount64();
        if (now >= deadline) break;
        const DWORD left = static_cast<DWORD>(deadline - now);
        if (MsgWaitForMultipleObjectsEx(0, nullptr, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE) != WAIT_OBJECT_0) break;
        // One message, then the clock again: a window that posts to itself whenever it
        // handles a message would otherwise hold the pause for good.
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = msg.wParam;
            } else {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
}

ThreadHandle BeginThread(ThreadProc proc, void* param) {
    if (proc == nullptr) return nullptr;
    ThreadStart* start = new (std::nothrow) ThreadStart{proc, param};
    if (start == nullptr) return nullptr;
    // _beginthreadex rather than CreateThread, so the C runtime is set up for the
    // new thread as it is for any framework worker.
    const uintptr_t handle = _beginthreadex(nullptr, 0, &ThreadTrampoline, start, 0, nullptr);
    if (handle == 0) {
        delete start;
        return nullptr;
    }
    return reinterpret_cast<ThreadHandle>(handle);
}

bool ThreadHasEnded(ThreadHandle thread) {
    if (thread == nullptr) return true;
    return WaitForSingleObject(static_cast<HANDLE>(thread), 0) == WAIT_OBJECT_0;
}

void JoinThread(ThreadHandle thread) {
    if (thread == nullptr) return;
    WaitForSingleObject(static_cast<HANDLE>(thread), INFINITE);
    CloseHandle(static_cast<HANDLE>(thread));
}

// ---- The clock and the waits ------------------------------------------------------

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

void LeaveThreadBehind(ThreadHandle thread) {
    if (thread != nullptr) CloseHandle(static_cast<HANDLE>(thread));
}

}  // namespace plat
