// quelt_CAM.dll, the simulated camera library: the eight plain C entry points of the
// camera library, answered by two simulated depth cameras, so that Pairscope runs, is
// demonstrated and is tested without camera hardware. It is a separate product: the
// demo and the tests put it beside Pairscope.exe, no build step does.
//
// What the cameras show (full description and constants in sim_scene.h):
//   - an 80 x 60 cell scene: a bright marker block in the TOP-LEFT corner of what the
//     camera sees, a near square moving back and forth across the middle, and a
//     background whose depth slopes by row (device 0 gets farther towards the bottom,
//     device 1 the other way round; the object's row and the picture's red differ too);
//   - "top-left" in the buffers: the depth map (kind 8, one byte per pixel from offset
//     40) is stored top-down, so the marker is in its FIRST stored rows' first columns;
//     the camera picture (kind 7, 24-bit, positive biHeight) is stored bottom-up, so the
//     marker is in its LAST stored rows' first columns. A viewer that mirrors left to
//     right shows the marker top-right in both views.
//
// Entry points:
//   InitQueltCam(_, _, code, _, a, b, c, _)  code -1 -> device 0, 11 -> device 1 (answers
//                                            1); any other code answers 0. The buffers
//                                            are not used (a null one is fine).
//   ExitQueltCam()                           stops and forgets both devices.
//   QUELT_StartCam(dev), QUELT_StopCam(dev)  streaming on and off (initialised devices).
//   QUELT_SwitchDevice(dev)                  selects the device the next fetches read.
//   QUELT_GetImage(buf, kind, 6 x _)         kind 7 camera picture, kind 8 depth map of
//                                            the selected device; never more than
//                                            921,640 bytes; nothing for a null buffer.
//   QUELT_SetResolution(dev, w, h)           320 x 240 or 640 x 480; anything else is
//                                            ignored. Kept until ExitQueltCam.
//   QUELT_IsNewFrame(dev)                    non-zero once per new frame, 30 frames a
//                                            second while streaming.
// All entry points may be called from any thread at the same time.
//
// Trace: when the environment variable QUELT_SIM_TRACE names a file, every call appends
// one line to it and flushes it:
//     <entry point> <arguments in order> [-> <result>] tid=<calling thread id>
// with pointers in hexadecimal (0x0 for null). The variable is read at the first call
// after the library is loaded and again at the first call after ExitQueltCam, whose own
// line is the last one written to the file before it is closed.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "sim_camera.h"

#if defined(_WIN32)
#include <windows.h>
#define QUELT_EXPORT extern "C" __declspec(dllexport)
#else
#include <sys/syscall.h>
#include <unistd.h>
#define QUELT_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

quelt_sim::SimCamera& Camera() {
    static quelt_sim::SimCamera camera;
    return camera;
}

unsigned long CurrentThreadId() {
#if defined(_WIN32)
    return GetCurrentThreadId();
#else
    return static_cast<unsigned long>(syscall(SYS_gettid));
#endif
}

class Trace {
public:
    ~Trace() { Close(); }

    // Appends one line; `format` gives the arguments (and result) part.
    void Line(const char* entry, const char* format, ...) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!opened_) Open();
        if (file_ == nullptr) return;
        std::fprintf(file_, "%s", entry);
        va_list args;
        va_start(args, format);
        std::vfprintf(file_, format, args);
        va_end(args);
        std::fprintf(file_, " tid=%lu\n", CurrentThreadId());
        std::fflush(file_);
    }

    // After ExitQueltCam: the next call looks at the variable again.
    void Close() {
        std::lock_guard<std::mutex> hold(lock_);
        if (file_ != nullptr) std::fclose(file_);
        file_ = nullptr;
        opened_ = false;
    }

private:
    void Open() {
        opened_ = true;
#if defined(_WIN32)
        const wchar_t* path = _wgetenv(L"QUELT_SIM_TRACE");
        if (path != nullptr && *path != L'\0') file_ = _wfopen(path, L"a");
#else
        const char* path = std::getenv("QUELT_SIM_TRACE");
        if (path != nullptr && *path != '\0') file_ = std::fopen(path, "a");
#endif
    }

    std::mutex lock_;
    bool opened_ = false;
    std::FILE* file_ = nullptr;
};

Trace& TheTrace() {
    static Trace trace;
    return trace;
}

unsigned long long PointerValue(const void* p) {
    return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace

QUELT_EXPORT int32_t InitQueltCam(int32_t a0, int32_t a1, int32_t cameraCode, int32_t rate,
                                  void* bufferA, void* bufferB, void* bufferC, int32_t a7) {
    const int32_t result = Camera().Init(cameraCode);
    TheTrace().Line("InitQueltCam",
                    " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32
                    " 0x%llx 0x%llx 0x%llx %" PRId32 " -> %" PRId32,
                    a0, a1, cameraCode, rate, PointerValue(bufferA), PointerValue(bufferB),
                    PointerValue(bufferC), a7, result);
    return result;
}

QUELT_EXPORT void ExitQueltCam(void) {
    TheTrace().Line("ExitQueltCam", "");
    Camera().Exit();
    TheTrace().Close();
}

QUELT_EXPORT void QUELT_StartCam(int32_t device) {
    TheTrace().Line("QUELT_StartCam", " %" PRId32, device);
    Camera().Start(device);
}

QUELT_EXPORT void QUELT_StopCam(int32_t device) {
    TheTrace().Line("QUELT_StopCam", " %" PRId32, device);
    Camera().Stop(device);
}

QUELT_EXPORT void QUELT_SwitchDevice(int32_t device) {
    TheTrace().Line("QUELT_SwitchDevice", " %" PRId32, device);
    Camera().SwitchDevice(device);
}

QUELT_EXPORT void QUELT_GetImage(void* buffer, int32_t kind, int32_t a2, int32_t a3, int32_t a4,
                                 int32_t a5, int32_t a6, int32_t a7) {
    TheTrace().Line("QUELT_GetImage",
                    " 0x%llx %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32
                    " %" PRId32 " %" PRId32,
                    PointerValue(buffer), kind, a2, a3, a4, a5, a6, a7);
    Camera().GetImage(buffer, kind);
}

QUELT_EXPORT void QUELT_SetResolution(int32_t device, int32_t width, int32_t height) {
    TheTrace().Line("QUELT_SetResolution", " %" PRId32 " %" PRId32 " %" PRId32, device, width,
                    height);
    Camera().SetResolution(device, width, height);
}

QUELT_EXPORT int32_t QUELT_IsNewFrame(int32_t device) {
    const int32_t result = Camera().IsNewFrame(device);
    TheTrace().Line("QUELT_IsNewFrame", " %" PRId32 " -> %" PRId32, device, result);
    return result;
}
