// The headless host backend's test controls, all of them and nothing else: what native
// tests (and the host build of the framework and of the program's resources) use to set
// up windows and dialogs, act in them as a user would, read back pixels, inject failures
// and read the logs of sleeps, message boxes and system calls. They are all that
// plat::host declares; the backend's internals are in plat::hostimpl (host_state.h) and
// in its files' unnamed namespaces, which only the backend's own files see. The portable
// layers see nothing but platform.h and dialogs.h.
//
// The host's stand-in for the parts of Windows that dialogs live on: the resources a
// program links (dialog templates, icons), the dialog manager (a dialog procedure per
// dialog, the message queue, default processing, radio groups, dialog keys) and the few
// system calls the framework makes besides. A host dialog is a tree of host windows built
// from its template, converted from dialog units to pixels with fixed base units, placed
// on a fixed work area. There is no frame: a window is all client area.
//
// Thread safety: the controls of modules, memory, threads, sleeping, windows, drawing
// and message boxes may be used from any thread (the display worker draws, sleeps and
// shows boxes on its own thread while a test inspects the results on another); those of
// resources, the dialog manager and the system calls belong to one thread, the dialogs'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialog_template.h"
#include "platform/dialogs.h"
#include "platform/platform.h"

namespace plat::host {

// ---- The state ------------------------------------------------------------------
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
// clears the list (a test that has made sure nothing still uses them may then free
// and unload them). ResetHostState leaves both lists alone.
std::vector<void*> TakeKeptBlocks();
std::vector<ModuleHandle> TakeKeptModules();

// ---- Calls into a library -------------------------------------------------------
// Called by a host test library from inside an entry that CallEntry called, just before
// it returns: the call ends as one out of which the delay-load failure `code` was raised
// (on Windows the exception ends it there; on the host the entry returns by itself).
// `dll` is the DLL the failure names, as a delay-load helper names it.
void RaiseDelayLoadFailure(uint32_t code, const char* dll = nullptr);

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
// Called on `thread`, again and again, while SleepDispatchingMs pauses it: the stand-in
// for that thread's own window messages (one at a time) being dispatched. Each thread
// has its own; an empty function removes it.
void SetThreadMessageHook(std::thread::id thread, std::function<void()> hook);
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
    bool dispatching = false;  // a SleepDispatchingMs, which handles the thread's messages
};
// Every SleepMs and SleepDispatchingMs since the last take, in the order the calls began (all threads).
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

// ---- A user's steps in a dialog, and the system calls ------------------------------------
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
