// Threads and sleeping on the host. A thread handle is a heap object around a
// std::thread and the flag its procedure sets on return; JoinThread waits and frees it.
// A thread left running (LeaveThreadRunning) is detached and frees the object itself
// when it returns. Every sleep is logged per thread, so tests can check a worker's
// pacing without timing it.
#include <atomic>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/host/host_internal.h"
#include "platform/host/host_platform.h"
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
    // thread running (kLeft), whichever comes first.
    std::atomic<int> fate{0};
};

constexpr int kHeld = 0;
constexpr int kReturned = 1;
constexpr int kLeft = 2;

std::atomic<bool> g_failNextStart{false};
std::atomic<long> g_liveThreads{0};
std::atomic<long> g_leftRunning{0};

std::mutex g_pumpMutex;
std::function<void()> g_pumpHook;

void LetGo(HostThread* handle) {
    if (handle->owners.fetch_sub(1) == 1) delete handle;
}

// The waits poll: a handful of milliseconds is nothing beside the bounds they serve.
constexpr auto kWaitPoll = std::chrono::milliseconds(1);

std::mutex g_sleepMutex;
std::vector<host::SleepRecord> g_sleeps;
std::function<void(uint32_t)> g_sleepHook;

}  // namespace

ThreadHandle BeginThread(ThreadProc proc, void* param) {
    if (proc == nullptr) return nullptr;
    if (g_failNextStart.exchange(false)) return nullptr;
    HostThread* handle = new HostThread;
    try {
        // The new thread touches only `ended`; `thread` and `id` belong to the caller.
        handle->thread = std::thread([handle, proc, param] {
            proc(param);
            int fate = kHeld;
            if (!handle->fate.compare_exchange_strong(fate, kReturned)) --g_leftRunning;  // it was left
            handle->ended.store(true, std::memory_order_release);
            LetGo(handle);
        });
    } catch (const std::system_error&) {
        delete handle;
        return nullptr;
    }
    handle->id = handle->thread.get_id();
    ++g_liveThreads;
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
    --g_liveThreads;
    LetGo(handle);
}

uint64_t MonotonicMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

namespace {

bool WaitForEnd(ThreadHandle thread, uint32_t timeoutMs, bool pump) {
    if (thread == nullptr) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (ThreadHasEnded(thread)) return true;
        if (pump) {
            std::function<void()> hook;
            {
                std::lock_guard<std::mutex> lock(g_pumpMutex);
                hook = g_pumpHook;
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

void LeaveThreadRunning(ThreadHandle thread) {
    if (thread == nullptr) return;
    HostThread* handle = static_cast<HostThread*>(thread);
    // Counted before the mark, so the thread's own decrement never comes first.
    ++g_leftRunning;
    int fate = kHeld;
    if (!handle->fate.compare_exchange_strong(fate, kLeft)) --g_leftRunning;  // it had returned
    if (handle->thread.joinable()) handle->thread.detach();
    --g_liveThreads;
    LetGo(handle);
}

void SleepMs(uint32_t milliseconds) {
    std::function<void(uint32_t)> hook;
    {
        std::lock_guard<std::mutex> lock(g_sleepMutex);
        g_sleeps.push_back({std::this_thread::get_id(), milliseconds});
        hook = g_sleepHook;
    }
    if (hook) hook(milliseconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace host {

void FailNextThreadStart() { g_failNextStart.store(true); }

long LiveThreadCount() { return g_liveThreads.load(); }

long LeftRunningThreadCount() { return g_leftRunning.load(); }

void SetMessagePumpHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(g_pumpMutex);
    g_pumpHook = std::move(hook);
}

std::thread::id HostThreadId(ThreadHandle thread) {
    if (thread == nullptr) return std::thread::id();
    return static_cast<HostThread*>(thread)->id;
}

std::vector<SleepRecord> TakeSleepRecords() {
    std::lock_guard<std::mutex> lock(g_sleepMutex);
    std::vector<SleepRecord> taken;
    taken.swap(g_sleeps);
    return taken;
}

std::vector<uint32_t> TakeSleeps() {
    std::vector<uint32_t> durations;
    for (const SleepRecord& record : TakeSleepRecords()) durations.push_back(record.milliseconds);
    return durations;
}

std::vector<uint32_t> PeekSleepsOf(std::thread::id thread) {
    std::lock_guard<std::mutex> lock(g_sleepMutex);
    std::vector<uint32_t> durations;
    for (const SleepRecord& record : g_sleeps) {
        if (record.thread == thread) durations.push_back(record.milliseconds);
    }
    return durations;
}

void SetSleepHook(std::function<void(uint32_t)> hook) {
    std::lock_guard<std::mutex> lock(g_sleepMutex);
    g_sleepHook = std::move(hook);
}

namespace detail {
void ResetThreads() {
    g_failNextStart.store(false);
    std::lock_guard<std::mutex> lock(g_pumpMutex);
    g_pumpHook = nullptr;
}
void ResetSleeps() {
    std::lock_guard<std::mutex> lock(g_sleepMutex);
    g_sleeps.clear();
    g_sleepHook = nullptr;
}
}  // namespace detail

}  // namespace host
}  // namespace plat
