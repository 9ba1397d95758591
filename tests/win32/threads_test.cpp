// Worker threads of the Win32 backend, beyond the contract's cases
// (tests/contract/threads_contract_test.cpp): _beginthreadex behind BeginThread, the
// thread's priority and exit code, the pumping wait's waking for a message that was
// already in the queue, and already looked at, when it began, and the quit request
// (WM_QUIT) it meets, which only Windows' queue carries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "pumping_courier.h"
#include "wait_ceiling.h"
#include "win32_owner_messages.h"
#include "win32_test_support.h"

namespace {

using ::testing::ElementsAre;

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

// The window whose message lets the held thread go: its procedure sets the event and
// notes the thread that handled the message.
constexpr UINT kMsgRelease = WM_APP + 7;
HANDLE g_release = nullptr;
std::vector<DWORD> g_releasedOn;

LRESULT CALLBACK ReleaseProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kMsgRelease) return DefWindowProcW(window, message, wParam, lParam);
    g_releasedOn.push_back(GetCurrentThreadId());
    SetEvent(g_release);
    return 0;
}

// A message posted before the wait began, and already seen by a PeekMessage that left it
// in the queue, wakes the wait all the same: a wait that woke only for input newer than
// the thread's last look would sleep on it to its deadline. Handling it is what lets the
// held thread end, so the wait's success shows that it handled the message.
TEST(Threads, ThePumpingWaitHandlesAMessageQueuedAndSeenBeforeItBegan) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &ReleaseProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"PairscopeThreadsRelease";
    RegisterClassW(&windowClass);
    const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    g_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(g_release, nullptr);
    g_releasedOn.clear();
    Probe probe;
    probe.release = g_release;
    const plat::ThreadHandle thread = plat::BeginThread(&ProbeProc, &probe);
    ASSERT_NE(thread, nullptr);
    // A second handle on the same thread, since the join closes the one it is given.
    HANDLE observer = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), static_cast<HANDLE>(thread), GetCurrentProcess(), &observer,
                                SYNCHRONIZE, FALSE, 0));

    ASSERT_TRUE(PostMessageW(window, kMsgRelease, 0, 0));
    MSG peeked;
    ASSERT_TRUE(PeekMessageW(&peeked, window, kMsgRelease, kMsgRelease, PM_NOREMOVE));
    const uint32_t guardMs = static_cast<uint32_t>(testwait::Ceiling(std::chrono::milliseconds(10000)).count());
    const bool ended = plat::WaitForThreadEndPumping(thread, guardMs);
    if (!ended) {
        SetEvent(g_release);  // let the thread go, so the test fails instead of hanging
        WaitForSingleObject(observer, guardMs);
    }
    EXPECT_TRUE(ended) << "the wait slept on a message already in the queue";
    EXPECT_THAT(g_releasedOn, ElementsAre(GetCurrentThreadId())) << "handled once, by the waiting thread";
    EXPECT_EQ(WaitForSingleObject(observer, 0), WAIT_OBJECT_0);
    plat::JoinThread(thread);  // returns at once: the thread has ended
    EXPECT_EQ(probe.seenParam, &probe);

    CloseHandle(observer);
    CloseHandle(g_release);
    g_release = nullptr;
    DestroyWindow(window);
}

// A quit request is not the wait's to act on: the loop that the wait interrupted ends
// on it once the wait is over.
TEST(Threads, AQuitPostedDuringThePumpingWaitIsLeftForTheCallersLoop) {
    contract::Win32OwnerMessages messages;
    contract::Courier courier{&messages, [](contract::OwnerMessages& m) {
                                  static_cast<contract::Win32OwnerMessages&>(m).PostQuitRequest(42);
                              }};
    const contract::Waited waited = contract::WaitPumpingFor(courier);
    EXPECT_TRUE(waited.ended);
    EXPECT_TRUE(waited.sawHandled) << "the quit request was never taken off the queue during the wait";
    int code = 0;
    EXPECT_TRUE(messages.TakeQuit(&code)) << "the quit request did not reach the caller's loop after the wait";
    EXPECT_EQ(code, 42);
    EXPECT_FALSE(messages.TakeQuit(&code)) << "one quit request came back as two";
}

}  // namespace
