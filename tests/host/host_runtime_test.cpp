// Host memory, threads, sleeping and message boxes, with their injected failures and
// logs.
#include <gtest/gtest.h>

#include "host_state_test.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace {

class HostRuntime : public hosttest::HostStateTest {};

TEST_F(HostRuntime, AllocatesZeroedBlocksAndCountsThemUntilFreed) {
    // Counts are compared with this starting value, so blocks already live do not disturb the
    // test.
    const long before = plat::host::LiveAllocationCount();
    auto* block = static_cast<uint8_t*>(plat::AllocFixedZeroed(4096));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(block[i], 0) << i;
    EXPECT_EQ(plat::host::LiveAllocationCount(), before + 1);
    plat::FreeFixed(block);
    // Freeing null must not lower the count: one allocation and two frees end exactly at the
    // starting value.
    plat::FreeFixed(nullptr);
    EXPECT_EQ(plat::host::LiveAllocationCount(), before);
}

TEST_F(HostRuntime, InjectedAllocationFailuresSkipThenFail) {
    // The first number is how many calls still succeed, the second how many then fail. With (1, 2)
    // the four calls give a block, null, null and a block.
    plat::host::FailAllocations(1, 2);
    void* results[4];
    for (void*& r : results) r = plat::AllocFixedZeroed(16);
    EXPECT_NE(results[0], nullptr);
    EXPECT_EQ(results[1], nullptr);
    EXPECT_EQ(results[2], nullptr);
    EXPECT_NE(results[3], nullptr);
    for (void* r : results) plat::FreeFixed(r);

    plat::host::FailAllocations(0, 5);
    // Five failures are armed and none has been used up, so without this reset the next allocation
    // would return null.
    plat::host::ResetAllocationFailures();
    void* again = plat::AllocFixedZeroed(16);
    EXPECT_NE(again, nullptr);
    plat::FreeFixed(again);
}

// Holds a worker at a known point. The mutex guards open, while runs is atomic because the test
// reads it without the lock. A gate has to outlive each thread that was given its address.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> runs{0};
};

uint32_t WaitAtGate(void* param) {
    Gate* gate = static_cast<Gate*>(param);
    // Counted before the wait, so a run shows even while the worker is still held.
    ++gate->runs;
    std::unique_lock<std::mutex> lock(gate->mutex);
    // The predicate is checked before the first sleep and after each wake-up, so a gate that is
    // already open lets the thread straight through and a spurious wake-up does not.
    gate->cv.wait(lock, [gate] { return gate->open; });
    return 0;
}

TEST_F(HostRuntime, ThreadRunsItsProcedureAndReportsWhenItHasEnded) {
    Gate gate;
    const long before = plat::host::LiveThreadCount();
    plat::ThreadHandle thread = plat::BeginThread(WaitAtGate, &gate);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(plat::host::LiveThreadCount(), before + 1);
    EXPECT_FALSE(plat::ThreadHasEnded(thread));  // held at the gate
    {
        // The flag changes under the mutex. Otherwise the worker could find the gate shut, miss
        // the notification just before it goes to sleep, and wait for good.
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.open = true;
    }
    gate.cv.notify_all();
    while (!plat::ThreadHasEnded(thread)) std::this_thread::yield();
    // A thread that has ended is still joined, and the live count is compared with its starting
    // value only after that.
    plat::JoinThread(thread);
    EXPECT_EQ(gate.runs.load(), 1);
    EXPECT_EQ(plat::host::LiveThreadCount(), before);
}

TEST_F(HostRuntime, AThreadThatCannotStartReturnsNullAndRunsNothing) {
    Gate gate;
    // Opened before any thread starts, so a worker passes without a notification and the join
    // below cannot hang.
    gate.open = true;
    plat::host::FailNextThreadStart();
    EXPECT_EQ(plat::BeginThread(WaitAtGate, &gate), nullptr);
    plat::ThreadHandle thread = plat::BeginThread(WaitAtGate, &gate);
    ASSERT_NE(thread, nullptr);
    plat::JoinThread(thread);
    // Two starts but one run: the refused start never called the procedure, and the injected
    // failure was spent on that one call.
    EXPECT_EQ(gate.runs.load(), 1);
}

// The two lengths differ from each other and from the test's own 1 ms, so each record can be told
// by its value.
uint32_t SleepTwice(void*) {
    plat::SleepMs(2);
    plat::SleepMs(3);
    return 0;
}

TEST_F(HostRuntime, LogsEverySleepWithItsThread) {
    // Atomic because sleeps happen on two threads. The total expected below is 1 + 2 + 3 = 6.
    std::atomic<int> hooked{0};
    plat::host::SetSleepHook([&hooked](uint32_t ms) { hooked += static_cast<int>(ms); });
    plat::SleepMs(1);
    plat::ThreadHandle thread = plat::BeginThread(SleepTwice, nullptr);
    ASSERT_NE(thread, nullptr);
    // Taken before the join, while the handle still stands for a thread.
    const std::thread::id workerId = plat::host::HostThreadId(thread);
    plat::JoinThread(thread);
    EXPECT_EQ(plat::host::PeekSleepsOf(workerId), (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(plat::host::PeekSleepsOf(std::this_thread::get_id()), (std::vector<uint32_t>{1}));
    EXPECT_EQ(hooked.load(), 6);
    // The order is fixed although two threads sleep: the test's own sleep ends before the worker
    // begins, and the worker has been joined. The log therefore reads 1, 2, 3.
    const std::vector<plat::host::SleepRecord> records = plat::host::TakeSleepRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].thread, std::this_thread::get_id());
    EXPECT_EQ(records[1].thread, workerId);
    EXPECT_EQ(records[2].milliseconds, 3u);
    // Both Take functions draw on one log, so taking the records leaves no sleeps for this call.
    EXPECT_TRUE(plat::host::TakeSleeps().empty());
}

TEST_F(HostRuntime, LogsMessageBoxesAndCallsTheHook) {
    std::vector<std::wstring> seen;
    plat::host::SetMessageBoxHook([&seen](const std::wstring& text) { seen.push_back(text); });
    plat::ShowMessageBox(L"Load DLL Error!");
    plat::ShowMessageBox(L"Memory allocation error");
    const std::vector<std::wstring> expected = {L"Load DLL Error!", L"Memory allocation error"};
    // Peek leaves the log as it was and Take empties it, so the three calls have to come in this
    // order.
    EXPECT_EQ(plat::host::PeekMessageBoxes(), expected);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(plat::host::TakeMessageBoxes(), expected);
    EXPECT_TRUE(plat::host::TakeMessageBoxes().empty());
}

TEST_F(HostRuntime, ResetForgetsLogsHooksAndInjectedFailures) {
    int hookCalls = 0;
    plat::host::SetMessageBoxHook([&hookCalls](const std::wstring&) { ++hookCalls; });
    plat::ShowMessageBox(L"x");
    plat::SleepMs(0);
    plat::host::FailAllocations(0, 1);
    plat::host::FailNextThreadStart();
    plat::host::SetModuleDirectory("/nowhere");
    plat::host::ResetHostState();
    EXPECT_TRUE(plat::host::PeekMessageBoxes().empty());
    EXPECT_TRUE(plat::host::TakeSleeps().empty());
    plat::ShowMessageBox(L"y");
    // The hook counted "x" before the reset and must not see "y" after it, so the count stays at
    // 1.
    EXPECT_EQ(hookCalls, 1);
    // The failure armed above with (0, 1) would have made this very call return null.
    void* block = plat::AllocFixedZeroed(8);
    EXPECT_NE(block, nullptr);
    plat::FreeFixed(block);
    // Likewise the refused thread start must be forgotten, or this would return null.
    plat::ThreadHandle thread = plat::BeginThread(SleepTwice, nullptr);
    EXPECT_NE(thread, nullptr);
    plat::JoinThread(thread);
    EXPECT_NE(plat::host::ApplicationDirectory(), "/nowhere");
}

}  // namespace
