// The bound camera library at work, in both builds (natively and, through the real
// Win32 loader and the 32-bit calling convention, under Wine): Unload's calls and
// release, FetchFrame's sequence under its lock, and which slots streaming needs. The
// binding is filled from a variant loaded by full path, as Load would fill it.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "camera/camera_library.h"
#include "camlib_client.h"
#if !defined(_WIN32)
#include "platform/host/host_platform.h"
#endif

namespace {

using testcam::Call;
using testcam::TestCamClient;

constexpr int32_t U = 0;  // CAM_UNINIT
constexpr int32_t S = 1;  // CAM_STOPPED
constexpr int32_t R = 2;  // CAM_RUNNING

int g_unloads = 0;
void CountUnload(void*) { ++g_unloads; }

class Bound : public ::testing::Test {
protected:
    void TearDown() override {
        const int32_t noneRunning[2] = {U, U};
        camera::UnloadCameraLibrary(lib, noneRunning);
        probe.Close();
    }

    // Binds `lib` to a variant and holds a handle of the test's own on it, so the log
    // stays readable and the test can tell when the binding let go.
    void Bind(const std::string& variant) {
        const std::wstring path = testcam::VariantPath(variant);
        ASSERT_TRUE(probe.Open(path)) << variant;
        probe.Reset();
        g_unloads = 0;
        probe.SetUnloadCallback(&CountUnload, nullptr);
        lib.hModule = plat::LoadModule(path.c_str());
        ASSERT_NE(lib.hModule, nullptr);
        camera::ResolveCameraEntries(lib, lib.hModule);
    }

    camera::CameraLibrary lib;
    TestCamClient probe;
};

bool AllSlotsNull(const camera::CameraLibrary& lib) {
    return lib.InitQueltCam == nullptr && lib.ExitQueltCam == nullptr && lib.QUELT_StartCam == nullptr &&
           lib.QUELT_StopCam == nullptr && lib.QUELT_SwitchDevice == nullptr && lib.QUELT_GetImage == nullptr &&
           lib.QUELT_SetResolution == nullptr && lib.QUELT_IsNewFrame == nullptr;
}

struct UnloadCase {
    const char* variant;
    int32_t state[2];
    std::vector<Call> calls;
    // A library without ExitQueltCam that was given buffers (some camera initialised)
    // cannot be told to stop using them: it stays loaded, and so must its buffers.
    bool keepsBuffers;
};

void PrintTo(const UnloadCase& c, std::ostream* os) {
    *os << c.variant << " states " << c.state[0] << "," << c.state[1];
}

class UnloadOrder : public Bound, public ::testing::WithParamInterface<UnloadCase> {};

TEST_P(UnloadOrder, StopsRunningCamerasFirstThenExitsThenReleases) {
    const UnloadCase& c = GetParam();
    Bind(c.variant);
    const plat::ModuleHandle module = lib.hModule;
    EXPECT_EQ(camera::UnloadCameraLibrary(lib, c.state),
              c.keepsBuffers ? camera::Unloaded::kKeptUntilExit : camera::Unloaded::kReleased);

    EXPECT_EQ(probe.Calls(), c.calls) << probe.LogText();
    const uint64_t me = probe.CurrentThreadId();
    for (const Call& call : probe.Calls()) EXPECT_EQ(call.thread, me);
    EXPECT_FALSE(lib.IsBound());
    EXPECT_TRUE(AllSlotsNull(lib));
    probe.Close();
    if (c.keepsBuffers) {
        EXPECT_EQ(g_unloads, 0) << "the binding kept its module loaded";
        // The process is not ending here: let the library go for the next case.
        plat::UnloadModule(module);
#if !defined(_WIN32)
        EXPECT_EQ(plat::host::TakeKeptModules(), std::vector<plat::ModuleHandle>{module});
#endif
    }
    EXPECT_EQ(g_unloads, 1) << "the module is released once";
}

const Call kStop0{"QUELT_StopCam", {0}, 0};
const Call kStop1{"QUELT_StopCam", {1}, 0};
const Call kExit{"ExitQueltCam", {}, 0};

INSTANTIATE_TEST_SUITE_P(
    States, UnloadOrder,
    ::testing::Values(UnloadCase{"complete", {R, R}, {kStop0, kStop1, kExit}, false},
                      UnloadCase{"complete", {S, R}, {kStop1, kExit}, false},
                      UnloadCase{"complete", {R, U}, {kStop0, kExit}, false},
                      UnloadCase{"complete", {U, S}, {kExit}, false},
                      UnloadCase{"no_exit", {R, R}, {kStop0, kStop1}, true},
                      UnloadCase{"no_exit", {U, S}, {}, true},
                      UnloadCase{"no_exit", {U, U}, {}, false},
                      UnloadCase{"no_start", {R, S}, {kStop0, kExit}, false}),
    [](const ::testing::TestParamInfo<UnloadCase>& info) {
        return std::string(info.param.variant) + "_" + std::to_string(info.param.state[0]) + "_" +
               std::to_string(info.param.state[1]);
    });

TEST_F(Bound, UnloadOfAnUnloadedBindingCallsNothingEvenThroughLeftoverSlots) {
    Bind("complete");
    plat::UnloadModule(lib.hModule);
    lib.hModule = nullptr;  // slots left set on purpose
    const int32_t bothRunning[2] = {R, R};
    camera::UnloadCameraLibrary(lib, bothRunning);
    EXPECT_TRUE(probe.Calls().empty()) << probe.LogText();
    EXPECT_TRUE(AllSlotsNull(lib));
}

TEST_F(Bound, FetchFrameSelectsThenFetchesBothImagesUnderTheLock) {
    Bind("complete");
    std::vector<uint8_t> cameraBuffer(921640), depthBuffer(921640);

    probe.HoldNextGetImage(1);
    std::thread worker([&] { camera::FetchFrame(lib, 1, cameraBuffer.data(), depthBuffer.data()); });
    ASSERT_TRUE(probe.WaitUntilHeld());
    // Held inside the first fetch: the lock is taken, so no other worker can select.
    EXPECT_FALSE(lib.fetchLock.try_lock());
    probe.ReleaseHeld();
    worker.join();
    ASSERT_TRUE(lib.fetchLock.try_lock());
    lib.fetchLock.unlock();

    const auto ptr = [](const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); };
    const std::vector<Call> expected = {
        {"QUELT_SwitchDevice", {1}, 0},
        {"QUELT_GetImage", {ptr(cameraBuffer.data()), 7, 0, 0, 0, 0, 0, 0}, 0},
        {"QUELT_GetImage", {ptr(depthBuffer.data()), 8, 0, 0, 0, 0, 0, 0}, 0},
    };
    const std::vector<Call> calls = probe.Calls();
    EXPECT_EQ(calls, expected) << probe.LogText();
    for (const Call& call : calls) EXPECT_EQ(call.thread, calls.front().thread);
    EXPECT_NE(calls.front().thread, probe.CurrentThreadId());
    // Device 1's images, at its resolution (640 x 480 until set).
    EXPECT_EQ(cameraBuffer[4] | (cameraBuffer[5] << 8), 640);
    EXPECT_EQ(cameraBuffer[40 + 2], TESTCAM_CAMERA_RED(1));
    EXPECT_EQ(depthBuffer[40], TESTCAM_DEPTH_BASE(1));
}

// Each entry called once through the binding: what the binding then says of the library's
// convention. The callee-pops library is a 32-bit Windows one (64-bit Windows has one
// convention).
TEST_F(Bound, TheBindingRecordsWhichEntriesPoppedTheirOwnArguments) {
    using camera::Entry;
    struct Case {
        const char* variant;
        uint32_t popped[camera::kEntryCount];  // by Entry
    };
    std::vector<Case> cases = {{"complete", {0, 0, 0, 0, 0, 0, 0, 0}}};
#if defined(_WIN32) && !defined(_WIN64)
    cases.push_back({"callee_pops", {32, 0, 4, 4, 4, 32, 12, 4}});
#endif
    std::vector<uint8_t> buffer(921640);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        Bind(c.variant);
        EXPECT_NE(lib.CallInitQueltCam(0, 0, -1, 30, nullptr, nullptr, nullptr, 0).value, 0);
        lib.CallSetResolution(0, 320, 240);
        lib.CallStartCam(0);
        lib.CallIsNewFrame(0);
        lib.CallSwitchDevice(0);
        lib.CallGetImage(buffer.data(), camera::IMG_CAMERA);
        lib.CallStopCam(0);
        lib.CallExitQueltCam();
        // The fetch wrote camera 1's picture at the resolution set: the arguments arrived.
        EXPECT_EQ(buffer[4] | (buffer[5] << 8), 320);
        EXPECT_EQ(buffer[40 + 2], TESTCAM_CAMERA_RED(0));
        bool any = false;
        for (int e = 0; e < camera::kEntryCount; ++e) {
            EXPECT_EQ(lib.PoppedBytes(static_cast<Entry>(e)), c.popped[e]) << camera::kEntryNames[e];
            any = any || c.popped[e] != 0;
        }
        EXPECT_EQ(lib.AnyEntryPoppedItsArguments(), any);
        EXPECT_EQ(lib.LastFailure(), 0u);
        const int32_t noneRunning[2] = {U, U};
        camera::UnloadCameraLibrary(lib, noneRunning);
        EXPECT_FALSE(lib.AnyEntryPoppedItsArguments()) << "a new binding starts afresh";
        probe.Close();
    }
}

// Stand-ins that are never called: CanStream only looks at which slots are set.
void NeverCalled(int32_t) {}
void NeverCalledFetch(void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void NeverCalledResolution(int32_t, int32_t, int32_t) {}
int32_t NeverCalledPoll(int32_t) { return 0; }

void FillStreamingSlots(camera::CameraLibrary& lib) {
    lib.QUELT_StartCam = &NeverCalled;
    lib.QUELT_StopCam = &NeverCalled;
    lib.QUELT_SwitchDevice = &NeverCalled;
    lib.QUELT_GetImage = &NeverCalledFetch;
    lib.QUELT_SetResolution = &NeverCalledResolution;
    lib.QUELT_IsNewFrame = &NeverCalledPoll;
}

TEST(CameraLibraryCanStream, NeedsEveryStreamingEntryButNotInitOrExit) {
    camera::CameraLibrary lib;
    EXPECT_FALSE(lib.CanStream());
    FillStreamingSlots(lib);
    EXPECT_TRUE(lib.CanStream()) << "InitQueltCam and ExitQueltCam are not streaming entries";

    using Clear = void (*)(camera::CameraLibrary&);
    const Clear clears[] = {
        [](camera::CameraLibrary& l) { l.QUELT_StartCam = nullptr; },
        [](camera::CameraLibrary& l) { l.QUELT_StopCam = nullptr; },
        [](camera::CameraLibrary& l) { l.QUELT_SwitchDevice = nullptr; },
        [](camera::CameraLibrary& l) { l.QUELT_GetImage = nullptr; },
        [](camera::CameraLibrary& l) { l.QUELT_SetResolution = nullptr; },
        [](camera::CameraLibrary& l) { l.QUELT_IsNewFrame = nullptr; },
    };
    for (std::size_t i = 0; i < std::size(clears); ++i) {
        FillStreamingSlots(lib);
        clears[i](lib);
        EXPECT_FALSE(lib.CanStream()) << "streaming slot " << i << " null";
    }
}

TEST(CameraLibraryProcessWide, OneInstanceNotLoadedAtStart) {
    EXPECT_EQ(&camera::TheCameraLibrary(), &camera::TheCameraLibrary());
    EXPECT_FALSE(camera::TheCameraLibrary().IsBound());
    EXPECT_TRUE(AllSlotsNull(camera::TheCameraLibrary()));
}

}  // namespace
