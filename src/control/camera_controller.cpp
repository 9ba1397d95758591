// The controller behind each pane's Start, QVGA, VGA and Depth Map controls, and the
// display worker that polls the camera library, fetches a frame, renders the depth map
// gray and draws one of the two into the pane.
#include "control/camera_controller.h"

#include "resource.h"

namespace control {

static_assert(CAM_RUNNING == camera::kCameraStateRunning,
              "the binding stops the cameras whose state is CAM_RUNNING");

const CameraControls kCameraControls[frames::kCameraCount] = {
    {IDC_CAMERA1, IDC_START1, IDC_QVGA1, IDC_VGA1, IDC_DEPTHMAP1, IDC_DEPTHONLY1, camera::kCameraCode[0]},
    {IDC_CAMERA2, IDC_START2, IDC_QVGA2, IDC_VGA2, IDC_DEPTHMAP2, IDC_DEPTHONLY2, camera::kCameraCode[1]},
};

namespace {

constexpr uint32_t kPollIntervalMs = 10;
constexpr uint32_t kFrameIntervalMs = 30;

int32_t ReadCheck(plat::WindowHandle dialog, int controlId) {
    return plat::GetButtonCheck(plat::GetDlgItemHandle(dialog, controlId)) != 0 ? 1 : 0;
}

// Waits for the camera's previous worker, if any, to leave its loop. A stopped
// worker ends after at most the rest of its pass and one sleep, and it never waits on
// the dialog's thread, so this wait is short and cannot deadlock.
void JoinPreviousWorker(CameraPanes& panes, int c) {
    if (panes.m_hWorker[c] == nullptr) return;
    plat::JoinThread(panes.m_hWorker[c]);
    panes.m_hWorker[c] = nullptr;
}

}  // namespace

uint32_t ViewThreadProc(void* pParam) {
    ViewThreadParam* param = static_cast<ViewThreadParam*>(pParam);
    const plat::DcHandle dc = plat::GetWindowDc(param->hWnd);
    while (param->bRunning.load() != 0) {
        camera::CameraLibrary& lib = param->pLibrary != nullptr ? *param->pLibrary : camera::TheCameraLibrary();
        if (lib.QUELT_IsNewFrame(param->nDevice) == 0) {
            plat::SleepMs(kPollIntervalMs);
            continue;
        }
        // Read once, before the fetch: a change later in this pass shows from the next
        // frame on.
        const int32_t showDepthMap = param->pbDepthMap->load();
        camera::FetchFrame(lib, param->nDevice, param->pCamera, param->pDepth);
        // The depth map is rendered every frame, whichever picture is shown, so that a
        // switch of the Depth Map box shows a current view at once.
        frames::ConvertDepthToGray(param->pDepth, param->pDepthView);
        if (showDepthMap != 0)
            frames::DrawIntoPane(dc, param->rcView, param->pDepthView, frames::Presentation::DepthView);
        else
            frames::DrawIntoPane(dc, param->rcView, param->pCamera, frames::Presentation::CameraPicture);
        plat::SleepMs(kFrameIntervalMs);
    }
    plat::ReleaseWindowDc(param->hWnd, dc);
    return 0;
}

void OnStart(CameraPanes& panes, camera::CameraLibrary& lib, plat::WindowHandle dialog, int c) {
    const CameraControls& ids = kCameraControls[c];
    ViewThreadParam& param = panes.m_Param[c];

    if (panes.m_nState[c] == CAM_RUNNING) {
        // Stop: the worker leaves at its next loop test; nothing waits for it here.
        param.bRunning.store(0);
        if (lib.QUELT_StopCam != nullptr) lib.QUELT_StopCam(c);
        panes.m_nState[c] = CAM_STOPPED;
        return;
    }

    // Refuse rather than call through a missing entry point or hand the library and the
    // worker a buffer that was never allocated.
    if (!lib.IsLoaded() || !lib.CanStream()) {
        plat::ShowMessageBox(L"Load DLL Error!");
        return;
    }
    if (!frames::CameraBuffersComplete(panes.m_pFrame[c])) {
        plat::ShowMessageBox(L"Memory allocation error");
        return;
    }

    // A previous worker of this camera may still be finishing its last pass on this
    // parameter block and these buffers.
    JoinPreviousWorker(panes, c);

    const int32_t depthOnly = ReadCheck(dialog, ids.idDepthOnly);
    param.bQvga = ReadCheck(dialog, ids.idQvga);

    frames::FrameBuffer* const* slot = panes.m_pFrame[c];
    if (panes.m_nState[c] == CAM_UNINIT) {
        void* const bufferA = depthOnly != 0 ? nullptr : slot[frames::SLOT_CAMERA];
        if (lib.InitQueltCam(0, 0, ids.cameraCode, camera::kFrameRate, bufferA, slot[frames::SLOT_INIT_B],
                             slot[frames::SLOT_INIT_C], 0) == 0) {
            plat::ShowMessageBox(L"Error Initilizing Camera!");
            return;
        }
    }

    param.bRunning.store(1);
    param.hWnd = plat::GetDlgItemHandle(dialog, ids.idPane);
    param.pCamera = slot[frames::SLOT_CAMERA];
    param.pDepthView = slot[frames::SLOT_DEPTH_VIEW];
    param.pDepth = slot[frames::SLOT_DEPTH];
    param.nDevice = c;
    param.pbDepthMap = &panes.m_bDepthMap[c];
    param.rcView = panes.m_rcView[c];
    param.pLibrary = &lib;

    panes.m_nState[c] = CAM_STOPPED;
    if (param.bQvga == 1)
        lib.QUELT_SetResolution(c, 320, 240);
    else
        lib.QUELT_SetResolution(c, 640, 480);
    lib.QUELT_StartCam(c);
    // A worker that cannot be started leaves the camera streaming with nothing drawn;
    // the next Start stops it as usual.
    panes.m_hWorker[c] = plat::BeginThread(&ViewThreadProc, &param);
    panes.m_nState[c] = CAM_RUNNING;
}

void OnResolution(CameraPanes& panes, camera::CameraLibrary& lib, int c, bool qvga) {
    if (!lib.IsLoaded()) {
        plat::ShowMessageBox(L"Load DLL Error!");
        return;
    }
    if (panes.m_nState[c] > 0 && lib.QUELT_SetResolution != nullptr) {
        if (qvga)
            lib.QUELT_SetResolution(c, 320, 240);
        else
            lib.QUELT_SetResolution(c, 640, 480);
    }
}

void OnDepthMap(CameraPanes& panes, plat::WindowHandle dialog, int c) {
    panes.m_bDepthMap[c].store(plat::GetButtonCheck(plat::GetDlgItemHandle(dialog, kCameraControls[c].idDepthMap)));
}

void StopWorkers(CameraPanes& panes) {
    for (int c = 0; c < frames::kCameraCount; ++c) panes.m_Param[c].bRunning.store(0);
    for (int c = 0; c < frames::kCameraCount; ++c) JoinPreviousWorker(panes, c);
}

}  // namespace control
