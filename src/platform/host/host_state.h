// The host backend's state and what its files share, never seen outside them: one record
// per window (its place, check state and pixel surface, and the dialog manager's view of
// it), the resources the program linked, the dialog manager's runs and queue, the system
// calls' logs, all in one HostState; a ResetHostState is one assignment of its session.
// The areas that have a lock of their own (memory, threads and sleeps, message boxes,
// modules) reset beside it.
#pragma once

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
#include "platform/host/host_dialogs.h"
#include "platform/platform.h"

namespace plat::host::detail {

// One window. Everything above `dialogProc` is shared with drawing workers and read or
// written under HostState::mutex; the rest is the dialog manager's, touched only on the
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
    intptr_t result = kNoUserResult;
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

// What linking a resource script gives a program: kept by ResetHostState.
struct Resources {
    std::vector<const dlgtpl::DialogTemplate*> dialogs;
    std::deque<HostIcon> icons;  // a deque keeps the handles (addresses) stable
};

// Everything ResetHostState forgets.
struct Session {
    std::map<WindowHandle, std::unique_ptr<WindowRecord>> windows;
    std::map<DcHandle, WindowHandle> dcs;
    std::vector<ModalRun> runs;  // innermost last
    std::deque<QueuedMessage> queue;
    std::function<void(WindowHandle)> driver;
    Rect workArea = kDefaultWorkArea;
    std::vector<CommonControlsRequest> commonControls;
    int restartRegistrations = 0;
    std::vector<uint32_t> processEnds;  // exit codes EndProcessAtOnce was asked for
};

struct HostState {
    std::mutex mutex;  // guards the windows and device contexts
    // Handles are numbers that are never reused, so a stale handle finds nothing.
    uintptr_t nextHandle = 0x10000;
    Resources resources;
    Session session;
};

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

// The areas with a lock of their own.
void ResetModules();
void ResetMemory();
void ResetThreads();
void ResetSleeps();
void ResetMessageBoxes();
void ResetStretchDibRecord();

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

}  // namespace plat::host::detail
