// The framework itself on the host backend: message maps and their chaining, command
// routing from a dialog to the application object, the default processing a handler
// can ask for, centring of a dialog placed at 0, 0, the application object's restart
// registration and registry key, and AfxMessageBox.
#include <gtest/gtest.h>

#include "host_state_test.h"

#include <string>
#include <vector>

#include "app/main_dialog_template.h"
#include "afx/afx.h"
#include "afx_host.h"
#include "platform/host/host_platform.h"

using namespace afx;

namespace {

// Both dialog maps and the application's map have an entry for this id, so the tests can show
// which of the three is found first.
constexpr int kButtonA = 100;
// Only the BaseDlg map handles this id; a click on it in a DerivedDlg must travel along the chain.
constexpr int kButtonB = 101;
constexpr UINT kAppCommand = 300;
// RoutingApp does have an entry for this id, so an empty command list in the routing test shows
// that the routing held the command back, not that a handler was lacking.
constexpr UINT kSystemCommand = 0xF060;

// The order matters: kButtonA is the first tab stop, and the focus test expects the focus there.
constexpr dlgtpl::ControlTemplate kControls[] = {
    {kButtonA, dlgtpl::ControlKind::PushButton, L"A", 4, 4, 40, 14, dlgtpl::kWsTabStop},
    {kButtonB, dlgtpl::ControlKind::AutoCheckBox, L"B", 4, 22, 40, 10, dlgtpl::kWsTabStop},
};

// The size, 200 by 100 dialog units, is repeated as literals in the centring test, and the closing
// 2 matches the two entries of kControls; change them together.
constexpr dlgtpl::DialogTemplate MakeTemplate(int id, int x, int y) {
    return dlgtpl::DialogTemplate{id, x, y, 200, 100, dlgtpl::kMainDialogStyle, 0, L"Test", 9, L"MS UI Gothic",
                              0, false, 1, 0x0411, kControls, 2};
}
// The two templates differ only in id and position: 0, 0 asks for centring, 10, 20 does not.
constexpr dlgtpl::DialogTemplate kAtOrigin = MakeTemplate(500, 0, 0);
constexpr dlgtpl::DialogTemplate kPlaced = MakeTemplate(501, 10, 20);

class BaseDlg : public CDialog {
public:
    explicit BaseDlg(UINT id = kAtOrigin.id) : CDialog(id) {}
    std::vector<std::string> log;
    // Not virtual: DerivedDlg::OnA hides it and does not override it, so "derived A" in the log
    // can only come from the map lookup meeting the derived entry first.
    void OnA() { log.push_back("base A"); }
    void OnB() { log.push_back("base B"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BaseDlg, CDialog)
    ON_BN_CLICKED(kButtonA, &BaseDlg::OnA)
    ON_BN_CLICKED(kButtonB, &BaseDlg::OnB)
END_MESSAGE_MAP()

class DerivedDlg : public BaseDlg {
public:
    using BaseDlg::BaseDlg;
    bool paintAsksDefault = false;
    bool initSetsFocus = true;
    // A right edge of 0 means that OnInitDialog makes no move.
    RECT moveDuringInit = {0, 0, 0, 0};

    void OnA() { log.push_back("derived A"); }
    void OnPaint() {
        // Logged before the default is asked for, so the log shows that the handler ran in either
        // case.
        log.push_back("paint");
        if (paintAsksDefault) Default();
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (moveDuringInit.right != 0) MoveWindow(&moveDuringInit);
        // TRUE leaves the focus to the framework; FALSE says that the dialog has dealt with it
        // itself.
        return initSetsFocus ? TRUE : FALSE;
    }

protected:
    void OnOK() override {
        // DerivedDlg has no map entry for IDOK; this line is reached through CDialog's entry and
        // the virtual call.
        log.push_back("OnOK");
        CDialog::OnOK();
    }
    DECLARE_MESSAGE_MAP()
};

// kButtonB is left out on purpose, so that its lookup goes on to BaseDlg.
BEGIN_MESSAGE_MAP(DerivedDlg, BaseDlg)
    ON_BN_CLICKED(kButtonA, &DerivedDlg::OnA)
    ON_WM_PAINT()
END_MESSAGE_MAP()

class RoutingApp : public CWinApp {
public:
    std::vector<UINT> commands;
    void OnAppCommand() { commands.push_back(kAppCommand); }
    void OnSystemCommand() { commands.push_back(kSystemCommand); }
    void OnButtonA() { commands.push_back(kButtonA); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(RoutingApp, CWinApp)
    ON_COMMAND(kAppCommand, &RoutingApp::OnAppCommand)
    ON_COMMAND(kSystemCommand, &RoutingApp::OnSystemCommand)
    ON_COMMAND(kButtonA, &RoutingApp::OnButtonA)
END_MESSAGE_MAP()

class AfxHostTest : public hosttest::HostStateTest {
protected:
    void SetUp() override {
        HostStateTest::SetUp();
        // DoModal and BeginModal find a template by its id, so both must be registered before a
        // test opens a dialog.
        host::AddDialogTemplate(kAtOrigin);
        host::AddDialogTemplate(kPlaced);
    }
    void TearDown() override {
        HostStateTest::TearDown();
    }
};

TEST_F(AfxHostTest, DerivedEntriesWinAndBaseEntriesAreReachedThroughTheChain) {
    DerivedDlg dlg;
    ASSERT_TRUE(host::BeginModal(dlg));
    // Posted messages wait in order until PumpMessages runs them; IDOK comes last because it ends
    // the dialog.
    host::PostClick(dlg, kButtonA);
    host::PostClick(dlg, kButtonB);
    plat::host::PostMessage(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(host::PumpMessages(dlg));
    EXPECT_EQ(host::FinishModal(dlg), IDOK);
    // IDOK reached CDialog's entry two maps up, which called the virtual OnOK.
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"derived A", "base B", "OnOK"}));
}

TEST_F(AfxHostTest, AHandlerThatAsksForTheDefaultLeavesTheMessageUnhandled) {
    DerivedDlg dlg;
    ASSERT_TRUE(host::BeginModal(dlg));
    for (bool asksDefault : {false, true}) {
        dlg.paintAsksDefault = asksDefault;
        LRESULT result = -1;
        // The return value tells whether the message counts as handled: TRUE for a plain OnPaint,
        // FALSE once OnPaint has called Default().
        EXPECT_EQ(dlg.OnWndMsg(WM_PAINT, 0, 0, &result), asksDefault ? FALSE : TRUE);
    }
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"paint", "paint"}));
    // No entry at all: unhandled.
    LRESULT result = 0;
    EXPECT_FALSE(dlg.OnWndMsg(WM_QUERYDRAGICON, 0, 0, &result));
    host::FinishModal(dlg);
}

TEST_F(AfxHostTest, PlainCommandsTheDialogLacksGoOnToTheApplication) {
    RoutingApp app;
    ASSERT_EQ(AfxGetApp(), &app);
    struct Case {
        UINT id;
        UINT code;
        bool reachesApp;
    };
    const Case cases[] = {
        {kAppCommand, CN_COMMAND, true},
        {kAppCommand, 5, false},             // a notification other than a plain command
        {kSystemCommand, CN_COMMAND, false},  // system commands stay with the window
        {kButtonA, BN_CLICKED, false},        // the dialog's own handler takes it
    };
    for (const Case& c : cases) {
        DerivedDlg dlg;
        ASSERT_TRUE(host::BeginModal(dlg));
        // The application object outlives each pass, so the previous case's command must not be
        // counted again.
        app.commands.clear();
        // Sent, not posted: the routing is over when the call returns, and no pumping is needed.
        // The id travels in the low word and the notification code in the high word.
        plat::SendWindowMessage(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(c.id, c.code), 0);
        EXPECT_EQ(app.commands.size(), c.reachesApp ? 1u : 0u) << "command " << c.id << " code " << c.code;
        host::FinishModal(dlg);
    }
}

TEST_F(AfxHostTest, ADialogPlacedAtTheOriginIsCentredOnTheWorkAreaOnceInitialised) {
    // The area is 1280 by 1024 and starts away from 0, 0, so centring that ignored its origin
    // would fail. A dialog 300 pixels wide, for example, would belong at 100 + (1280 - 300) / 2 =
    // 590.
    const RECT work = {100, 40, 1380, 1064};
    plat::host::SetWorkArea(work);
    const int width = plat::host::DialogUnitsToPixelsX(200);
    const int height = plat::host::DialogUnitsToPixelsY(100);
    // Keeps the template's size, so the width and height checks below hold for the moved dialog
    // too.
    const RECT moved = {5, 6, 5 + width, 6 + height};
    struct Case {
        UINT templateId;
        bool moveDuringInit;
        int expectedLeft;
        int expectedTop;
    };
    const Case cases[] = {
        {static_cast<UINT>(kAtOrigin.id), false, work.left + (1280 - width) / 2, work.top + (1024 - height) / 2},
        {static_cast<UINT>(kPlaced.id), false, plat::host::DialogUnitsToPixelsX(10), plat::host::DialogUnitsToPixelsY(20)},
        {static_cast<UINT>(kAtOrigin.id), true, moved.left, moved.top},  // placed itself: stays
    };
    for (const Case& c : cases) {
        DerivedDlg dlg(c.templateId);
        if (c.moveDuringInit) dlg.moveDuringInit = moved;
        ASSERT_TRUE(host::BeginModal(dlg));
        RECT rect;
        dlg.GetWindowRect(&rect);
        EXPECT_EQ(rect.left, c.expectedLeft) << "template " << c.templateId;
        EXPECT_EQ(rect.top, c.expectedTop) << "template " << c.templateId;
        EXPECT_EQ(rect.right - rect.left, width);
        EXPECT_EQ(rect.bottom - rect.top, height);
        host::FinishModal(dlg);
    }
}

TEST_F(AfxHostTest, TheFocusGoesToTheFirstTabStopOnlyWhenOnInitDialogAsks) {
    for (bool setFocus : {true, false}) {
        DerivedDlg dlg;
        dlg.initSetsFocus = setFocus;
        ASSERT_TRUE(host::BeginModal(dlg));
        // An id of 0 stands for no control having the focus.
        EXPECT_EQ(host::GetFocusId(dlg), setFocus ? kButtonA : 0);
        host::FinishModal(dlg);
    }
}

TEST_F(AfxHostTest, DoModalWithoutATemplateFailsAndNobodyEndingTheDialogIsReported) {
    // No template is registered under 999.
    DerivedDlg missing(999);
    EXPECT_EQ(missing.DoModal(), plat::host::kNoUserResult);
    EXPECT_EQ(missing.m_hWnd, nullptr);

    // The template exists here, but no modal driver is set, so nothing ends the dialog; DoModal
    // must still return.
    DerivedDlg unattended;
    EXPECT_EQ(unattended.DoModal(), plat::host::kNoUserResult);
    EXPECT_EQ(unattended.m_hWnd, nullptr);
}

TEST_F(AfxHostTest, TheBaseInitInstanceRegistersForRestartOnlyWhenTheFlagsAskForIt) {
    for (DWORD flags : {DWORD{0}, AFX_RESTART_MANAGER_SUPPORT_RESTART}) {
        // The registration count is host state; without the reset one pass could affect the next.
        plat::host::ResetHostState();
        CWinApp app;
        app.m_dwRestartManagerSupportFlags = flags;
        EXPECT_TRUE(app.InitInstance());
        EXPECT_EQ(plat::host::RestartRegistrationCount(), flags != 0 ? 1 : 0);
    }
}

// A box goes to the OS layer as it is, owned by the main window while there is one and
// by nobody otherwise; the user's only answer is OK. (Which registry key InitInstance
// sets is the application test's to check.)
TEST_F(AfxHostTest, MessageBoxesGoToTheOsLayerOwnedByTheMainWindowIfAny) {
    CWinApp app;
    EXPECT_EQ(AfxMessageBox(L"Load DLL Error!", MB_OK), IDOK);
    // Taking the boxes also empties the list, which is why the last check of this test expects the
    // second text alone.
    EXPECT_EQ(plat::host::TakeMessageBoxes(), std::vector<std::wstring>{L"Load DLL Error!"});
    EXPECT_EQ(plat::host::LastMessageBoxOwner(), nullptr);

    DerivedDlg dlg;
    app.m_pMainWnd = &dlg;
    // The driver runs inside DoModal, the only time the dialog has a window that can own the box.
    // Its posted IDCANCEL is what ends the dialog.
    host::SetModalDriver([&](CDialog& d) {
        EXPECT_EQ(AfxMessageBox(L"Memory allocation error"), IDOK);
        EXPECT_EQ(plat::host::LastMessageBoxOwner(), d.m_hWnd);
        plat::host::PostMessage(d.m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(plat::host::TakeMessageBoxes(), std::vector<std::wstring>{L"Memory allocation error"});
}

TEST_F(AfxHostTest, TheMainWindowPointerIsClearedWhenTheDialogGoes) {
    // Declared outside the inner scope so that it outlives the dialog and its pointer can still be
    // read afterwards.
    CWinApp app;
    {
        DerivedDlg dlg;
        app.m_pMainWnd = &dlg;
        host::SetModalDriver([&](CDialog& d) {
            EXPECT_EQ(app.m_pMainWnd, &d);
            plat::host::PostMessage(d.m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
    // Read after both DoModal and the dialog's destructor, so the test does not settle which of
    // them clears the pointer.
    EXPECT_EQ(app.m_pMainWnd, nullptr);
}

}  // namespace
