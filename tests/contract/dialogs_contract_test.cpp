// The modal dialog of dialogs.h, one set of cases for every backend: what reaches the
// dialog's procedure of the messages that end a window.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "contract_backend.h"
#include "platform/dialogs.h"
#include "platform/platform.h"

namespace {

// Stands in the log for the procedure's call of EndModalDialog.
constexpr uint32_t kEnded = 0xFFFF;

struct Log {
    std::vector<uint32_t> seen;
    std::vector<intptr_t> answers;
};
Log* g_log = nullptr;

void SendForeign(plat::WindowHandle dialog) {
    for (uint32_t foreign : {plat::kMsgDestroy, plat::kMsgNcDestroy, plat::kMsgDestroy}) {
        g_log->answers.push_back(plat::SendWindowMessage(dialog, foreign, 0, 0));
    }
}

// Where EndingProc leaves the hook it sets at the dialog's start, if it is to set one.
std::unique_ptr<contract::ThreadHook>* g_hook = nullptr;

// Sends the window the messages that end one, as any program on the desktop may: while
// it lives, then while its WM_DESTROY is handled (a handler that waits dispatches them).
intptr_t EndingProc(plat::WindowHandle dialog, uint32_t message, uintptr_t, intptr_t) {
    if (message == plat::kMsgDestroy || message == plat::kMsgNcDestroy) g_log->seen.push_back(message);
    if (message == plat::kMsgDestroy) SendForeign(dialog);
    if (message != plat::kMsgInitDialog) return 0;
    g_log->seen.push_back(message);
    // Set once the dialog runs, so ahead of any hook the dialog services set.
    if (g_hook != nullptr) *g_hook = contract::SetHookThatPassesNothingOn();
    SendForeign(dialog);
    g_log->seen.push_back(kEnded);
    plat::EndModalDialog(dialog, 7);
    return 1;
}

// Runs the dialog with EndingProc, with `hook` (may be null) to take the hook it sets.
void RunEnding(std::unique_ptr<contract::ThreadHook>* hook) {
    Log log;
    g_log = &log;
    g_hook = hook;
    EXPECT_EQ(plat::RunModalDialog(contract::ContractDialogId(), nullptr, EndingProc, 0, nullptr), 7);
    g_log = nullptr;
    g_hook = nullptr;
    EXPECT_EQ(log.seen, (std::vector<uint32_t>{plat::kMsgInitDialog, kEnded, plat::kMsgDestroy, plat::kMsgNcDestroy}));
    EXPECT_EQ(log.answers, (std::vector<intptr_t>(6, 0)));
}

TEST(DialogsContract, TheProcedureHearsDestroyMessagesOnlyFromItsWindowsDestruction) { RunEnding(nullptr); }

// A hook that another module set on the thread after the dialog's, and that passes no
// notification on, hides nothing from the dialog: it still hears its own destruction
// (and so runs its teardown), and still only that.
TEST(DialogsContract, AHookThatPassesNothingOnHidesNotTheDialogsDestruction) {
    std::unique_ptr<contract::ThreadHook> hook;
    RunEnding(&hook);
    ASSERT_TRUE(hook != nullptr && hook->Set());
}

}  // namespace
