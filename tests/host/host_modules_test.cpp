// LoadModule on the host: the set folder or the application folder first, then the
// system search path, never the current directory.
#include <gtest/gtest.h>

#include "host_state_test.h"
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace {

using ProbeFn = int (*)();

// One test changes the current directory, which belongs to the whole process, so the fixture saves
// it before each test and puts it back afterwards. Otherwise later tests would start in the wrong
// folder.
class HostModules : public hosttest::HostStateTest {
protected:
    void SetUp() override {
        HostStateTest::SetUp();
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        savedCwd_ = cwd;
    }
    void TearDown() override {
        ASSERT_EQ(chdir(savedCwd_.c_str()), 0);
        HostStateTest::TearDown();
    }
    // Loads, reads the probe's value and frees; -1 when the module did not load.
    static int ProbeValue(const wchar_t* name) {
        plat::ModuleHandle module = plat::LoadModule(name);
        if (module == nullptr) return -1;
        // A module that loads but lacks the export gives -2, so a failed lookup cannot pass for
        // the -1 that means the load itself failed.
        auto probe = reinterpret_cast<ProbeFn>(plat::GetModuleSymbol(module, "PairscopeProbeValue"));
        const int value = probe != nullptr ? probe() : -2;
        // The probe's code lives in the module, so it has to be called before the module is
        // unloaded.
        plat::UnloadModule(module);
        return value;
    }
    std::string savedCwd_;
};

TEST_F(HostModules, LoadsFromTheSetDirectoryAndFindsExportsByExactName) {
    plat::host::SetModuleDirectory(PROBE_MODULE_DIR);
    plat::ModuleHandle module = plat::LoadModule(L"pairscope_probe.so");
    ASSERT_NE(module, nullptr);
    auto probe = reinterpret_cast<ProbeFn>(plat::GetModuleSymbol(module, "PairscopeProbeValue"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe(), 17);
    EXPECT_EQ(plat::GetModuleSymbol(module, "pairscopeprobevalue"), nullptr);
    EXPECT_EQ(plat::GetModuleSymbol(module, "NoSuchExport"), nullptr);
    plat::UnloadModule(module);
}

TEST_F(HostModules, ApplicationFolderIsTheExecutablesFolderByDefault) {
    char exe[PATH_MAX];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    const std::string path(exe, static_cast<std::size_t>(n));
    // The substring stops before the last slash: "/a/b/test" gives "/a/b".
    EXPECT_EQ(plat::host::ApplicationDirectory(), path.substr(0, path.rfind('/')));
    EXPECT_EQ(ProbeValue(L"pairscope_probe_appdir.so"), 23);
}

TEST_F(HostModules, SetDirectoryReplacesTheApplicationFolder) {
    plat::host::SetModuleDirectory(PROBE_MODULE_DIR);
    // This module loads by default in the test above, so -1 here shows that the set folder takes
    // the application folder's place rather than being searched as well.
    EXPECT_EQ(ProbeValue(L"pairscope_probe_appdir.so"), -1);
    EXPECT_EQ(ProbeValue(L"pairscope_probe.so"), 17);
}

TEST_F(HostModules, NeverLoadsFromTheCurrentDirectory) {
    // The module lies in the current directory and nowhere on the search path.
    ASSERT_EQ(chdir(PROBE_MODULE_DIR), 0);
    EXPECT_EQ(ProbeValue(L"pairscope_probe.so"), -1);
    // A name with a slash would be a path from the current directory to plain dlopen, so that
    // spelling must be refused too.
    EXPECT_EQ(ProbeValue(L"./pairscope_probe.so"), -1);
}

TEST_F(HostModules, RejectsEmptyAndMissingNames) {
    EXPECT_EQ(plat::LoadModule(nullptr), nullptr);
    EXPECT_EQ(plat::LoadModule(L""), nullptr);
    EXPECT_EQ(plat::LoadModule(L"pairscope_no_such_module.so"), nullptr);
    EXPECT_EQ(plat::GetModuleSymbol(nullptr, "PairscopeProbeValue"), nullptr);
    // Nothing to compare: unloading null only has to return.
    plat::UnloadModule(nullptr);
}

TEST_F(HostModules, LoadsAnAbsolutePathAsGiven) {
    // The empty wide literal makes the adjoining narrow ones wide when the compiler joins them.
    const std::wstring path = L"" PROBE_TEST_DIR "/pairscope_probe_appdir.so";
    // The set folder does not hold this module, so 23 can only come from the absolute path.
    plat::host::SetModuleDirectory(PROBE_MODULE_DIR);
    EXPECT_EQ(ProbeValue(path.c_str()), 23);
}

}  // namespace
