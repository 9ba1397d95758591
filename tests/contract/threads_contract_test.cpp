// Threads and bounded waits of platform.h, one set of cases for every backend: a worker
// started with its parameter, its end seen by a poll, by a wait with a deadline and by a
// wait that keeps messages flowing (which handles the waiting thread's messages), and a
// thread left to run on to its end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "contract_backend.h"
#include "pumping_courier.h"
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

TEST(ThreadsContract, AThreadLeftBehindRunsOnToItsEnd) {
    Gate gate;
    const plat::ThreadHandle thread = plat::BeginThread(&WaitAtGate, &gate);
    ASSERT_NE(thread, nullptr);
    plat::LeaveThreadBehind(thread);
    gate.open.store(true);
    const uint64_t deadline = plat::MonotonicMs() + kGuardMs;
    while (!gate.done.load() && plat::MonotonicMs() < deadline) plat::SleepMs(1);
    EXPECT_TRUE(gate.done.load());
}

// The thread runs on past a deadline on the clock that only it knows, then marks
// `returning` as the last thing before it returns; `started` lets the joiner call
// JoinThread while the thread is surely running.
struct LateReturn {
    std::atomic<bool> started{false};
    std::atomic<uint64_t> deadline{0};
    std::atomic<bool> returning{false};
};

uint32_t ReturnAfterDeadline(void* raw) {
    LateReturn* late = static_cast<LateReturn*>(raw);
    late->deadline.store(plat::MonotonicMs() + 200);
    late->started.store(true);
    while (plat::MonotonicMs() < late->deadline.load()) plat::SleepMs(1);
    late->returning.store(true);
    return 0;
}

TEST(ThreadsContract, JoinBlocksUntilARunningThreadHasReturned) {
    // Static, so that a join that does not wait lets the test fail without the thread
    // then writing into a finished test's stack.
    static LateReturn late;
    late.started.store(false);
    late.returning.store(false);
    const plat::ThreadHandle thread = plat::BeginThread(&ReturnAfterDeadline, &late);
    ASSERT_NE(thread, nullptr);
    const uint64_t guard = plat::MonotonicMs() + kGuardMs;
    while (!late.started.load() && plat::MonotonicMs() < guard) plat::SleepMs(1);
    ASSERT_TRUE(late.started.load());
    plat::JoinThread(thread);
    const bool returnedBeforeJoinEnded = late.returning.load();
    // A join that returned early leaves the thread running: let it end before the
    // process may.
    while (!late.returning.load() && plat::MonotonicMs() < guard) plat::SleepMs(1);
    EXPECT_TRUE(returnedBeforeJoinEnded) << "JoinThread returned while the thread was still running";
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
        contract::Courier courier{messages.get(), d.deliver};
        const contract::Waited waited = contract::WaitPumpingFor(courier);
        EXPECT_TRUE(waited.ended) << "the wait gave up on a thread that needed it to handle a message";
        EXPECT_TRUE(waited.sawHandled) << "the waiting thread handled no message while it waited";
        EXPECT_EQ(messages->Handled(), 1);
    }
}

// A thread that pauses with SleepDispatchingMs while a sender keeps sending it messages
// (each returns once the paused thread has handled it) or posting them: the pause handles
// them as they come and still ends at its deadline on the clock.
struct Flood {
    void (*deliver)(contract::OwnerMessages&);
    uint32_t pauseMs;
    std::atomic<contract::OwnerMessages*> messages{nullptr};
    std::atomic<bool> paused{false};
    std::atomic<uint64_t> pauseBegan{0};
    std::atomic<uint64_t> pauseEnded{0};
    std::atomic<int> handledDuringPause{-1};
    std::atomic<bool> stop{false};
};

uint32_t PauseWhileFlooded(void* raw) {
    Flood* flood = static_cast<Flood*>(raw);
    const std::unique_ptr<contract::OwnerMessages> messages = contract::MakeOwnerMessages();
    flood->messages.store(messages.get());
    const uint64_t guard = plat::MonotonicMs() + kGuardMs;
    // The flood has begun before the pause does.
    while (messages->Handled() == 0 && plat::MonotonicMs() < guard) messages->HandlePending();
    const int before = messages->Handled();
    flood->pauseBegan.store(plat::MonotonicMs());
    plat::SleepDispatchingMs(flood->pauseMs);
    flood->pauseEnded.store(plat::MonotonicMs());
    flood->handledDuringPause.store(messages->Handled() - before);
    flood->paused.store(true);
    // The sender stops; what it still sends is handled until it has.
    while (!flood->stop.load()) messages->HandlePending();
    messages->HandlePending();
    flood->messages.store(nullptr);
    return 0;
}

uint32_t SendUntilStopped(void* raw) {
    Flood* flood = static_cast<Flood*>(raw);
    const uint64_t guard = plat::MonotonicMs() + kGuardMs;
    contract::OwnerMessages* messages = nullptr;
    while ((messages = flood->messages.load()) == nullptr && plat::MonotonicMs() < guard) plat::SleepMs(1);
    // Until the pause has ended, or the guard: a pause that never ends fails the test.
    while (messages != nullptr && !flood->paused.load() && plat::MonotonicMs() < guard) flood->deliver(*messages);
    return 0;
}

TEST(ThreadsContract, TheDispatchingPauseHandlesMessagesAsTheyComeAndEndsAtItsDeadline) {
    struct Delivery {
        const char* how;
        void (*deliver)(contract::OwnerMessages&);
    } const deliveries[] = {
        {"sent", [](contract::OwnerMessages& m) { m.Send(); }},
        {"posted", [](contract::OwnerMessages& m) { m.Post(); plat::SleepMs(1); }},
    };
    for (const Delivery& d : deliveries) {
        SCOPED_TRACE(d.how);
        Flood flood;
        flood.deliver = d.deliver;
        flood.pauseMs = 60;
        const plat::ThreadHandle pauser = plat::BeginThread(&PauseWhileFlooded, &flood);
        ASSERT_NE(pauser, nullptr);
        const plat::ThreadHandle sender = plat::BeginThread(&SendUntilStopped, &flood);
        ASSERT_NE(sender, nullptr);
        EXPECT_TRUE(plat::WaitForThreadEnd(sender, kGuardMs));
        plat::JoinThread(sender);
        flood.stop.store(true);
        EXPECT_TRUE(plat::WaitForThreadEnd(pauser, kGuardMs));
        plat::JoinThread(pauser);
        EXPECT_TRUE(flood.paused.load()) << "the pause did not end while messages kept coming";
        EXPECT_GT(flood.handledDuringPause.load(), 0) << "the pause handled no message";
        EXPECT_GE(flood.pauseEnded.load() - flood.pauseBegan.load() + kTickMs, 60u);
    }
}

TEST(ThreadsContract, NoProcedureStartsNothingAndNoHandleCountsAsEnded) {
    EXPECT_EQ(plat::BeginThread(nullptr, nullptr), nullptr);
    EXPECT_TRUE(plat::ThreadHasEnded(nullptr));
    EXPECT_TRUE(plat::WaitForThreadEnd(nullptr, 0));
    EXPECT_TRUE(plat::WaitForThreadEndPumping(nullptr, 0));
    plat::JoinThread(nullptr);
    plat::LeaveThreadBehind(nullptr);
}

}  // namespace
