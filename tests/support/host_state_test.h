// The base of the native test fixtures: the host backend's state (windows, module
// folder, message boxes, allocations, hooks) and, for fixtures that run the framework,
// the host framework's state start and end clean around every test. A fixture that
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
