// The host backend's state and what its files share, never seen outside them: one
// HostState, with one part per area (windows, dialogs, system calls, resources, modules,
// memory, kept blocks and modules, threads and sleeps, message boxes, drawing), each
// with the lock it needs. ResetHostState (host_state.cpp) is the one place that puts
// the parts back to their start; every part says what a reset keeps.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialog_template.h"
#include "platform/dialogs.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace plat::hostimpl {

// A log that any thread may add to while a test reads it: the records in the order they
// were added, and a hook run for each new one on the thread that added it, outside the
// lock (the hook may take its time, or add to the log itself).
template <typename Record>
class HookedLog {
public:
    using Hook = std::function<void(const Record&)>;

    void Add(const Record& record) {
        Hook hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            records_.push_back(record);
            hook = hook_;
        }
        if (hook) hook(record);
    }
    std::vector<Record> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(records_, {});
    }
    std::vector<Record> Peek() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }
    void SetHook(Hook hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        hook_ = std::move(hook);
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.clear();
        hook_ = nullptr;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Record> records_;
    Hook hook_;
};

// One window. Everything above `dialogProc` is shared with drawing workers and read or
// written under WindowsPart::mutex; the rest is the dialog manager's, touched only on the
// dialogs' thread.
struct WindowRecord {
    WindowHandle parent = nullptr;
    int id = 0;
    Rect rect = {0, 0, 0, 0};  // in the parent's client coordinates (screen for top level)
    int checkState = 0;
    bool lastMoveRepainted = false;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    DialogProc dialogProc = nullptr;  // a dialog's procedure
    // How far FinishDialog has come in destroying it, the same stages as the Win32
    // backend's: only the destroy message that is due reaches the procedure.
    enum class Ending { kLive, kDestroying, kInDestroy, kDestroyed, kGone };
    Ending ending = Ending::kLive;
    intptr_t msgResult = 0;           // DWLP_MSGRESULT
    WindowHandle dialog = nullptr;    // for a control: its dialog
    int order = 0;                    // for a control: its place in the template
    uint32_t style = 0;
    std::wstring text;
    IconHandle bigIcon = nullptr;
    IconHandle smallIcon = nullptr;
    bool iconic = false;
};

struct ModalRun {
    WindowHandle dialog = nullptr;
    WindowHandle focus = nullptr;
    bool ended = false;
    intptr_t result = host::kNoUserResult;
    HelpKeyHandler onHelpKey = nullptr;
};

struct QueuedMessage {
    WindowHandle window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// An icon resource as the host draws it: a square of kIconColour.
struct HostIcon {
    int id;
};

// ---- The parts ------------------------------------------------------------------------

// Windows and device contexts, shared with drawing workers under `mutex`. A reset
// destroys every window and forgets every device context; handles are numbers that are
// never reused (a reset keeps counting), so a stale handle finds nothing.
struct WindowsPart {
    std::mutex mutex;
    uintptr_t nextHandle = 0x10000;
    std::map<WindowHandle, std::unique_ptr<WindowRecord>> records;
    std::map<DcHandle, WindowHandle> dcs;
};

// The dialog manager's runs (innermost last), the thread's one message queue and the
// modal driver; the dialogs' thread only. A reset forgets them all.
struct DialogsPart {
    std::vector<ModalRun> runs;
    std::deque<QueuedMessage> queue;
    std::function<void(WindowHandle)> driver;
};

// The few system calls the framework makes besides: the work area and the logs of the
// other calls; the dialogs' thread only. A reset forgets them all.
struct SystemPart {
    Rect workArea = host::kDefaultWorkArea;
    std::vector<host::CommonControlsRequest> commonControls;
    int restartRegistrations = 0;
    std::vector<uint32_t> processEnds;  // exit codes EndProcessAtOnce was asked for
};

// What linking a resource script gives a program: kept by a reset, as a program keeps
// what it linked.
struct ResourcesPart {
    std::vector<const dlgtpl::DialogTemplate*> dialogs;
    std::deque<HostIcon> icons;  // a deque keeps the handles (addresses) stable
};

// The application folder a test set (empty: the executable's). A reset forgets it.
struct ModulesPart {
    std::mutex mutex;
    std::string directory;
};

// Injected allocation failures, which a reset cancels, and the count of live blocks,
// which it keeps: blocks allocated earlier are still live.
struct MemoryPart {
    std::mutex mutex;
    int succeedBeforeFailing = 0;
    int failuresLeft = 0;
    long liveBlocks = 0;
};

// What KeepBlockUntilExit and KeepModuleUntilExit were handed, kept in lists so that
// they stay reachable (the leak checker does not report them) and tests can see them.
// A reset keeps them: they must outlive everything.
struct KeptPart {
    std::mutex mutex;
    std::vector<void*> blocks;
    std::vector<ModuleHandle> modules;
};

// Threads and sleeping. A reset cancels an injected start failure, turns the Windows
// timer model off and forgets the pump hook and the sleeps' log and hook; the counts of
// live and left-behind threads stay, since those threads still are.
struct ThreadsPart {
    std::atomic<bool> failNextStart{false};
    std::atomic<bool> windowsTicks{false};
    std::atomic<long> liveThreads{0};
    std::atomic<long> leftBehind{0};
    HookedLog<host::SleepRecord> sleeps;
    std::mutex pumpMutex;
    std::function<void()> pumpHook;
    // Each thread's stand-in for its own messages, by thread (SetThreadMessageHook).
    std::map<std::thread::id, std::function<void()>> threadMessageHooks;
};

// The message boxes shown: a reset forgets the log, its hook and the last owner.
struct MessageBoxesPart {
    HookedLog<std::wstring> boxes;
    std::atomic<WindowHandle> lastOwner{nullptr};
};

// What the latest StretchDibToDc was handed, and how many calls there were: a reset
// forgets both.
struct DrawingPart {
    std::mutex mutex;
    host::StretchDibRecord last;
    long count = 0;
};

struct HostState {
    WindowsPart windows;
    DialogsPart dialogs;
    SystemPart system;
    ResourcesPart resources;
    ModulesPart modules;
    MemoryPart memory;
    KeptPart kept;
    ThreadsPart threads;
    MessageBoxesPart messageBoxes;
    DrawingPart drawing;
};

// The one state. Never destroyed: a worker left behind may still draw, sleep or show a
// box while the process ends, and a kept block must outlive static destructors.
HostState& TheHostState();

// The record of a window, or null. The pointer stays valid until the window is destroyed;
// without the lock, only the dialog manager's part may be used.
WindowRecord* FindWindow(WindowHandle window);
// The controls of a dialog in template order.
std::vector<WindowHandle> ControlsOf(WindowHandle dialog);
ModalRun* FindModalRun(WindowHandle dialog);

// Runs `draw` on the pixel surface (rows top first, 0x00RRGGBB) of the window that `dc`
// belongs to, under the lock, so a drawing worker and a test reading pixels never race.
// False, without calling `draw`, for an unknown or released device context or a window
// that is gone.
bool DrawOnDc(DcHandle dc, const std::function<void(uint32_t* pixels, int width, int height)>& draw);

}  // namespace plat::hostimpl
