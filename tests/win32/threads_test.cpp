// Worker threads of the Win32 backend: _beginthreadex behind BeginThread, and the
// handle's wait and release.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/platform.h"
#include "win32_test_support.h"

namespace {

struct Probe {
    HANDLE release = nullptr;  // the procedure waits for this event before returning
    DWORD threadId = 0;
    int priority = THREAD_PRIORITY_ERROR_RETURN;
    void* seenParam = nullptr;
};

uint32_t ProbeProc(void* param) {
    Probe* probe = static_cast<Probe*>(param);
    probe->seenParam = param;
    probe->threadId = GetCurrentThreadId();
    probe->priority = GetThreadPriority(GetCurrentThread());
    if (probe->release != nullptr) WaitForSingleObject(probe->release, INFINITE);
    return 0x5EED;
}

TEST(Threads, RunsProcWithItsParamOnANewNormalPriorityThread) {
    Probe probe;
    plat::ThreadHandle thread = plat::BeginThread(&ProbeProc, &probe);
    ASSERT_NE(thread, nullptr);
    // Wait on the handle directly so the exit code is still readable before the join.
    ASSERT_EQ(WaitForSingleObject(static_cast<HANDLE>(thread), INFINITE), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    ASSERT_TRUE(GetExitCodeThread(static_cast<HANDLE>(thread), &exitCode));
    EXPECT_EQ(exitCode, 0x5EEDu);
    plat::JoinThread(thread);

    EXPECT_EQ(probe.seenParam, &probe);
    EXPECT_NE(probe.threadId, 0u);
    EXPECT_NE(probe.threadId, GetCurrentThreadId());
    EXPECT_EQ(probe.priority, THREAD_PRIORITY_NORMAL);
}

TEST(Threads, HasEndedOnlyOnceTheProcHasReturned) {
    Probe probe;
    probe.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(probe.release, nullptr);
    plat::ThreadHandle thread = plat::BeginThread(&ProbeProc, &probe);
    ASSERT_NE(thread, nullptr);

    EXPECT_FALSE(plat::ThreadHasEnded(thread));  // held on the event
    SetEvent(probe.release);
    ASSERT_EQ(WaitForSingleObject(static_cast<HANDLE>(thread), INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(plat::ThreadHasEnded(thread));
    plat::JoinThread(thread);
    CloseHandle(probe.release);
}

uint32_t SetEventLater(void* event) {
    Sleep(100);  // lets the join below start waiting first
    SetEvent(static_cast<HANDLE>(event));
    return 0;
}

TEST(Threads, JoinWaitsForARunningThread) {
    Probe probe;
    probe.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(probe.release, nullptr);
    plat::ThreadHandle thread = plat::BeginThread(&ProbeProc, &probe);
    ASSERT_NE(thread, nullptr);
    // A second handle on the same thread, since the join closes the one it is given.
    HANDLE observer = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), static_cast<HANDLE>(thread), GetCurrentProcess(), &observer,
                                SYNCHRONIZE, FALSE, 0));
    plat::ThreadHandle releaser = plat::BeginThread(&SetEventLater, probe.release);
    ASSERT_NE(releaser, nullptr);

    plat::JoinThread(thread);
    EXPECT_EQ(WaitForSingleObject(observer, 0), WAIT_OBJECT_0);
    EXPECT_EQ(probe.seenParam, &probe);

    plat::JoinThread(releaser);
    CloseHandle(observer);
    CloseHandle(probe.release);
}

TEST(Threads, NullProcStartsNothingAndANullHandleCountsAsEnded) {
    EXPECT_EQ(plat::BeginThread(nullptr, nullptr), nullptr);
    EXPECT_TRUE(plat::ThreadHasEnded(nullptr));
    plat::JoinThread(nullptr);
}

}  // namespace
