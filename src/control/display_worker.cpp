// The display worker: its thread's loop (poll the camera library, fetch a frame, render
// the depth map gray, draw one of the two into the pane), its moves between the places
// of its link, and the dialog's thread's hold on it (start, bounded joins, leaving it
// behind).
#include "control/display_worker.h"

#include <mutex>

namespace control {

namespace {

constexpr uint32_t kPollIntervalMs = 10;
constexpr uint32_t kFrameIntervalMs = 30;
// How long a wait for a worker looks at a time while the worker is in its own code (which
// it leaves within the rest of its pass) rather than where it may be left behind.
constexpr uint32_t kOwnCodeWaitMs = 10;
// The fetch lock's wait looks again after this long (on Windows, a timer tick).
constexpr uint32_t kFetchLockPollMs = 1;

void LetGo(WorkerLink* link) {
    if (link->holders.fetch_sub(1) == 1) delete link;
}

// Moves the worker from `from` (whenever it got there) to `to`, which it reaches now.
// Fails if it is elsewhere: only the dialog's thread moves it meanwhile, to kLeftBehind.
bool Move(std::atomic<uint64_t>& where, WorkerPlace from, WorkerPlace to) {
    uint64_t seen = where.load();
    while (WorkerLink::PlaceOf(seen) == from) {
        if (where.compare_exchange_weak(seen, WorkerLink::Pack(to, WorkerLink::NowMs()))) return true;
    }
    return false;
}

bool MayBeLeftBehind(WorkerPlace place) {
    return place == WorkerPlace::kStarting || place == WorkerPlace::kInLibrary || place == WorkerPlace::kLeaving;
}

// Marks the start of each call of a fetch sequence, so that a slow sequence of calls
// that each return is not taken for one call that does not.
void BeforeLibraryCall(void* pLink) { static_cast<WorkerLink*>(pLink)->EnterLibrary(); }

// Tries for the fetch lock until kFetchLockWaitMs have passed on the clock. Polled with
// try_lock (a healthy fetch holds it for milliseconds) rather than a timed lock, which
// not every thread checker follows. The clock is read only once the lock is found
// taken: the usual frame takes it at the first try.
bool TakeFetchLock(std::unique_lock<std::mutex>& hold) {
    if (hold.try_lock()) return true;
    const uint64_t deadline = plat::MonotonicMs() + kFetchLockWaitMs;
    for (;;) {
        plat::SleepMs(kFetchLockPollMs);
        if (hold.try_lock()) return true;
        if (plat::MonotonicMs() >= deadline) return false;
    }
}

// The thread procedure behind Worker::Begin: the worker takes its own code over (unless
// it was left behind before it began), runs, and lets go of its link.
uint32_t WorkerEntry(void* pLink) {
    WorkerLink* link = static_cast<WorkerLink*>(pLink);
    if (link->TakeOwnCode()) ViewThreadProc(link->param);
    LetGo(link);
    return 0;
}

}  // namespace

bool WorkerLink::TakeOwnCode() { return Move(where, WorkerPlace::kStarting, WorkerPlace::kOwnCode); }
// From its own code, or between two calls of a sequence, where the dialog's thread may
// have left it behind meanwhile: that mark stays.
void WorkerLink::EnterLibrary() {
    uint64_t seen = where.load();
    while (PlaceOf(seen) != WorkerPlace::kLeftBehind) {
        if (where.compare_exchange_weak(seen, Pack(WorkerPlace::kInLibrary, NowMs()))) return;
    }
}
bool WorkerLink::BackFromLibrary() { return Move(where, WorkerPlace::kInLibrary, WorkerPlace::kOwnCode); }
void WorkerLink::Leave() { where.store(Pack(WorkerPlace::kLeaving, NowMs())); }
bool WorkerLink::LeaveBehindIfThereFor(uint32_t boundMs) {
    uint64_t seen = where.load();
    // Judged on the word as read: a worker that has moved on since (into the next call,
    // say) fails the exchange and is judged afresh.
    while (MayBeLeftBehind(PlaceOf(seen)) && NowMs() - SinceOf(seen) >= boundMs) {
        if (where.compare_exchange_weak(seen, Pack(WorkerPlace::kLeftBehind, NowMs()))) return true;
    }
    return false;
}

bool Worker::Begin(ViewThreadParam& param) {
    WorkerLink* link = new WorkerLink(&param);
    param.pLink = link;
    const plat::ThreadHandle thread = plat::BeginThread(&WorkerEntry, link);
    if (thread == nullptr) {
        param.pLink = nullptr;
        delete link;
        return false;
    }
    thread_ = thread;
    link_ = link;
    return true;
}

bool Worker::Join(uint32_t timeoutMs) {
    if (!plat::WaitForThreadEndPumping(thread_, timeoutMs)) return false;
    plat::JoinThread(thread_);  // returns at once: the thread has ended
    LetGo(link_);
    thread_ = nullptr;
    link_ = nullptr;
    return true;
}

bool Worker::JoinUnlessHung(uint32_t boundMs) {
    for (;;) {
        const uint64_t seen = link_->where.load();
        const WorkerPlace place = WorkerLink::PlaceOf(seen);
        const uint32_t there = WorkerLink::NowMs() - WorkerLink::SinceOf(seen);
        if (!MayBeLeftBehind(place)) {
            // In its own code (it gets on by itself), or back from the library and about to
            // return: looked at again shortly.
            if (Join(kOwnCodeWaitMs)) return true;
        } else if (there < boundMs) {
            // Until the place's time is up; a worker that moves on meanwhile (the next call
            // of its pass) is judged afresh then.
            if (Join(boundMs - there)) return true;
        } else {
            // Hung by the clock. One more short look, for a call that came back just now:
            // a worker that has moved on since is judged afresh.
            if (Join(kOwnCodeWaitMs)) return true;
            if (link_->where.load() == seen) return false;
        }
    }
}

bool Worker::LeaveBehind() { return LeaveBehindIfHung(0); }

bool Worker::LeaveBehindIfHung(uint32_t boundMs) {
    if (!link_->LeaveBehindIfThereFor(boundMs)) return false;
    plat::LeaveThreadBehind(thread_);
    LetGo(link_);
    thread_ = nullptr;
    link_ = nullptr;
    return true;
}

WorkerPlace Worker::Place() const { return link_->Place(); }

FrameOutcome ShowFrame(ViewThreadParam& param, plat::DcHandle dc, WorkerLink& link) {
    camera::CameraLibrary& lib = *param.pLibrary;
    // Read once, before the fetch: a change later in this pass shows from the next
    // frame on.
    const int32_t showDepthMap = param.pbDepthMap->load();
    {
        // The other camera's worker may hold the lock inside a call that never
        // returns: then this frame is let go, and the running flag stays answered.
        std::unique_lock<std::mutex> hold(lib.fetchLock, std::defer_lock);
        if (!TakeFetchLock(hold)) return FrameOutcome::kLetGo;
        // Everything the calls take is copied before the worker says it is inside the
        // library: from then on the dialog may be gone.
        const int32_t device = param.nDevice;
        frames::FrameBuffer* const camera = param.pCamera;
        frames::FrameBuffer* const depth = param.pDepth;
        const bool fetched = camera::FetchFrameHeld(lib, device, camera, depth, &BeforeLibraryCall, &link);
        if (!link.BackFromLibrary()) return FrameOutcome::kLeftBehind;
        // A call that failed (a delay-load failure) left the buffers as they were: the
        // pane keeps its last picture.
        if (!fetched) return FrameOutcome::kFailed;
    }
    // The depth map is rendered every frame, whichever picture is shown, so that a
    // switch of the Depth Map box shows a current view at once.
    frames::ConvertDepthToGray(param.pDepth, param.pDepthView);
    if (showDepthMap != 0)
        frames::DrawIntoPane(dc, param.rcView, param.pDepthView, frames::Presentation::DepthView);
    else
        frames::DrawIntoPane(dc, param.rcView, param.pCamera, frames::Presentation::CameraPicture);
    return FrameOutcome::kShown;
}

uint32_t ViewThreadProc(void* pParam) {
    ViewThreadParam& param = *static_cast<ViewThreadParam*>(pParam);
    WorkerLink& link = *param.pLink;
    const plat::DcHandle dc = plat::GetWindowDc(param.hWnd);
    while (param.bRunning.load() != 0) {
        // Copied before the call, as in ShowFrame.
        camera::CameraLibrary& lib = *param.pLibrary;
        const int32_t device = param.nDevice;
        link.EnterLibrary();
        const camera::CallResult ready = lib.CallIsNewFrame(device);
        if (!link.BackFromLibrary()) return 0;
        if (ready.Failed()) break;
        // Both pauses dispatch the thread's messages: a library may keep a window on
        // the thread that fetches, which its own threads send to and wait for before it
        // has a frame.
        if (ready.value == 0) {
            plat::SleepDispatchingMs(kPollIntervalMs);
            continue;
        }
        const FrameOutcome outcome = ShowFrame(param, dc, link);
        if (outcome == FrameOutcome::kLeftBehind) return 0;
        // A library that cannot fetch (a DLL it loads on first use is missing) would fail
        // every frame the same way: the worker leaves its loop, and the pane keeps its
        // last picture until the next Start stops the camera.
        if (outcome == FrameOutcome::kFailed) break;
        plat::SleepDispatchingMs(outcome == FrameOutcome::kShown ? kFrameIntervalMs : kPollIntervalMs);
    }
    plat::ReleaseWindowDc(param.hWnd, dc);
    // The last touch of the dialog's memory: what follows is the thread's end, which on
    // Windows runs every loaded library's thread-detach work and may wait for the loader.
    link.Leave();
    return 0;
}

}  // namespace control
