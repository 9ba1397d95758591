// The controller behind each pane's Start, QVGA, VGA and Depth Map controls, and the
// display worker that polls the camera library, fetches a frame, renders the depth map
// gray and draws one of the two into the pane.
#include "control/camera_controller.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/afx.h"
#include "resource.h"

namespace control {

const CameraControls kCameraControls[camera::kCameraCount] = {
    {IDC_CAMERA1, IDC_START1, IDC_QVGA1, IDC_VGA1, IDC_DEPTHMAP1, IDC_DEPTHONLY1, camera::kCameraCode[0]},
    {IDC_CAMERA2, IDC_START2, IDC_QVGA2, IDC_VGA2, IDC_DEPTHMAP2, IDC_DEPTHONLY2, camera::kCameraCode[1]},
};

const wchar_t* const kCameraNotAnswering = L"The camera is not responding. Try again later.";
const wchar_t* const kInitCameraError = L"Error Initilizing Camera!";

namespace {

constexpr uint32_t kPollIntervalMs = 10;
constexpr uint32_t kFrameIntervalMs = 30;
// How long the teardown, past its budget, waits at a time for a worker that is in its
// own code (which ends its pass within milliseconds) rather than inside the library.
constexpr uint32_t kOwnCodeWaitMs = 10;

enum WorkerPlace : int32_t {
    kInOwnCode = 0,
    kInLibrary = 1,
    kLeftBehind = 2,
};

int32_t ReadCheck(plat::WindowHandle dialog, int controlId) {
    return plat::GetButtonCheck(plat::GetDlgItemHandle(dialog, controlId)) != 0 ? 1 : 0;
}

void LetGo(WorkerLink* link) {
    if (link != nullptr && link->holders.fetch_sub(1) == 1) delete link;
}

// Around every library call of the worker. Before the call the worker says it is
// leaving its own code; after it, it takes its own code back unless the teardown has
// left it behind meanwhile, in which case it must return without touching anything
// of the dialog's: parameter block, buffers, flags, window.
void EnterLibrary(WorkerLink* link) {
    if (link != nullptr) link->place.store(kInLibrary);
}
bool BackFromLibrary(WorkerLink* link) {
    if (link == nullptr) return true;
    int32_t expected = kInLibrary;
    return link->place.compare_exchange_strong(expected, kInOwnCode);
}
// The teardown's side: succeeds only while the worker is inside a library call.
bool LeaveBehind(WorkerLink* link) {
    if (link == nullptr) return false;
    int32_t expected = kInLibrary;
    return link->place.compare_exchange_strong(expected, kLeftBehind);
}

// Tries for the fetch lock for up to kFetchLockWaitMs. Polled with try_lock (a healthy
// fetch holds it for milliseconds) rather than a timed lock, which not every thread
// checker follows.
bool TakeFetchLock(std::unique_lock<std::mutex>& hold) {
    for (uint32_t waited = 0;; ++waited) {
        if (hold.try_lock()) return true;
        if (waited >= kFetchLockWaitMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

uint32_t RunWorker(ViewThreadParam* param, WorkerLink* link) {
    const plat::DcHandle dc = plat::GetWindowDc(param->hWnd);
    while (param->bRunning.load() != 0) {
        EnterLibrary(link);
        const int32_t ready = param->pLibrary->QUELT_IsNewFrame(param->nDevice);
        if (!BackFromLibrary(link)) return 0;
        if (ready == 0) {
            plat::SleepMs(kPollIntervalMs);
            continue;
        }
        const FrameOutcome outcome = ShowFrame(*param, dc, link);
        if (outcome == FrameOutcome::kLeftBehind) return 0;
        plat::SleepMs(outcome == FrameOutcome::kShown ? kFrameIntervalMs : kPollIntervalMs);
    }
    plat::ReleaseWindowDc(param->hWnd, dc);
    return 0;
}

// The QVGA/VGA choice as the library takes it.
void ApplyResolution(camera::CameraLibrary& lib, int c, bool qvga) {
    if (qvga)
        lib.QUELT_SetResolution(c, 320, 240);
    else
        lib.QUELT_SetResolution(c, 640, 480);
}

uint32_t LinkedViewThreadProc(void* pLink) {
    WorkerLink* link = static_cast<WorkerLink*>(pLink);
    // The worker starts "inside the library": until it takes its own code over here,
    // it has touched nothing of the dialog's, so a teardown may leave it behind even
    // before it has run.
    if (BackFromLibrary(link)) RunWorker(link->param, link);
    LetGo(link);
    return 0;
}

// Releases the camera's ended worker: its handle and its link.
void ForgetWorker(CameraPanes& panes, int c) {
    plat::JoinThread(panes.m_hWorker[c]);
    LetGo(panes.m_pWorkerLink[c]);
    panes.m_hWorker[c] = nullptr;
    panes.m_pWorkerLink[c] = nullptr;
}

// Waits a bounded time for the camera's previous worker, if any, to leave its loop.
// False when it is still running after that (stuck in a library call).
bool WaitForPreviousWorker(CameraPanes& panes, int c) {
    if (panes.m_hWorker[c] == nullptr) return true;
    if (!plat::WaitForThreadEnd(panes.m_hWorker[c], kRestartWaitMs)) return false;
    ForgetWorker(panes, c);
    return true;
}

// Keeps what the camera library was given of camera c (slots 0, 1 and 2 at the
// initialisation, 0 and 4 at every fetch) allocated until the process ends.
void KeepLibraryBuffers(CameraPanes& panes, int c) {
    for (int slot : {frames::kSlotCamera, frames::kSlotInitB, frames::kSlotInitC, frames::kSlotDepth}) {
        plat::KeepBlockUntilExit(panes.m_pFrame[c][slot]);
        panes.m_pFrame[c][slot] = nullptr;
    }
}

}  // namespace

FrameOutcome ShowFrame(ViewThreadParam& param, plat::DcHandle dc, WorkerLink* link) {
    camera::CameraLibrary& lib = *param.pLibrary;
    // Read once, before the fetch: a change later in this pass shows from the next
    // frame on.
    const int32_t showDepthMap = param.pbDepthMap->load();
    {
        // The other camera's worker may hold the lock inside a call that never
        // returns: then this frame is let go, and the running flag stays answered.
        std::unique_lock<std::mutex> hold(lib.fetchLock, std::defer_lock);
        if (!TakeFetchLock(hold)) return FrameOutcome::kLetGo;
        EnterLibrary(link);
        camera::FetchFrameHeld(lib, param.nDevice, param.pCamera, param.pDepth);
        if (!BackFromLibrary(link)) return FrameOutcome::kLeftBehind;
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

uint32_t ViewThreadProc(void* pParam) { return RunWorker(static_cast<ViewThreadParam*>(pParam), nullptr); }

bool BeginViewThread(CameraPanes& panes, int c) {
    WorkerLink* link = new WorkerLink;
    link->param = &panes.m_Param[c];
    link->place.store(kInLibrary);
    const plat::ThreadHandle thread = plat::BeginThread(&LinkedViewThreadProc, link);
    if (thread == nullptr) {
        delete link;
        return false;
    }
    panes.m_hWorker[c] = thread;
    panes.m_pWorkerLink[c] = link;
    return true;
}

void ToggleStreaming(CameraPanes& panes, camera::CameraLibrary& lib, plat::WindowHandle dialog, int c) {
    if (panes.m_bClosing) return;
    const CameraControls& ids = kCameraControls[c];
    ViewThreadParam& param = panes.m_Param[c];

    if (panes.m_nState[c] == camera::CAM_RUNNING) {
        // Stop: the worker leaves at its next loop test; nothing waits for it here.
        param.bRunning.store(0);
        if (lib.QUELT_StopCam != nullptr) lib.QUELT_StopCam(c);
        panes.m_nState[c] = camera::CAM_STOPPED;
        return;
    }

    // Refuse rather than call through a missing entry point or hand the library and the
    // worker a buffer that was never allocated.
    if (!lib.IsLoaded() || !lib.CanStream()) {
        afx::AfxMessageBox(camera::kLoadDllError);
        return;
    }
    if (!frames::CameraBuffersComplete(panes.m_pFrame[c])) {
        afx::AfxMessageBox(frames::kMemoryAllocationError);
        return;
    }

    // A previous worker of this camera may still be finishing its last pass on this
    // parameter block and these buffers. A healthy one is gone within the wait; one
    // that is still inside the library after it may never come back, and the dialog's
    // thread must not wait for it: the click is refused and nothing changes.
    if (!WaitForPreviousWorker(panes, c)) {
        afx::AfxMessageBox(kCameraNotAnswering);
        return;
    }

    const int32_t depthOnly = ReadCheck(dialog, ids.idDepthOnly);
    param.bQvga = ReadCheck(dialog, ids.idQvga);

    frames::FrameBuffer* const* slot = panes.m_pFrame[c];
    if (panes.m_nState[c] == camera::CAM_UNINIT) {
        void* const bufferA = depthOnly != 0 ? nullptr : slot[frames::kSlotCamera];
        if (lib.InitQueltCam(0, 0, ids.cameraCode, camera::kFrameRate, bufferA, slot[frames::kSlotInitB],
                             slot[frames::kSlotInitC], 0) == 0) {
            afx::AfxMessageBox(kInitCameraError);
            return;
        }
    }

    param.bRunning.store(1);
    param.hWnd = plat::GetDlgItemHandle(dialog, ids.idPane);
    param.pCamera = slot[frames::kSlotCamera];
    param.pDepthView = slot[frames::kSlotDepthView];
    param.pDepth = slot[frames::kSlotDepth];
    param.nDevice = c;
    param.pbDepthMap = &panes.m_bDepthMap[c];
    param.rcView = panes.m_rcView[c];
    param.pLibrary = &lib;

    panes.m_nState[c] = camera::CAM_STOPPED;
    ApplyResolution(lib, c, param.bQvga == 1);
    lib.QUELT_StartCam(c);
    // A worker that cannot be started leaves the camera streaming with nothing drawn;
    // the next Start stops it as usual.
    BeginViewThread(panes, c);
    panes.m_nState[c] = camera::CAM_RUNNING;
}

void SetResolution(CameraPanes& panes, camera::CameraLibrary& lib, int c, bool qvga) {
    if (panes.m_bClosing) return;
    if (!lib.IsLoaded()) {
        afx::AfxMessageBox(camera::kLoadDllError);
        return;
    }
    if (panes.m_nState[c] > camera::CAM_UNINIT && lib.QUELT_SetResolution != nullptr) ApplyResolution(lib, c, qvga);
}

void ShowDepthMapIfChecked(CameraPanes& panes, plat::WindowHandle dialog, int c) {
    if (panes.m_bClosing) return;
    panes.m_bDepthMap[c].store(plat::GetButtonCheck(plat::GetDlgItemHandle(dialog, kCameraControls[c].idDepthMap)));
}

bool StopWorkers(CameraPanes& panes, uint32_t budgetMs) {
    panes.m_bClosing = true;
    for (int c = 0; c < camera::kCameraCount; ++c) panes.m_Param[c].bRunning.store(0);
    const uint64_t deadline = plat::MonotonicMs() + budgetMs;
    bool allLeft = true;
    for (int c = 0; c < camera::kCameraCount; ++c) {
        while (panes.m_hWorker[c] != nullptr) {
            const uint64_t now = plat::MonotonicMs();
            const uint32_t wait = now < deadline ? static_cast<uint32_t>(deadline - now) : kOwnCodeWaitMs;
            if (plat::WaitForThreadEndPumping(panes.m_hWorker[c], wait)) {
                ForgetWorker(panes, c);
            } else if (plat::MonotonicMs() >= deadline && LeaveBehind(panes.m_pWorkerLink[c])) {
                // Inside a library call past the budget: it may never return. Its thread
                // runs on, and returns as soon as it is back.
                plat::LeaveThreadRunning(panes.m_hWorker[c]);
                LetGo(panes.m_pWorkerLink[c]);
                panes.m_hWorker[c] = nullptr;
                panes.m_pWorkerLink[c] = nullptr;
                allLeft = false;
            }
            // Otherwise the worker is in its own code, which finishes its pass within
            // milliseconds (or it has no link to be left behind by): wait on.
        }
    }
    return allLeft;
}

void TearDown(CameraPanes& panes, camera::CameraLibrary& lib) {
    bool keepLibraryBuffers = true;
    if (StopWorkers(panes))
        keepLibraryBuffers = camera::UnloadCameraLibrary(lib, panes.m_nState);
    else
        camera::LeaveCameraLibraryLoaded(lib);
    if (keepLibraryBuffers) {
        for (int c = 0; c < camera::kCameraCount; ++c) {
            if (panes.m_nState[c] > camera::CAM_UNINIT) KeepLibraryBuffers(panes, c);
        }
    }
    for (int c = 0; c < camera::kCameraCount; ++c) frames::ReleaseFrameBuffers(panes.m_pFrame[c]);
}

}  // namespace control
