// The few system calls the framework makes besides windows and dialogs, on the host: the
// work area, the icon metrics, the common controls, the restart manager and the end of
// the process at once, each logged or answered from the host's fixed values.
#include <vector>

#include "platform/dialogs.h"
#include "platform/host/host_dialogs.h"
#include "platform/host/host_state.h"
#include "platform/platform.h"

namespace plat {

Rect GetWorkArea(WindowHandle /*window*/) { return host::detail::TheHostState().session.workArea; }

// SM_CXICON and SM_CYICON; the host knows no other metric.
int GetSystemMetric(int index) {
    constexpr int kSmCxIcon = 11;
    constexpr int kSmCyIcon = 12;
    return index == kSmCxIcon || index == kSmCyIcon ? host::kIconSize : 0;
}

// Logged; true when the structure has the size of INITCOMMONCONTROLSEX (two DWORDs).
bool InitCommonControlsFor(uint32_t structSize, uint32_t classes) {
    host::detail::TheHostState().session.commonControls.push_back(host::CommonControlsRequest{structSize, classes});
    return structSize == sizeof(host::CommonControlsRequest);
}

void RegisterForRestart() { ++host::detail::TheHostState().session.restartRegistrations; }

// The host's process goes on (it runs the tests): the request is only logged.
void EndProcessAtOnce(uint32_t exitCode) { host::detail::TheHostState().session.processEnds.push_back(exitCode); }

namespace host {

void SetWorkArea(Rect workArea) { detail::TheHostState().session.workArea = workArea; }

std::vector<CommonControlsRequest> TakeCommonControlsRequests() {
    return std::exchange(detail::TheHostState().session.commonControls, {});
}

int RestartRegistrationCount() { return detail::TheHostState().session.restartRegistrations; }

std::vector<uint32_t> ProcessEndRequests() { return detail::TheHostState().session.processEnds; }

}  // namespace host
}  // namespace plat
