// The host backend's one state, and ResetHostState, the one place that puts every part
// of it back to its start.
#include "platform/host/host_state.h"

#include "platform/host/host_platform.h"

namespace plat {
namespace hostimpl {

HostState& TheHostState() {
    static HostState* state = new HostState;
    return *state;
}

}  // namespace hostimpl

namespace host {

void ResetHostState() {
    hostimpl::HostState& s = hostimpl::TheHostState();
    {
        std::lock_guard<std::mutex> lock(s.windows.mutex);
        s.windows.records.clear();
        s.windows.dcs.clear();
    }
    s.dialogs = hostimpl::DialogsPart{};
    s.system = hostimpl::SystemPart{};
    {
        std::lock_guard<std::mutex> lock(s.modules.mutex);
        s.modules.directory.clear();
    }
    {
        std::lock_guard<std::mutex> lock(s.memory.mutex);
        s.memory.succeedBeforeFailing = 0;
        s.memory.failuresLeft = 0;
    }
    s.threads.failNextStart.store(false);
    s.threads.windowsTicks.store(false);
    {
        std::lock_guard<std::mutex> lock(s.threads.pumpMutex);
        s.threads.pumpHook = nullptr;
        s.threads.threadMessageHooks.clear();
    }
    s.threads.sleeps.Reset();
    s.messageBoxes.boxes.Reset();
    s.messageBoxes.lastOwner.store(nullptr);
    {
        std::lock_guard<std::mutex> lock(s.drawing.mutex);
        s.drawing.last = host::StretchDibRecord{};
        s.drawing.count = 0;
    }
    // Kept: the resources, the kept blocks and modules, the live counts of blocks and
    // threads, and the handle counter.
}

}  // namespace host
}  // namespace plat
