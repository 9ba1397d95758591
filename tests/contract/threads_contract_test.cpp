// Threads and bounded waits of platform.h, one set of cases for every backend: a worker
// started with its parameter, its end seen by a poll, by a wait with a deadline and by a
// wait that keeps messages flowing (which handles the waiting thread's messages and
// hands a quit request back to the loop it came from), and a thread left to run on to
// its end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "contract_backend.h"
#include "platform/platform.h"
#include "wait_ceiling.h"

namespace {

// A thread's procedure waits at the gate until it is opened; it marks `done` last and
// touches the gate no more after that.
struct Gate {
    std::atomic<bool> open{false};
    std::atomic<void*> param{nullptr};
    std::atomic<bool> done{false};
};

uint32_t WaitAtGate(void* raw) {
    Gate* gate = static_cast<Gate*>(raw);
    gate->param.store(raw);
    while (!gate->open.load()) plat::SleepMs(1);
    gate->done.store(true);
    return 0;
}

// One timer tick on Windows: a clock read there may lag a wait's own end by this much.
constexpr uint64_t kTickMs = 16;
// A guard against a hang, not a timing check.
const uint32_t kGuardMs = static_cast<uint32_t>(testwait::Ceiling(std::chrono::milliseconds(10000)).count());

TEST(ThreadsContract, RunsTheProcedureWithItsParameterAndEndsWhenItReturns) {
    Gate gate;
    const plat::ThreadHandle thread = plat::BeginThread(&WaitAtGate, &gate);
    ASSERT_NE(thread, nullptr);
    EXPECT_FALSE(plat::ThreadHasEnded(thread));
    EXPECT_FALSE(plat::WaitForThreadEnd(thread, 0));
    gate.open.store(true);
    EXPECT_TRUE(plat::WaitForThreadEnd(thread, kGuardMs));
    EXPECT_TRUE(plat::ThreadHasEnded(thread));
    EXPECT_TRUE(gate.done.load());
    EXPECT_EQ(gate.param.load(), &gate);
    plat::JoinThread(thread);  // returns at once: the thread has ended
}

TEST(ThreadsContract, BoundedWaitsGiveUpOnlyOnceTheirTimeHasPassedOnTheClock) {
    Gate gate;
    const plat::ThreadHandle thread = plat::BeginThread(&WaitAtGate, &gate);
    ASSERT_NE(thread, nullptr);
    for (bool pumping : {false, true}) {
        const uint64_t before = plat::MonotonicMs();
        EXPECT_FALSE(pumping ? plat::WaitForThreadEndPumping(thread, 60) : plat::WaitForThreadEnd(thread, 60));
        EXPECT_GE(plat::MonotonicMs() - before + kTickMs, 60u) << (pumping ? "pumping" : "plain");
    }
    gate.open.store(true);
    EXPECT_TRUE(plat::WaitForThreadEndPumping(thread, kGuardMs));
    plat::JoinThread(thread);
}

TEST(ThreadsContract, AThreadLeftRunningRunsOnToItsEnd) {
    Gate gate;
    const plat::ThreadHandle thread = plat::BeginThread(&WaitAtGate, &gate);
    ASSERT_NE(thread, nullptr);
    plat::LeaveThreadRunning(thread);
    gate.open.store(true);
    const uint64_t deadline = plat::MonotonicMs() + kGuardMs;
    while (!gate.done.load() && plat::MonotonicMs() < deadline) plat::SleepMs(1);
    EXPECT_TRUE(gate.done.load());
}

// A thread that delivers a message to the thread waiting for it and ends only once that
// message has been handled: a camera library whose call on a worker returns only after
// the thread that initialised it has processed its messages.
struct Courier {
    contract::OwnerMessages* messages;
    void (*deliver)(contract::OwnerMessages&);
    std::atomic<bool> sawHandled{false};
};

uint32_t DeliverThenEnd(void* raw) {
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
Waited WaitPumpingFor(Courier& courier) {
    const plat::ThreadHandle thread = plat::BeginThread(&DeliverThenEnd, &courier);
    if (thread == nullptr) return Waited{false, false};
    const bool ended = plat::WaitForThreadEndPumping(thread, 2 * kGuardMs);
    const auto deadline = testwait::DeadlineAfter(std::chrono::milliseconds(10000));
    while (!plat::ThreadHasEnded(thread) && !testwait::Passed(deadline)) {
        courier.messages->HandlePending();
        plat::SleepMs(1);
    }
    plat::JoinThread(thread);
    return Waited{ended, courier.sawHandled.load()};
}

TEST(ThreadsContract, ThePumpingWaitHandlesTheMessagesAThreadNeedsBeforeItCanEnd) {
    struct Delivery {
        const char* how;
        void (*deliver)(contract::OwnerMessages&);
    } const deliveries[] = {
        {"sent", [](contract::OwnerMessages& m) { m.Send(); }},
        {"posted", [](contract::OwnerMessages& m) { m.Post(); }},
    };
    for (const Delivery& d : deliveries) {
        SCOPED_TRACE(d.how);
        const std::unique_ptr<contract::OwnerMessages> messages = contract::MakeOwnerMessages();
        Courier courier{messages.get(), d.deliver};
        const Waited waited = WaitPumpingFor(courier);
        EXPECT_TRUE(waited.ended) << "the wait gave up on a thread that needed it to handle a message";
        EXPECT_TRUE(waited.sawHandled) << "the waiting thread handled no message while it waited";
        EXPECT_EQ(messages->Handled(), 1);
    }
}

// A quit request is not the wait's to act on: the loop that the wait interrupted ends
// on it once the wait is over.
TEST(ThreadsContract, AQuitPostedDuringThePumpingWaitIsLeftForTheCallersLoop) {
    const std::unique_ptr<contract::OwnerMessages> messages = contract::MakeOwnerMessages();
    if (!messages->HasQuitMessage()) GTEST_SKIP() << "this backend's message queue has no quit request";
    Courier courier{messages.get(), [](contract::OwnerMessages& m) { m.PostQuitRequest(42); }};
    const Waited waited = WaitPumpingFor(courier);
    EXPECT_TRUE(waited.ended);
    EXPECT_TRUE(waited.sawHandled) << "the quit request was never taken off the queue during the wait";
    int code = 0;
    EXPECT_TRUE(messages->TakeQuit(&code)) << "the quit request did not reach the caller's loop after the wait";
    EXPECT_EQ(code, 42);
    EXPECT_FALSE(messages->TakeQuit(&code)) << "one quit request came back as two";
}

TEST(ThreadsContract, NoProcedureStartsNothingAndNoHandleCountsAsEnded) {
    EXPECT_EQ(plat::BeginThread(nullptr, nullptr), nullptr);
    EXPECT_TRUE(plat::ThreadHasEnded(nullptr));
    EXPECT_TRUE(plat::WaitForThreadEnd(nullptr, 0));
    EXPECT_TRUE(plat::WaitForThreadEndPumping(nullptr, 0));
    plat::JoinThread(nullptr);
    plat::LeaveThreadRunning(nullptr);
}

}  // namespace
