// Threads and sleeping on the host. A thread handle is a heap object around a
// std::thread and the flag its procedure sets on return; JoinThread waits and frees it.
// Every sleep is logged per thread, so tests can check a worker's pacing without
// timing it.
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
};

struct ThreadState {
    std::atomic<bool> failNextStart{false};
    std::atomic<long> liveThreads{0};

    std::mutex sleepMutex;  // guards the two below
    std::vector<host::SleepRecord> sleeps;
    std::function<void(uint32_t)> sleepHook;
};

ThreadState& TheThreads() {
    static ThreadState state;
    return state;
}

}  // namespace

ThreadHandle BeginThread(ThreadProc proc, void* param) {
    if (proc == nullptr) return nullptr;
    if (TheThreads().failNextStart.exchange(false)) return nullptr;
    HostThread* handle = new HostThread;
    try {
        // The new thread touches only `ended`; `thread` and `id` belong to the caller.
        handle->thread = std::thread([handle, proc, param] {
            proc(param);
            handle->ended.store(true, std::memory_order_release);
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
    delete handle;
    --TheThreads().liveThreads;
}

void SleepMs(uint32_t milliseconds) {
    std::function<void(uint32_t)> hook;
    {
        ThreadState& t = TheThreads();
        std::lock_guard<std::mutex> lock(t.sleepMutex);
        t.sleeps.push_back({std::this_thread::get_id(), milliseconds});
        hook = t.sleepHook;
    }
    if (hook) hook(milliseconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace host {

void FailNextThreadStart() { TheThreads().failNextStart.store(true); }

long LiveThreadCount() { return TheThreads().liveThreads.load(); }

std::thread::id HostThreadId(ThreadHandle thread) {
    if (thread == nullptr) return std::thread::id();
    return static_cast<HostThread*>(thread)->id;
}

std::vector<SleepRecord> TakeSleepRecords() {
    ThreadState& t = TheThreads();
    std::lock_guard<std::mutex> lock(t.sleepMutex);
    std::vector<SleepRecord> taken;
    taken.swap(t.sleeps);
    return taken;
}

std::vector<uint32_t> TakeSleeps() {
    std::vector<uint32_t> durations;
    for (const SleepRecord& record : TakeSleepRecords()) durations.push_back(record.milliseconds);
    return durations;
}

std::vector<uint32_t> PeekSleepsOf(std::thread::id thread) {
    ThreadState& t = TheThreads();
    std::lock_guard<std::mutex> lock(t.sleepMutex);
    std::vector<uint32_t> durations;
    for (const SleepRecord& record : t.sleeps) {
        if (record.thread == thread) durations.push_back(record.milliseconds);
    }
    return durations;
}

void SetSleepHook(std::function<void(uint32_t)> hook) {
    ThreadState& t = TheThreads();
    std::lock_guard<std::mutex> lock(t.sleepMutex);
    t.sleepHook = std::move(hook);
}

namespace detail {
void ResetThreads() { TheThreads().failNextStart.store(false); }
void ResetSleeps() {
    ThreadState& t = TheThreads();
    std::lock_guard<std::mutex> lock(t.sleepMutex);
    t.sleeps.clear();
    t.sleepHook = nullptr;
}
}  // namespace detail

}  // namespace host
}  // namespace plat
