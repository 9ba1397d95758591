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
    s.workArea = kDefaultWorkArea;
    s.commonControls.clear();
    s.restartRegistrations = 0;
}

void SetWorkArea(Rect workArea) { TheDialogState().workArea = workArea; }

void SetModalDriver(std::function<void(WindowHandle)> driver) { TheDialogState().driver = std::move(driver); }

void PostClick(WindowHandle dialog, int controlId) {
    PostMessage(GetDlgItemHandle(dialog, controlId), kMsgButtonClick);
}

void PressKey(WindowHandle dialog, Key key, Modifiers modifiers) {
    const intptr_t down = (modifiers.shift ? 1 : 0) | (modifiers.control ? 2 : 0) | (modifiers.alt ? 4 : 0);
    PostMessage(dialog, kMsgKeyDown, static_cast<uintptr_t>(key), down);
}

int GetFocusId(WindowHandle dialog) {
    const detail::ModalRun* run = detail::FindModalRun(dialog);
    return run != nullptr && run->focus != nullptr ? GetWindowId(run->focus) : 0;
}

void SetIconic(WindowHandle window, bool iconic) {
    if (detail::DialogWindow* info = detail::FindDialogWindow(window)) info->iconic = iconic;
}

IconHandle GetWindowIcon(WindowHandle window, bool big) {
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
