// The controller behind each pane's Start, QVGA, VGA and Depth Map controls, and the
// display worker that polls the camera library, fetches a frame, renders the depth map
// gray and draws one of the two into the pane.
#include "control/camera_controller.h"

#include <mutex>

namespace control {

const wchar_t* const kCameraNotAnswering = L"The camera is not responding. Try again later.";
const wchar_t* const kInitCameraError = L"Error Initilizing Camera!";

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

// Waits for the camera's previous worker, if any, to end, unless it hangs in a library
// call. False when it does (it may never come back).
bool WaitForPreviousWorker(CameraMembers& cameras, int c) {
    return !cameras.m_worker[c].Active() || cameras.m_worker[c].JoinUnlessHung(cameras.m_nCallBoundMs);
}

// Keeps what the camera library was given of camera c (slots 0, 1 and 2 at the
// initialisation, 0 and 4 at every fetch) allocated until the process ends.
void KeepLibraryBuffers(CameraMembers& cameras, int c) {
    for (int slot : {frames::kSlotCamera, frames::kSlotInitB, frames::kSlotInitC, frames::kSlotDepth}) {
        plat::KeepBlockUntilExit(cameras.m_pFrame[c][slot]);
        cameras.m_pFrame[c][slot] = nullptr;
    }
}

// Marks a camera's Start as under way for as long as it runs.
class InStart {
public:
    explicit InStart(bool& flag) : flag_(flag) { flag_ = true; }
    ~InStart() { flag_ = false; }
    InStart(const InStart&) = delete;
    InStart& operator=(const InStart&) = delete;

private:
    bool& flag_;
};

}  // namespace

const wchar_t* RefusalMessage(Outcome outcome) {
    switch (outcome) {
    case Outcome::kNoLibrary: return camera::kLoadDllError;
    case Outcome::kNoBuffers: return frames::kMemoryAllocationError;
    case Outcome::kNotAnswering: return kCameraNotAnswering;
    case Outcome::kInitFailed: return kInitCameraError;
    default: return nullptr;
    }
}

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

int32_t InitializeCamera(camera::CameraLibrary& lib, int c, bool depthOnly,
                         frames::FrameBuffer* const (&slot)[frames::kSlotCount]) {
    void* const bufferA = depthOnly ? nullptr : slot[frames::kSlotCamera];
    // A call ended by a delay-load failure answers 0, as a library that could not set the
    // camera up does.
    return lib.CallInitQueltCam(0, 0, camera::kCameraCode[c], camera::kFrameRate, bufferA, slot[frames::kSlotInitB],
                                slot[frames::kSlotInitC], 0)
        .value;
}

void ApplyResolution(camera::CameraLibrary& lib, int c, bool qvga) {
    if (qvga)
        lib.CallSetResolution(c, 320, 240);
    else
        lib.CallSetResolution(c, 640, 480);
}

void FillViewThreadParam(CameraMembers& cameras, camera::CameraLibrary& lib, int c, plat::WindowHandle pane) {
    ViewThreadParam& param = cameras.m_Param[c];
    frames::FrameBuffer* const* slot = cameras.m_pFrame[c];
    param.hWnd = pane;
    param.pCamera = slot[frames::kSlotCamera];
    param.pDepthView = slot[frames::kSlotDepthView];
    param.pDepth = slot[frames::kSlotDepth];
    param.nDevice = c;
    param.pbDepthMap = &cameras.m_bDepthMap[c];
    param.rcView = cameras.m_rcView[c];
    param.pLibrary = &lib;
}

Outcome ToggleStreaming(CameraMembers& cameras, camera::CameraLibrary& lib, int c, plat::WindowHandle pane,
                        const std::function<StartChoices()>& readChoices) {
    if (cameras.m_bClosing || cameras.m_bInStart[c]) return Outcome::kIgnored;
    const InStart underWay(cameras.m_bInStart[c]);
    ViewThreadParam& param = cameras.m_Param[c];

    if (cameras.m_nState[c] == camera::CAM_RUNNING) {
        // Stop: the worker leaves at its next loop test; nothing waits for it here.
        param.bRunning.store(0);
        if (lib.QUELT_StopCam != nullptr) lib.CallStopCam(c);
        cameras.m_nState[c] = camera::CAM_STOPPED;
        return Outcome::kStopped;
    }

    // Refuse rather than call through a missing entry point or hand the library and the
    // worker a buffer that was never allocated.
    if (!lib.IsBound() || !lib.CanStream()) return Outcome::kNoLibrary;
    if (!frames::CameraBuffersComplete(cameras.m_pFrame[c])) return Outcome::kNoBuffers;

    // A previous worker of this camera may still be finishing its last pass on this
    // parameter block and these buffers. A healthy one is gone within the wait; one
    // that is still inside the library after it may never come back, and the dialog's
    // thread must not wait for it: the click is refused and nothing changes.
    // The wait dispatches the dialog's messages, a close among them: on Windows that
    // only hides the window until this handler returns, so a Start that went on would
    // initialise and start a camera, or show a box, with no window behind it.
    const bool previousLeft = WaitForPreviousWorker(cameras, c);
    if (cameras.m_bClosing) return Outcome::kIgnored;
    if (!previousLeft) return Outcome::kNotAnswering;

    const StartChoices choices = readChoices();
    param.bQvga = choices.qvga ? 1 : 0;

    if (cameras.m_nState[c] == camera::CAM_UNINIT && InitializeCamera(lib, c, choices.depthOnly, cameras.m_pFrame[c]) == 0)
        return Outcome::kInitFailed;

    param.bRunning.store(1);
    FillViewThreadParam(cameras, lib, c, pane);

    cameras.m_nState[c] = camera::CAM_STOPPED;
    ApplyResolution(lib, c, param.bQvga == 1);
    lib.CallStartCam(c);
    // A worker that cannot be started leaves the camera streaming with nothing drawn;
    // the next Start stops it as usual.
    cameras.m_worker[c].Begin(param);
    cameras.m_nState[c] = camera::CAM_RUNNING;
    return Outcome::kStreaming;
}

Outcome SetResolution(CameraMembers& cameras, camera::CameraLibrary& lib, int c, bool qvga) {
    if (cameras.m_bClosing) return Outcome::kIgnored;
    // The state comes first: a camera is initialised only through a binding, so
    // without the library the radios do nothing and say nothing.
    if (cameras.m_nState[c] <= camera::CAM_UNINIT) return Outcome::kIgnored;
    if (!lib.IsBound() || lib.QUELT_SetResolution == nullptr) return Outcome::kIgnored;
    ApplyResolution(lib, c, qvga);
    return Outcome::kResolutionSet;
}

void StoreDepthMapChoice(CameraMembers& cameras, int c, int32_t checkState) {
    if (cameras.m_bClosing) return;
    cameras.m_bDepthMap[c].store(checkState);
}

void BeginClosing(CameraMembers& cameras) { cameras.m_bClosing = true; }

bool StopWorkers(CameraMembers& cameras) {
    BeginClosing(cameras);
    for (int c = 0; c < camera::kCameraCount; ++c) cameras.m_Param[c].bRunning.store(0);
    // Both workers were told at once, so their calls run out side by side: the second
    // camera's wait begins where the first one's ended, and a call of each is given the
    // whole bound from its own start.
    bool allLeft = true;
    for (int c = 0; c < camera::kCameraCount; ++c) {
        Worker& worker = cameras.m_worker[c];
        while (worker.Active()) {
            if (worker.JoinUnlessHung(cameras.m_nCallBoundMs)) break;
            // It may never come back (a call that does not return, a thread end that
            // waits for the loader); it runs on alone and touches nothing of ours. It
            // may have moved on since it was judged, and is then waited for again.
            if (worker.LeaveBehindIfHung(cameras.m_nCallBoundMs)) allLeft = false;
        }
    }
    return allLeft;
}

bool ShutDown(CameraMembers& cameras, camera::CameraLibrary& lib) {
    bool keepLibraryBuffers = true;
    const bool allLeft = StopWorkers(cameras);
    if (allLeft)
        keepLibraryBuffers =
            camera::UnloadCameraLibrary(lib, cameras.m_nState) == camera::Unloaded::kKeptUntilExit;
    else
        camera::LeaveCameraLibraryLoaded(lib);
    if (keepLibraryBuffers) {
        for (int c = 0; c < camera::kCameraCount; ++c) {
            if (cameras.m_nState[c] > camera::CAM_UNINIT) KeepLibraryBuffers(cameras, c);
        }
    }
    for (int c = 0; c < camera::kCameraCount; ++c) frames::ReleaseFrameBuffers(cameras.m_pFrame[c]);
    return allLeft;
}

}  // namespace control
