// Pieces shared between the host backend's files and never seen outside them: each
// area's part of ResetHostState, the drawing hook of the windows, and the dialog
// manager's state (host_dialogs.cpp runs it, host_dialog_controls.cpp steers it).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/host_dialogs.h"
#include "platform/platform.h"

namespace plat::host::detail {

void ResetModules();
void ResetMemory();
void ResetThreads();
void ResetSleeps();
void ResetWindows();
void ResetMessageBoxes();

// Runs `draw` on the pixel surface (rows top first, 0x00RRGGBB) of the window that `dc`
// belongs to, under the lock that guards every window, so a drawing worker and a test
// reading pixels never race. False, without calling `draw`, for an unknown or released
// device context or a window that is gone.
bool DrawOnDc(DcHandle dc, const std::function<void(uint32_t* pixels, int width, int height)>& draw);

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

// ---- The dialog manager's state ------------------------------------------------------------
// The dialog manager's view of one host window.
struct DialogWindow {
    DialogProc proc = nullptr;     // a dialog's procedure
    void* userData = nullptr;      // DWLP_USER
    intptr_t msgResult = 0;    // DWLP_MSGRESULT
    WindowHandle dialog = nullptr; // for a control: its dialog
    int order = 0;                 // for a control: its place in the template
    uint32_t style = 0;
    std::wstring text;
    IconHandle bigIcon = nullptr;
    IconHandle smallIcon = nullptr;
    bool iconic = false;
};

struct ModalRun {
    WindowHandle dialog = nullptr;
    const dlgtpl::DialogSpec* spec = nullptr;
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

struct DialogState {
    // The resources: kept by ResetDialogManager, as a program keeps what it linked.
    std::vector<const dlgtpl::DialogSpec*> dialogResources;
    std::deque<HostIcon> iconResources;  // a deque keeps the handles (addresses) stable

    std::map<WindowHandle, DialogWindow> windows;
    std::vector<ModalRun> runs;  // innermost last
    std::deque<QueuedMessage> queue;
    std::function<void(WindowHandle)> driver;
    Rect workArea = kDefaultWorkArea;
    std::vector<CommonControlsRequest> commonControls;
    int restartRegistrations = 0;
};

DialogState& TheDialogState();
DialogWindow* FindDialogWindow(WindowHandle window);
ModalRun* FindModalRun(WindowHandle dialog);

}  // namespace plat::host::detail
