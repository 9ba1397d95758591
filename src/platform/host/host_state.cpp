// ResetHostState: one call that puts every area of the host backend back to its start.
#include "platform/host/host_dialogs.h"
#include "platform/host/host_internal.h"
#include "platform/host/host_platform.h"

namespace plat::host {

void ResetHostState() {
    detail::ResetModules();
    detail::ResetMemory();
    detail::ResetThreads();
    detail::ResetSleeps();
    detail::ResetWindows();
    detail::ResetMessageBoxes();
    ResetDialogManager();
}

}  // namespace plat::host
