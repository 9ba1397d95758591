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
    host::detail::HookedLog<host::SleepRecord> sleeps;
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
    TheThreads().sleeps.Add({std::this_thread::get_id(), milliseconds});
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace host {

void FailNextThreadStart() { TheThreads().failNextStart.store(true); }

long LiveThreadCount() { return TheThreads().liveThreads.load(); }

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

namespace detail {
void ResetThreads() { TheThreads().failNextStart.store(false); }
void ResetSleeps() { TheThreads().sleeps.Reset(); }
}  // namespace detail

}  // namespace host
}  // namespace plat
