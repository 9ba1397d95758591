// The per-camera commands behind a pane's Start, QVGA, VGA and Depth Map controls, and
// the teardown that stops the display workers and lets the library go. Both cameras share
// this code; only the camera index differs between them. The commands take the controls'
// states as values and return what they did: reading the controls and showing the boxes
// is the dialog's part.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "camera/camera_library.h"
#include "control/display_worker.h"
#include "frames/frame_buffer.h"
#include "platform/platform.h"

namespace control {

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
