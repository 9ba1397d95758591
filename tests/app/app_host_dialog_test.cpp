// The main dialog on the host backend, against the recording test camera library:
// what opening it sets up, what each control's handler does through the message map,
// painting while minimised, and the teardown; and the host's backend of the scenarios
// that both backends run (dialog_scenarios_test.cpp: the ways to close the dialog, the
// teardown's last calls, a stray WM_INITDIALOG).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_state_test.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>
#include <string>
#include <vector>

#include "afx/afx.h"
#include "app/PairscopeApp.h"
#include "app/PairscopeDlg.h"
#include "camera/camera_library.h"
#include "camlib_client.h"
#include "app/main_dialog_template.h"
#include "dialog_controls.h"
#include "dialog_scenarios.h"
#include "eventually.h"
#include "afx_host.h"
#include "platform/host/host_platform.h"

using namespace afx;
using namespace dialogtest;
using hosttest::Eventually;

namespace {

constexpr int kCameraCode[2] = {-1, 11};

int Check(const CPairscopeDlg& dlg, int id) { return static_cast<int>(dlg.IsDlgButtonChecked(id)); }

std::vector<testcam::Call> CallsOfThread(const std::vector<testcam::Call>& calls, uint64_t thread) {
    std::vector<testcam::Call> mine;
    for (const testcam::Call& call : calls) {
        if (call.thread == thread) mine.push_back(call);
    }
    return mine;
}

int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

class PairscopeDlgTest : public hosttest::HostStateTest {
protected:
    void SetUp() override {
        HostStateTest::SetUp();
        baselineBlocks_ = plat::host::LiveAllocationCount();
    }
    void TearDown() override {
        HostStateTest::TearDown();
    }

    // The folder the dialog's plain-name load searches; "absent" holds no library.
    static void LibraryFrom(const std::string& variant) {
        plat::host::SetModuleDirectory(testcam::VariantDir(variant));
    }
    // Holds the variant's library for the test's life, so its log stays readable.
    void Watch(const std::string& variant) {
        ASSERT_TRUE(camlib_.Open(testcam::VariantPath(variant)));
        camlib_.Reset();
    }

    void ExpectEverythingReleased(const CPairscopeDlg& dlg) const {
        EXPECT_EQ(plat::host::LiveAllocationCount(), baselineBlocks_);
        EXPECT_EQ(plat::host::LiveThreadCount(), 0);
        EXPECT_EQ(plat::host::OpenDcCount(), 0);
        EXPECT_FALSE(camera::TheCameraLibrary().IsBound());
        for (int c = 0; c < 2; ++c) {
            for (int s = 0; s < frames::kSlotCount; ++s) EXPECT_EQ(dlg.m_pFrame[c][s], nullptr);
        }
        EXPECT_TRUE(plat::host::ProcessEndRequests().empty()) << "a close that left nothing behind ends as usual";
    }

    // Opens the dialog on the complete library (each fetch delayed by `getImageDelayMs`)
    // and starts both cameras.
    void OpenWithBothStreaming(CPairscopeDlg& dlg, int32_t getImageDelayMs = 0) {
        Watch("complete");
        if (getImageDelayMs > 0) camlib_.SetGetImageDelayMs(getImageDelayMs);
        LibraryFrom("complete");
        ASSERT_TRUE(host::BeginModal(dlg));
        host::PostClick(dlg, IDC_START1);
        host::PostClick(dlg, IDC_START2);
        host::PumpMessages(dlg);
        ASSERT_EQ(dlg.m_nState[0], camera::CAM_RUNNING);
        ASSERT_EQ(dlg.m_nState[1], camera::CAM_RUNNING);
    }
    // The same, with camera 1's worker then held inside a fetch.
    void OpenWithBothStreamingAndCameraOneHeld(CPairscopeDlg& dlg) {
        OpenWithBothStreaming(dlg);
        if (HasFatalFailure()) return;
        camlib_.HoldNextGetImage(0);
        ASSERT_TRUE(camlib_.WaitUntilHeld());
    }
    // Opens the dialog, starts camera 1 and stops it while its worker is held inside a
    // fetch: the next Start then waits for that worker, keeping the messages flowing.
    void OpenWithCameraOneStoppedAndItsWorkerHeld(CPairscopeDlg& dlg) {
        ASSERT_TRUE(host::BeginModal(dlg));
        host::PostClick(dlg, IDC_START1);
        host::PumpMessages(dlg);
        camlib_.HoldNextGetImage(0);
        ASSERT_TRUE(camlib_.WaitUntilHeld());
        host::PostClick(dlg, IDC_START1);  // stop: the worker is still inside the fetch
        host::PumpMessages(dlg);
        ASSERT_EQ(dlg.m_nState[0], camera::CAM_STOPPED);
    }

    testcam::TestCamClient camlib_;
    long baselineBlocks_ = 0;
};

// A user of a host dialog, for the scenarios written once for both backends
// (dialog_scenarios.h): each step is posted and handled at once on the dialog's thread.
class HostUser : public scenario::User {
public:
    // `paint` receives what PaintMinimised saw.
    HostUser(CDialog& dialog, scenario::MinimisedPaint* paint) : dialog_(dialog), paint_(paint) {}
    void Click(int controlId) override {
        host::PostClick(dialog_, controlId);
        Pump();
    }
    void Press(scenario::Key key) override {
        host::PressKey(dialog_, key == scenario::Key::kEscape  ? plat::host::Key::Escape
                                : key == scenario::Key::kEnter ? plat::host::Key::Enter
                                                               : plat::host::Key::F1);
        Pump();
    }
    void PostCommand(int id) override {
        plat::host::PostMessage(dialog_.m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED));
        Pump();
    }
    // Sent on the dialog's own thread: it has answered once the call returns.
    bool SendInitDialog(intptr_t lParam) override {
        plat::SendWindowMessage(dialog_.m_hWnd, WM_INITDIALOG, 0, lParam);
        return true;
    }
    void PostInitDialog(intptr_t lParam) override {
        plat::host::PostMessage(dialog_.m_hWnd, WM_INITDIALOG, 0, lParam);
        host::PumpMessages(dialog_);
    }
    bool Until(const std::function<bool()>& done) override { return done(); }
    int FocusId() override { return host::GetFocusId(dialog_); }
    int Check(int controlId) override { return static_cast<int>(dialog_.IsDlgButtonChecked(controlId)); }
    std::size_t BoxesSeen() override { return plat::host::PeekMessageBoxes().size(); }
    // A host box is logged and returns at once.
    bool NoBoxOpen() override { return true; }
    // `during` runs in the first turn of the wait's message loop, with a user of its own.
    bool ClickAndActInItsWait(int controlId, const scenario::Steps& during) override {
        bool ran = false;
        plat::host::SetMessagePumpHook([&] {
            if (ran) return;
            ran = true;
            HostUser inTheWait(dialog_, paint_);
            during(inTheWait);
        });
        Click(controlId);
        plat::host::SetMessagePumpHook(nullptr);
        return ran;
    }
    bool Closed() override { return ended_; }
    scenario::Box ControlBox(int controlId) override {
        RECT rect;
        dialog_.GetDlgItem(controlId)->GetWindowRect(&rect);
        dialog_.ScreenToClient(&rect);
        return {rect.left, rect.top, rect.right, rect.bottom};
    }
    scenario::Box DialogUnitsToPixels(scenario::Box units) override {
        return {plat::host::DialogUnitsToPixelsX(units.left), plat::host::DialogUnitsToPixelsY(units.top),
                plat::host::DialogUnitsToPixelsX(units.right), plat::host::DialogUnitsToPixelsY(units.bottom)};
    }
    bool IconSet() override {
        const HICON big = plat::host::GetWindowIcon(dialog_.m_hWnd, true);
        return big != nullptr && big == plat::host::GetWindowIcon(dialog_.m_hWnd, false);
    }
    // Every icon on the host is a square of kIconColour: the paint drew one icon where
    // the pixels of that colour make one whole square.
    void PaintMinimised() override {
        scenario::MinimisedPaint seen;
        const HWND window = dialog_.m_hWnd;
        plat::host::SetIconic(window, true);
        plat::SendWindowMessage(window, WM_PAINT, 0, 0);
        const plat::host::SurfaceDims size = plat::host::SurfaceSize(window);
        seen.painted = true;
        seen.clientWidth = size.width;
        seen.clientHeight = size.height;
        seen.iconWidth = seen.iconHeight = plat::host::kIconSize;
        int pixels = 0, left = size.width, top = size.height, right = -1, bottom = -1;
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                if (plat::host::ReadPixel(window, x, y) != plat::host::kIconColour) continue;
                ++pixels;
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        }
        if (pixels > 0) seen.icons.push_back({left, top});
        const int square = plat::host::kIconSize;
        if (pixels > 0 && (pixels != square * square || right - left + 1 != square || bottom - top + 1 != square))
            seen.faults.push_back("the icon's colour covers other than one whole icon");
        seen.everyPaintEnded = plat::host::OpenDcCount() == 0;
        plat::host::SetIconic(window, false);
        if (paint_ != nullptr) *paint_ = seen;
    }

private:
    void Pump() { ended_ = host::PumpMessages(dialog_) || ended_; }

    CDialog& dialog_;
    scenario::MinimisedPaint* paint_;
    bool ended_ = false;
};

// The scenarios' backend on the host: the dialog's load finds the library in the module
// folder set here, and a run is DoModal with the steps as its modal driver.
class HostScenarioBackend : public scenario::Backend {
public:
    HostScenarioBackend() {
        plat::host::ResetHostState();
        baselineBlocks_ = plat::host::LiveAllocationCount();
    }
    ~HostScenarioBackend() override { plat::host::ResetHostState(); }

    void UseLibrary(const std::string& variant) override {
        plat::host::SetModuleDirectory(testcam::VariantDir(variant));
    }
    scenario::Run RunModal(const std::function<intptr_t()>& modal, const scenario::Steps& steps) override {
        scenario::Run run;
        HWND dialog = nullptr;
        host::SetModalDriver([&](CDialog& d) {
            dialog = d.m_hWnd;
            HostUser user(d, &lastPaint_);
            steps(user);
            run.endedBySteps = host::PumpMessages(d);
            if (!run.endedBySteps) host::PostClick(d, IDCANCEL);
        });
        run.result = modal();
        host::SetModalDriver(nullptr);
        run.boxes = plat::host::TakeMessageBoxes();
        run.lastBoxOwnedByTheDialog = dialog != nullptr && plat::host::LastMessageBoxOwner() == dialog;
        return run;
    }
    void ExpectNothingHeld() override {
        EXPECT_EQ(plat::host::LiveAllocationCount(), baselineBlocks_);
        EXPECT_EQ(plat::host::LiveThreadCount(), 0);
        EXPECT_EQ(plat::host::OpenDcCount(), 0);
        EXPECT_TRUE(plat::host::ProcessEndRequests().empty()) << "a close that left nothing behind ends as usual";
    }
    scenario::MinimisedPaint LastMinimisedPaint() override { return lastPaint_; }

private:
    long baselineBlocks_ = 0;
    scenario::MinimisedPaint lastPaint_;
};

// What only the host sees of the opening (the rest is a scenario of both backends,
// dialog_scenarios_test.cpp): the pane rectangles the worker draws into are where the
// group boxes were moved, with a repaint; both cameras' buffers are complete, the
// library bound, Depth Map on in each camera's flag; the icon is the application's,
// also as the drag icon; the checks are what the controller (and PairscopeCheck.exe's
// stream) take as Start's defaults.
TEST_F(PairscopeDlgTest, OpeningKeepsThePaneRectanglesAllocatesAndBinds) {
    LibraryFrom("complete");
    CPairscopeDlg dlg;
    ASSERT_TRUE(host::BeginModal(dlg));

    const int paneIds[2] = {IDC_CAMERA1, IDC_CAMERA2};
    for (int c = 0; c < 2; ++c) {
        const RECT& view = dlg.m_rcView[c];
        RECT moved;
        dlg.GetDlgItem(paneIds[c])->GetWindowRect(&moved);
        dlg.ScreenToClient(&moved);
        EXPECT_EQ(moved.left, view.left) << "pane " << c;
        EXPECT_EQ(moved.top, view.top) << "pane " << c;
        EXPECT_EQ(moved.right, view.right) << "pane " << c;
        EXPECT_EQ(moved.bottom, view.bottom) << "pane " << c;
        EXPECT_EQ(view.right - view.left, 320) << "pane " << c;
        EXPECT_TRUE(plat::host::LastMoveRepainted(dlg.GetDlgItem(paneIds[c])->m_hWnd));
        EXPECT_EQ(dlg.m_bDepthMap[c].load(), 1);
        EXPECT_TRUE(frames::CameraBuffersComplete(dlg.m_pFrame[c]));
    }
    EXPECT_EQ(Check(dlg, IDC_DEPTHONLY1), control::kStartDefaults.depthOnly ? 1 : 0);
    EXPECT_EQ(Check(dlg, IDC_QVGA1), control::kStartDefaults.qvga ? 1 : 0);

    const HICON icon = AfxLoadIcon(IDR_MAINFRAME);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(plat::host::GetWindowIcon(dlg.m_hWnd, true), icon);
    EXPECT_EQ(plat::SendWindowMessage(dlg.m_hWnd, WM_QUERYDRAGICON, 0, 0), reinterpret_cast<LRESULT>(icon));

    EXPECT_TRUE(camera::TheCameraLibrary().IsBound());
    EXPECT_TRUE(plat::host::TakeMessageBoxes().empty());
    host::PostClick(dlg, IDCANCEL);
    EXPECT_EQ(host::FinishModal(dlg), IDCANCEL);
    ExpectEverythingReleased(dlg);
}

// Without a usable library the dialog still opens, says so once, and its teardown
// calls nothing in the library.
class UnusableLibraryTest : public PairscopeDlgTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnusableLibraryTest, OneLoadErrorAndATeardownThatCallsNothing) {
    const std::string variant = GetParam();
    if (variant != "absent") Watch(variant);
    LibraryFrom(variant);
    CPairscopeDlg dlg;
    ASSERT_TRUE(host::BeginModal(dlg));
    EXPECT_EQ(plat::host::TakeMessageBoxes(), std::vector<std::wstring>{L"Load DLL Error!"});
    EXPECT_FALSE(camera::TheCameraLibrary().IsBound());
    for (int c = 0; c < 2; ++c) EXPECT_TRUE(frames::CameraBuffersComplete(dlg.m_pFrame[c]));

    host::PressKey(dlg, plat::host::Key::Escape);
    EXPECT_EQ(host::FinishModal(dlg), IDCANCEL);
    EXPECT_TRUE(plat::host::TakeMessageBoxes().empty());
    if (variant != "absent") {
        EXPECT_TRUE(camlib_.Calls().empty()) << camlib_.LogText();
    }
    ExpectEverythingReleased(dlg);
}

INSTANTIATE_TEST_SUITE_P(Variants, UnusableLibraryTest, ::testing::Values("absent", "no_init"));

// Opening says "Memory allocation error" once for every buffer that could not be had
// and "Load DLL Error!" when the library did not bind; a refused click then says why,
// in one box owned by the dialog. A radio needs an initialised camera, and so the
// library: without it the radio does nothing and says nothing.
struct RefusalCase {
    const char* what;
    const char* library;  // "absent" or a test library variant
    int allocationsBeforeFailure;  // camera 1's slots 0-4 are allocations 0-4, camera 2's 5-9
    int failedAllocations;
    int click;
    std::vector<std::wstring> openingBoxes;
    std::vector<std::wstring> clickBoxes;
};

void PrintTo(const RefusalCase& r, std::ostream* os) { *os << r.what; }

// A case's description as a test name: its words run together, each capitalised, and
// every character a test name cannot hold left out ("Start of camera 2" -> StartOfCamera2).
std::string TestName(const char* description) {
    std::string name;
    bool wordStart = true;
    for (const char* p = description; *p != '\0'; ++p) {
        const unsigned char ch = static_cast<unsigned char>(*p);
        if (!std::isalnum(ch)) {
            wordStart = true;
            continue;
        }
        name.push_back(wordStart ? static_cast<char>(std::toupper(ch)) : static_cast<char>(ch));
        wordStart = false;
    }
    return name;
}

const std::wstring kMemoryBox = L"Memory allocation error";
const std::wstring kLoadBox = L"Load DLL Error!";

std::vector<std::wstring> Boxes(std::size_t memoryBoxes, bool loadBox) {
    std::vector<std::wstring> boxes(memoryBoxes, kMemoryBox);
    if (loadBox) boxes.push_back(kLoadBox);
    return boxes;
}

class RefusalBoxTest : public PairscopeDlgTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalBoxTest, OpeningAndTheClickShowTheirBoxesOwnedByTheDialog) {
    const RefusalCase& r = GetParam();
    const bool withLibrary = std::string(r.library) != "absent";
    if (withLibrary) Watch(r.library);
    LibraryFrom(r.library);
    plat::host::FailAllocations(r.allocationsBeforeFailure, r.failedAllocations);
    // The dialog is the application's main window, as InitInstance makes it, so that
    // the boxes have an owner to be given.
    CPairscopeApp app;
    CPairscopeDlg dlg;
    app.m_pMainWnd = &dlg;
    ASSERT_TRUE(host::BeginModal(dlg));
    EXPECT_EQ(plat::host::TakeMessageBoxes(), r.openingBoxes);
    if (!r.openingBoxes.empty()) EXPECT_EQ(plat::host::LastMessageBoxOwner(), dlg.m_hWnd);
    for (int c = 0; c < 2; ++c) {
        const int first = 5 * c, last = 5 * c + 4;
        const bool hit = r.failedAllocations > 0 && first < r.allocationsBeforeFailure + r.failedAllocations &&
                         last >= r.allocationsBeforeFailure;
        EXPECT_EQ(frames::CameraBuffersComplete(dlg.m_pFrame[c]), !hit) << "camera " << c + 1;
    }

    host::PostClick(dlg, r.click);
    host::PumpMessages(dlg);
    EXPECT_EQ(plat::host::TakeMessageBoxes(), r.clickBoxes);
    if (!r.clickBoxes.empty()) EXPECT_EQ(plat::host::LastMessageBoxOwner(), dlg.m_hWnd);
    for (int c = 0; c < 2; ++c) EXPECT_EQ(dlg.m_nState[c], camera::CAM_UNINIT) << "camera " << c + 1;
    host::PostClick(dlg, IDCANCEL);
    EXPECT_EQ(host::FinishModal(dlg), IDCANCEL);
    EXPECT_TRUE(plat::host::TakeMessageBoxes().empty());
    if (withLibrary) {
        EXPECT_THAT(camlib_.Calls(), ::testing::ElementsAre(testcam::Call{"ExitQueltCam", {}, 0}))
            << "a refused click calls nothing\n" << camlib_.LogText();
    }
    ExpectEverythingReleased(dlg);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalBoxTest,
    ::testing::Values(
        RefusalCase{"Start without the library, camera 1 short of slot 3", "absent", 3, 1, IDC_START1,
                    Boxes(1, true), {kLoadBox}},
        RefusalCase{"QVGA without the library", "absent", 3, 1, IDC_QVGA2, Boxes(1, true), {}},
        RefusalCase{"VGA without the library", "absent", 0, 0, IDC_VGA1, Boxes(0, true), {}},
        RefusalCase{"Start of camera 2 short of slot 4", "complete", 5 + 4, 1, IDC_START2, Boxes(1, false),
                    {kMemoryBox}},
        RefusalCase{"Start of camera 1 short of slots 1 to 3", "complete", 1, 3, IDC_START1, Boxes(3, false),
                    {kMemoryBox}},
        RefusalCase{"Start of camera 2, both cameras short of buffers", "complete", 3, 4, IDC_START2,
                    Boxes(4, false), {kMemoryBox}},
        RefusalCase{"Start without the library or any buffer", "absent", 0, 10, IDC_START2, Boxes(10, true),
                    {kLoadBox}}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return TestName(info.param.what); });

TEST_F(PairscopeDlgTest, EveryCameraControlReachesItsHandlerThroughTheMessageMap) {
    Watch("complete");
    LibraryFrom("complete");
    CPairscopeDlg dlg;
    ASSERT_TRUE(host::BeginModal(dlg));
    const uint64_t dialogThread = camlib_.CurrentThreadId();

    for (int c = 0; c < 2; ++c) {
        // Before the camera's first Start a resolution click calls nothing.
        camlib_.Reset();
        host::PostClick(dlg, kQvga[c]);
        host::PumpMessages(dlg);
        // (Camera 1's stopped worker may still be finishing its last pass.)
        EXPECT_TRUE(CallsOfThread(camlib_.Calls(), dialogThread).empty()) << camlib_.LogText();
        host::PostClick(dlg, kVga[c]);
        host::PumpMessages(dlg);

        // Start: initialised (Depth Only is checked, so no camera buffer), VGA, started.
        camlib_.Reset();
        host::PostClick(dlg, kStart[c]);
        host::PumpMessages(dlg);
        EXPECT_EQ(dlg.m_nState[c], camera::CAM_RUNNING);
        const std::vector<testcam::Call> started = CallsOfThread(camlib_.Calls(), dialogThread);
        const std::vector<testcam::Call> expectedStart = {
            {"InitQueltCam",
             {0, 0, kCameraCode[c], 30, 0, Address(dlg.m_pFrame[c][frames::kSlotInitB]),
              Address(dlg.m_pFrame[c][frames::kSlotInitC]), 0},
             0},
            {"QUELT_SetResolution", {c, 640, 480}, 0},
            {"QUELT_StartCam", {c}, 0},
        };
        EXPECT_EQ(started, expectedStart) << camlib_.LogText();

        // The radio buttons act at once on a started camera; each pair excludes only itself.
        struct Click {
            int id;
            int width;
            int height;
        };
        for (const Click& click : {Click{kQvga[c], 320, 240}, Click{kVga[c], 640, 480}}) {
            camlib_.Reset();
            host::PostClick(dlg, click.id);
            host::PumpMessages(dlg);
            const std::vector<testcam::Call> expected = {{"QUELT_SetResolution", {c, click.width, click.height}, 0}};
            EXPECT_EQ(CallsOfThread(camlib_.Calls(), dialogThread), expected) << camlib_.LogText();
        }
        EXPECT_EQ(Check(dlg, kVga[c]), 1);
        EXPECT_EQ(Check(dlg, kQvga[c]), 0);
        EXPECT_EQ(Check(dlg, kVga[1 - c]), 1);

        // Depth Map: the box's new state becomes the flag; no library call.
        camlib_.Reset();
        const int32_t otherFlag = dlg.m_bDepthMap[1 - c].load();
        host::PostClick(dlg, kDepthMap[c]);
        host::PumpMessages(dlg);
        EXPECT_EQ(dlg.m_bDepthMap[c].load(), 0);
        EXPECT_EQ(Check(dlg, kDepthMap[c]), 0);
        EXPECT_EQ(dlg.m_bDepthMap[1 - c].load(), otherFlag);
        EXPECT_TRUE(CallsOfThread(camlib_.Calls(), dialogThread).empty()) << camlib_.LogText();

        // Start again: stop.
        camlib_.Reset();
        host::PostClick(dlg, kStart[c]);
        host::PumpMessages(dlg);
        EXPECT_EQ(dlg.m_nState[c], camera::CAM_STOPPED);
        const std::vector<testcam::Call> expectedStop = {{"QUELT_StopCam", {c}, 0}};
        EXPECT_EQ(CallsOfThread(camlib_.Calls(), dialogThread), expectedStop) << camlib_.LogText();
    }

    // Both stopped: the teardown has no camera to stop, only the library to shut down.
    camlib_.Reset();
    host::PostClick(dlg, IDCANCEL);
    EXPECT_EQ(host::FinishModal(dlg), IDCANCEL);
    const std::vector<testcam::Call> expectedTeardown = {{"ExitQueltCam", {}, 0}};
    EXPECT_EQ(CallsOfThread(camlib_.Calls(), dialogThread), expectedTeardown) << camlib_.LogText();
    EXPECT_TRUE(plat::host::TakeMessageBoxes().empty());
    ExpectEverythingReleased(dlg);
}

// Enter on the push button that has the focus presses it, here Start 1, where the focus
// starts. (Under Wine, Enter on that first focus ends the dialog with IDOK instead: the
// host's dialog manager is kinder there. app_win32_test presses Start 2, reached with
// Tab.)
TEST_F(PairscopeDlgTest, EnterOnAStartButtonPressesItInsteadOfClosing) {
    Watch("complete");
    LibraryFrom("complete");
    CPairscopeDlg dlg;
    ASSERT_TRUE(host::BeginModal(dlg));
    ASSERT_EQ(host::GetFocusId(dlg), IDC_START1);
    host::PressKey(dlg, plat::host::Key::Enter);
    EXPECT_FALSE(host::PumpMessages(dlg));
    EXPECT_EQ(dlg.m_nState[0], camera::CAM_RUNNING);
    host::PressKey(dlg, plat::host::Key::Escape);
    EXPECT_EQ(host::FinishModal(dlg), IDCANCEL);
    ExpectEverythingReleased(dlg);
}

// What only the host's pixels show of the dialog's painting (the minimised icon itself
// is a scenario of both backends, dialog_scenarios_test.cpp): restored, the base class's
// default painting leaves the surface alone; minimised, the icon erase background fills
// everything around the icon.
TEST_F(PairscopeDlgTest, PaintingLeavesTheRestoredDialogAloneAndErasesAroundTheMinimisedIcon) {
    LibraryFrom("absent");
    CPairscopeDlg dlg;
    ASSERT_TRUE(host::BeginModal(dlg));
    const plat::host::SurfaceDims size = plat::host::SurfaceSize(dlg.m_hWnd);
    const int x = (size.width - plat::host::kIconSize + 1) / 2;
    const int y = (size.height - plat::host::kIconSize + 1) / 2;
    constexpr uint32_t kMarker = 0x00123456;
    const int last = plat::host::kIconSize - 1;

    plat::host::FillSurface(dlg.m_hWnd, kMarker);
    plat::SendWindowMessage(dlg.m_hWnd, WM_PAINT, 0, 0);
    EXPECT_EQ(plat::host::ReadPixel(dlg.m_hWnd, x, y), kMarker);

    plat::host::SetIconic(dlg.m_hWnd, true);
    plat::SendWindowMessage(dlg.m_hWnd, WM_PAINT, 0, 0);
    const scenario::Point around[] = {{x - 1, y}, {x + last + 1, y}, {x, y - 1}, {x, y + last + 1},
                                      {0, 0},     {size.width - 1, size.height - 1}};
    for (const scenario::Point& p : around) {
        EXPECT_EQ(plat::host::ReadPixel(dlg.m_hWnd, p.x, p.y), plat::host::kDesktopColour) << p.x << "," << p.y;
    }

    host::PressKey(dlg, plat::host::Key::Escape);
    EXPECT_EQ(host::FinishModal(dlg), IDCANCEL);
}

// ---- A library that misbehaves ------------------------------------------------------------


// A camera that stops answering inside QUELT_GetImage: closing the window still ends
// the dialog. The teardown waits a bounded time, dispatching messages without running
// the camera handlers again, then calls nothing more in the library and leaves the
// library and the buffers it was given to the process's end.
TEST_F(PairscopeDlgTest, ClosingWithACameraStuckInTheLibraryEndsTheDialogAndLeavesTheLibraryAlone) {
    CPairscopeDlg dlg;
    OpenWithBothStreamingAndCameraOneHeld(dlg);
    if (HasFatalFailure()) return;
    const uint64_t dialogThread = camlib_.CurrentThreadId();
    const std::size_t dialogCallsBefore = CallsOfThread(camlib_.Calls(), dialogThread).size();
    frames::FrameBuffer* handed[2][frames::kSlotCount];
    std::copy(&dlg.m_pFrame[0][0], &dlg.m_pFrame[0][0] + 2 * frames::kSlotCount, &handed[0][0]);

    // While the teardown waits, a click that was still queued comes through.
    int pumped = 0;
    plat::host::SetMessagePumpHook([&] {
        if (++pumped == 1) plat::SendWindowMessage(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_START2, BN_CLICKED), 0);
    });
    host::PostClick(dlg, IDCANCEL);
    // The dialog's own thread closes it (its objects are found in that thread's handle
    // map); a guard lets a teardown that would wait for ever go on.
    std::atomic<bool> closed{false};
    std::atomic<bool> guardReleased{false};
    std::thread guard([&] {
        // The teardown gives the stuck call the call bound before it leaves it behind.
        if (Eventually([&] { return closed.load(); },
                       std::chrono::milliseconds(control::kLibraryCallBoundMs) + std::chrono::seconds(10)))
            return;
        guardReleased.store(true);
        camlib_.ReleaseHeld();
    });
    const INT_PTR result = host::FinishModal(dlg);
    closed.store(true);
    guard.join();
    const bool closedInTime = !guardReleased.load();
    plat::host::SetMessagePumpHook(nullptr);
    ASSERT_TRUE(closedInTime) << "closing waited for a call that never returns";

    EXPECT_EQ(result, IDCANCEL);
    EXPECT_GT(pumped, 0);
    EXPECT_EQ(dlg.m_nState[1], camera::CAM_RUNNING) << "the queued click ran no handler";
    EXPECT_EQ(CallsOfThread(camlib_.Calls(), dialogThread).size(), dialogCallsBefore)
        << "no StopCam or ExitQueltCam under a stuck call\n" << camlib_.LogText();
    EXPECT_FALSE(camera::TheCameraLibrary().IsBound());
    const std::vector<plat::ModuleHandle> keptModules = plat::host::TakeKeptModules();
    EXPECT_EQ(keptModules.size(), 1u);
    const std::vector<void*> kept = plat::host::TakeKeptBlocks();
    std::vector<void*> given;
    for (int c = 0; c < 2; ++c)
        for (int slot : {0, 1, 2, 4}) given.push_back(handed[c][slot]);
    EXPECT_EQ(kept, given);
    EXPECT_EQ(plat::host::LiveAllocationCount(), baselineBlocks_ + 8);
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < frames::kSlotCount; ++s) EXPECT_EQ(dlg.m_pFrame[c][s], nullptr);
    EXPECT_EQ(plat::host::LeftBehindThreadCount(), 1);
    EXPECT_EQ(plat::host::ProcessEndRequests(), std::vector<uint32_t>{0u})
        << "the process ends at once, before the window's usual end can wait for the loader";

    // The camera answers at last: the left worker returns without touching anything.
    camlib_.ReleaseHeld();
    ASSERT_TRUE(Eventually([] { return plat::host::LeftBehindThreadCount() == 0; }));
    for (void* block : kept) plat::FreeFixed(block);
    for (plat::ModuleHandle module : keptModules) plat::UnloadModule(module);
}

// Any program on the desktop can send or post WM_DESTROY and WM_NCDESTROY to the dialog
// while its window lives. One that lands while a Start waits for the camera's previous
// worker (the wait keeps the dialog's messages flowing) must not run a teardown inside
// that Start, nor unbind the dialog from its window: the Start goes on once the worker
// has left, and the dialog's own close later tears down once, as usual.
TEST_F(PairscopeDlgTest, AForeignDestroyMessageDuringStartsWaitChangesNothing) {
    struct ForeignMessage {
        const char* what;
        UINT message;
        bool posted;
    };
    const ForeignMessage kForeign[] = {
        {"WM_DESTROY sent", WM_DESTROY, false},
        {"WM_NCDESTROY sent", WM_NCDESTROY, false},
        {"WM_DESTROY posted", WM_DESTROY, true},
        {"WM_NCDESTROY posted", WM_NCDESTROY, true},
    };
    Watch("complete");
    LibraryFrom("complete");
    for (const ForeignMessage& f : kForeign) {
        SCOPED_TRACE(f.what);
        camlib_.Reset();
        CPairscopeDlg dlg;
        OpenWithCameraOneStoppedAndItsWorkerHeld(dlg);
        if (HasFatalFailure()) return;
        const HWND window = dlg.m_hWnd;

        bool landedInTheWait = false;
        plat::host::SetMessagePumpHook([&] {
            if (landedInTheWait) return;
            landedInTheWait = true;
            camlib_.ReleaseHeld();  // the worker leaves within the wait
            if (f.posted) {
                plat::host::PostMessage(window, f.message);
                plat::host::DispatchPostedMessages();
            } else {
                plat::SendWindowMessage(window, f.message, 0, 0);
            }
        });
        host::PostClick(dlg, IDC_START1);  // start again: waits for the previous worker
        host::PumpMessages(dlg);
        plat::host::SetMessagePumpHook(nullptr);
        camlib_.ReleaseHeld();

        EXPECT_TRUE(landedInTheWait);
        EXPECT_EQ(dlg.m_hWnd, window) << "the dialog is still bound to its window";
        EXPECT_EQ(dlg.m_nState[0], camera::CAM_RUNNING) << "the Start went on\n" << camlib_.LogText();
        EXPECT_TRUE(camera::TheCameraLibrary().IsBound());
        EXPECT_TRUE(plat::host::TakeMessageBoxes().empty());
        EXPECT_TRUE(plat::host::ProcessEndRequests().empty());
        const std::vector<testcam::Call> before = camlib_.Calls();
        EXPECT_EQ(std::count(before.begin(), before.end(), testcam::Call{"ExitQueltCam", {}, 0}), 0)
            << camlib_.LogText();

        // The dialog's own close still reaches its handler and tears down once.
        host::PostClick(dlg, IDCANCEL);
        EXPECT_EQ(host::FinishModal(dlg), IDCANCEL);
        const std::vector<testcam::Call> calls = camlib_.Calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), testcam::Call{"ExitQueltCam", {}, 0}), 1)
            << camlib_.LogText();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), (testcam::Call{"ExitQueltCam", {}, 0})) << camlib_.LogText();
        ExpectEverythingReleased(dlg);
    }
}

// Clicks still queued when the window closes come out of the queue while the teardown
// waits for the workers. Whichever camera control they hit, its handler does nothing:
// no library call, no state or flag changed, no box. Camera 1's worker is held inside a
// fetch, so the wait pumps; the hold is released once the click has been handled, and
// the teardown then goes on as usual.
class ClickDuringTeardownTest : public PairscopeDlgTest, public ::testing::WithParamInterface<int> {};

std::string ControlName(int id) {
    struct Named {
        int id;
        const char* name;
    };
    static const Named kNames[] = {{IDC_START1, "Start1"},       {IDC_START2, "Start2"},
                                   {IDC_QVGA1, "Qvga1"},         {IDC_VGA1, "Vga1"},
                                   {IDC_QVGA2, "Qvga2"},         {IDC_VGA2, "Vga2"},
                                   {IDC_DEPTHMAP1, "DepthMap1"}, {IDC_DEPTHMAP2, "DepthMap2"}};
    for (const Named& n : kNames) {
        if (n.id == id) return n.name;
    }
    return "Control" + std::to_string(id);
}

TEST_P(ClickDuringTeardownTest, RunsNoHandler) {
    const int control = GetParam();
    CPairscopeDlg dlg;
    OpenWithBothStreamingAndCameraOneHeld(dlg);
    if (HasFatalFailure()) return;
    const uint64_t dialogThread = camlib_.CurrentThreadId();
    const std::size_t dialogCallsBefore = CallsOfThread(camlib_.Calls(), dialogThread).size();

    int pumped = 0;
    plat::host::SetMessagePumpHook([&] {
        if (++pumped != 1) return;
        plat::SendWindowMessage(plat::GetDlgItemHandle(dlg.m_hWnd, control), BM_CLICK, 0, 0);
        camlib_.ReleaseHeld();
    });
    host::PostClick(dlg, IDCANCEL);
    EXPECT_EQ(host::FinishModal(dlg), IDCANCEL);
    plat::host::SetMessagePumpHook(nullptr);
    camlib_.ReleaseHeld();

    EXPECT_GT(pumped, 0) << "the teardown's wait handled messages";
    const std::vector<testcam::Call> dialogCalls = CallsOfThread(camlib_.Calls(), dialogThread);
    ASSERT_GE(dialogCalls.size(), dialogCallsBefore);
    EXPECT_THAT(std::vector<testcam::Call>(dialogCalls.begin() + static_cast<std::ptrdiff_t>(dialogCallsBefore),
                                           dialogCalls.end()),
                ::testing::ElementsAre(testcam::Call{"QUELT_StopCam", {0}, 0}, testcam::Call{"QUELT_StopCam", {1}, 0},
                                       testcam::Call{"ExitQueltCam", {}, 0}))
        << "only the teardown's own calls\n" << camlib_.LogText();
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(dlg.m_nState[c], camera::CAM_RUNNING) << "camera " << c + 1;
        EXPECT_EQ(dlg.m_bDepthMap[c].load(), 1) << "camera " << c + 1;
    }
    EXPECT_TRUE(plat::host::TakeMessageBoxes().empty());
    ExpectEverythingReleased(dlg);
}

INSTANTIATE_TEST_SUITE_P(CameraControls, ClickDuringTeardownTest,
                         ::testing::Values(IDC_START1, IDC_START2, IDC_QVGA1, IDC_VGA1, IDC_QVGA2, IDC_VGA2,
                                           IDC_DEPTHMAP1, IDC_DEPTHMAP2),
                         [](const ::testing::TestParamInfo<int>& info) { return ControlName(info.param); });

// A library without ExitQueltCam cannot be told to stop using what it was given: once a
// camera was initialised, its module and those buffers stay until the process ends.
TEST_F(PairscopeDlgTest, ALibraryWithoutExitKeepsItsModuleAndTheBuffersItWasGiven) {
    Watch("no_exit");
    LibraryFrom("no_exit");
    CPairscopeDlg dlg;
    ASSERT_TRUE(host::BeginModal(dlg));
    host::PostClick(dlg, IDC_DEPTHONLY2);  // camera 2 hands its slot 0 over at initialisation
    host::PostClick(dlg, IDC_START2);
    host::PumpMessages(dlg);
    camlib_.HoldNextGetImage(1);
    ASSERT_TRUE(camlib_.WaitUntilHeld());
    camlib_.ReleaseHeld();
    frames::FrameBuffer* given[4] = {dlg.m_pFrame[1][0], dlg.m_pFrame[1][1], dlg.m_pFrame[1][2], dlg.m_pFrame[1][4]};

    host::PostClick(dlg, IDCANCEL);
    EXPECT_EQ(host::FinishModal(dlg), IDCANCEL);
    const std::vector<testcam::Call> expectedTeardown = {{"QUELT_StopCam", {1}, 0}};
    const std::vector<testcam::Call> calls = camlib_.Calls();
    EXPECT_EQ(std::vector<testcam::Call>(calls.end() - 1, calls.end()), expectedTeardown) << camlib_.LogText();
    const std::vector<plat::ModuleHandle> keptModules = plat::host::TakeKeptModules();
    EXPECT_EQ(keptModules.size(), 1u) << "the module is not released";
    const std::vector<void*> kept = plat::host::TakeKeptBlocks();
    EXPECT_EQ(kept, std::vector<void*>(given, given + 4));
    EXPECT_EQ(plat::host::LiveAllocationCount(), baselineBlocks_ + 4) << "camera 1's buffers are freed";
    EXPECT_EQ(plat::host::LiveThreadCount(), 0);
    EXPECT_FALSE(camera::TheCameraLibrary().IsBound());
    for (void* block : kept) plat::FreeFixed(block);
    for (plat::ModuleHandle module : keptModules) plat::UnloadModule(module);
}

}  // namespace

std::unique_ptr<scenario::Backend> scenario::MakeBackend() { return std::make_unique<HostScenarioBackend>(); }
