// The headless host backend's own controls: what native tests (and the host build of
// the framework) use to set up windows, read back pixels, inject failures and read the
// logs of sleeps and message boxes. Only host code includes this header; the portable
// layers see nothing but platform.h.
//
// Everything here is thread-safe: the display worker draws, sleeps and shows boxes on
// its own thread while a test inspects the results on another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace plat::host {

// Returns the backend to a clean slate: destroys every window (and forgets every open
// device context), forgets the dialog manager's runs, queue and driver, the work area and
// the logs of sleeps, message boxes and system calls and their hooks, cancels injected
// failures and forgets the module directory. The linked resources stay, and so do the
// allocation counts, since blocks allocated earlier are still live; compare
// LiveAllocationCount before and after.
void ResetHostState();

// ---- Modules --------------------------------------------------------------------
// The folder LoadModule treats as the application folder. Empty (the default) means
// the folder of the running executable.
void SetModuleDirectory(std::string directory);
// The folder LoadModule searches first: the one set above, else the executable's.
std::string ApplicationDirectory();

// ---- Memory ---------------------------------------------------------------------
// The next `skip` calls to AllocFixedZeroed succeed, the `count` after them return null.
void FailAllocations(int skip, int count);
void ResetAllocationFailures();
// Blocks from AllocFixedZeroed not yet given back to FreeFixed (kept blocks included).
long LiveAllocationCount();
// What KeepBlockUntilExit and KeepModuleUntilExit were handed, oldest first; Take
// clears the list (a test that has made sure nothing uses them any more may then free
// and unload them). ResetHostState leaves both lists alone.
std::vector<void*> TakeKeptBlocks();
std::vector<ModuleHandle> TakeKeptModules();

// ---- Threads --------------------------------------------------------------------
// The next BeginThread returns null without starting anything.
void FailNextThreadStart();
// Handles from BeginThread not yet released by JoinThread or LeaveThreadBehind.
long LiveThreadCount();
// Threads handed to LeaveThreadBehind that have not returned yet.
long LeftBehindThreadCount();
// Called on the waiting thread, again and again, while WaitForThreadEndPumping waits:
// the stand-in for the thread's window messages being dispatched. An empty function
// removes it.
void SetMessagePumpHook(std::function<void()> hook);
// The id of the thread behind a handle from BeginThread, to pick its sleeps out of the
// log.
std::thread::id HostThreadId(ThreadHandle thread);

// ---- Windows' timer ---------------------------------------------------------------
// On: SleepMs lasts until the first tick boundary of Windows' default timer (1/64 s,
// 15.625 ms) at or after its end, timed waits end on such a boundary too, and
// MonotonicMs advances in whole ticks, as Windows' Sleep and GetTickCount64 do. Off
// (the default; ResetHostState turns it off): all exact to the millisecond.
void SetWindowsTickModel(bool on);

// ---- Sleeping -------------------------------------------------------------------
struct SleepRecord {
    std::thread::id thread;
    uint32_t milliseconds;
};
// Every SleepMs since the last take, in the order the calls began (all threads).
std::vector<SleepRecord> TakeSleepRecords();
// The same, durations only.
std::vector<uint32_t> TakeSleeps();
// The durations slept by one thread so far, without clearing the log.
std::vector<uint32_t> PeekSleepsOf(std::thread::id thread);
// Called on the sleeping thread at the start of every SleepMs (after it is logged).
// An empty function removes the hook.
void SetSleepHook(std::function<void(uint32_t milliseconds)> hook);

// ---- Windows --------------------------------------------------------------------
// Creates a window with control id `id` as a child of `parent` (null: a top-level
// window) covering `screenRect` in screen coordinates. Its pixel surface measures the
// rectangle's width by height and starts black. A window keeps its place relative to
// its parent's client area when the parent moves, as on Windows.
WindowHandle CreateHostWindow(WindowHandle parent, int id, Rect screenRect);
// Destroys the window and its children. Device contexts on them draw nothing after.
void DestroyHostWindow(WindowHandle window);
bool WindowExists(WindowHandle window);
WindowHandle GetParentWindow(WindowHandle window);
int GetWindowId(WindowHandle window);
// Whether the last MoveWindowTo on the window asked for a repaint.
bool LastMoveRepainted(WindowHandle window);

struct SurfaceDims {
    int width;
    int height;
};
SurfaceDims SurfaceSize(WindowHandle window);
// A pixel as 0x00RRGGBB; 0 outside the surface or for an unknown window.
uint32_t ReadPixel(WindowHandle window, int x, int y);
void FillSurface(WindowHandle window, uint32_t rgb);
// Device contexts handed out by GetWindowDc and not yet released.
long OpenDcCount();

// ---- Drawing ----------------------------------------------------------------------
// What the latest StretchDibToDc call was handed: the bitmap information's address, a
// copy of the 40-byte header as the blit read it (its one read) and the bits' address.
// Kept for the last call only, so that drawing allocates nothing for it.
struct StretchDibRecord {
    const void* bitmapInfo = nullptr;
    BitmapInfoHeader header = {};
    const void* bits = nullptr;
};
StretchDibRecord LastStretchDib();
// StretchDibToDc calls since the last reset.
long StretchDibCount();

// ---- Message boxes --------------------------------------------------------------
// The texts shown so far, oldest first; Take clears the log, Peek does not.
std::vector<std::wstring> TakeMessageBoxes();
std::vector<std::wstring> PeekMessageBoxes();
// The owner the latest box was shown with (null without one, or before any box).
WindowHandle LastMessageBoxOwner();
// Called on the showing thread for every box, after it is logged (the stand-in for the
// user reading the box and pressing OK). An empty function removes the hook.
void SetMessageBoxHook(std::function<void(const std::wstring& text)> hook);

}  // namespace plat::host
