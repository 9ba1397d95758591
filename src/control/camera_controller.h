// The per-camera controller behind a pane's Start, QVGA, VGA and Depth Map controls,
// and ViewThreadProc, the display worker that brings a streaming camera's frames to
// its pane. Both cameras share this code; only the constants of kCameraControls
// differ between them.
#pragma once

#include <atomic>
#include <cstdint>

#include "camera/camera_library.h"
#include "frames/frame_buffer.h"
#include "platform/platform.h"

namespace control {

enum CamState : int32_t {
    CAM_UNINIT = 0,
    CAM_STOPPED = 1,
    CAM_RUNNING = 2,
};

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t),
              "flags shared with the worker keep the size of a 32-bit int");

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
    // The binding the worker fetches through (set by Start); null means the
    // process-wide one.
    camera::CameraLibrary* pLibrary = nullptr;
};

// The control ids and camera code of one camera.
struct CameraControls {
    int idPane;
    int idStart;
    int idQvga;
    int idVga;
    int idDepthMap;
    int idDepthOnly;
    int32_t cameraCode;
};
extern const CameraControls kCameraControls[frames::kCameraCount];

// The dialog's per-camera members, each indexed by the camera index.
struct CameraPanes {
    plat::Rect m_rcView[frames::kCameraCount] = {};
    frames::FrameBuffer* m_pFrame[frames::kCameraCount][frames::SLOT_COUNT] = {};
    std::atomic<int32_t> m_bDepthMap[frames::kCameraCount] = {};
    int32_t m_nState[frames::kCameraCount] = {};
    ViewThreadParam m_Param[frames::kCameraCount];
    // The running (or last) worker of each camera, so that a new Start and the
    // teardown can wait for it to leave; null when there is none to wait for.
    plat::ThreadHandle m_hWorker[frames::kCameraCount] = {};
};

// The worker. pParam points at the camera's ViewThreadParam.
uint32_t ViewThreadProc(void* pParam);

// Handlers; `dialog` is the main dialog's window, whose controls they read.
void OnStart(CameraPanes& panes, camera::CameraLibrary& lib, plat::WindowHandle dialog, int c);
void OnResolution(CameraPanes& panes, camera::CameraLibrary& lib, int c, bool qvga);
void OnDepthMap(CameraPanes& panes, plat::WindowHandle dialog, int c);

// Teardown: clears both bRunning flags (camera 1 first) and waits until every worker
// has left its loop.
void StopWorkers(CameraPanes& panes);

}  // namespace control
