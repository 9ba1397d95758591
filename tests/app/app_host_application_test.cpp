// The application object on the host backend: its restart flag, and what only the host
// can see of InitInstance around the modal main dialog (the framework prepared before
// the dialog, the objects ended in order, F1 with a modifier not taken for help). The
// start as a user sees it is a scenario of both backends (dialog_scenarios_test.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_state_test.h"

#include <string>
#include <vector>

#include "afx/afx.h"
#include "app/PairscopeApp.h"
#include "app/PairscopeDlg.h"
#include "camlib_client.h"
#include "afx_host.h"
#include "platform/host/host_platform.h"

using namespace afx;

namespace {

// The framework objects InitInstance ends, in the order it ends them.
std::vector<std::string> g_destroyed;
void RecordDestruction(const char* className) { g_destroyed.push_back(className); }

// The real application with its help command observed.
class ObservedApp : public CPairscopeApp {
public:
    int helpRequests = 0;
    void OnHelp() override { ++helpRequests; }
};

class PairscopeAppTest : public hosttest::HostStateTest {
protected:
    void SetUp() override {
        HostStateTest::SetUp();
        plat::host::SetModuleDirectory(testcam::VariantDir("absent"));
    }
    void TearDown() override {
        HostStateTest::TearDown();
    }
};

TEST_F(PairscopeAppTest, TheConstructorAsksForRestartSupportOnly) {
    CPairscopeApp app;
    EXPECT_EQ(app.m_dwRestartManagerSupportFlags, AFX_RESTART_MANAGER_SUPPORT_RESTART);
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
}

TEST_F(PairscopeAppTest, InitInstancePreparesTheFrameworkFirstAndEndsItsObjectsInOrder) {
    const long baselineBlocks = plat::host::LiveAllocationCount();
    ObservedApp app;
    bool dialogRan = false;
    host::SetModalDriver([&](CDialog& dialog) {
        dialogRan = true;
        // Everything before the dialog has happened, once.
        const std::vector<plat::host::CommonControlsRequest> requests = plat::host::TakeCommonControlsRequests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].dwSize, 8u);
        EXPECT_EQ(requests[0].dwICC, 0xFFu);
        EXPECT_EQ(plat::host::RestartRegistrationCount(), 1);
        // The dialog is the main window and was initialised (the missing library said so).
        EXPECT_EQ(app.m_pMainWnd, &dialog);
        EXPECT_NE(dynamic_cast<CPairscopeDlg*>(&dialog), nullptr);
        EXPECT_EQ(plat::host::TakeMessageBoxes(), std::vector<std::wstring>{L"Load DLL Error!"});

        // F1 alone is the help command, which the dialog routes to the application;
        // with Shift, Ctrl or Alt it is not.
        host::PressKey(dialog, plat::host::Key::F1);
        for (const plat::host::Modifiers& m : {plat::host::Modifiers{true, false, false}, plat::host::Modifiers{false, true, false},
                                         plat::host::Modifiers{false, false, true}}) {
            host::PressKey(dialog, plat::host::Key::F1, m);
        }
        host::PostClick(dialog, IDCANCEL);
    });

    g_destroyed.clear();
    AfxSetDestructionObserver(&RecordDestruction);
    EXPECT_FALSE(app.InitInstance());
    AfxSetDestructionObserver(nullptr);
    // The shell manager is deleted before the scope that holds the dialog ends.
    EXPECT_THAT(g_destroyed, ::testing::ElementsAre("CShellManager", "CDialog"));
    EXPECT_TRUE(dialogRan);
    EXPECT_EQ(app.helpRequests, 1);
    EXPECT_EQ(app.m_pMainWnd, nullptr);  // the dialog is gone with the scope
    EXPECT_TRUE(plat::host::TakeMessageBoxes().empty());
    EXPECT_EQ(plat::host::LiveAllocationCount(), baselineBlocks);
}

}  // namespace
