// The ceiling of a test's wait for something another thread or process brings about: a
// guard against a hang, never a speed check. PAIRSCOPE_TIME_SCALE (a whole number, 1
// when unset) multiplies every ceiling, as it does the tests' ctest timeouts, for a
// slow machine: the emulated one that runs the 32-bit Windows tests raises it. Under
// Wine a Windows test program sees the variable as the Unix process had it.
#pragma once

#include <chrono>
#include <cstdlib>

namespace testwait {

inline int TimeScale() {
    static const int scale = [] {
        const char* text = std::getenv("PAIRSCOPE_TIME_SCALE");
        const int value = text != nullptr ? std::atoi(text) : 1;
        return value >= 1 ? value : 1;
    }();
    return scale;
}

// `base`, the ceiling on an ordinary machine, times the scale.
inline std::chrono::milliseconds Ceiling(std::chrono::milliseconds base) { return base * TimeScale(); }

// The point on the steady clock by which a wait of ceiling `base` gives up.
inline std::chrono::steady_clock::time_point DeadlineAfter(std::chrono::milliseconds base) {
    return std::chrono::steady_clock::now() + Ceiling(base);
}

inline bool Passed(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::steady_clock::now() >= deadline;
}

}  // namespace testwait
