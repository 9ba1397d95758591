// The test controls of the host's dialog manager: resetting it, the work area, the
// modal driver, clicks and keys as a user would give them, and reading back what the
// dialog manager keeps (focus, icons, the logged system calls).
#include "platform/host/host_dialogs.h"
#include "platform/host/host_internal.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace plat::host {

using detail::TheDialogState;

void ResetDialogManager() {
    detail::DialogState& s = TheDialogState();
    s.windows.clear();
    s.runs.clear();
    s.queue.clear();
    s.driver = nullptr;
    s.filter = nullptr;
    s.workArea = kDefaultWorkArea;
    s.commonControls.clear();
    s.restartRegistrations = 0;
}

void SetWorkArea(Rect workArea) { TheDialogState().workArea = workArea; }
Rect GetWorkArea() { return TheDialogState().workArea; }

void SetModalDriver(std::function<void(WindowHandle)> driver) { TheDialogState().driver = std::move(driver); }

void PostClick(WindowHandle dialog, int controlId) {
    PostMessage(GetDlgItemHandle(dialog, controlId), afx::BM_CLICK);
}

void PressKey(WindowHandle dialog, Key key, Modifiers modifiers) {
    const afx::LPARAM down = (modifiers.shift ? kShiftDown : 0) | (modifiers.control ? kControlDown : 0) |
                             (modifiers.alt ? kAltDown : 0);
    PostMessage(dialog, afx::WM_KEYDOWN, static_cast<afx::WPARAM>(key), down);
}

int GetFocusId(WindowHandle dialog) {
    const detail::ModalRun* run = detail::FindModalRun(dialog);
    return run != nullptr && run->focus != nullptr ? GetWindowId(run->focus) : 0;
}

void SetIconic(WindowHandle window, bool iconic) {
    if (detail::DialogWindow* info = detail::FindDialogWindow(window)) info->iconic = iconic;
}

afx::HICON GetWindowIcon(WindowHandle window, bool big) {
    const detail::DialogWindow* info = detail::FindDialogWindow(window);
    if (info == nullptr) return nullptr;
    return big ? info->bigIcon : info->smallIcon;
}

std::vector<CommonControlsRequest> TakeCommonControlsRequests() {
    std::vector<CommonControlsRequest> requests;
    requests.swap(TheDialogState().commonControls);
    return requests;
}

int RestartRegistrationCount() { return TheDialogState().restartRegistrations; }

}  // namespace plat::host
