// The main dialog's scenarios, one set for both backends (dialog_scenarios.h): the
// application's start, what the opening sets up, the minimised dialog's paint, the ways
// to close the dialog and a close during Start's wait, the teardown's last calls while
// both cameras stream, and a stray WM_INITDIALOG.
#include "dialog_scenarios.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/PairscopeApp.h"
#include "app/PairscopeDlg.h"
#include "app/main_dialog_template.h"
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

// The registry key base, spelled out in code points so that the comparison does not
// depend on how this file is read.
const std::wstring kRegistryKey =
    L"\u30A2\u30D7\u30EA\u30B1\u30FC\u30B7\u30E7\u30F3 \u30A6\u30A3\u30B6\u30FC\u30C9\u3067\u751F\u6210"
    L"\u3055\u308C\u305F\u30ED\u30FC\u30AB\u30EB \u30A2\u30D7\u30EA\u30B1\u30FC\u30B7\u30E7\u30F3";

// The real application object, with its help command observed.
class HelpCountingApp : public CPairscopeApp {
public:
    int helpRequests = 0;
    void OnHelp() override { ++helpRequests; }
};

std::vector<testcam::Call> CallsOfThread(const std::vector<testcam::Call>& calls, std::size_t from, uint64_t thread) {
    std::vector<testcam::Call> mine;
    for (std::size_t i = from; i < calls.size(); ++i) {
        if (calls[i].thread == thread) mine.push_back(calls[i]);
    }
    return mine;
}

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

// The template's place of a control, in its dialog units.
scenario::Box TemplateUnits(int id) {
    for (const dlgtpl::ControlTemplate& c : dlgtpl::kMainDialogControls) {
        if (c.id == id) return {c.x, c.y, c.x + c.cx, c.y + c.cy};
    }
    return {0, 0, 0, 0};
}

// What the opening sets up, with the library and without it: pane 1 keeps its template's
// top-left and pane 2 its template's top, both 320 x 240 pixels, the second 32 pixels
// right of the first; Depth Only, VGA and Depth Map checked on both cameras (Start's
// defaults); the focus on Start 1; the application icon on the window, one for both
// sizes; no camera set up yet. Without the library, one load error says so.
TEST_F(MainDialogScenario, OpeningPlacesThePanesSetsTheChecksTheFocusAndTheIcon) {
    struct Case {
        const char* variant;
        std::vector<std::wstring> boxes;
    };
    const Case cases[] = {{"complete", {}}, {"absent", {kLoadBox}}};
    constexpr int kPanes[2] = {IDC_CAMERA1, IDC_CAMERA2};
    struct Expected {
        int id;
        int check;
    };
    constexpr Expected kChecks[] = {{IDC_DEPTHONLY1, 1}, {IDC_VGA1, 1},      {IDC_DEPTHONLY2, 1}, {IDC_VGA2, 1},
                                    {IDC_DEPTHMAP1, 1},  {IDC_DEPTHMAP2, 1}, {IDC_QVGA1, 0},      {IDC_QVGA2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        backend->UseLibrary(c.variant);
        struct Seen {
            scenario::Box pane[2];
            scenario::Box templatePane[2];
            int checks[8];
            int focus;
            bool icon;
        } seen{};
        CPairscopeDlg dlg;
        const scenario::Run run = backend->RunDialog(dlg, [&](User& u) {
            for (int p = 0; p < 2; ++p) {
                seen.pane[p] = u.ControlBox(kPanes[p]);
                seen.templatePane[p] = u.DialogUnitsToPixels(TemplateUnits(kPanes[p]));
            }
            for (int i = 0; i < 8; ++i) seen.checks[i] = u.Check(kChecks[i].id);
            seen.focus = u.FocusId();
            seen.icon = u.IconSet();
            u.Press(Key::kEscape);
        });
        EXPECT_TRUE(run.endedBySteps);
        EXPECT_EQ(run.result, IDCANCEL);
        EXPECT_EQ(run.boxes, c.boxes);
        for (int p = 0; p < 2; ++p) {
            EXPECT_EQ(seen.pane[p].right - seen.pane[p].left, 320) << "pane " << p;
            EXPECT_EQ(seen.pane[p].bottom - seen.pane[p].top, 240) << "pane " << p;
            EXPECT_EQ(seen.pane[p].top, seen.templatePane[p].top) << "pane " << p;
        }
        EXPECT_EQ(seen.pane[0].left, seen.templatePane[0].left);
        EXPECT_EQ(seen.pane[1].left, seen.pane[0].right + 32);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(seen.checks[i], kChecks[i].check) << "control " << kChecks[i].id;
        EXPECT_EQ(seen.focus, IDC_START1);
        EXPECT_TRUE(seen.icon);
        for (int p = 0; p < 2; ++p) EXPECT_EQ(dlg.m_nState[p], camera::CAM_UNINIT);
        ExpectReleased(dlg);
    }
}

// Minimised, the dialog paints its own icon once, centred in the client area with the
// halves truncated toward zero (the client area of a minimised window may be smaller
// than the icon, even empty), and ends its paint, or the window's device context stays
// taken and the caret hidden.
TEST_F(MainDialogScenario, MinimisedItDrawsItsIconCentredAndEndsEachPaint) {
    backend->UseLibrary("absent");
    CPairscopeDlg dlg;
    const scenario::Run run = backend->RunDialog(dlg, [](User& u) {
        if (!u.Until([&] { return u.BoxesSeen() == 1 && u.NoBoxOpen(); })) return;
        u.PaintMinimised();
        u.Click(IDCANCEL);
    });
    const scenario::MinimisedPaint paint = backend->LastMinimisedPaint();
    EXPECT_TRUE(run.endedBySteps);
    ASSERT_TRUE(paint.painted) << "the dialog never stayed minimised through a paint";
    EXPECT_TRUE(paint.everyPaintEnded);
    ASSERT_EQ(paint.icons.size(), 1u);
    EXPECT_EQ(paint.icons[0].x, (paint.clientWidth - paint.iconWidth + 1) / 2) << "client width " << paint.clientWidth;
    EXPECT_EQ(paint.icons[0].y, (paint.clientHeight - paint.iconHeight + 1) / 2)
        << "client height " << paint.clientHeight;
    EXPECT_EQ(paint.faults, std::vector<std::string>{});
}

// The program's start: InitInstance runs the main dialog as the main window, F1 there
// reaches the application's help command, and once the dialog has ended InitInstance
// answers FALSE, so that the program ends. The registry key base is the original
// program's text, compiled from UTF-8 source into UTF-16 code point for code point.
TEST_F(MainDialogScenario, InitInstanceRunsTheDialogRoutesF1ToTheAppAndReturnsFalse) {
    backend->UseLibrary("absent");
    HelpCountingApp app;
    const scenario::Run run = backend->RunModal([&] { return static_cast<intptr_t>(app.InitInstance()); },
                                                [](User& u) {
                                                    u.Press(Key::kF1);
                                                    u.Press(Key::kEscape);
                                                });
    EXPECT_TRUE(run.endedBySteps);
    EXPECT_EQ(run.result, 0) << "InitInstance answers FALSE";
    EXPECT_EQ(app.helpRequests, 1);
    EXPECT_EQ(app.m_pMainWnd, nullptr) << "the dialog is gone with InitInstance's scope";
    EXPECT_EQ(app.GetRegistryKey(), kRegistryKey);
    EXPECT_EQ(run.boxes, std::vector<std::wstring>{kLoadBox});
    // Shown while the dialog opened, before it was shown and active: the main window
    // owns it all the same.
    EXPECT_TRUE(run.lastBoxOwnedByTheDialog);
}

// Start's wait for the camera's previous worker keeps the dialog's messages flowing, as
// the modal loop does: a close handled there (each way to close) ends the Start where it
// is, with no library call and no box, even though the worker leaves within the wait,
// and the dialog then ends with that close's result and the teardown's one call. Camera
// 1 streams; its worker is held inside a fetch; Start stops it, and Start again waits.
TEST_F(MainDialogScenario, ACloseDuringStartsWaitEndsTheDialogAndTheStartWithoutACallOrABox) {
    testcam::TestCamClient camlib;
    ASSERT_TRUE(camlib.Open(testcam::VariantPath("complete")));
    backend->UseLibrary("complete");
    std::vector<scenario::WayToClose> ways = scenario::WaysToClose();
    for (const scenario::WayToClose& way : backend->WaysToCloseOnlyHere()) ways.push_back(way);
    for (const scenario::WayToClose& way : ways) {
        SCOPED_TRACE(way.what);
        camlib.Reset();
        const uint64_t dialogThread = camlib.CurrentThreadId();
        std::size_t callsBefore = 0;
        bool actedInTheWait = false;
        bool closedInTheWait = false;
        CPairscopeDlg dlg;
        const scenario::Run run = backend->RunDialog(dlg, [&](User& u) {
            u.Click(IDC_START1);
            camlib.HoldNextGetImage(0);
            if (!camlib.WaitUntilHeld()) return;
            u.Click(IDC_START1);  // stop: the worker stays inside the fetch
            const testcam::Call stop = {"QUELT_StopCam", {0}, 0};
            if (!u.Until([&] {
                    const std::vector<testcam::Call> calls = camlib.Calls();
                    return !calls.empty() && calls.back() == stop;
                }))
                return;
            callsBefore = camlib.Calls().size();
            actedInTheWait = u.ClickAndActInItsWait(IDC_START1, [&](User& inTheWait) {
                way.close(inTheWait);
                closedInTheWait = inTheWait.Until([&] { return inTheWait.Closed(); });
                camlib.ReleaseHeld();  // the worker leaves within the wait
            });
        });
        camlib.ReleaseHeld();

        EXPECT_TRUE(actedInTheWait);
        EXPECT_TRUE(closedInTheWait) << "the close was not handled during the wait";
        EXPECT_TRUE(run.endedBySteps);
        EXPECT_EQ(run.result, way.result);
        EXPECT_TRUE(run.boxes.empty());
        EXPECT_EQ(dlg.m_nState[0], camera::CAM_STOPPED);
        // The teardown's own call, and nothing of the Start's before it.
        const std::vector<testcam::Call> expected = {{"ExitQueltCam", {}, 0}};
        EXPECT_EQ(CallsOfThread(camlib.Calls(), callsBefore, dialogThread), expected) << camlib.LogText();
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
