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

void DispatchPlainly(MSG& msg) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

// How a wait that keeps messages flowing takes them: one per wake-up, so that a window
// that posts to itself whenever it handles a message, and keeps the queue from ever
// running dry, cannot hold the wait (the caller looks at the clock again after each).
// A quit request is not the wait's to act on: it is kept and handed back to the loop that
// owns it once the wait is over.
class OneMessageAtATime {
public:
    explicit OneMessageAtATime(void (*dispatch)(MSG&)) : dispatch_(dispatch) {}
    ~OneMessageAtATime() {
        if (quit_) PostQuitMessage(static_cast<int>(quitCode_));
    }
    OneMessageAtATime(const OneMessageAtATime&) = delete;
    OneMessageAtATime& operator=(const OneMessageAtATime&) = delete;

    void HandleOne() {
        MSG msg;
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return;
        if (msg.message == WM_QUIT) {
            quit_ = true;
            quitCode_ = msg.wParam;
        } else {
            dispatch_(msg);
        }
    }

private:
    void (*dispatch_)(MSG&);
    bool quit_ = false;
    WPARAM quitCode_ = 0;
};

}  // namespace

// ---- Sleeping and threads ---------------------------------------------------------

void SleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

void SleepDispatchingMs(uint32_t milliseconds) {
    const win32::InOwnLoop ownLoop;
    OneMessageAtATime messages(&DispatchPlainly);
    const uint64_t deadline = GetTickCount64() + milliseconds;
    for (;;) {
        const uint64_t now = GetTickCount64();
        if (now >= deadline) return;
        const DWORD left = static_cast<DWORD>(deadline - now);
        if (MsgWaitForMultipleObjectsEx(0, nullptr, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE) != WAIT_OBJECT_0) return;
        messages.HandleOne();
    }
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
    OneMessageAtATime messages(&DispatchAsTheModalLoopDoes);
    const uint64_t deadline = GetTickCount64() + timeoutMs;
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
        // Then the thread and the clock again.
        messages.HandleOne();
        if (left == 0) {
            ended = WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
            break;
        }
    }
    return ended;
}

void LeaveThreadBehind(ThreadHandle thread) {
    if (thread != nullptr) CloseHandle(static_cast<HANDLE>(thread));
}

}  // namespace plat
