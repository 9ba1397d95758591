// The cost of one display worker pass, natively: what a camera's worker does for each
// new frame (control::ShowFrame: fetch the camera picture and the depth map from the
// simulated camera library, widen the depth map into its gray view, draw one of the
// two into the pane),
// at 640 x 480 and 320 x 240, on the host backend's pixel surface. The pass as a whole
// and each step alone, with heap allocations per pass, and the pass's share of a
// frame's 33 ms printed at the end.
//
// The simulated library stands in for the camera and the host backend's stretch-blit
// for GDI, so the fetch and draw figures describe those stand-ins; the conversion is
// the program's own code, as it runs in Pairscope.exe.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_report.h"
#include "camera/camera_library.h"
#include "control/display_worker.h"
#include "frames/frame_buffer.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace {

constexpr int32_t kDevice = 0;
constexpr plat::Rect kPane = {0, 0, 320, 240};

struct Resolution {
    int width;
    int height;
    std::string Tag() const { return std::to_string(width) + "x" + std::to_string(height); }
};

const Resolution kResolutions[] = {{640, 480}, {320, 240}};

// One camera's buffers, library binding, pane and worker parameter block, set up as
// the dialog and the controller set them up before a worker starts.
struct Worker {
    camera::CameraLibrary lib;
    frames::FrameBuffer* slots[frames::kSlotCount] = {};
    plat::WindowHandle pane = nullptr;
    plat::DcHandle dc = nullptr;
    std::atomic<int32_t> depthMap{1};
    control::ViewThreadParam param;
    // A link that says the pass is the worker's own code, as a running worker's does.
    control::WorkerLink link{&param, control::WorkerPlace::kOwnCode};

    frames::FrameBuffer* Slot(int slot) { return slots[slot]; }

    // The worker's pass for one new frame, as ViewThreadProc runs it.
    void Pass(bool depthView) {
        depthMap.store(depthView ? 1 : 0);
        // Nothing else holds the fetch lock here, so every pass shows its frame.
        control::ShowFrame(param, dc, link);
    }
    void Draw(bool depthView) {
        if (depthView) {
            frames::DrawIntoPane(dc, kPane, Slot(frames::kSlotDepthView),
                                 frames::Presentation::DepthView);
        } else {
            frames::DrawIntoPane(dc, kPane, Slot(frames::kSlotCamera),
                                 frames::Presentation::CameraPicture);
        }
    }
    // Asks the library for this resolution and runs two passes, so that the gray view's
    // header (which the conversion takes its size from) describes it too.
    void Use(const Resolution& r) {
        lib.QUELT_SetResolution(kDevice, r.width, r.height);
        Pass(true);
        Pass(true);
    }
};

Worker& TheWorker() {
    static Worker worker;
    return worker;
}

// Binds the simulated library, allocates the buffers, initialises and starts the
// camera and fills the parameter block as Start would.
bool StartCamera(Worker& w) {
    plat::host::SetModuleDirectory(PAIRSCOPE_QUELT_SIM_DIR);
    camera::LoadCameraLibrary(w.lib);
    if (!w.lib.IsBound() || !w.lib.CanStream() || w.lib.InitQueltCam == nullptr) {
        std::fprintf(stderr, "cannot load the simulated camera library from %s\n",
                     PAIRSCOPE_QUELT_SIM_DIR);
        return false;
    }
    frames::AllocateFrameBuffers(w.slots);
    if (!frames::CameraBuffersComplete(w.slots)) {
        std::fprintf(stderr, "cannot allocate the frame buffers\n");
        return false;
    }
    if (w.lib.InitQueltCam(0, 0, camera::kCameraCode[kDevice], camera::kFrameRate,
                           w.Slot(frames::kSlotCamera), w.Slot(frames::kSlotInitB),
                           w.Slot(frames::kSlotInitC), 0) == 0) {
        std::fprintf(stderr, "the simulated camera did not initialise\n");
        return false;
    }
    w.lib.QUELT_StartCam(kDevice);
    w.pane = plat::host::CreateHostWindow(nullptr, 1000, kPane);
    w.dc = plat::GetWindowDc(w.pane);
    w.param.hWnd = w.pane;
    w.param.pCamera = w.Slot(frames::kSlotCamera);
    w.param.pDepth = w.Slot(frames::kSlotDepth);
    w.param.pDepthView = w.Slot(frames::kSlotDepthView);
    w.param.rcView = kPane;
    w.param.nDevice = kDevice;
    w.param.pbDepthMap = &w.depthMap;
    w.param.pLibrary = &w.lib;
    return true;
}

// Releases the pane's device context, stops the camera and unloads the library, and
// frees the buffers.
void StopCameraAndRelease(Worker& w) {
    plat::ReleaseWindowDc(w.pane, w.dc);
    const int32_t states[camera::kCameraCount] = {camera::CAM_RUNNING, camera::CAM_UNINIT};
    camera::UnloadCameraLibrary(w.lib, states);
    frames::ReleaseFrameBuffers(w.slots);
}

std::string Name(const char* what, const Resolution& r) { return std::string(what) + "/" + r.Tag(); }

const char* const kRows[] = {"WorkerPass.DepthView", "WorkerPass.CameraPicture", "FetchFrame",
                             "ConvertDepthToGray", "Draw.DepthView", "Draw.CameraPicture"};

void RegisterFor(const Resolution& r) {
    auto add = [&r](const char* what, void (*body)(Worker&)) {
        bench::WithMin(benchmark::RegisterBenchmark(
            Name(what, r).c_str(), [r, body](benchmark::State& state) {
                Worker& w = TheWorker();
                w.Use(r);
                bench::MeasureLoop(state, [&w, body] {
                    body(w);
                    benchmark::ClobberMemory();
                });
            }));
    };
    add(kRows[0], [](Worker& w) { w.Pass(true); });
    add(kRows[1], [](Worker& w) { w.Pass(false); });
    add(kRows[2], [](Worker& w) {
        camera::FetchFrame(w.lib, kDevice, w.Slot(frames::kSlotCamera), w.Slot(frames::kSlotDepth));
    });
    add(kRows[3], [](Worker& w) {
        frames::ConvertDepthToGray(w.Slot(frames::kSlotDepth), w.Slot(frames::kSlotDepthView));
    });
    add(kRows[4], [](Worker& w) { w.Draw(true); });
    add(kRows[5], [](Worker& w) { w.Draw(false); });
}

void PrintShares(const bench::RatioReporter& rep, const Resolution& r) {
    const std::string pass = Name(kRows[0], r);
    if (!rep.Has(pass)) return;
    const double passT = rep.MedianSeconds(pass);
    std::printf("\n%s: median time per pass, share of a frame's 33 ms, share of the depth-view "
                "pass\n",
                r.Tag().c_str());
    std::printf("  %-26s %10s %10s %10s %12s\n", "", "us/pass", "of 33 ms", "of pass",
                "allocs/pass");
    for (const char* row : kRows) {
        const std::string name = Name(row, r);
        if (!rep.Has(name)) continue;
        const double t = rep.MedianSeconds(name);
        std::printf("  %-26s %10.1f %9.2f%% %9.1f%% %12.0f\n", row, t * 1e6, t / 0.033 * 100,
                    t / passT * 100, rep.MaxAllocsPerIteration(name));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args = bench::WithDefaultFlags(argc, argv);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    if (!StartCamera(TheWorker())) return 1;
    for (const Resolution& r : kResolutions) RegisterFor(r);
    std::printf("allocation counting %s\n", bench::AllocationsCounted() ? "on" : "unavailable");

    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Resolution& r : kResolutions) PrintShares(reporter, r);
    benchmark::Shutdown();
    StopCameraAndRelease(TheWorker());
    return 0;
}
