// The run-time binding to "quelt_CAM.dll": loading it and resolving its eight entry
// points by name, releasing it at teardown after stopping the streaming cameras, and
// the select-and-fetch sequence the display workers share.
#include "camera/camera_library.h"

namespace camera {

const wchar_t* const kLoadDllError = L"Load DLL Error!";

namespace {

template <typename Fn, Fn CameraLibrary::*slot>
constexpr CameraEntry Entry(const char* name) {
    return {name, [](CameraLibrary& lib, void* address) { lib.*slot = reinterpret_cast<Fn>(address); },
            [](const CameraLibrary& lib) { return lib.*slot != nullptr; }};
}

void ClearEntries(CameraLibrary& lib) {
    for (const CameraEntry& entry : kEntries) entry.set(lib, nullptr);
}

}  // namespace

const CameraEntry kEntries[kEntryCount] = {
    Entry<PFN_InitQueltCam, &CameraLibrary::InitQueltCam>("InitQueltCam"),
    Entry<PFN_ExitQueltCam, &CameraLibrary::ExitQueltCam>("ExitQueltCam"),
    Entry<PFN_QUELT_StartCam, &CameraLibrary::QUELT_StartCam>("QUELT_StartCam"),
    Entry<PFN_QUELT_StopCam, &CameraLibrary::QUELT_StopCam>("QUELT_StopCam"),
    Entry<PFN_QUELT_SwitchDevice, &CameraLibrary::QUELT_SwitchDevice>("QUELT_SwitchDevice"),
    Entry<PFN_QUELT_GetImage, &CameraLibrary::QUELT_GetImage>("QUELT_GetImage"),
    Entry<PFN_QUELT_SetResolution, &CameraLibrary::QUELT_SetResolution>("QUELT_SetResolution"),
    Entry<PFN_QUELT_IsNewFrame, &CameraLibrary::QUELT_IsNewFrame>("QUELT_IsNewFrame"),
};

void ResolveCameraEntries(CameraLibrary& lib, plat::ModuleHandle module) {
    for (const CameraEntry& entry : kEntries) entry.set(lib, plat::GetModuleSymbol(module, entry.name));
}

bool CameraLibrary::CanStream() const {
    return QUELT_StartCam != nullptr && QUELT_StopCam != nullptr && QUELT_SwitchDevice != nullptr &&
           QUELT_GetImage != nullptr && QUELT_SetResolution != nullptr && QUELT_IsNewFrame != nullptr;
}

CameraLibrary& TheCameraLibrary() {
    static CameraLibrary* const library = new CameraLibrary;
    return *library;
}

bool LoadCameraLibrary(CameraLibrary& lib) {
    // The binding is made once; a second load would leak the first module reference.
    if (lib.IsBound()) return true;
    lib.hModule = plat::LoadModule(kLibraryFileName);
    if (lib.hModule != nullptr) ResolveCameraEntries(lib, lib.hModule);
    if (lib.InitQueltCam == nullptr) {
        if (lib.hModule != nullptr) plat::UnloadModule(lib.hModule);
        lib.hModule = nullptr;
        // Slots must never point into a released module.
        ClearEntries(lib);
        return false;
    }
    return true;
}

Unloaded UnloadCameraLibrary(CameraLibrary& lib, const int32_t (&cameraState)[kCameraCount]) {
    bool keepsBuffers = false;
    if (lib.hModule != nullptr) {
        for (int c = 0; c < kCameraCount; ++c) {
            if (cameraState[c] == CAM_RUNNING && lib.QUELT_StopCam != nullptr) lib.QUELT_StopCam(c);
        }
        if (lib.ExitQueltCam != nullptr) {
            lib.ExitQueltCam();
        } else {
            // Without a shut-down call the library may go on writing into the buffers it
            // was given, or running code of its own, after the last call returned.
            for (int c = 0; c < kCameraCount; ++c) keepsBuffers = keepsBuffers || cameraState[c] > CAM_UNINIT;
        }
        if (keepsBuffers)
            plat::KeepModuleUntilExit(lib.hModule);
        else
            plat::UnloadModule(lib.hModule);
    }
    lib.hModule = nullptr;
    ClearEntries(lib);
    return keepsBuffers ? Unloaded::kKeptUntilExit : Unloaded::kReleased;
}

void LeaveCameraLibraryLoaded(CameraLibrary& lib) {
    if (lib.hModule != nullptr) plat::KeepModuleUntilExit(lib.hModule);
    lib.hModule = nullptr;
    // The entry slots stay as they are: the worker that is still inside the library may
    // be between the calls of its fetch sequence and go on to the next entry.
}

void FetchFrame(CameraLibrary& lib, int32_t device, void* cameraBuffer, void* depthBuffer) {
    std::lock_guard<std::mutex> hold(lib.fetchLock);
    FetchFrameHeld(lib, device, cameraBuffer, depthBuffer);
}

void FetchFrameHeld(CameraLibrary& lib, int32_t device, void* cameraBuffer, void* depthBuffer,
                    BeforeLibraryCall beforeCall, void* context) {
    // The library fetches from whichever device was selected last, so the selection and
    // both fetches must not interleave with another worker's.
    if (beforeCall != nullptr) beforeCall(context);
    lib.QUELT_SwitchDevice(device);
    if (beforeCall != nullptr) beforeCall(context);
    lib.QUELT_GetImage(cameraBuffer, IMG_CAMERA, 0, 0, 0, 0, 0, 0);
    if (beforeCall != nullptr) beforeCall(context);
    lib.QUELT_GetImage(depthBuffer, IMG_DEPTH, 0, 0, 0, 0, 0, 0);
}

}  // namespace camera
