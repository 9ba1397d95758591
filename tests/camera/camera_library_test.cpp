// The run-time binding: what Load resolves and reports for each variant of the test
// library (and for none at all), whether it keeps or releases the module, the order
// of Unload's calls, the fetch sequence under its lock, and which slots streaming needs.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "camera/camera_library.h"
#include "camlib_client.h"
#include "platform/host/host_platform.h"

namespace {

using testcam::Call;
using testcam::TestCamClient;

constexpr int32_t U = 0;  // CAM_UNINIT
constexpr int32_t S = 1;  // CAM_STOPPED
constexpr int32_t R = 2;  // CAM_RUNNING

int g_unloads = 0;
void CountUnload(void*) { ++g_unloads; }

const std::vector<std::wstring> kLoadError = {L"Load DLL Error!"};

std::vector<void*> Slots(const camera::CameraLibrary& lib) {
    return {reinterpret_cast<void*>(lib.InitQueltCam),       reinterpret_cast<void*>(lib.ExitQueltCam),
            reinterpret_cast<void*>(lib.QUELT_StartCam),     reinterpret_cast<void*>(lib.QUELT_StopCam),
            reinterpret_cast<void*>(lib.QUELT_SwitchDevice), reinterpret_cast<void*>(lib.QUELT_GetImage),
            reinterpret_cast<void*>(lib.QUELT_SetResolution), reinterpret_cast<void*>(lib.QUELT_IsNewFrame)};
}

const char* const kEntryNames[] = {"InitQueltCam",       "ExitQueltCam",   "QUELT_StartCam",
                                   "QUELT_StopCam",      "QUELT_SwitchDevice", "QUELT_GetImage",
                                   "QUELT_SetResolution", "QUELT_IsNewFrame"};

// Points the binding at one variant's folder and holds a handle of the test's own on
// it, so the log stays readable and the test can tell when the binding let go.
class Binding : public ::testing::Test {
protected:
    void SetUp() override { plat::host::ResetHostState(); }
    void TearDown() override {
        camera::UnloadCameraLibrary(lib, kNoneRunning);
        probe.Close();
        plat::host::ResetHostState();
    }

    void UseVariant(const std::string& variant) {
        plat::host::SetModuleDirectory(testcam::VariantDir(variant));
        ASSERT_TRUE(probe.Open(testcam::VariantPath(variant))) << variant;
        probe.Reset();
        g_unloads = 0;
        probe.SetUnloadCallback(&CountUnload, nullptr);
    }

    // Drops the test's own handle; true when that was the last one, i.e. the binding
    // holds none.
    bool LastHandleWasOurs() {
        probe.Close();
        return g_unloads == 1;
    }

    static constexpr int32_t kNoneRunning[2] = {U, U};
    camera::CameraLibrary lib;
    TestCamClient probe;
};

struct LoadCase {
    const char* variant;
    bool loaded;
    const char* lacking;  // the one slot left null while loaded
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.variant; }

class LoadVariant : public Binding, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadVariant, ResolvesPresentEntriesAndReportsOnlyAMissingInit) {
    const LoadCase& c = GetParam();
    UseVariant(c.variant);
    camera::LoadCameraLibrary(lib);

    EXPECT_EQ(lib.IsLoaded(), c.loaded);
    EXPECT_EQ(plat::host::TakeMessageBoxes(), c.loaded ? std::vector<std::wstring>{} : kLoadError);
    const std::vector<void*> slots = Slots(lib);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const bool expectNull = !c.loaded || (c.lacking != nullptr && std::string(c.lacking) == kEntryNames[i]);
        EXPECT_EQ(slots[i] == nullptr, expectNull) << kEntryNames[i];
        if (!expectNull) {
            EXPECT_EQ(slots[i], probe.Symbol(kEntryNames[i])) << kEntryNames[i];
        }
    }
    EXPECT_TRUE(probe.Calls().empty()) << probe.LogText();
    // A refused library is released at once; an accepted one is kept until Unload.
    EXPECT_EQ(LastHandleWasOurs(), !c.loaded);
    camera::UnloadCameraLibrary(lib, kNoneRunning);
    EXPECT_EQ(g_unloads, 1);
    EXPECT_TRUE(plat::host::TakeMessageBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Variants, LoadVariant,
                         ::testing::Values(LoadCase{"complete", true, nullptr},
                                           LoadCase{"no_init", false, nullptr},
                                           LoadCase{"no_exit", true, "ExitQueltCam"},
                                           LoadCase{"fail_init", true, nullptr},
                                           LoadCase{"no_start", true, "QUELT_StartCam"}),
                         [](const ::testing::TestParamInfo<LoadCase>& info) {
                             return std::string(info.param.variant);
                         });

TEST_F(Binding, WithoutTheLibraryOneErrorAndUnloadCallsNothing) {
    const std::string empty = testcam::VariantDir("no_such_variant");
    plat::host::SetModuleDirectory(empty);
    camera::LoadCameraLibrary(lib);
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_EQ(plat::host::TakeMessageBoxes(), kLoadError);
    for (void* slot : Slots(lib)) EXPECT_EQ(slot, nullptr);

    // Even if slots held entries, an unloaded binding calls none of them.
    UseVariant("complete");
    lib.QUELT_StopCam = reinterpret_cast<PFN_QUELT_StopCam>(probe.Symbol("QUELT_StopCam"));
    lib.ExitQueltCam = reinterpret_cast<PFN_ExitQueltCam>(probe.Symbol("ExitQueltCam"));
    const int32_t bothRunning[2] = {R, R};
    camera::UnloadCameraLibrary(lib, bothRunning);
    EXPECT_TRUE(probe.Calls().empty()) << probe.LogText();
    EXPECT_FALSE(lib.IsLoaded());
    for (void* slot : Slots(lib)) EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(plat::host::TakeMessageBoxes().empty());
}

TEST_F(Binding, LoadingTwiceKeepsOneModuleReference) {
    UseVariant("complete");
    camera::LoadCameraLibrary(lib);
    camera::LoadCameraLibrary(lib);
    camera::UnloadCameraLibrary(lib, kNoneRunning);
    EXPECT_TRUE(LastHandleWasOurs());
}

struct UnloadCase {
    const char* variant;
    int32_t state[2];
    std::vector<Call> calls;
};

void PrintTo(const UnloadCase& c, std::ostream* os) {
    *os << c.variant << " states " << c.state[0] << "," << c.state[1];
}

class UnloadOrder : public Binding, public ::testing::WithParamInterface<UnloadCase> {};

TEST_P(UnloadOrder, StopsRunningCamerasFirstThenExitsThenReleases) {
    const UnloadCase& c = GetParam();
    UseVariant(c.variant);
    camera::LoadCameraLibrary(lib);
    ASSERT_TRUE(lib.IsLoaded());
    camera::UnloadCameraLibrary(lib, c.state);

    EXPECT_EQ(probe.Calls(), c.calls) << probe.LogText();
    const uint64_t me = probe.CurrentThreadId();
    for (const Call& call : probe.Calls()) EXPECT_EQ(call.thread, me);
    EXPECT_FALSE(lib.IsLoaded());
    for (void* slot : Slots(lib)) EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(LastHandleWasOurs());
    EXPECT_TRUE(plat::host::TakeMessageBoxes().empty());
}

const Call kStop0{"QUELT_StopCam", {0}, 0};
const Call kStop1{"QUELT_StopCam", {1}, 0};
const Call kExit{"ExitQueltCam", {}, 0};

INSTANTIATE_TEST_SUITE_P(
    States, UnloadOrder,
    ::testing::Values(UnloadCase{"complete", {R, R}, {kStop0, kStop1, kExit}},
                      UnloadCase{"complete", {S, R}, {kStop1, kExit}},
                      UnloadCase{"complete", {R, U}, {kStop0, kExit}},
                      UnloadCase{"complete", {U, S}, {kExit}},
                      UnloadCase{"no_exit", {R, R}, {kStop0, kStop1}},
                      UnloadCase{"no_exit", {U, U}, {}},
                      UnloadCase{"no_start", {R, S}, {kStop0, kExit}}),
    [](const ::testing::TestParamInfo<UnloadCase>& info) {
        return std::string(info.param.variant) + "_" + std::to_string(info.param.state[0]) + "_" +
               std::to_string(info.param.state[1]);
    });

TEST_F(Binding, FetchFrameSelectsThenFetchesBothImagesUnderTheLock) {
    UseVariant("complete");
    camera::LoadCameraLibrary(lib);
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

TEST(CameraLibraryProcessWide, OneInstance) {
    EXPECT_EQ(&camera::TheCameraLibrary(), &camera::TheCameraLibrary());
    EXPECT_FALSE(camera::TheCameraLibrary().IsLoaded());
}

}  // namespace
