// The base of the native fixtures that run the framework on the host backend: the host
// backend's state and the host framework's state (dialog templates, modal driver,
// common-controls requests) start and end clean around every test.
#pragma once

#include "host_state_test.h"
#include "afx_host.h"

namespace hosttest {

class AfxStateTest : public HostStateTest {
protected:
    void SetUp() override {
        HostStateTest::SetUp();
        plat::host::ResetDialogManager();
    }
    void TearDown() override {
        HostStateTest::TearDown();
        plat::host::ResetDialogManager();
    }
};

}  // namespace hosttest
