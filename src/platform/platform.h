// The OS layer's contract: every OS service the portable layers (frames, camera,
// control, the framework, app) use, and two that only the tests use: ThreadHasEnded and
// WaitForThreadEnd, with which a test sees a thread end without dispatching its own
// messages (the program waits only with WaitForThreadEndPumping). Two backends
// implement these same functions: win32/ over the real Win32 API, and host/ as a
// headless in-memory stand-in for native tests. The build picks one; portable code never includes <windows.h>.
//
// Handles are opaque pointers with the same size as their Win32 counterparts (HWND,
// HDC, HMODULE, HANDLE), and Rect has the exact layout of RECT, so the Win32 backend
// passes them through unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

struct Rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// The standard 40-byte BITMAPINFOHEADER (little-endian, no padding) that describes a
// device-independent bitmap handed to StretchDibToDc.
struct BitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40, "BITMAPINFOHEADER is 40 bytes");

using WindowHandle = void*;
using DcHandle = void*;
using ModuleHandle = void*;
using ThreadHandle = void*;

// ---- Modules --------------------------------------------------------------------
// Loads a library by its plain file name: from the application folder first, then from
// the system's own places (on Windows the system folder, then each full path on PATH).
// The current directory is never searched (a DLL planted in whatever folder the
// program was started from must not load in place of the real one). A full path is
// loaded as it is. Returns null when the library cannot be loaded.
ModuleHandle LoadModule(const wchar_t* fileName);
// Looks up an export by its exact, case-sensitive name; null when absent.
void* GetModuleSymbol(ModuleHandle module, const char* exportName);
// (Not named FreeModule: <windows.h> keeps a macro of that name.)
void UnloadModule(ModuleHandle module);

// ---- Calls into a loaded library's entry points -------------------------------------
// Every call into outside code's entry point goes through CallEntry, which copes with
// what a plain call of a function pointer does not:
// - On 32-bit Windows, an entry of the callee-pops convention (__stdcall exported under a
//   plain name) removes its own arguments from the stack. The call keeps the stack
//   pointer of its own and restores it, so either convention returns to a sound stack,
//   and it reports how many bytes of arguments the entry removed. The 64-bit ABI has one
//   convention; there the count is always 0.
// - A library's delay-load helper that cannot find a DLL or an entry in it raises one of
//   the two delay-load failures below out of the call. The call then ends there, with
//   `value` 0 and `failure` the exception's code, after the library's own unwind
//   handlers have run; the thread's exception chain is as it was before the call. Any
//   other exception passes on to whatever handles it (in the end, the system's error
//   reporting).
constexpr int kMaxEntryArguments = 8;
constexpr uint32_t kDelayLoadModuleNotFound = 0xC06D007Eu;
constexpr uint32_t kDelayLoadProcedureNotFound = 0xC06D007Fu;

constexpr int kMaxFailedDllName = 64;

struct EntryCall {
    intptr_t value = 0;         // what the entry returned (its int32_t answer in the low half)
    uint32_t poppedBytes = 0;   // argument bytes the entry removed from the stack itself
    uint32_t failure = 0;       // 0, or the delay-load failure that ended the call
    // The DLL the delay-load helper names in its failure (a NUL-ended copy, cut at
    // kMaxFailedDllName - 1 characters), or empty when it names none.
    char failedDll[kMaxFailedDllName] = {};
};

// Calls `entry` with the first `argumentCount` (0 to kMaxEntryArguments) of `arguments`,
// each passed as one machine word (an int32_t argument as its sign-extended value).
EntryCall CallEntry(void* entry, const intptr_t* arguments, int argumentCount);

// ---- Fixed, zero-filled memory (GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT)) ----------
// Returns null on failure.
void* AllocFixedZeroed(std::size_t bytes);
void FreeFixed(void* block);

// ---- Time -------------------------------------------------------------------------
void SleepMs(uint32_t milliseconds);
// A pause of `milliseconds` on the clock (MonotonicMs) that dispatches the calling
// thread's own window messages as they come: a library may keep a window, or a
// single-threaded COM apartment, on the thread that calls it, which its other threads
// send to and wait for. The pause ends at its deadline even while messages keep coming
// (the clock is looked at after each one). A quit request met on the way is left for the
// thread's own loop.
void SleepDispatchingMs(uint32_t milliseconds);

// ---- Threads ----------------------------------------------------------------------
using ThreadProc = uint32_t (*)(void* param);
// Starts proc(param) on a new thread at normal priority with the default stack size,
// running at once. Returns a handle the caller can wait on, or null if no thread
// could be started.
ThreadHandle BeginThread(ThreadProc proc, void* param);
// True once the thread has returned from its procedure. Does not block. For tests.
bool ThreadHasEnded(ThreadHandle thread);
// Blocks until the thread has returned, then releases the handle.
void JoinThread(ThreadHandle thread);

// ---- Windows and buttons --------------------------------------------------------
WindowHandle GetDlgItemHandle(WindowHandle dialog, int controlId);
// BM_GETCHECK / BM_SETCHECK.
int GetButtonCheck(WindowHandle button);
void SetButtonCheck(WindowHandle button, int checkState);
// The window's rectangle in screen coordinates (GetWindowRect).
Rect GetWindowRectScreen(WindowHandle window);
// Converts a screen rectangle into the client coordinates of `window` (ScreenToClient
// on both corners).
Rect ScreenRectToClient(WindowHandle window, Rect screenRect);
// MoveWindow with x = left, y = top, width = right - left, height = bottom - top.
void MoveWindowTo(WindowHandle window, const Rect& rect, bool repaint);

// ---- Drawing ----------------------------------------------------------------------
// The window's own device context (GetDC / ReleaseDC).
DcHandle GetWindowDc(WindowHandle window);
void ReleaseWindowDc(WindowHandle window, DcHandle dc);
// StretchDIBits with DIB_RGB_COLORS and SRCCOPY; the device context's stretch mode
// is left as it is. `bitmapInfo` points at a 40-byte BITMAPINFOHEADER, `bits` at the
// pixel rows it describes. Returns the number of scan lines drawn (0 on failure).
int StretchDibToDc(DcHandle dc,
                   int xDest, int yDest, int destWidth, int destHeight,
                   int xSrc, int ySrc, int srcWidth, int srcHeight,
                   const void* bits, const void* bitmapInfo);

// ---- Message boxes ----------------------------------------------------------------
// A modal MB_OK box with the exclamation icon, captioned with the application name
// (the executable's file name without its extension), as AfxMessageBox shows it.
// Owned by `owner`, which is disabled while the box is open; without one, by the
// calling thread's active window.
void ShowMessageBox(const wchar_t* text, WindowHandle owner = nullptr);

// ---- Bounded waits, and what is left to the process's end ---------------------------
// A camera library is outside code: a call into it may never return. The dialog's
// thread therefore waits for a worker only for a bounded time, and whatever a call that
// is still running may use (its thread, the library's module, the buffers the library
// was given) is left alone until the process ends instead of being released under it.

// Milliseconds from a fixed point, never going back.
uint64_t MonotonicMs();
// Waits up to `timeoutMs` for the thread to return from its procedure; true once it
// has (the handle stays valid: release it with JoinThread, which then returns at once).
// For tests.
bool WaitForThreadEnd(ThreadHandle thread, uint32_t timeoutMs);
// The same, but dispatches the calling thread's window messages while it waits: a
// library may need the thread that initialised it to process messages before a call on
// another thread can return.
bool WaitForThreadEndPumping(ThreadHandle thread, uint32_t timeoutMs);
// Releases the handle of a thread that may still be running, without waiting for it;
// the thread runs on until it returns or the process ends.
void LeaveThreadBehind(ThreadHandle thread);
// The module stays loaded until the process ends (it is never released).
void KeepModuleUntilExit(ModuleHandle module);
// The block from AllocFixedZeroed stays allocated until the process ends.
void KeepBlockUntilExit(void* block);
// Ends the process at once with `exitCode` (TerminateProcess on itself), running nothing
// on the way: no window is destroyed, no C runtime exit handler runs and no library hears
// of the process's end. For a close that left a thread behind inside outside code: the
// usual end waits for the loader (a themed control's destruction, the libraries'
// process-detach work, the ending of the other threads), and that thread may hold the
// loader, or a lock a library's process-detach needs, for good. On the host backend it
// only records that it was asked (host::ProcessEndRequests) and returns.
void EndProcessAtOnce(uint32_t exitCode);

}  // namespace plat
