// The display worker: the thread that brings one streaming camera's frames to its pane
// (ViewThreadProc, ShowFrame), its parameter block, and how the dialog's thread holds it
// (Worker) and learns where it is (WorkerLink, WorkerPlace). Both cameras' workers run
// this code; only the parameter block differs between them.
#pragma once

#include <atomic>
#include <cstdint>

#include "camera/camera_library.h"
#include "frames/frame_buffer.h"
#include "platform/platform.h"

namespace control {

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t),
              "flags shared with the worker keep the size of a 32-bit int");

struct WorkerLink;

// The worker's parameter block; it lives in the dialog and every Start of the camera
// re-fills it. bRunning and the Depth Map flag are written by the dialog's thread and
// read by the worker without a lock, hence atomic.
struct ViewThreadParam {
    plat::WindowHandle hWnd = nullptr;
    frames::FrameBuffer* pCamera = nullptr;
    frames::FrameBuffer* pDepth = nullptr;
    frames::FrameBuffer* pDepthView = nullptr;
    plat::Rect rcView = {0, 0, 0, 0};
    std::atomic<int32_t> bRunning{0};
    int32_t bQvga = 0;
    int32_t nDevice = 0;
    std::atomic<int32_t>* pbDepthMap = nullptr;
    // The binding the worker fetches through (set by Start, with the rest).
    camera::CameraLibrary* pLibrary = nullptr;
    // The link of the worker started on this block (set by Worker::Begin).
    WorkerLink* pLink = nullptr;
};

// Where a worker is. Each place, what the worker may touch there, who moves it there and
// what a close does with a worker there are written once, in docs/architecture.md
// ("Worker and teardown safety"): the dialog's thread may leave a worker behind only
// where it touches nothing of the dialog's memory.
enum class WorkerPlace : int32_t {
    kStarting,
    kOwnCode,
    kInLibrary,
    kLeaving,
    kLeftBehind,
};

// What the dialog's thread and one worker share beyond the parameter block. It lives on
// the heap until both sides have let go of it, so a worker that comes back from a call
// that was given up on learns here, without touching the dialog's memory, that it has
// been left behind and must return at once.
struct WorkerLink {
    explicit WorkerLink(ViewThreadParam* forParam, WorkerPlace at = WorkerPlace::kStarting)
        : param(forParam), where(Pack(at, NowMs())) {}

    // The worker's moves. TakeOwnCode and BackFromLibrary fail once it has been left
    // behind. EnterLibrary comes before each library call, so that the time at the place
    // is that of the call under way.
    bool TakeOwnCode();
    void EnterLibrary();
    bool BackFromLibrary();
    void Leave();
    // The dialog's thread's moves: succeed only where the worker may be left behind, the
    // second only once it has been there (in one library call, its thread's start or its
    // thread's end) for `boundMs` by the clock.
    bool LeaveBehind() { return LeaveBehindIfThereFor(0); }
    bool LeaveBehindIfThereFor(uint32_t boundMs);
    WorkerPlace Place() const { return PlaceOf(where.load()); }
    // Milliseconds since the worker reached its place (or began its library call).
    uint32_t MsAtPlace() const { return NowMs() - SinceOf(where.load()); }

    ViewThreadParam* const param;
    // The place and the time the worker reached it, in one word so that both are read
    // and changed together: the low 32 bits of plat::MonotonicMs (durations are taken
    // modulo 2^32) above the place.
    std::atomic<uint64_t> where;
    // The dialog's thread and the worker; the last to let go frees the block.
    std::atomic<int32_t> holders{2};

    static uint32_t NowMs() { return static_cast<uint32_t>(plat::MonotonicMs()); }
    static uint64_t Pack(WorkerPlace at, uint32_t since) {
        return (uint64_t{since} << 32) | static_cast<uint32_t>(at);
    }
    static WorkerPlace PlaceOf(uint64_t word) { return static_cast<WorkerPlace>(static_cast<int32_t>(word)); }
    static uint32_t SinceOf(uint64_t word) { return static_cast<uint32_t>(word >> 32); }
};

// One camera's display worker as the dialog's thread holds it: its thread and its link.
// Begin is the only way a worker starts.
class Worker {
public:
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Starts ViewThreadProc on `param` with a new link (param.pLink). False, with
    // nothing started, if no thread could start.
    bool Begin(ViewThreadParam& param);
    // True from Begin until the worker has been joined or left behind.
    bool Active() const { return thread_ != nullptr; }
    // Waits up to `timeoutMs` for the worker's thread to end, dispatching the dialog's
    // thread's messages meanwhile (a library call may need them before it returns); once
    // it has ended, releases it and returns true.
    bool Join(uint32_t timeoutMs);
    // Waits, dispatching messages, for as long as the worker is not hung: true once its
    // thread has ended and been released; false once it has spent `boundMs` in one library
    // call, its thread's start or its thread's end. A worker in its own code is waited
    // for: it leaves its own code within the rest of its pass.
    bool JoinUnlessHung(uint32_t boundMs);
    // Leaves the worker to run on alone if it no longer touches the dialog's memory
    // (WorkerLink::LeaveBehind); false, with nothing changed, while it is in its own code.
    bool LeaveBehind();
    // The same, only once it has been where it may be left behind for `boundMs`.
    bool LeaveBehindIfHung(uint32_t boundMs);
    // The worker's thread and place, for tests.
    plat::ThreadHandle Thread() const { return thread_; }
    WorkerPlace Place() const;

private:
    plat::ThreadHandle thread_ = nullptr;
    WorkerLink* link_ = nullptr;
};

// How long, by the clock, a worker waits for the fetch lock before it lets the frame go
// and checks its running flag again.
constexpr uint32_t kFetchLockWaitMs = 100;

// The worker. pParam points at the camera's ViewThreadParam, whose pLink is the
// worker's link: it runs only on a thread that Worker::Begin started. Each pass polls
// the library, shows a frame when there is a new one (ShowFrame), and sleeps.
uint32_t ViewThreadProc(void* pParam);

// What became of one ShowFrame.
enum class FrameOutcome {
    kShown,       // fetched, converted and drawn
    kLetGo,       // the fetch lock stayed taken (the other camera's worker may be stuck)
    kLeftBehind,  // the teardown left the worker inside the fetch: return at once
    kFailed,      // a call of the fetch ended in a delay-load failure: the worker leaves
};

// One frame's work, once the library has said a new frame is ready: reads the Depth
// Map flag, takes the fetch lock (for at most kFetchLockWaitMs), selects the device and
// fetches the camera picture and the depth map, renders the depth map gray and draws
// the chosen picture into the pane through `dc`. `link` is the worker's link, on which
// it marks the fetch as a library call.
FrameOutcome ShowFrame(ViewThreadParam& param, plat::DcHandle dc, WorkerLink& link);

}  // namespace control
