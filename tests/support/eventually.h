// Polling for a condition that another thread brings about, in the native tests.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace hosttest {

// Polls until `done` holds; false after ten seconds (a guard against a hang, not a
// speed check).
inline bool Eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

}  // namespace hosttest
