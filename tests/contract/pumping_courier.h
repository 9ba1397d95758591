// A thread that delivers a message to the thread waiting for it and ends only once that
// message has been handled: a camera library whose call on a worker returns only after
// the thread that initialised it has processed its messages. For the tests of the wait
// that keeps messages flowing (plat::WaitForThreadEndPumping), on every backend.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "contract_backend.h"
#include "platform/platform.h"
#include "wait_ceiling.h"

namespace contract {

struct Courier {
    OwnerMessages* messages;
    void (*deliver)(OwnerMessages&);
    std::atomic<bool> sawHandled{false};
};

inline uint32_t DeliverThenEnd(void* raw) {
    Courier* courier = static_cast<Courier*>(raw);
    const int before = courier->messages->Handled();
    courier->deliver(*courier->messages);
    // Bounded, so that a wait that handles nothing fails the test instead of hanging it.
    const auto deadline = testwait::DeadlineAfter(std::chrono::milliseconds(5000));
    while (courier->messages->Handled() == before && !testwait::Passed(deadline)) plat::SleepMs(1);
    courier->sawHandled.store(courier->messages->Handled() > before);
    return 0;
}

struct Waited {
    bool ended;
    bool sawHandled;
};

// Runs the courier while this thread waits with the pumping wait. A wait that handled
// nothing leaves the courier stuck: this thread then handles its messages itself, so
// the courier ends and the test fails instead of hanging.
inline Waited WaitPumpingFor(Courier& courier) {
    const uint32_t guardMs = static_cast<uint32_t>(testwait::Ceiling(std::chrono::milliseconds(20000)).count());
    const plat::ThreadHandle thread = plat::BeginThread(&DeliverThenEnd, &courier);
    if (thread == nullptr) return Waited{false, false};
    const bool ended = plat::WaitForThreadEndPumping(thread, guardMs);
    const auto deadline = testwait::DeadlineAfter(std::chrono::milliseconds(10000));
    while (!plat::ThreadHasEnded(thread) && !testwait::Passed(deadline)) {
        courier.messages->HandlePending();
        plat::SleepMs(1);
    }
    plat::JoinThread(thread);
    return Waited{ended, courier.sawHandled.load()};
}

}  // namespace contract
