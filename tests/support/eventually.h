// Polling for a condition that another thread brings about, in the native tests.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "wait_ceiling.h"

namespace hosttest {

// Polls until `done` holds; false after `base` (ten seconds unless given) times
// PAIRSCOPE_TIME_SCALE (a guard against a hang, not a speed check).
inline bool Eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds base = std::chrono::seconds(10)) {
    const auto deadline = testwait::DeadlineAfter(base);
    while (!testwait::Passed(deadline)) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

}  // namespace hosttest
