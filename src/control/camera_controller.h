// The per-camera controller behind a pane's Start, QVGA, VGA and Depth Map controls,
// and ViewThreadProc, the display worker that brings a streaming camera's frames to
// its pane. Both cameras share this code; only the camera index differs between them.
// The commands take the controls' states as values and return what they did: reading
// the controls and showing the boxes is the dialog's part.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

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

// How long one call into the camera library (or a worker's thread start or end, where
// the libraries' thread notifications run) may take before it counts as hung. A slow
// camera is not a hung one: a long exposure, or depth computed on a slow PC's processor,
// takes seconds. Start waits this long per call for the camera's previous worker before
// it refuses with kCameraNotAnswering, and the teardown waits as long before it leaves a
// worker behind.
constexpr uint32_t kLibraryCallBoundMs = 10000;

// The dialog's per-camera members, each indexed by the camera index: the panes'
// rectangles, the frame buffers, the Depth Map flags, the states, the workers' parameter
// blocks and the workers, and the flags of a Start under way and of the close.
// CPairscopeDlg inherits them, so they are its own members; the camera commands below
// take them by reference.
struct CameraMembers {
    plat::Rect m_rcView[camera::kCameraCount] = {};
    frames::FrameBuffer* m_pFrame[camera::kCameraCount][frames::kSlotCount] = {};
    std::atomic<int32_t> m_bDepthMap[camera::kCameraCount] = {};
    int32_t m_nState[camera::kCameraCount] = {};
    ViewThreadParam m_Param[camera::kCameraCount];
    // The running (or last) worker of each camera, so that a new Start and the
    // teardown can wait for it to leave.
    Worker m_worker[camera::kCameraCount];
    // Set while a camera's Start runs: its wait for the previous worker dispatches
    // messages, and a click on the same Start that comes out of the queue meanwhile is
    // ignored rather than run inside the first.
    bool m_bInStart[camera::kCameraCount] = {};
    // Set once the dialog is closing (BeginClosing) and by the teardown: from then on
    // the camera controls' handlers do nothing, even when a wait dispatches a click
    // that was still queued.
    bool m_bClosing = false;
    // How long one library call may take before the call counts as hung
    // (kLibraryCallBoundMs; the stress tests shorten it to reach the hung cases often).
    uint32_t m_nCallBoundMs = kLibraryCallBoundMs;
};

// How long, by the clock, a worker waits for the fetch lock before it lets the frame go
// and checks its running flag again.
constexpr uint32_t kFetchLockWaitMs = 100;
// Shown when Start is refused because the camera's previous worker is still inside a
// library call.
extern const wchar_t* const kCameraNotAnswering;
// Shown when the library refuses to initialise a camera.
extern const wchar_t* const kInitCameraError;

// What a camera command did. The refusals leave everything as it was; the dialog tells
// the user about each with RefusalMessage's text.
enum class Outcome {
    kIgnored,        // nothing done: the teardown has begun, a Start of the camera is
                     // under way, or (resolution) the camera is not initialised yet
    kStopped,        // Start stopped a streaming camera
    kStreaming,      // Start started the camera and its worker
    kResolutionSet,  // the library was given the chosen resolution
    kNoLibrary,      // refused: the library, or an entry point the command needs, is missing
    kNoBuffers,      // refused: one of the camera's frame buffers was never allocated
    kNotAnswering,   // refused: the camera's previous worker is still inside the library
    kInitFailed,     // refused: the library did not initialise the camera
};

// The text shown for a refusal; null for every other outcome.
const wchar_t* RefusalMessage(Outcome outcome);

// The state of a camera's controls that a Start reads.
struct StartChoices {
    bool depthOnly = false;  // Depth Only: the initialisation gets no camera-picture buffer
    bool qvga = false;       // QVGA (320 x 240) rather than VGA (640 x 480)
};

// The controls' state when the dialog opens (Depth Only ticked, VGA): what a first
// Start reads unless the user changed them.
constexpr StartChoices kStartDefaults{true, false};

// Start's initialisation of camera c: InitQueltCam with the camera's code, the frame
// rate and the camera's buffers A, B and C (A null with Depth Only). Its answer: non-zero
// when the camera is ready.
int32_t InitializeCamera(camera::CameraLibrary& lib, int c, bool depthOnly,
                         frames::FrameBuffer* const (&slot)[frames::kSlotCount]);
// Start's and the radios' resolution: 320 x 240 for QVGA, else 640 x 480.
void ApplyResolution(camera::CameraLibrary& lib, int c, bool qvga);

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

// Fills camera c's parameter block for a worker that draws into `pane` (the camera's
// pane window), as Start does before it starts the worker: the pane and its rectangle,
// the buffers, the device, the Depth Map flag and the binding. bRunning and bQvga are
// Start's own to set.
void FillViewThreadParam(CameraMembers& cameras, camera::CameraLibrary& lib, int c, plat::WindowHandle pane);

// The commands behind camera c's controls. All do nothing (kIgnored) once the teardown
// has begun.
// Start: stops a streaming camera, or else initialises it if need be (Depth Only as
// `readChoices` says), sets the chosen resolution, starts it and a worker that draws
// into `pane`, the camera's pane window. The controls are read through `readChoices`
// only once the previous worker has been waited for, so that a radio click handled
// during that wait is what this Start applies.
Outcome ToggleStreaming(CameraMembers& cameras, camera::CameraLibrary& lib, int c, plat::WindowHandle pane,
                        const std::function<StartChoices()>& readChoices);
// QVGA or VGA: asks the library for 320 x 240 or 640 x 480 once the camera is
// initialised; before that (and so always without the library) it does nothing.
Outcome SetResolution(CameraMembers& cameras, camera::CameraLibrary& lib, int c, bool qvga);
// Depth Map: stores the box's check state in the camera's Depth Map flag, which the
// worker reads once per frame: the depth map from its next frame on while it is
// non-zero, the camera picture otherwise.
void StoreDepthMapChoice(CameraMembers& cameras, int c, int32_t checkState);

// The dialog is closing (Exit, Escape, Enter, its close button): from now on the camera
// commands do nothing, and a Start whose wait for the previous worker dispatched the
// close stops there, without a library call or a box. The teardown calls it too.
void BeginClosing(CameraMembers& cameras);

// The teardown's steps, function by function, are written once, in docs/architecture.md
// ("Worker and teardown safety").
// Teardown, first part: stops the workers, leaving behind one that has spent the call
// bound (m_nCallBoundMs) where it may be left behind (Worker::LeaveBehindIfHung). True when
// every worker has ended; false when one was left behind.
bool StopWorkers(CameraMembers& cameras);

// The whole teardown after the window's own: StopWorkers, then the library and the
// buffers. True when every worker had ended; false when one was left behind, which may
// hold what the process's usual end waits for (the caller then ends the process at
// once, plat::EndProcessAtOnce).
bool ShutDown(CameraMembers& cameras, camera::CameraLibrary& lib);

}  // namespace control
