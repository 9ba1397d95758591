// Loading the camera library by its plain name: what Load resolves and reports for each
// variant of the test library (and for none at all) and whether it keeps or releases
// the module. Unload, the fetch sequence and CanStream are in camera_binding_test.cpp.
#include <gtest/gtest.h>

#include "host_state_test.h"

#include <ostream>
#include <cstring>
#include <string>
#include <vector>

#include "camera/camera_library.h"
#include "camlib_client.h"
#include "platform/host/host_platform.h"

namespace {

using testcam::TestCamClient;

constexpr int32_t U = 0;  // CAM_UNINIT

int g_unloads = 0;
void CountUnload(void*) { ++g_unloads; }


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
class Binding : public hosttest::HostStateTest {
protected:
    void TearDown() override {
        camera::UnloadCameraLibrary(lib, kNoneRunning);
        probe.Close();
        HostStateTest::TearDown();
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
    EXPECT_EQ(camera::LoadCameraLibrary(lib), c.loaded);

    EXPECT_EQ(lib.IsBound(), c.loaded);
    EXPECT_TRUE(plat::host::TakeMessageBoxes().empty()) << "the dialog shows the box";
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

TEST_F(Binding, WithoutTheLibraryLoadFailsAndThereIsNothingToUnload) {
    const std::string empty = testcam::VariantDir("no_such_variant");
    plat::host::SetModuleDirectory(empty);
    EXPECT_FALSE(camera::LoadCameraLibrary(lib));
    EXPECT_FALSE(lib.IsBound());
    for (void* slot : Slots(lib)) EXPECT_EQ(slot, nullptr);

    camera::UnloadCameraLibrary(lib, kNoneRunning);
    EXPECT_FALSE(lib.IsBound());
    EXPECT_TRUE(plat::host::TakeMessageBoxes().empty());
}

TEST_F(Binding, LoadingTwiceKeepsOneModuleReference) {
    UseVariant("complete");
    EXPECT_TRUE(camera::LoadCameraLibrary(lib));
    EXPECT_TRUE(camera::LoadCameraLibrary(lib));
    camera::UnloadCameraLibrary(lib, kNoneRunning);
    EXPECT_TRUE(LastHandleWasOurs());
}

}  // namespace
