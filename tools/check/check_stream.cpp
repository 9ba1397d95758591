// --stream: both cameras set up as Pairscope's Start does, their frames fetched by the
// display worker's own sequence for a while, and what Pairscope will show of them,
// by the pane drawing's rule.
#include "check.h"

#include <cstring>
#include <cwchar>
#include <mutex>

#include "frames/frame_buffer.h"
#include "platform/dib.h"

namespace check {

namespace {

// Runs both cameras for a set time and judges what their frames would show. Stream drives it:
// SetUp readies the cameras, Fetch polls those marked running, ReportCamera turns the counts and
// first headers into printed lines and findings, and then the library is unloaded before the
// buffers go. StreamRun carries buffers, headers and camera states between these steps, while the
// verdict's part goes to TheFindings. Calls into the library go through the Caller, which puts
// them under a deadline.
struct CameraRun {
    frames::FrameBuffer* slot[frames::kSlotCount] = {};
    bool ready = false;
    uint64_t frames = 0;
    frames::BitmapInfoHeader camera{};  // the first frame's headers
    frames::BitmapInfoHeader depth{};
    frames::BitmapInfoHeader depthView{};
    bool headersChanged = false;
};

// The states decide which cameras Fetch polls, and the teardown is given them to see how far each
// camera got. The seconds are the measured time, not the requested one.
struct StreamRun {
    CameraRun cameras[camera::kCameraCount];
    int32_t state[camera::kCameraCount] = {camera::CAM_UNINIT, camera::CAM_UNINIT};
    double seconds = 0;
};

// The height keeps its sign, so a top-down bitmap shows a negative one.
std::wstring HeaderText(const frames::BitmapInfoHeader& h) {
    return std::to_wstring(h.biWidth) + L" x " + std::to_wstring(h.biHeight) + L", " + std::to_wstring(h.biBitCount) +
           L" bits, image size " + Number(h.biSizeImage) + L" bytes";
}

// What a pane shows of a frame with this header, by the pane drawing's rule.
std::wstring PaneText(const frames::BitmapInfoHeader& header, const wchar_t* picture) {
    // HeaderAsDrawn answers whether the bitmap is drawn at all and fills in the header as the
    // drawing would use it, which may have fewer rows than the frame claims.
    frames::BitmapInfoHeader drawn{};
    if (!frames::HeaderAsDrawn(header, &drawn))
        return L"nothing: the pane keeps what it showed, as Pairscope draws no bitmap with such a header";
    // The sign of a bitmap's height only tells the row order, so -480 counts as 480 rows.
    const int32_t rows = drawn.biHeight < 0 ? -drawn.biHeight : drawn.biHeight;
    if (drawn.biHeight != header.biHeight)
        return L"only the first " + std::to_wstring(rows) + L" rows of " + picture +
               L" (the rest does not fit a frame buffer)";
    return std::wstring(picture) + L", " + std::to_wstring(drawn.biWidth) + L" x " + std::to_wstring(rows) +
           L", mirrored";
}

// Compares the whole header, so a change in a field that HeaderText does not print counts as well.
bool SameHeader(const frames::BitmapInfoHeader& a, const frames::BitmapInfoHeader& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A call that a delay-load failure ended, as the binding recorded it, once.
void NoteDelayLoadFailure(const camera::CameraLibrary& lib) {
    Findings& findings = TheFindings();
    // Only the first failure is kept, since the findings have room for one entry; later ones are
    // neither stored nor printed.
    if (lib.LastFailure() == 0 || !findings.delayLoadFailed.empty()) return;
    // The entry's enum value is the index into kEntryNames, so both must stay in the same order.
    findings.delayLoadFailed = Wide(camera::kEntryNames[static_cast<int>(lib.LastFailedEntry())]);
    findings.delayLoadProcedure = lib.LastFailure() == plat::kDelayLoadProcedureNotFound;
    findings.delayLoadDll = Wide(lib.LastFailedDll());
    const std::wstring named = findings.delayLoadDll.empty() ? L"" : L", " + findings.delayLoadDll;
    Out().Line(findings.delayLoadFailed + L" ended in a delay-load failure: " +
               (findings.delayLoadProcedure ? L"a DLL it loads at its first use lacks a function it needs" + named
                                            : L"a DLL it loads at its first use is missing" + named) +
               L". Pairscope then gives that camera up.");
}

// The calling convention, by behaviour: the first entry seen removing its own arguments.
void NoteCalleePops(const camera::CameraLibrary& lib) {
    // Runs after InitQueltCam and after each fetch. What it stores is for information: Reasons
    // does not read it.
    Findings& findings = TheFindings();
    if (!findings.calleePopsEntry.empty()) return;
    for (const camera::CameraEntry& entry : camera::kEntries) {
        // Zero means that the entry has not been seen removing anything. On 32-bit x86 a __stdcall
        // entry with two 4-byte arguments would give 8.
        const uint32_t bytes = lib.PoppedBytes(entry.entry);
        if (bytes == 0) continue;
        findings.calleePopsEntry = Wide(entry.name);
        findings.calleePopsBytes = bytes;
        Out().Line(findings.calleePopsEntry + L" removed its own " + std::to_wstring(bytes) +
                   L" bytes of arguments: the library uses the callee-pops (__stdcall) convention. Pairscope "
                   L"copes: its calls return to a sound stack in either convention.");
        return;
    }
}

// Start's sequence for each camera: buffers, InitQueltCam, the resolution, StartCam.
void SetUp(Caller& caller, camera::CameraLibrary& lib, StreamRun& run) {
    for (int c = 0; c < camera::kCameraCount; ++c) {
        CameraRun& camera = run.cameras[c];
        // Nonzero means failure. The camera then stays CAM_UNINIT, so Fetch passes it by, and the
        // other camera is still tried.
        if (frames::AllocateFrameBuffers(camera.slot) != 0) {
            Out().Line(L"Camera" + std::to_wstring(c + 1) + L": its frame buffers cannot be allocated.");
            TheFindings().cameras[c].buffersShort = true;
            continue;
        }
        // Filled by the closure on another thread, so it may be read only once Run has returned.
        int32_t answer = 0;
        caller.Run(L"InitQueltCam", [&] {
            answer = control::InitializeCamera(lib, c, control::kStartDefaults.depthOnly, camera.slot);
        });
        camera.ready = answer != 0;
        // Both notes come before the ready test, so that a delay-load failure inside InitQueltCam
        // is still named when the camera is given up.
        NoteCalleePops(lib);
        NoteDelayLoadFailure(lib);
        if (!camera.ready) continue;
        // Set before the next calls, so that the state already says the camera is initialized but
        // not yet started.
        run.state[c] = camera::CAM_STOPPED;
        caller.Run(L"QUELT_SetResolution", [&] { control::ApplyResolution(lib, c, control::kStartDefaults.qvga); });
        caller.Run(L"QUELT_StartCam", [&] { lib.CallStartCam(c); });
        NoteDelayLoadFailure(lib);
        // Set whatever the start call did; if the library fails again, Fetch stops the camera at
        // that call.
        run.state[c] = camera::CAM_RUNNING;
    }
}

// Gives the fetch a plain function with a void pointer to call between its library calls, which
// moves the Caller on to the next name in kFetchSequence.
void NextCall(void* caller) { static_cast<Caller*>(caller)->Next(); }

// The display worker's polling and fetch, each call on its own deadline (so that a hang
// names its call), then its depth-to-gray conversion.
void Fetch(Caller& caller, camera::CameraLibrary& lib, StreamRun& run, int seconds) {
    const uint64_t start = GetTickCount64();
    // Widened before the multiplication; 5 seconds give 5000 ms. The end is tested only between
    // rounds, so the last round may run past it.
    const uint64_t end = start + static_cast<uint64_t>(seconds) * 1000;
    while (GetTickCount64() < end) {
        for (int c = 0; c < camera::kCameraCount; ++c) {
            if (run.state[c] != camera::CAM_RUNNING) continue;
            CameraRun& camera = run.cameras[c];
            camera::CallResult fresh;
            caller.Run(L"QUELT_IsNewFrame", [&] { fresh = lib.CallIsNewFrame(c); });
            // The worker ends its loop at a failed call, as Pairscope's display worker does.
            bool fetched = !fresh.Failed();
            // Only a call that succeeded can say "no new frame"; a failed one goes on to the
            // failure branch below.
            if (fetched && fresh.value == 0) continue;
            if (fetched)
                caller.RunSequence(camera::kFetchSequence,
                                   sizeof camera::kFetchSequence / sizeof *camera::kFetchSequence, [&] {
                                       // Taken inside the closure because a std::mutex must be
                                       // unlocked by the thread that locked it, and the closure
                                       // runs on the Caller's thread.
                                       std::lock_guard<std::mutex> hold(lib.fetchLock);
                                       fetched = camera::FetchFrameHeld(lib, c, camera.slot[frames::kSlotCamera],
                                                                        camera.slot[frames::kSlotDepth], &NextCall,
                                                                        &caller);
                                   });
            NoteCalleePops(lib);
            if (!fetched) {
                NoteDelayLoadFailure(lib);
                // Ends the polling of this camera alone; the other goes on.
                run.state[c] = camera::CAM_STOPPED;
                continue;
            }
            // Must come before the gray view's header is read below, as the conversion is what
            // fills that slot.
            frames::ConvertDepthToGray(camera.slot[frames::kSlotDepth], camera.slot[frames::kSlotDepthView]);
            // One copy serves both the comparison and the record, so the two cannot differ.
            const frames::BitmapInfoHeader cameraHeader = frames::ReadHeaderOnce(camera.slot[frames::kSlotCamera]);
            const frames::BitmapInfoHeader depthHeader = frames::ReadHeaderOnce(camera.slot[frames::kSlotDepth]);
            if (camera.frames == 0) {
                camera.camera = cameraHeader;
                camera.depth = depthHeader;
                camera.depthView = frames::ReadHeaderOnce(camera.slot[frames::kSlotDepthView]);
            } else if (!SameHeader(cameraHeader, camera.camera) || !SameHeader(depthHeader, camera.depth)) {
                camera.headersChanged = true;
            }
            // Raised last, because zero is what marks the first frame, whose headers are kept.
            ++camera.frames;
        }
        // Gives up the processor between rounds, so that polling does not keep a core busy.
        Sleep(1);
    }
    // Includes any overrun, so the rate is right: 150 frames in 5016 ms make 29.9 per second, not
    // 30.
    run.seconds = static_cast<double>(GetTickCount64() - start) / 1000.0;
}

void ReportCamera(const CameraRun& run, double seconds, CameraFindings& found) {
    if (!run.ready) {
        // A null first slot means that the buffers were never allocated; SetUp has already printed
        // and recorded that.
        if (run.slot[0] == nullptr) return;
        Out().Line(L"  InitQueltCam answered 0: the camera could not be set up (Pairscope says \"" +
                   std::wstring(control::kInitCameraError) + L"\")");
        found.initAnswered0 = true;
        return;
    }
    Out().Line(L"  InitQueltCam: ready");
    wchar_t rate[64];
    std::swprintf(rate, 64, L"%.1f", seconds > 0 ? static_cast<double>(run.frames) / seconds : 0.0);
    Out().Line(L"  frames: " + Number(run.frames) + L" in " + std::to_wstring(static_cast<int>(seconds + 0.5)) +
               L" s, " + rate + L" per second");
    // Returns before the header checks, as no header was read; their findings stay false and "no
    // frame" is the reason given.
    if (run.frames == 0) {
        Out().Line(L"  no frame came: Pairscope's pane stays empty");
        found.noFrame = true;
        return;
    }
    Out().Line(L"  camera picture header (kind 7): " + HeaderText(run.camera));
    Out().Line(L"  depth map header (kind 8): " + HeaderText(run.depth));
    if (run.headersChanged) Out().Line(L"  (the headers changed from frame to frame; the first frame's are shown)");
    // The depth header is reused whole as the gray view's: it must describe an
    // uncompressed 24-bit bitmap for the gray pixels to be drawn as they are.
    found.depthNotGray = !(run.depth.biBitCount == 24 && run.depth.biCompression == plat::kBiRgb &&
                           frames::HeaderAsDrawn(run.depth, nullptr));
    if (!found.depthNotGray)
        Out().Line(L"  the depth header describes the 24-bit gray view that Pairscope draws from the depth map");
    else
        Out().Line(L"  the depth header does NOT describe the 24-bit gray view that Pairscope draws from the "
                   L"depth map (it says " +
                   std::to_wstring(run.depth.biBitCount) + L" bits)");
    // Doubles as the flag: any text in it means that at least one header claims too much.
    std::wstring overflowing;
    if (frames::HeaderOverflowsPixelArea(run.camera)) overflowing += L"the camera picture header";
    if (frames::HeaderOverflowsPixelArea(run.depth))
        overflowing += std::wstring(overflowing.empty() ? L"" : L" and ") + L"the depth map header";
    found.overflows = !overflowing.empty();
    Out().Line(L"  " + (overflowing.empty() ? L"no header" : overflowing) +
               L" claims more pixels than a frame buffer holds (640 x 480 at 24 bits)");
    Out().Line(L"  Pairscope will show, with Depth Map ticked (as it starts): " +
               PaneText(run.depthView, L"the depth map in gray"));
    Out().Line(L"  and with Depth Map unticked: " + PaneText(run.camera, L"the camera picture"));
    // The user can switch between both views, so one that cannot be drawn is enough. Judged by the
    // first frame's headers.
    found.drawsNothing = !frames::HeaderAsDrawn(run.depthView, nullptr) || !frames::HeaderAsDrawn(run.camera, nullptr);
}

}  // namespace

// Expects a library that passed the earlier checks, with its hModule already set. It adds to the
// findings, so the verdict has to be asked again afterwards.
void Stream(Caller& caller, camera::CameraLibrary& lib, int seconds) {
    Out().Line(L"");
    Out().Line(L"Streaming both cameras for " + std::to_wstring(seconds) +
               L" s as Pairscope's Start does (Depth Only, VGA); every library call must return within " +
               std::to_wstring(kCallDeadlineMs / 1000) + L" s.");
    // Holds the slots handed to the library, so it must outlive the calls made below.
    StreamRun run;
    SetUp(caller, lib, run);
    Fetch(caller, lib, run, seconds);
    // The same index reaches into the findings, whose array has kCameras places, so kCameraCount
    // must not exceed that.
    for (int c = 0; c < camera::kCameraCount; ++c) {
        Out().Line(L"");
        Out().Line(L"Camera" + std::to_wstring(c + 1) + L":");
        ReportCamera(run.cameras[c], run.seconds, TheFindings().cameras[c]);
    }
    // Stopped and shut down as Pairscope's teardown does it.
    caller.Run(L"QUELT_StopCam or ExitQueltCam", [&] { camera::UnloadCameraLibrary(lib, run.state); });
    // Only after the unload: InitQueltCam's setup was given these buffers, and a camera still
    // running could write into freed memory.
    for (int c = 0; c < camera::kCameraCount; ++c) frames::ReleaseFrameBuffers(run.cameras[c].slot);
}

}  // namespace check
