// Threads, sleeping, the clock and the bounded waits on the host, the counterpart of
// platform_win32_threads.cpp. A thread handle is a heap object around a
// std::thread and the flag set once the thread has ended; JoinThread waits and frees it.
// As a Windows thread handle signals only after every loaded library's thread-detach
// notification has run, the flag is set by the thread's first thread-local object,
// whose destructor runs after those of every thread-local object constructed later (a
// library's thread-exit work included). A thread left behind (LeaveThreadBehind) is
// detached and frees the object itself when it ends. Every sleep is logged per thread,
// so tests can check a worker's pacing without timing it.
//
// The Windows timer model (SetWindowsTickModel) makes SleepMs and MonotonicMs behave as
// on Windows with its default timer: sleeps last whole ticks of 15.625 ms, and the clock
// advances in such ticks.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/host/host_platform.h"
#include "platform/host/host_state.h"
#include "platform/platform.h"

namespace plat {
namespace {

struct HostThread {
    std::thread thread;
    std::thread::id id;
    std::atomic<bool> ended{false};
    // The handle's holder and the running thread; the last one to let go frees it.
    std::atomic<int> owners{2};
    // kHeld until either the procedure returns (kReturned) or the holder leaves the
    // thread behind (kLeftBehind), whichever comes first.
    std::atomic<int> fate{0};
};

constexpr int kHeld = 0;
constexpr int kReturned = 1;
constexpr int kLeftBehind = 2;

hostimpl::ThreadsPart& TheThreads() { return hostimpl::TheHostState().threads; }

void LetGo(HostThread* handle) {
    if (handle->owners.fetch_sub(1) == 1) delete handle;
}

// The waits poll: a handful of milliseconds is nothing beside the bounds they serve.
constexpr auto kWaitPoll = std::chrono::milliseconds(1);

// Windows' default timer tick, 1/64 s, in microseconds.
constexpr int64_t kTickUs = 15625;

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The end of a wait of `ms` from now: exact, or under the timer model the first tick
// boundary at or after it.
std::chrono::steady_clock::time_point WaitEnd(uint32_t ms) {
    int64_t endUs = NowUs() + static_cast<int64_t>(ms) * 1000;
    if (TheThreads().windowsTicks.load() && ms > 0) endUs = (endUs + kTickUs - 1) / kTickUs * kTickUs;
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(endUs));
}

// Marks the thread ended when the thread's thread-local objects are destroyed.
void FinishThread(HostThread* handle) {
    int fate = kHeld;
    if (!handle->fate.compare_exchange_strong(fate, kReturned)) --TheThreads().leftBehind;  // it was left
    handle->ended.store(true, std::memory_order_release);
    LetGo(handle);
}

struct ExitMark {
    HostThread* handle = nullptr;
    ~ExitMark() {
        if (handle != nullptr) FinishThread(handle);
    }
};

}  // namespace

ThreadHandle BeginThread(ThreadProc proc, void* param) {
    if (proc == nullptr) return nullptr;
    if (TheThreads().failNextStart.exchange(false)) return nullptr;
    HostThread* handle = new HostThread;
    try {
        // The new thread touches only `ended`; `thread` and `id` belong to the caller.
        handle->thread = std::thread([handle, proc, param] {
            // The thread's first thread-local object: destroyed last, at the thread's end.
            static thread_local ExitMark mark;
            mark.handle = handle;
            proc(param);
        });
    } catch (const std::system_error&) {
        delete handle;
        return nullptr;
    }
    handle->id = handle->thread.get_id();
    ++TheThreads().liveThreads;
    return handle;
}

bool ThreadHasEnded(ThreadHandle thread) {
    if (thread == nullptr) return true;
    return static_cast<HostThread*>(thread)->ended.load(std::memory_order_acquire);
}

void JoinThread(ThreadHandle thread) {
    if (thread == nullptr) return;
    HostThread* handle = static_cast<HostThread*>(thread);
    if (handle->thread.joinable()) handle->thread.join();
    --TheThreads().liveThreads;
    LetGo(handle);
}

uint64_t MonotonicMs() {
    const int64_t us = NowUs();
    if (TheThreads().windowsTicks.load()) return static_cast<uint64_t>(us / kTickUs * kTickUs / 1000);
    return static_cast<uint64_t>(us / 1000);
}

namespace {

bool WaitForEnd(ThreadHandle thread, uint32_t timeoutMs, bool pump) {
    if (thread == nullptr) return true;
    const auto deadline = WaitEnd(timeoutMs);
    for (;;) {
        if (ThreadHasEnded(thread)) return true;
        if (pump) {
            std::function<void()> hook;
            {
                std::lock_guard<std::mutex> lock(TheThreads().pumpMutex);
                hook = TheThreads().pumpHook;
            }
            if (hook) hook();
            if (ThreadHasEnded(thread)) return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kWaitPoll);
    }
}

}  // namespace

bool WaitForThreadEnd(ThreadHandle thread, uint32_t timeoutMs) { return WaitForEnd(thread, timeoutMs, false); }

bool WaitForThreadEndPumping(ThreadHandle thread, uint32_t timeoutMs) {
    return WaitForEnd(thread, timeoutMs, true);
}

void LeaveThreadBehind(ThreadHandle thread) {
    if (thread == nullptr) return;
    HostThread* handle = static_cast<HostThread*>(thread);
    // Counted before the mark, so the thread's own decrement never comes first.
    ++TheThreads().leftBehind;
    int fate = kHeld;
    if (!handle->fate.compare_exchange_strong(fate, kLeftBehind)) --TheThreads().leftBehind;  // it had returned
    if (handle->thread.joinable()) handle->thread.detach();
    --TheThreads().liveThreads;
    LetGo(handle);
}

void SleepMs(uint32_t milliseconds) {
    TheThreads().sleeps.Add({std::this_thread::get_id(), milliseconds, false});
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_until(WaitEnd(milliseconds));
}

void SleepDispatchingMs(uint32_t milliseconds) {
    TheThreads().sleeps.Add({std::this_thread::get_id(), milliseconds, true});
    const auto deadline = WaitEnd(milliseconds);
    for (;;) {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(TheThreads().pumpMutex);
            const auto found = TheThreads().threadMessageHooks.find(std::this_thread::get_id());
            if (found != TheThreads().threadMessageHooks.end()) hook = found->second;
        }
        // The thread's messages, one at a time, then the clock again.
        if (hook) hook();
        if (std::chrono::steady_clock::now() >= deadline) return;
        if (!hook) {
            std::this_thread::sleep_until(deadline);
            return;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kWaitPoll, deadline - std::chrono::steady_clock::now()));
    }
}

namespace host {

void SetThreadMessageHook(std::thread::id thread, std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(TheThreads().pumpMutex);
    if (hook)
        TheThreads().threadMessageHooks[thread] = std::move(hook);
    else
        TheThreads().threadMessageHooks.erase(thread);
}

void FailNextThreadStart() { TheThreads().failNextStart.store(true); }

void SetWindowsTickModel(bool on) { TheThreads().windowsTicks.store(on); }

long LiveThreadCount() { return TheThreads().liveThreads.load(); }

long LeftBehindThreadCount() { return TheThreads().leftBehind.load(); }

void SetMessagePumpHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(TheThreads().pumpMutex);
    TheThreads().pumpHook = std::move(hook);
}

std::thread::id HostThreadId(ThreadHandle thread) {
    if (thread == nullptr) return std::thread::id();
    return static_cast<HostThread*>(thread)->id;
}

std::vector<SleepRecord> TakeSleepRecords() { return TheThreads().sleeps.Take(); }

std::vector<uint32_t> TakeSleeps() {
    std::vector<uint32_t> durations;
    for (const SleepRecord& record : TakeSleepRecords()) durations.push_back(record.milliseconds);
    return durations;
}

std::vector<uint32_t> PeekSleepsOf(std::thread::id thread) {
    std::vector<uint32_t> durations;
    for (const SleepRecord& record : TheThreads().sleeps.Peek()) {
        if (record.thread == thread) durations.push_back(record.milliseconds);
    }
    return durations;
}

void SetSleepHook(std::function<void(uint32_t)> hook) {
    if (!hook) {
        TheThreads().sleeps.SetHook(nullptr);
        return;
    }
    TheThreads().sleeps.SetHook([hook = std::move(hook)](const SleepRecord& record) { hook(record.milliseconds); });
}

}  // namespace host
}  // namespace plat
