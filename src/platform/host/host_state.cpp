// The host backend's one state, and ResetHostState, which puts every area back to its
// start.
#include "platform/host/host_state.h"

#include "platform/host/host_platform.h"

namespace plat::host {
namespace detail {

HostState& TheHostState() {
    // Never destroyed: a worker left running may still draw while the process ends.
    static HostState* state = new HostState;
    return *state;
}

}  // namespace detail

void ResetHostState() {
    detail::HostState& s = detail::TheHostState();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.session = detail::Session{};
    }
    detail::ResetModules();
    detail::ResetMemory();
    detail::ResetThreads();
    detail::ResetSleeps();
    detail::ResetMessageBoxes();
    detail::ResetStretchDibRecord();
}

}  // namespace plat::host
