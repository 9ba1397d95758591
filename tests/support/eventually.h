// Polling for a condition that another thread brings about, in the native tests.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "wait_ceiling.h"

namespace hosttest {

// Polls until `done` holds; false after ten seconds times PAIRSCOPE_TIME_SCALE (a guard
// against a hang, not a speed check).
inline bool Eventually(const std::function<bool()>& done) {
    const auto deadline = testwait::DeadlineAfter(std::chrono::seconds(10));
    while (!testwait::Passed(deadline)) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

}  // namespace hosttest
