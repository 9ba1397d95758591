// Library calls under a deadline, on one caller thread.
#include "check.h"

namespace check {

// The three events are auto-reset and start unsignalled, so one SetEvent releases one wait and
// request_ and done_ need no clearing between calls. A failed creation leaves a null handle, which
// Run and RunSequence test for.
Caller::Caller() {
    request_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    done_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    progress_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &Caller::Main, this, 0, nullptr);
}

void Caller::Run(const std::wstring& name, const std::function<void()>& call) {
    if (thread_ == nullptr || request_ == nullptr || done_ == nullptr) {
        call();  // no thread to spare: the call runs here, without its deadline
        return;
    }
    // The job is stored before request_ is set, so Main finds it in place when it wakes.
    job_ = call;
    SetEvent(request_);
    if (WaitForSingleObject(done_, kCallDeadlineMs) == WAIT_OBJECT_0) return;
    Hung(name);
}

void Caller::RunSequence(const char* const* names, std::size_t count, const std::function<void()>& job) {
    if (thread_ == nullptr || request_ == nullptr || done_ == nullptr || progress_ == nullptr) {
        job();
        return;
    }
    step_ = 0;
    // A sequence can end with done_ and progress_ both set: the wait then reports done_, the lower
    // index, and progress_ stays set. Left so, it would restart the next sequence's first
    // deadline.
    ResetEvent(progress_);
    job_ = job;
    SetEvent(request_);
    // Each Next() starts the next call's deadline afresh.
    const HANDLE events[2] = {done_, progress_};
    for (;;) {
        const DWORD woke = WaitForMultipleObjects(2, events, FALSE, kCallDeadlineMs);
        if (woke == WAIT_OBJECT_0) return;
        if (woke == WAIT_OBJECT_0 + 1) continue;
        const std::size_t step = step_.load();
        // step counts the Next() calls, so 1 names names[0]; 0 means the job stuck before its
        // first Next().
        Hung(step >= 1 && step <= count ? Wide(names[step - 1]) : std::wstring(L"A library call"));
    }
}

void Caller::Next() {
    ++step_;
    SetEvent(progress_);
}

void Caller::Hung(const std::wstring& name) {
    Out().Line(name + L" did not return within " + std::to_wstring(kCallDeadlineMs / 1000) +
               L" s: the library hangs.");
    TheFindings().hungCall = name;
    Finish();
}

DWORD WINAPI Caller::Main(void* self) {
    Caller& caller = *static_cast<Caller*>(self);
    for (;;) {
        WaitForSingleObject(caller.request_, INFINITE);
        caller.job_();
        SetEvent(caller.done_);
    }
}

}  // namespace check
