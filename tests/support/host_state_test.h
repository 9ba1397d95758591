// The base of the native test fixtures: the host backend's state (windows, dialogs,
// module folder, message boxes, allocation failures, hooks) starts and ends clean around
// every test. A fixture that
// overrides SetUp calls the base's first; one that overrides TearDown calls the
// base's last.
#pragma once

#include <gtest/gtest.h>

#include "platform/host/host_platform.h"

namespace hosttest {

class HostStateTest : public ::testing::Test {
protected:
    void SetUp() override { plat::host::ResetHostState(); }
    void TearDown() override { plat::host::ResetHostState(); }
};

}  // namespace hosttest
