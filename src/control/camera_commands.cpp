// The per-camera commands behind each pane's Start, QVGA, VGA and Depth Map controls,
// and the teardown: they change a camera's state, start and stop its display worker and
// tell the dialog what they did.
#include "control/camera_commands.h"

namespace control {

const wchar_t* const kCameraNotAnswering = L"The camera is not responding. Try again later.";
const wchar_t* const kInitCameraError = L"Error Initilizing Camera!";

namespace {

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
