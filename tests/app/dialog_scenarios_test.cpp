// The main dialog's scenarios, one set for both backends (dialog_scenarios.h): the ways
// to close it, the teardown's last calls while both cameras stream, and a stray
// WM_INITDIALOG.
#include "dialog_scenarios.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/PairscopeDlg.h"
#include "camera/camera_library.h"
#include "camlib_client.h"
#include "frames/frame_buffer.h"
#include "resource.h"

// The framework's names of the dialog's results (this file sees no <windows.h>).
using afx::IDCANCEL;
using afx::IDOK;

namespace scenario {

const std::vector<WayToClose>& WaysToClose() {
    static const std::vector<WayToClose> ways = {
        {"Exit", [](User& u) { u.Click(IDCANCEL); }, IDCANCEL},
        {"Escape", [](User& u) { u.Press(Key::kEscape); }, IDCANCEL},
        {"Enter on a check box",
         [](User& u) {
             u.Click(IDC_DEPTHONLY1);  // the click takes the focus
             u.Until([&] { return u.FocusId() == IDC_DEPTHONLY1; });
             u.Press(Key::kEnter);
         },
         IDOK},
        {"IDOK from another program", [](User& u) { u.PostCommand(IDOK); }, IDOK},
    };
    return ways;
}

}  // namespace scenario

namespace {

using scenario::Key;
using scenario::User;

const std::wstring kLoadBox = L"Load DLL Error!";

class MainDialogScenario : public ::testing::Test {
protected:
    void SetUp() override { backend = scenario::MakeBackend(); }
    void TearDown() override { backend.reset(); }

    // What every teardown that left nothing behind shows.
    void ExpectReleased(const CPairscopeDlg& dlg) {
        for (int c = 0; c < 2; ++c) {
            for (int s = 0; s < frames::kSlotCount; ++s) EXPECT_EQ(dlg.m_pFrame[c][s], nullptr) << c << "," << s;
        }
        EXPECT_FALSE(camera::TheCameraLibrary().IsBound());
        backend->ExpectNothingHeld();
    }

    std::unique_ptr<scenario::Backend> backend;
};

TEST_F(MainDialogScenario, EachWayToCloseEndsTheDialogWithItsResult) {
    backend->UseLibrary("absent");
    for (const scenario::WayToClose& way : scenario::WaysToClose()) {
        SCOPED_TRACE(way.what);
        CPairscopeDlg dlg;
        const scenario::Run run = backend->RunDialog(dlg, way.close);
        EXPECT_TRUE(run.endedBySteps) << "the way itself must end the dialog";
        EXPECT_EQ(run.result, way.result);
        EXPECT_EQ(run.boxes, std::vector<std::wstring>{kLoadBox}) << "the opening's load error only";
        ExpectReleased(dlg);
    }
}

// Closing while both cameras stream: both workers leave first (each has fetched, so
// each is in its loop, and its fetches are slowed, so one is likely mid-pass at the
// close), then the teardown stops camera 1, then camera 2, then shuts the library down,
// all on the dialog's thread and after every call of a worker. The states stay as they
// were.
TEST_F(MainDialogScenario, ClosingWhileBothStreamStopsCameraOneThenTwoThenExits) {
    testcam::TestCamClient camlib;
    ASSERT_TRUE(camlib.Open(testcam::VariantPath("complete")));
    camlib.Reset();
    camlib.SetGetImageDelayMs(5);
    backend->UseLibrary("complete");
    const uint64_t dialogThread = camlib.CurrentThreadId();

    CPairscopeDlg dlg;
    const scenario::Run run = backend->RunDialog(dlg, [&](User& u) {
        u.Click(IDC_START1);
        u.Click(IDC_START2);
        for (int device = 0; device < 2; ++device) {
            camlib.HoldNextGetImage(device);
            if (camlib.WaitUntilHeld()) camlib.ReleaseHeld();
        }
        u.Click(IDCANCEL);
    });
    camlib.ReleaseHeld();

    EXPECT_TRUE(run.endedBySteps);
    EXPECT_EQ(run.result, IDCANCEL);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(dlg.m_nState[0], camera::CAM_RUNNING);
    EXPECT_EQ(dlg.m_nState[1], camera::CAM_RUNNING);
    const std::vector<testcam::Call> calls = camlib.Calls();
    ASSERT_GE(calls.size(), 3u);
    const std::vector<testcam::Call> last(calls.end() - 3, calls.end());
    const std::vector<testcam::Call> expected = {
        {"QUELT_StopCam", {0}, 0}, {"QUELT_StopCam", {1}, 0}, {"ExitQueltCam", {}, 0}};
    EXPECT_EQ(last, expected) << camlib.LogText();
    for (const testcam::Call& call : last) EXPECT_EQ(call.thread, dialogThread);
    int workerFetches = 0;
    for (const testcam::Call& call : calls) {
        if (call.entry == "QUELT_GetImage" && call.thread != dialogThread) ++workerFetches;
    }
    EXPECT_GE(workerFetches, 4) << "both workers fetched both images at least once";
    ExpectReleased(dlg);
}

// Any program on the desktop can send or post the dialog WM_INITDIALOG, with any
// lParam: null, the dialog object itself, another dialog object, an address that is no
// object. Only the one the dialog manager sends while it makes the window initialises
// the dialog: a stray one neither crashes the program nor runs OnInitDialog again,
// which would show the load error again and check again what the user unchecked, and
// the dialog goes on answering.
TEST_F(MainDialogScenario, AStrayInitDialogIsIgnored) {
    backend->UseLibrary("absent");
    CPairscopeDlg dlg;
    CPairscopeDlg other;
    const intptr_t strays[] = {0, reinterpret_cast<intptr_t>(&dlg), reinterpret_cast<intptr_t>(&other), 0x10};
    struct Seen {
        bool answered[4];
        int depthOnly;
        int focus;
    } seen{};
    const scenario::Run run = backend->RunDialog(dlg, [&](User& u) {
        if (!u.Until([&] { return u.BoxesSeen() == 1 && u.NoBoxOpen(); })) return;
        u.Click(IDC_DEPTHONLY1);  // unchecks it and takes the focus
        if (!u.Until([&] { return u.Check(IDC_DEPTHONLY1) == 0 && u.FocusId() == IDC_DEPTHONLY1; })) return;
        for (int i = 0; i < 4; ++i) seen.answered[i] = u.SendInitDialog(strays[i]);
        u.Until([&] { return u.NoBoxOpen(); });
        seen.depthOnly = u.Check(IDC_DEPTHONLY1);
        seen.focus = u.FocusId();
        // Posted, then the close behind them: the queue hands them over first.
        for (intptr_t lParam : strays) u.PostInitDialog(lParam);
        u.Click(IDCANCEL);
    });
    EXPECT_TRUE(run.endedBySteps);
    EXPECT_EQ(run.result, IDCANCEL);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(seen.answered[i]) << "stray " << i;
    EXPECT_EQ(seen.depthOnly, 0) << "the user's uncheck stays";
    EXPECT_EQ(seen.focus, IDC_DEPTHONLY1) << "the focus stays";
    EXPECT_EQ(run.boxes, std::vector<std::wstring>{kLoadBox}) << "the one real initialisation's load error";
    EXPECT_EQ(other.m_hWnd, nullptr);
    ExpectReleased(dlg);
}

}  // namespace
