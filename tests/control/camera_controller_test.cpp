// The camera commands and the display worker against the recording test camera
// library, loaded through the real binding, and host windows standing in for the cameras.
// The commands get the controls' states as values; the tests compare what the commands
// return, the library's call log (entries, arguments and calling threads), the pane's
// pixels and the worker's sleeps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "eventually.h"
#include "host_state_test.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "camera/camera_library.h"
#include "camlib_client.h"
#include "control/camera_commands.h"
#include "control/display_worker.h"
#include "frames/frame_buffer.h"
#include "platform/host/host_platform.h"

namespace control {
// A worker's place by name in a failed comparison.
void PrintTo(WorkerPlace place, std::ostream* os) {
    static const char* const kNames[] = {"starting", "own code", "in library", "leaving", "left behind"};
    const int i = static_cast<int>(place);
    *os << (i >= 0 && i < 5 ? kNames[i] : "?");
}
}  // namespace control

namespace {

using camera::CAM_RUNNING;
using camera::CAM_STOPPED;
using camera::CAM_UNINIT;
using testcam::Call;

int64_t Ptr(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

bool IsGray(uint32_t rgb) {
    const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return r == g && g == b;
}

// The camera codes InitQueltCam gets, written out here rather than taken from the code
// under test.
constexpr int64_t kCameraCode[2] = {-1, 11};

const Call kStartCam[2] = {{"QUELT_StartCam", {0}, 0}, {"QUELT_StartCam", {1}, 0}};
const Call kStopCam[2] = {{"QUELT_StopCam", {0}, 0}, {"QUELT_StopCam", {1}, 0}};
Call SetResolution(int c, int32_t w, int32_t h) { return {"QUELT_SetResolution", {c, w, h}, 0}; }

// Both cameras' panes (host windows in a host "dialog"), their frame buffers, the
// controls' states and a binding to one variant of the test library. The states start
// as the dialog's initialisation leaves them: VGA, Depth Map and Depth Only checked.
class Rig : public hosttest::HostStateTest {
protected:
    void SetUp() override {
        HostStateTest::SetUp();
        dialog = plat::host::CreateHostWindow(nullptr, 0, {100, 100, 900, 600});
        for (int c = 0; c < 2; ++c) {
            const int32_t left = 110 + 352 * c;
            pane[c] = plat::host::CreateHostWindow(dialog, 1000 + c, {left, 110, left + 320, 350});
            choices[c].depthOnly = true;
            choices[c].qvga = false;
            cameras.m_bDepthMap[c] = 1;
            cameras.m_rcView[c] = plat::ScreenRectToClient(dialog, plat::GetWindowRectScreen(pane[c]));
            frames::AllocateFrameBuffers(cameras.m_pFrame[c]);
        }
    }

    void TearDown() override {
        plat::host::SetSleepHook(nullptr);
        control::StopWorkers(cameras);
        camera::UnloadCameraLibrary(lib, cameras.m_nState);
        for (int c = 0; c < 2; ++c) frames::ReleaseFrameBuffers(cameras.m_pFrame[c]);
        probe.Close();
        HostStateTest::TearDown();
    }

    // Binds to a variant (or to an empty folder for "none").
    void Load(const std::string& variant) {
        plat::host::SetModuleDirectory(testcam::VariantDir(variant));
        if (variant != "none") {
            ASSERT_TRUE(probe.Open(testcam::VariantPath(variant)));
            probe.Reset();
        }
        ASSERT_EQ(camera::LoadCameraLibrary(lib), variant != "none" && variant != "no_init");
    }

    // A Start click of camera c with its controls as `choices` holds them; what it did
    // is kept in `outcome`.
    void Start(int c) {
        outcome[c] = control::ToggleStreaming(cameras, lib, c, pane[c], [this, c] { return choices[c]; });
    }

    // The calls made on the test's own thread (the dialog's thread), in order.
    std::vector<Call> DialogCalls() const {
        std::vector<Call> mine;
        const uint64_t me = probe.CurrentThreadId();
        for (const Call& call : probe.Calls())
            if (call.thread == me) mine.push_back(call);
        return mine;
    }
    std::set<uint64_t> WorkerThreads() const {
        std::set<uint64_t> threads;
        const uint64_t me = probe.CurrentThreadId();
        for (const Call& call : probe.Calls())
            if (call.thread != me) threads.insert(call.thread);
        return threads;
    }
    Call Init(int c, bool depthOnly) const {
        frames::FrameBuffer* const* slot = cameras.m_pFrame[c];
        return {"InitQueltCam",
                {0, 0, kCameraCode[c], 30, depthOnly ? 0 : Ptr(slot[0]), Ptr(slot[1]),
                 Ptr(slot[2]), 0},
                0};
    }

    plat::WindowHandle dialog = nullptr;
    plat::WindowHandle pane[2] = {};
    control::StartChoices choices[2];
    control::Outcome outcome[2] = {control::Outcome::kIgnored, control::Outcome::kIgnored};
    control::CameraMembers cameras;
    camera::CameraLibrary lib;
    testcam::TestCamClient probe;
};

// ---- Start, stop and restart ---------------------------------------------------------

class PerCamera : public Rig, public ::testing::WithParamInterface<int> {};

TEST_P(PerCamera, StartStopStartInitialisesOnceAndRunsTwoWorkersInAll) {
    const int c = GetParam();
    Load("complete");
    probe.HoldNextGetImage(c);
    Start(c);
    ASSERT_TRUE(probe.WaitUntilHeld());  // the first worker is mid-pass
    probe.ReleaseHeld();
    EXPECT_EQ(outcome[c], control::Outcome::kStreaming);
    EXPECT_EQ(cameras.m_nState[c], CAM_RUNNING);
    Start(c);
    EXPECT_EQ(outcome[c], control::Outcome::kStopped);
    EXPECT_EQ(cameras.m_nState[c], CAM_STOPPED);
    EXPECT_EQ(cameras.m_Param[c].bRunning.load(), 0);
    Start(c);
    EXPECT_EQ(outcome[c], control::Outcome::kStreaming);
    ASSERT_TRUE(hosttest::Eventually([&] { return WorkerThreads().size() == 2; }));  // the second worker polls

    EXPECT_EQ(cameras.m_nState[c], CAM_RUNNING);
    EXPECT_EQ(DialogCalls(), (std::vector<Call>{Init(c, true), SetResolution(c, 640, 480), kStartCam[c],
                                                kStopCam[c], SetResolution(c, 640, 480), kStartCam[c]}))
        << probe.LogText();
    EXPECT_EQ(WorkerThreads().size(), 2u) << probe.LogText();
    EXPECT_EQ(plat::host::LiveThreadCount(), 1) << "the first worker was waited for; one runs";
    EXPECT_TRUE(cameras.m_worker[c].Active());
    EXPECT_FALSE(cameras.m_worker[1 - c].Active());

    // The worker polls and fetches for its own device only, into its camera's buffers.
    frames::FrameBuffer* const* slot = cameras.m_pFrame[c];
    for (const Call& call : probe.Calls()) {
        if (call.entry == "InitQueltCam") continue;
        if (call.entry == "QUELT_GetImage")
            EXPECT_EQ(call.args[0], Ptr(call.args[1] == 7 ? slot[0] : slot[4]));
        else
            EXPECT_EQ(call.args.empty() ? c : call.args[0], c) << call.entry;
    }
}

TEST_P(PerCamera, RestartFromStoppedTakesTheCurrentRadioAndDoesNotInitialise) {
    const int c = GetParam();
    Load("complete");
    choices[c].depthOnly = false;
    Start(c);
    EXPECT_EQ(cameras.m_Param[c].bQvga, 0);
    Start(c);
    choices[c].qvga = true;
    choices[c].depthOnly = true;  // too late to matter
    Start(c);
    EXPECT_EQ(cameras.m_Param[c].bQvga, 1);
    EXPECT_EQ(DialogCalls(), (std::vector<Call>{Init(c, false), SetResolution(c, 640, 480), kStartCam[c],
                                                kStopCam[c], SetResolution(c, 320, 240), kStartCam[c]}))
        << probe.LogText();
    EXPECT_EQ(cameras.m_nState[1 - c], CAM_UNINIT);
}

TEST_P(PerCamera, FailedInitialisationReportsAndIsRetriedByTheNextStart) {
    const int c = GetParam();
    Load("fail_init");
    choices[c].qvga = true;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        Start(c);
        EXPECT_EQ(outcome[c], control::Outcome::kInitFailed);
        EXPECT_STREQ(control::RefusalMessage(outcome[c]), L"Error Initilizing Camera!");
        EXPECT_EQ(cameras.m_nState[c], CAM_UNINIT);
        EXPECT_EQ(cameras.m_Param[c].bQvga, 1) << "the radio is read before initialising";
        EXPECT_EQ(cameras.m_Param[c].bRunning.load(), 0);
        EXPECT_EQ(plat::host::LiveThreadCount(), 0);
    }
    EXPECT_EQ(probe.Calls(), (std::vector<Call>{Init(c, true), Init(c, true)})) << probe.LogText();
}

TEST_P(PerCamera, ResolutionRadiosActOnlyOnceTheCameraIsInitialised) {
    const int c = GetParam();
    Load("complete");
    probe.SetNewFrameMode(c, TESTCAM_FRAMES_NEVER);
    EXPECT_EQ(control::SetResolution(cameras, lib, c, true), control::Outcome::kIgnored);
    EXPECT_EQ(control::SetResolution(cameras, lib, c, false), control::Outcome::kIgnored);
    EXPECT_TRUE(probe.Calls().empty()) << "before the first Start the radios call nothing";

    Start(c);  // streaming
    probe.Reset();
    probe.SetNewFrameMode(c, TESTCAM_FRAMES_NEVER);
    EXPECT_EQ(control::SetResolution(cameras, lib, c, true), control::Outcome::kResolutionSet);
    Start(c);  // stopped
    EXPECT_EQ(control::SetResolution(cameras, lib, c, false), control::Outcome::kResolutionSet);
    EXPECT_EQ(control::SetResolution(cameras, lib, c, true), control::Outcome::kResolutionSet);
    EXPECT_EQ(DialogCalls(), (std::vector<Call>{SetResolution(c, 320, 240), kStopCam[c],
                                                SetResolution(c, 640, 480), SetResolution(c, 320, 240)}))
        << probe.LogText();
    EXPECT_EQ(cameras.m_Param[c].bQvga, 0) << "the radios leave bQvga alone";
}

TEST_P(PerCamera, DepthMapBoxStoresItsCheckState) {
    const int c = GetParam();
    for (int state : {0, 1, 0}) {
        control::StoreDepthMapChoice(cameras, c, state);
        EXPECT_EQ(cameras.m_bDepthMap[c].load(), state);
        EXPECT_EQ(cameras.m_bDepthMap[1 - c].load(), 1);
    }
}

TEST_P(PerCamera, AWorkerThatCannotStartStillLeavesTheCameraRunning) {
    const int c = GetParam();
    Load("complete");
    plat::host::FailNextThreadStart();
    Start(c);
    EXPECT_EQ(cameras.m_nState[c], CAM_RUNNING);
    EXPECT_FALSE(cameras.m_worker[c].Active());
    Start(c);
    EXPECT_EQ(cameras.m_nState[c], CAM_STOPPED);
    EXPECT_EQ(probe.Calls(), (std::vector<Call>{Init(c, true), SetResolution(c, 640, 480), kStartCam[c],
                                                kStopCam[c]}))
        << probe.LogText();
}

// ---- A delay-load failure inside a call ------------------------------------------------
// The library's own entries, wrapped: each calls through to the test library and then,
// from the armed call on, ends as a call out of which the delay-load helper raised (the
// host's stand-in for the exception).
struct Failing {
    PFN_InitQueltCam init = nullptr;
    PFN_QUELT_GetImage getImage = nullptr;
    PFN_QUELT_StopCam stopCam = nullptr;
    std::atomic<int> callsBeforeFailure{0};  // calls of the wrapped entry that still succeed
};
Failing g_failing;

bool FailsNow() { return g_failing.callsBeforeFailure.fetch_sub(1) <= 0; }

extern "C" int32_t FailingInit(int32_t a, int32_t b, int32_t code, int32_t rate, void* bufA, void* bufB, void* bufC,
                               int32_t d) {
    const int32_t answer = g_failing.init(a, b, code, rate, bufA, bufB, bufC, d);
    if (FailsNow()) plat::host::RaiseDelayLoadFailure(plat::kDelayLoadModuleNotFound, "vendor_transport.dll");
    return answer;
}
extern "C" void FailingGetImage(void* buffer, int32_t kind, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                                int32_t f) {
    if (FailsNow()) {
        plat::host::RaiseDelayLoadFailure(plat::kDelayLoadProcedureNotFound);
        return;
    }
    g_failing.getImage(buffer, kind, a, b, c, d, e, f);
}
extern "C" void FailingStopCam(int32_t device) {
    g_failing.stopCam(device);
    if (FailsNow()) plat::host::RaiseDelayLoadFailure(plat::kDelayLoadModuleNotFound);
}

TEST_P(PerCamera, ADelayLoadFailureInInitQueltCamCountsAsAZeroAnswerAndTheNextStartRetries) {
    const int c = GetParam();
    Load("complete");
    probe.SetNewFrameMode(c, TESTCAM_FRAMES_NEVER);
    g_failing.init = lib.InitQueltCam;
    g_failing.callsBeforeFailure = 0;
    lib.InitQueltCam = &FailingInit;
    Start(c);
    EXPECT_EQ(outcome[c], control::Outcome::kInitFailed);
    EXPECT_EQ(cameras.m_nState[c], CAM_UNINIT);
    EXPECT_EQ(plat::host::LiveThreadCount(), 0);
    EXPECT_EQ(lib.LastFailure(), plat::kDelayLoadModuleNotFound);
    EXPECT_EQ(lib.LastFailedEntry(), camera::Entry::kInitQueltCam);
    EXPECT_EQ(lib.LastFailedDll(), "vendor_transport.dll");
    g_failing.callsBeforeFailure = 1;  // the DLL is there now
    Start(c);
    EXPECT_EQ(outcome[c], control::Outcome::kStreaming);
    EXPECT_EQ(cameras.m_nState[c], CAM_RUNNING);
}

TEST_P(PerCamera, ADelayLoadFailureInAFetchEndsTheWorkerWithThePaneKeepingItsLastPicture) {
    const int c = GetParam();
    Load("complete");
    cameras.m_bDepthMap[c] = 0;
    g_failing.getImage = lib.QUELT_GetImage;
    g_failing.callsBeforeFailure = 2;  // the first frame's two fetches
    lib.QUELT_GetImage = &FailingGetImage;
    Start(c);
    ASSERT_EQ(outcome[c], control::Outcome::kStreaming);
    const plat::ThreadHandle worker = cameras.m_worker[c].Thread();
    EXPECT_TRUE(plat::WaitForThreadEnd(worker, 10000)) << "the worker went on after its fetch failed";
    EXPECT_EQ(cameras.m_Param[c].bRunning.load(), 1) << "it left by itself, not because it was stopped";
    const uint32_t centre = plat::host::ReadPixel(pane[c], 160, 120);
    EXPECT_EQ(centre >> 16, static_cast<uint32_t>(TESTCAM_CAMERA_RED(c))) << std::hex << centre;
    EXPECT_EQ(lib.LastFailedEntry(), camera::Entry::kGetImage);
    EXPECT_EQ(plat::host::OpenDcCount(), 0);
}

TEST_P(PerCamera, ADelayLoadFailureAtTeardownLetsTheNextCallGoOn) {
    const int c = GetParam();
    Load("complete");
    probe.SetNewFrameMode(c, TESTCAM_FRAMES_NEVER);
    Start(c);
    ASSERT_EQ(outcome[c], control::Outcome::kStreaming);
    g_failing.stopCam = lib.QUELT_StopCam;
    g_failing.callsBeforeFailure = 0;
    lib.QUELT_StopCam = &FailingStopCam;
    EXPECT_TRUE(control::ShutDown(cameras, lib));
    const std::vector<Call> calls = DialogCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], kStopCam[c]);
    EXPECT_EQ(calls.back(), (Call{"ExitQueltCam", {}, 0})) << probe.LogText();
    EXPECT_FALSE(lib.IsBound());
}

INSTANTIATE_TEST_SUITE_P(Cameras, PerCamera, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "camera" + std::to_string(info.param + 1);
                         });

TEST_F(Rig, DepthOnlyMattersOnlyForTheInitialisingStart) {
    Load("complete");
    choices[1].depthOnly = false;
    Start(0);  // camera 1, Depth Only checked: no first buffer
    Start(1);  // camera 2, unchecked: slot 0 as first buffer
    Start(0);
    choices[0].depthOnly = false;
    Start(0);
    const std::vector<Call> calls = DialogCalls();
    std::vector<Call> inits;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(inits),
                 [](const Call& call) { return call.entry == "InitQueltCam"; });
    EXPECT_EQ(inits, (std::vector<Call>{Init(0, true), Init(1, false)})) << probe.LogText();
}

// ---- Refused clicks: nothing is called through a missing entry or into a missing buffer

struct RefusalCase {
    const char* variant;
    control::Outcome refusal;
    const wchar_t* message;
    bool dropBuffer;  // free camera's slot 3 first
};

void PrintTo(const RefusalCase& r, std::ostream* os) {
    *os << r.variant << (r.dropBuffer ? " with a missing buffer" : "");
}

class Refusal : public Rig, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, StartRefusesWithItsReasonAndCallsNothing) {
    const RefusalCase& r = GetParam();
    Load(r.variant);
    for (int c = 0; c < 2; ++c) {
        if (r.dropBuffer) {
            plat::FreeFixed(cameras.m_pFrame[c][frames::kSlotDepthView]);
            cameras.m_pFrame[c][frames::kSlotDepthView] = nullptr;
        }
        Start(c);
        EXPECT_EQ(outcome[c], r.refusal) << "camera " << c;
        EXPECT_STREQ(control::RefusalMessage(outcome[c]), r.message) << "camera " << c;
        EXPECT_EQ(cameras.m_nState[c], CAM_UNINIT);
        EXPECT_FALSE(cameras.m_worker[c].Active());
    }
    EXPECT_EQ(plat::host::LiveThreadCount(), 0);
    if (probe.Module() != nullptr) {
        EXPECT_TRUE(probe.Calls().empty()) << probe.LogText();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusal,
                         ::testing::Values(RefusalCase{"none", control::Outcome::kNoLibrary, L"Load DLL Error!", false},
                                           RefusalCase{"no_init", control::Outcome::kNoLibrary, L"Load DLL Error!", false},
                                           RefusalCase{"no_start", control::Outcome::kNoLibrary, L"Load DLL Error!", false},
                                           RefusalCase{"complete", control::Outcome::kNoBuffers,
                                                       L"Memory allocation error", true}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                             return std::string(info.param.variant) + (info.param.dropBuffer ? "_missing_buffer" : "");
                         });

// Without a binding no camera is ever initialised, so the radios do nothing: no
// refusal and no box.
class RadiosWithoutTheLibrary : public Rig, public ::testing::WithParamInterface<const char*> {};

TEST_P(RadiosWithoutTheLibrary, DoNothing) {
    Load(GetParam());
    for (int c = 0; c < 2; ++c) {
        for (bool qvga : {true, false}) {
            EXPECT_EQ(control::SetResolution(cameras, lib, c, qvga), control::Outcome::kIgnored)
                << "camera " << c << (qvga ? " QVGA" : " VGA");
        }
    }
    if (probe.Module() != nullptr) {
        EXPECT_TRUE(probe.Calls().empty()) << probe.LogText();
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, RadiosWithoutTheLibrary, ::testing::Values("none", "no_init"));

// ---- The display worker ----------------------------------------------------------------

// Runs a worker (ViewThreadProc on its own thread) over camera c's parameter block,
// filled by the code Start fills it with (without Start's library calls).
class Worker : public Rig {
protected:
    void Fill(int c, int32_t running) {
        control::FillViewThreadParam(cameras, lib, c, pane[c]);
        cameras.m_Param[c].bRunning = running;
    }
    void Run(int c) {
        ASSERT_TRUE(cameras.m_worker[c].Begin(cameras.m_Param[c]));
        workerId = plat::host::HostThreadId(cameras.m_worker[c].Thread());
    }
    void Join(int c) { ASSERT_TRUE(cameras.m_worker[c].Join(10000)); }
    std::vector<uint32_t> WorkerSleeps() const { return plat::host::PeekSleepsOf(workerId); }
    // For each of the worker's pauses so far, whether it dispatched the thread's messages.
    std::vector<bool> WorkerPausesDispatching() const {
        std::vector<bool> dispatching;
        for (const plat::host::SleepRecord& r : plat::host::TakeSleepRecords()) {
            if (r.thread == workerId) dispatching.push_back(r.dispatching);
        }
        return dispatching;
    }
    uint32_t PaneCentre(int c) const { return plat::host::ReadPixel(pane[c], 160, 120); }

    std::thread::id workerId;
};

TEST_F(Worker, NotRunningFromTheStartCallsNothingAndReleasesItsDc) {
    Load("complete");
    Fill(1, 0);
    Run(1);
    Join(1);
    EXPECT_TRUE(probe.Calls().empty()) << probe.LogText();
    EXPECT_TRUE(WorkerSleeps().empty());
    EXPECT_EQ(plat::host::OpenDcCount(), 0);
}

TEST_F(Worker, WithoutNewFramesItOnlyPollsItsDeviceEveryTenMs) {
    Load("complete");
    probe.SetNewFrameMode(1, TESTCAM_FRAMES_NEVER);
    Fill(1, 1);
    std::atomic<int> polls{0};
    std::atomic<long> dcsWhileRunning{-1};
    plat::host::SetSleepHook([&](uint32_t) {
        dcsWhileRunning = plat::host::OpenDcCount();
        if (++polls == 5) cameras.m_Param[1].bRunning = 0;
    });
    Run(1);
    Join(1);
    const std::vector<Call> poll(5, Call{"QUELT_IsNewFrame", {1}, 0});
    EXPECT_EQ(probe.Calls(), poll) << probe.LogText();
    EXPECT_EQ(WorkerSleeps(), std::vector<uint32_t>(5, 10));
    EXPECT_EQ(WorkerPausesDispatching(), std::vector<bool>(5, true));
    EXPECT_EQ(dcsWhileRunning.load(), 1) << "one device context for the worker's life";
    EXPECT_EQ(plat::host::OpenDcCount(), 0);
    EXPECT_EQ(PaneCentre(1), 0u) << "nothing drawn";
}

TEST_F(Worker, StopDuringAPassLetsThePassFinishWithDrawAndSleep) {
    Load("complete");
    cameras.m_bDepthMap[0] = 0;
    Fill(0, 1);
    probe.HoldNextGetImage(0);
    Run(0);
    ASSERT_TRUE(probe.WaitUntilHeld());
    cameras.m_Param[0].bRunning = 0;  // as the Start button's stop branch does
    probe.ReleaseHeld();
    Join(0);
    frames::FrameBuffer* const* slot = cameras.m_pFrame[0];
    EXPECT_EQ(probe.Calls(), (std::vector<Call>{{"QUELT_IsNewFrame", {0}, 0},
                                                {"QUELT_SwitchDevice", {0}, 0},
                                                {"QUELT_GetImage", {Ptr(slot[0]), 7, 0, 0, 0, 0, 0, 0}, 0},
                                                {"QUELT_GetImage", {Ptr(slot[4]), 8, 0, 0, 0, 0, 0, 0}, 0}}))
        << probe.LogText();
    EXPECT_EQ(WorkerSleeps(), std::vector<uint32_t>{30});
    EXPECT_EQ(WorkerPausesDispatching(), std::vector<bool>{true});
    const uint32_t centre = PaneCentre(0);
    EXPECT_EQ(centre >> 16, static_cast<uint32_t>(TESTCAM_CAMERA_RED(0))) << std::hex << centre;
    EXPECT_EQ(plat::host::OpenDcCount(), 0);
}

// The flag is read once per frame, right after the poll answered: a change during the
// fetch shows from the next frame on. The sleep hook runs after each frame's drawing.
TEST_F(Worker, DepthMapChangeDuringAPassShowsFromTheNextFrame) {
    Load("complete");
    probe.SetNewFrameMode(0, TESTCAM_FRAMES_ONCE);
    cameras.m_bDepthMap[0] = 1;
    Fill(0, 1);
    std::vector<uint32_t> shown;  // pane centre after each frame
    plat::host::SetSleepHook([&](uint32_t ms) {
        if (ms != 30) return;
        shown.push_back(PaneCentre(0));
        if (shown.size() == 1)
            probe.SetNewFrameMode(0, TESTCAM_FRAMES_ONCE);
        else
            cameras.m_Param[0].bRunning = 0;
    });
    probe.HoldNextGetImage(0);
    Run(0);
    ASSERT_TRUE(probe.WaitUntilHeld());
    cameras.m_bDepthMap[0] = 0;  // after IsNewFrame answered, before this frame is drawn
    probe.ReleaseHeld();
    Join(0);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(IsGray(shown[0]) && shown[0] != 0) << "first frame: the depth view, " << std::hex << shown[0];
    EXPECT_FALSE(IsGray(shown[1])) << "next frame: the camera picture, " << std::hex << shown[1];
}

TEST_F(Worker, DepthIsFetchedAndConvertedEvenWhileThePictureIsShown) {
    Load("complete");
    probe.SetNewFrameMode(1, TESTCAM_FRAMES_ONCE);
    cameras.m_bDepthMap[1] = 0;
    Fill(1, 1);
    plat::host::SetSleepHook([&](uint32_t ms) {
        if (ms == 30) cameras.m_Param[1].bRunning = 0;
    });
    Run(1);
    Join(1);
    const frames::FrameBuffer* depth = cameras.m_pFrame[1][frames::kSlotDepth];
    const frames::FrameBuffer* view = cameras.m_pFrame[1][frames::kSlotDepthView];
    EXPECT_EQ(std::memcmp(&view->header, &depth->header, sizeof view->header), 0);
    for (int i : {0, 320, 640 * 480 - 1}) {
        const uint8_t d = depth->pixels[i];
        EXPECT_EQ(d, TESTCAM_DEPTH_BASE(1) + (i % 640) * 128 / 640) << i;
        EXPECT_EQ(view->pixels[3 * i], d);
        EXPECT_EQ(view->pixels[3 * i + 1], d);
        EXPECT_EQ(view->pixels[3 * i + 2], d);
    }
    EXPECT_EQ(PaneCentre(1) >> 16, static_cast<uint32_t>(TESTCAM_CAMERA_RED(1)));
}

// ---- Where a worker may be left behind -------------------------------------------------

// The dialog's thread may leave a worker behind only where it touches nothing of the
// dialog's: before it has begun, inside a library call, or on its way out. In its own
// code it reads the parameter block and the buffers, which the teardown frees next.
struct LeaveBehindCase {
    control::WorkerPlace from;
    bool leftBehind;
};

void PrintTo(const LeaveBehindCase& t, std::ostream* os) { control::PrintTo(t.from, os); }

class LeaveBehind : public ::testing::TestWithParam<LeaveBehindCase> {};

TEST_P(LeaveBehind, OnlyWhereTheWorkerNoLongerTouchesTheDialog) {
    const LeaveBehindCase& t = GetParam();
    control::WorkerLink link(nullptr, t.from);
    EXPECT_EQ(link.LeaveBehind(), t.leftBehind);
    EXPECT_EQ(link.Place(), t.leftBehind ? control::WorkerPlace::kLeftBehind : t.from);
    if (t.leftBehind) {
        // Back from wherever it was, the worker learns it was left and returns.
        EXPECT_FALSE(link.TakeOwnCode());
        EXPECT_FALSE(link.BackFromLibrary());
    }
}

INSTANTIATE_TEST_SUITE_P(Places, LeaveBehind,
                         ::testing::Values(LeaveBehindCase{control::WorkerPlace::kStarting, true},
                                           LeaveBehindCase{control::WorkerPlace::kOwnCode, false},
                                           LeaveBehindCase{control::WorkerPlace::kInLibrary, true},
                                           LeaveBehindCase{control::WorkerPlace::kLeaving, true},
                                           LeaveBehindCase{control::WorkerPlace::kLeftBehind, false}));

// A worker held in its own code (in its poll sleep) with a call bound of 0 (every call
// counts as hung at once) is not left behind: the teardown keeps waiting, handling messages,
// until the worker has left by itself.
TEST_F(Worker, TeardownPastItsBudgetWaitsForAWorkerInItsOwnCode) {
    Load("complete");
    probe.SetNewFrameMode(0, TESTCAM_FRAMES_NEVER);
    Fill(0, 1);
    std::mutex mutex;
    std::condition_variable changed;
    bool asleep = false, wake = false;
    const auto wakeDeadline = testwait::DeadlineAfter(std::chrono::seconds(10));
    plat::host::SetSleepHook([&](uint32_t) {
        std::unique_lock<std::mutex> lock(mutex);
        if (asleep) return;  // only the first sleep is held
        asleep = true;
        changed.notify_all();
        changed.wait_until(lock, wakeDeadline, [&] { return wake; });
    });
    const auto Wake = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        wake = true;
        changed.notify_all();
    };
    Run(0);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_until(lock, testwait::DeadlineAfter(std::chrono::seconds(10)), [&] { return asleep; }));
    }
    ASSERT_EQ(cameras.m_worker[0].Place(), control::WorkerPlace::kOwnCode);

    int pumps = 0;
    control::WorkerPlace placeWhileWaited = control::WorkerPlace::kStarting;
    plat::host::SetMessagePumpHook([&] {
        if (++pumps != 1) return;
        placeWhileWaited = cameras.m_worker[0].Place();
        Wake();
    });
    cameras.m_nCallBoundMs = 0;  // every call counts as hung at once
    const bool allLeft = control::StopWorkers(cameras);
    plat::host::SetMessagePumpHook(nullptr);
    Wake();

    EXPECT_TRUE(allLeft) << "a worker in its own code was left behind";
    EXPECT_GT(pumps, 0) << "the teardown did not wait for it";
    EXPECT_EQ(placeWhileWaited, control::WorkerPlace::kOwnCode);
    EXPECT_FALSE(cameras.m_worker[0].Active());
    EXPECT_EQ(plat::host::LiveThreadCount(), 0);
    EXPECT_EQ(plat::host::OpenDcCount(), 0);
    ASSERT_TRUE(hosttest::Eventually([] { return plat::host::LeftBehindThreadCount() == 0; }));
    EXPECT_THAT(probe.Calls(), ::testing::ElementsAre(Call{"QUELT_IsNewFrame", {0}, 0})) << probe.LogText();
}

// ---- Two cameras at once ---------------------------------------------------------------

TEST_F(Rig, TwoStreamingWorkersNeverInterleaveTheirSelectAndFetch) {
    Load("complete");
    probe.SetGetImageDelayMs(1);  // widens the window another worker could fall into
    choices[0].qvga = true;
    Start(0);
    Start(1);
    const auto framesOf = [&](int c) {
        int n = 0;
        for (const Call& call : probe.Calls())
            if (call.entry == "QUELT_SwitchDevice" && call.args[0] == c) ++n;
        return n;
    };
    ASSERT_TRUE(hosttest::Eventually([&] { return framesOf(0) >= 20 && framesOf(1) >= 20; }));
    control::StopWorkers(cameras);

    // Polls take their device as an argument and may fall anywhere; what must not
    // happen is another worker's selection or fetch between a selection and its two
    // fetches.
    std::vector<Call> fetches;
    for (const Call& call : probe.Calls())
        if (call.entry == "QUELT_SwitchDevice" || call.entry == "QUELT_GetImage") fetches.push_back(call);
    int broken = 0;
    std::string firstBroken;
    for (std::size_t i = 0; i < fetches.size(); ++i) {
        if (fetches[i].entry != "QUELT_SwitchDevice") continue;
        const int c = static_cast<int>(fetches[i].args[0]);
        for (std::size_t k = 1; k <= 2; ++k) {
            const int slot = k == 1 ? frames::kSlotCamera : frames::kSlotDepth;
            const bool ok = i + k < fetches.size() && fetches[i + k].entry == "QUELT_GetImage" &&
                            fetches[i + k].thread == fetches[i].thread &&
                            fetches[i + k].args[0] == Ptr(cameras.m_pFrame[c][slot]) &&
                            fetches[i + k].args[1] == (k == 1 ? 7 : 8);
            if (!ok && broken++ == 0) firstBroken = "at fetch call " + std::to_string(i);
        }
    }
    EXPECT_EQ(broken, 0) << firstBroken << "\n" << probe.LogText();
    // Each camera's buffers hold its own device's images at its own resolution.
    EXPECT_EQ(cameras.m_pFrame[0][0]->header.biWidth, 320);
    EXPECT_EQ(cameras.m_pFrame[1][0]->header.biWidth, 640);
    EXPECT_EQ(cameras.m_pFrame[0][0]->pixels[2], TESTCAM_CAMERA_RED(0));
    EXPECT_EQ(cameras.m_pFrame[1][0]->pixels[2], TESTCAM_CAMERA_RED(1));
    EXPECT_EQ(plat::host::LiveThreadCount(), 0);
    EXPECT_EQ(plat::host::OpenDcCount(), 0);
    EXPECT_EQ(cameras.m_nState[0], CAM_RUNNING) << "stopping the workers leaves the states";
    EXPECT_EQ(cameras.m_nState[1], CAM_RUNNING);
}

// A Start that comes while the camera's previous worker is still in its last pass waits
// for that pass to end before it re-fills the parameter block and starts a new worker.
TEST_F(Rig, StartDuringThePreviousWorkersPassWaitsForIt) {
    Load("complete");
    Start(0);
    probe.HoldNextGetImage(0);
    ASSERT_TRUE(probe.WaitUntilHeld());
    const uint64_t oldWorker = probe.Calls().back().thread;  // its held fetch
    Start(0);  // stop: returns at once, the worker is still held mid-pass
    EXPECT_EQ(cameras.m_nState[0], CAM_STOPPED);

    // The held fetch returns only once the restarting Start has handled messages while
    // it waits: a Start that did not wait would run ahead of the old pass.
    int pumps = 0;
    plat::host::SetMessagePumpHook([&] {
        if (++pumps == 1) probe.ReleaseHeld();
    });
    Start(0);
    plat::host::SetMessagePumpHook(nullptr);
    probe.ReleaseHeld();
    EXPECT_GT(pumps, 0) << "the restart did not wait for the previous worker";
    EXPECT_EQ(outcome[0], control::Outcome::kStreaming);
    ASSERT_TRUE(hosttest::Eventually([&] {
        for (const Call& call : probe.Calls())
            if (call.entry == "QUELT_IsNewFrame" && call.thread != oldWorker) return true;
        return false;
    }));  // the new worker polls
    control::StopWorkers(cameras);

    const std::vector<Call> calls = probe.Calls();
    std::size_t lastOfOld = 0, firstOfRestart = calls.size();
    int resolutions = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].thread == oldWorker) lastOfOld = i;
        // The restart's first call is the second QUELT_SetResolution.
        if (calls[i].entry == "QUELT_SetResolution" && ++resolutions == 2) firstOfRestart = i;
    }
    ASSERT_LT(firstOfRestart, calls.size()) << probe.LogText();
    EXPECT_LT(lastOfOld, firstOfRestart) << probe.LogText();
    EXPECT_EQ(calls[lastOfOld].entry, "QUELT_GetImage") << "the old pass finished its fetch";
    EXPECT_EQ(calls[lastOfOld].args[1], 8);
}

TEST_F(Rig, StopWorkersClearsBothFlagsAndWaitsForEveryWorker) {
    Load("complete");
    Start(0);
    Start(1);
    control::StopWorkers(cameras);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(cameras.m_Param[c].bRunning.load(), 0);
        EXPECT_FALSE(cameras.m_worker[c].Active());
        EXPECT_EQ(cameras.m_nState[c], CAM_RUNNING);
    }
    EXPECT_EQ(plat::host::LiveThreadCount(), 0);
    EXPECT_EQ(plat::host::OpenDcCount(), 0);
    // From now on every camera control does nothing: the library and the buffers are
    // about to go.
    const std::size_t beforeClicks = probe.Calls().size();
    for (int c = 0; c < 2; ++c) {
        Start(c);
        EXPECT_EQ(outcome[c], control::Outcome::kIgnored) << "camera " << c;
        EXPECT_EQ(control::SetResolution(cameras, lib, c, true), control::Outcome::kIgnored) << "camera " << c;
        EXPECT_EQ(control::SetResolution(cameras, lib, c, false), control::Outcome::kIgnored) << "camera " << c;
        control::StoreDepthMapChoice(cameras, c, 0);
        EXPECT_EQ(cameras.m_bDepthMap[c].load(), 1) << "camera " << c;
        EXPECT_EQ(cameras.m_nState[c], CAM_RUNNING) << "camera " << c;
    }
    EXPECT_EQ(probe.Calls().size(), beforeClicks) << probe.LogText();
    // Nothing reaches the library once StopWorkers has returned.
    const std::size_t before = probe.Calls().size();
    camera::UnloadCameraLibrary(lib, cameras.m_nState);
    const std::vector<Call> calls = probe.Calls();
    EXPECT_EQ(std::vector<Call>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
              (std::vector<Call>{kStopCam[0], kStopCam[1], {"ExitQueltCam", {}, 0}}));
}

// ---- A library call that never returns ---------------------------------------------------

// These run with the host's model of Windows' timer: a bound that counts sleeps instead of
// watching a clock stretches to whole 15.625 ms ticks per sleep here, as on Windows.
class HungLibrary : public Rig {
protected:
    void SetUp() override {
        Rig::SetUp();
        plat::host::SetWindowsTickModel(true);
    }
};

// Milliseconds `action` took, by the test's own clock.
int64_t MsTaken(const std::function<void()>& action) {
    const auto begin = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
}
// Room beyond a wait's budget for the rest of a worker's pass and a loaded machine,
// scaled like every other ceiling.
int64_t BudgetMarginMs() { return testwait::Ceiling(std::chrono::milliseconds(700)).count(); }

// Runs `action` on a thread of its own and waits for it a bounded time: the call bound,
// which a hung call is given, and ten seconds more. The dialog's thread must never wait
// without bound; a handler that does is reported here instead of hanging the test
// program. If it did not return, `unblock` is called so it can.
bool ReturnsWithin(const std::function<void()>& action, const std::function<void()>& unblock) {
    std::atomic<bool> done{false};
    std::thread runner([&] {
        action();
        done.store(true);
    });
    const bool returned = hosttest::Eventually(
        [&] { return done.load(); }, std::chrono::milliseconds(control::kLibraryCallBoundMs) + std::chrono::seconds(10));
    if (!returned) unblock();
    runner.join();
    return returned;
}

// A slow camera is not a hung one: fetches that each take seconds (a long exposure,
// depth computed on a slow processor) are waited for, both by a Start that follows a
// Stop at once and by the teardown, which then stops the camera and ends the library in
// order.
struct SlowCase {
    const char* what;
    int32_t fetchMs;  // every QUELT_GetImage takes this long
    bool restart;     // Stop and Start again at once; else close
};

void PrintTo(const SlowCase& t, std::ostream* os) { *os << t.what; }

class SlowLibrary : public HungLibrary, public ::testing::WithParamInterface<SlowCase> {};

TEST_P(SlowLibrary, IsWaitedForAndEndsInOrder) {
    const SlowCase& t = GetParam();
    Load("complete");
    Start(0);
    ASSERT_EQ(outcome[0], control::Outcome::kStreaming);
    probe.SetGetImageDelayMs(t.fetchMs);
    // Inside a slow fetch of its pass (its next one, which the delay now slows).
    const std::size_t seen = probe.Calls().size();
    ASSERT_TRUE(hosttest::Eventually([&] {
        const std::vector<Call> calls = probe.Calls();
        for (std::size_t i = seen; i < calls.size(); ++i)
            if (calls[i].entry == "QUELT_GetImage") return true;
        return false;
    }));
    if (t.restart) {
        Start(0);  // stop
        Start(0);  // and at once again: the previous worker is still in its pass
        EXPECT_EQ(outcome[0], control::Outcome::kStreaming) << t.what;
        EXPECT_EQ(cameras.m_nState[0], CAM_RUNNING);
        EXPECT_EQ(plat::host::LiveThreadCount(), 1) << "the slow worker was waited for; a new one runs";
        probe.SetGetImageDelayMs(0);
    }
    EXPECT_TRUE(control::ShutDown(cameras, lib)) << t.what << ": a worker was left behind";
    const std::vector<Call> calls = DialogCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], kStopCam[0]) << probe.LogText();
    EXPECT_EQ(calls.back().entry, "ExitQueltCam") << probe.LogText();
    EXPECT_EQ(plat::host::LeftBehindThreadCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Fetches, SlowLibrary,
                         ::testing::Values(SlowCase{"0.7 s fetches, Stop and Start", 700, true},
                                           SlowCase{"2.5 s fetches, close", 2500, false}),
                         [](const ::testing::TestParamInfo<SlowCase>& info) {
                             return info.param.restart ? std::string("Restart") : std::string("Close");
                         });

TEST_F(HungLibrary, StartIsRefusedWhileThePreviousWorkerIsStuckInTheLibraryAndWorksOnceItIsBack) {
    Load("complete");
    Start(0);
    probe.HoldNextGetImage(0);
    ASSERT_TRUE(probe.WaitUntilHeld());
    Start(0);  // stop: returns at once
    const plat::ThreadHandle stuck = cameras.m_worker[0].Thread();
    const std::size_t callsBefore = DialogCalls().size();

    ASSERT_TRUE(ReturnsWithin([&] { Start(0); }, [&] { probe.ReleaseHeld(); }))
        << "Start waited for a worker that never comes back";
    EXPECT_EQ(outcome[0], control::Outcome::kNotAnswering);
    EXPECT_EQ(control::RefusalMessage(outcome[0]), control::kCameraNotAnswering);
    EXPECT_EQ(cameras.m_nState[0], CAM_STOPPED) << "a refused Start changes nothing";
    EXPECT_EQ(cameras.m_Param[0].bRunning.load(), 0);
    EXPECT_EQ(cameras.m_worker[0].Thread(), stuck);
    EXPECT_EQ(cameras.m_worker[0].Place(), control::WorkerPlace::kInLibrary);
    EXPECT_EQ(DialogCalls().size(), callsBefore) << probe.LogText();

    const std::set<uint64_t> workersBefore = WorkerThreads();
    probe.ReleaseHeld();  // the camera answers again: the worker finishes its pass and leaves
    Start(0);
    EXPECT_EQ(outcome[0], control::Outcome::kStreaming);
    EXPECT_EQ(cameras.m_nState[0], CAM_RUNNING);
    EXPECT_EQ(plat::host::LiveThreadCount(), 1) << "the stuck worker was waited for; a new one runs";
    EXPECT_TRUE(hosttest::Eventually([&] { return WorkerThreads().size() == workersBefore.size() + 1; }));
}

// The two workers share the fetch lock (two fetches must never interleave), so while
// one camera hangs inside a fetch the other can fetch nothing. Its worker still gives
// up waiting for the lock and answers its running flag, so that camera stops and starts
// again at once.
TEST_F(HungLibrary, WhileOneCameraHangsTheOtherStillStopsAndStarts) {
    Load("complete");
    Start(0);
    Start(1);
    probe.HoldNextGetImage(0);
    ASSERT_TRUE(probe.WaitUntilHeld());

    ASSERT_TRUE(ReturnsWithin(
        [&] {
            Start(1);  // stop
            Start(1);  // start again: the previous worker left
        },
        [&] { probe.ReleaseHeld(); }));
    EXPECT_EQ(outcome[1], control::Outcome::kStreaming);
    EXPECT_EQ(cameras.m_nState[1], CAM_RUNNING);

    probe.ReleaseHeld();
    // Once the hung call is back, the other camera's frames flow again.
    const std::size_t before = probe.Calls().size();
    ASSERT_TRUE(hosttest::Eventually([&] {
        const std::vector<Call> calls = probe.Calls();
        for (std::size_t i = before; i < calls.size(); ++i)
            if (calls[i].entry == "QUELT_SwitchDevice" && calls[i].args[0] == 1) return true;
        return false;
    }));
}

TEST_F(HungLibrary, TeardownLeavesAWorkerStuckInTheLibraryAndCallsNothingMore) {
    Load("complete");
    choices[0].depthOnly = false;  // slot 0 handed over at the initialisation too
    Start(0);
    Start(1);
    probe.HoldNextGetImage(0);
    ASSERT_TRUE(probe.WaitUntilHeld());
    frames::FrameBuffer* handed[2][5];
    std::memcpy(handed, cameras.m_pFrame, sizeof handed);
    const plat::ModuleHandle module = lib.hModule;
    const long blocksBefore = plat::host::LiveAllocationCount();
    std::atomic<int> pumped{0};
    plat::host::SetMessagePumpHook([&] { ++pumped; });

    ASSERT_TRUE(ReturnsWithin([&] { control::ShutDown(cameras, lib); }, [&] { probe.ReleaseHeld(); }));
    plat::host::SetMessagePumpHook(nullptr);
    EXPECT_GT(pumped.load(), 0) << "the wait kept the thread's messages flowing";
    for (const Call& call : probe.Calls()) {
        EXPECT_NE(call.entry, "QUELT_StopCam") << probe.LogText();
        EXPECT_NE(call.entry, "ExitQueltCam") << probe.LogText();
    }
    EXPECT_FALSE(lib.IsBound());
    EXPECT_EQ(plat::host::TakeKeptModules(), std::vector<plat::ModuleHandle>{module});
    // What the library was given stays; the gray views, which it never saw, are freed.
    std::vector<void*> kept = plat::host::TakeKeptBlocks();
    std::vector<void*> expected;
    for (int c = 0; c < 2; ++c)
        for (int slot : {0, 1, 2, 4}) expected.push_back(handed[c][slot]);
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(plat::host::LiveAllocationCount(), blocksBefore - 2);
    for (int c = 0; c < 2; ++c)
        for (int slot = 0; slot < frames::kSlotCount; ++slot) EXPECT_EQ(cameras.m_pFrame[c][slot], nullptr);
    EXPECT_EQ(plat::host::LeftBehindThreadCount(), 1);
    EXPECT_EQ(plat::host::LiveThreadCount(), 0);
    EXPECT_EQ(plat::host::OpenDcCount(), 1) << "only the stuck worker's";

    // When the call comes back the worker returns without touching the dialog's memory.
    probe.ReleaseHeld();
    ASSERT_TRUE(hosttest::Eventually([] { return plat::host::LeftBehindThreadCount() == 0; }));
    for (void* block : kept) plat::FreeFixed(block);
    plat::UnloadModule(module);
}

// While camera 1 hangs inside a fetch, camera 2's worker waits for the fetch lock by the
// clock and gives up in time: the teardown ends within its budget.
TEST_F(HungLibrary, StopWorkersEndsWithinItsBudgetWhileTheOtherWorkerWaitsForTheFetchLock) {
    Load("complete");
    Start(0);
    Start(1);
    probe.HoldNextGetImage(0);
    ASSERT_TRUE(probe.WaitUntilHeld());
    const std::size_t held = probe.Calls().size();
    ASSERT_TRUE(hosttest::Eventually([&] {
        const std::vector<Call> calls = probe.Calls();
        for (std::size_t i = held; i < calls.size(); ++i)
            if (calls[i].entry == "QUELT_IsNewFrame" && calls[i].args[0] == 1) return true;
        return false;
    }));  // camera 2 has a new frame and goes for the lock
    const std::thread::id second = plat::host::HostThreadId(cameras.m_worker[1].Thread());
    constexpr uint32_t kBudgetMs = 300;
    cameras.m_nCallBoundMs = kBudgetMs;
    bool allLeft = true;
    const int64_t took = MsTaken([&] { allLeft = control::StopWorkers(cameras); });
    EXPECT_LT(took, kBudgetMs + BudgetMarginMs());
    EXPECT_FALSE(allLeft) << "camera 1's worker is left inside the library";
    EXPECT_EQ(plat::host::LeftBehindThreadCount(), 1);
    // The lock's wait is paced through the OS layer, whose sleeps last whole ticks here.
    const std::vector<uint32_t> sleeps = plat::host::PeekSleepsOf(second);
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 1u), sleeps.end());
    probe.ReleaseHeld();
    ASSERT_TRUE(hosttest::Eventually([] { return plat::host::LeftBehindThreadCount() == 0; }));
}

// A library call may need the dialog's thread to handle its messages before it returns:
// Start's wait for the previous worker keeps them flowing. A second Start of the same
// camera that arrives meanwhile is ignored; the other camera's controls work.
TEST_F(HungLibrary, StartsWaitKeepsMessagesFlowingAndIgnoresAStartOfTheSameCamera) {
    Load("complete");
    Start(0);
    probe.HoldNextGetImage(0);
    ASSERT_TRUE(probe.WaitUntilHeld());
    Start(0);  // stop; the worker is still inside the fetch
    int pumps = 0;
    control::Outcome nestedOutcome = control::Outcome::kStreaming;
    plat::host::SetMessagePumpHook([&] {
        if (++pumps != 1) return;
        Start(0);  // a click on the same Start button, queued behind the first
        nestedOutcome = outcome[0];
        choices[0].qvga = !choices[0].qvga;  // a QVGA/VGA click handled during the wait
        Start(1);  // camera 2's Start
        probe.ReleaseHeld();  // the fetch returns once the dialog's thread has pumped
    });
    Start(0);
    plat::host::SetMessagePumpHook(nullptr);
    probe.ReleaseHeld();
    EXPECT_GE(pumps, 1);
    EXPECT_EQ(nestedOutcome, control::Outcome::kIgnored);
    EXPECT_EQ(outcome[0], control::Outcome::kStreaming);
    EXPECT_EQ(outcome[1], control::Outcome::kStreaming);
    EXPECT_EQ(cameras.m_nState[0], CAM_RUNNING);
    EXPECT_EQ(cameras.m_nState[1], CAM_RUNNING);
    const std::vector<Call> calls = DialogCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), kStartCam[0]), 2) << probe.LogText();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), kStopCam[0]), 1) << probe.LogText();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), kStartCam[1]), 1) << probe.LogText();
    // The Start reads the controls once its wait is over: it applies the choice made
    // during the wait.
    const Call restartResolution = choices[0].qvga ? SetResolution(0, 320, 240) : SetResolution(0, 640, 480);
    const auto lastStart = std::find(calls.rbegin(), calls.rend(), kStartCam[0]);
    ASSERT_NE(lastStart, calls.rend());
    ASSERT_NE(std::next(lastStart), calls.rend());
    EXPECT_EQ(*std::next(lastStart), restartResolution) << probe.LogText();
    EXPECT_EQ(plat::host::LiveThreadCount(), 2);
}

// A worker that has left its loop and released its device context may still hang in its
// thread's exit (a library's thread-detach work): the teardown leaves it behind within
// its budget and calls nothing more in the library.
TEST_F(HungLibrary, TeardownLeavesAWorkerHangingInItsThreadExitBehind) {
    Load("block_detach");
    Start(0);
    ASSERT_TRUE(hosttest::Eventually([&] { return WorkerThreads().size() == 1; }));
    const plat::ModuleHandle module = lib.hModule;
    int64_t took = 0;
    ASSERT_TRUE(ReturnsWithin([&] { took = MsTaken([&] { control::ShutDown(cameras, lib); }); },
                              [&] { probe.ReleaseThreadDetach(); }));
    EXPECT_LT(took, control::kLibraryCallBoundMs + BudgetMarginMs());
    EXPECT_EQ(probe.ThreadsInDetach(), 1);
    EXPECT_EQ(plat::host::LeftBehindThreadCount(), 1);
    EXPECT_EQ(plat::host::OpenDcCount(), 0) << "it had released its device context";
    for (const Call& call : probe.Calls()) EXPECT_NE(call.entry, "ExitQueltCam");
    EXPECT_EQ(plat::host::TakeKeptModules(), std::vector<plat::ModuleHandle>{module});

    probe.ReleaseThreadDetach();
    ASSERT_TRUE(hosttest::Eventually([] { return plat::host::LeftBehindThreadCount() == 0; }));
    for (void* block : plat::host::TakeKeptBlocks()) plat::FreeFixed(block);
    plat::UnloadModule(module);
}

}  // namespace
