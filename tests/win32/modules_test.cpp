// Library loading of the Win32 backend with the test camera library's variants: by
// plain name through the search order (application folder and PATH, never the current
// directory), and exact export lookups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camlib_client.h"
#include "platform/platform.h"
#include "win32_test_support.h"

namespace {

const char* const kEntryNames[] = {"InitQueltCam",   "ExitQueltCam",       "QUELT_StartCam",
                                   "QUELT_StopCam",  "QUELT_SwitchDevice", "QUELT_GetImage",
                                   "QUELT_SetResolution", "QUELT_IsNewFrame"};

std::wstring VariantFile(const char* variant) { return w32test::Widen(testcam::VariantDir(variant)) + L"\\quelt_CAM.dll"; }

bool LibraryIsLoaded() { return GetModuleHandleW(L"quelt_CAM.dll") != nullptr; }

// Makes a folder the current directory for the object's life.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::wstring& folder) {
        wchar_t saved[MAX_PATH + 1] = {};
        GetCurrentDirectoryW(MAX_PATH + 1, saved);
        saved_ = saved;
        changed_ = SetCurrentDirectoryW(folder.c_str()) != FALSE;
    }
    ~CurrentDirectory() { SetCurrentDirectoryW(saved_.c_str()); }
    bool Changed() const { return changed_; }

private:
    std::wstring saved_;
    bool changed_ = false;
};

struct VariantCase {
    const char* variant;
    const char* missingEntry;  // nullptr: all eight are exported
};

const VariantCase kVariants[] = {{"complete", nullptr},
                                 {"no_init", "InitQueltCam"},
                                 {"no_exit", "ExitQueltCam"},
                                 {"fail_init", nullptr},
                                 {"no_start", "QUELT_StartCam"}};

TEST(Modules, LoadsEachVariantByPlainNameFromPathAndResolvesExactExportNames) {
    ASSERT_FALSE(LibraryIsLoaded());
    for (const VariantCase& c : kVariants) {
        SCOPED_TRACE(c.variant);
        const w32test::PathInFront path(w32test::Widen(testcam::VariantDir(c.variant)));
        const plat::ModuleHandle module = plat::LoadModule(L"quelt_CAM.dll");
        ASSERT_NE(module, nullptr);
        EXPECT_TRUE(w32test::SamePath(w32test::ModulePath(static_cast<HMODULE>(module)), VariantFile(c.variant)));

        for (const char* entry : kEntryNames) {
            const bool expected = c.missingEntry == nullptr || std::string(entry) != c.missingEntry;
            EXPECT_EQ(plat::GetModuleSymbol(module, entry) != nullptr, expected) << entry;
        }
        // Names are matched exactly: case matters and nothing is decorated.
        EXPECT_EQ(plat::GetModuleSymbol(module, "initqueltcam"), nullptr);
        EXPECT_EQ(plat::GetModuleSymbol(module, "QUELT_GETIMAGE"), nullptr);
        EXPECT_EQ(plat::GetModuleSymbol(module, "_QUELT_GetImage"), nullptr);
        EXPECT_NE(plat::GetModuleSymbol(module, "TestCam_Reset"), nullptr);

        plat::UnloadModule(module);
        EXPECT_FALSE(LibraryIsLoaded());
    }
}

TEST(Modules, MissingLibraryAndNullArgumentsGiveNull) {
    EXPECT_EQ(plat::LoadModule(L"quelt_CAM.dll"), nullptr);  // not beside this program, not on PATH
    EXPECT_EQ(plat::LoadModule(nullptr), nullptr);
    EXPECT_EQ(plat::GetModuleSymbol(nullptr, "InitQueltCam"), nullptr);
}

// Windows and Wine both search the current directory by default: the first load shows
// that the planted library would be found, the second that LoadModule does not find it.
TEST(Modules, IgnoresALibraryPlantedInTheCurrentDirectory) {
    const w32test::ScratchFolder planted(L"cwd");
    ASSERT_TRUE(planted.Created());
    ASSERT_TRUE(planted.CopyIn(VariantFile("complete"), L"quelt_CAM.dll"));
    const CurrentDirectory cwd(planted.Path());
    ASSERT_TRUE(cwd.Changed());

    SetDllDirectoryW(nullptr);  // the default search order
    const HMODULE byDefault = LoadLibraryW(L"quelt_CAM.dll");
    ASSERT_NE(byDefault, nullptr);
    EXPECT_TRUE(w32test::SamePath(w32test::ModulePath(byDefault), planted.File(L"quelt_CAM.dll")));
    FreeLibrary(byDefault);
    ASSERT_FALSE(LibraryIsLoaded());

    const plat::ModuleHandle module = plat::LoadModule(L"quelt_CAM.dll");
    EXPECT_EQ(module, nullptr);
    plat::UnloadModule(module);
}

// The application folder, seen from a fresh process: a copy of the probe program finds
// the library beside it, and does not find it in its current directory.
TEST(Modules, SearchesTheApplicationFolderButNotTheCurrentDirectoryOfANewProcess) {
    const std::wstring probe = w32test::ExeFolder() + L"\\" PAIRSCOPE_LOAD_PROBE_NAME;
    const w32test::ScratchFolder beside(L"app");
    const w32test::ScratchFolder alone(L"app-alone");
    const w32test::ScratchFolder cwd(L"start");
    ASSERT_TRUE(beside.Created() && alone.Created() && cwd.Created());
    ASSERT_TRUE(beside.CopyIn(probe, L"probe.exe"));
    ASSERT_TRUE(beside.CopyIn(VariantFile("complete"), L"quelt_CAM.dll"));
    ASSERT_TRUE(alone.CopyIn(probe, L"probe.exe"));
    ASSERT_TRUE(cwd.CopyIn(VariantFile("complete"), L"quelt_CAM.dll"));

    w32test::ChildProcess fromAppFolder(beside.File(L"probe.exe"), L"load", cwd.Path());
    EXPECT_EQ(fromAppFolder.ExitCode(), 0) << "0: loaded beside the program, 1: not loaded, 2: loaded elsewhere";
    w32test::ChildProcess fromCurrentDirectory(alone.File(L"probe.exe"), L"load", cwd.Path());
    EXPECT_EQ(fromCurrentDirectory.ExitCode(), 1) << "0: loaded beside the program, 1: not loaded, 2: loaded elsewhere";
}

// A relative path with a folder is read against the program's folder alone: the same
// relative path that names a copy from the current directory finds nothing, and one
// that names a copy from the program's folder finds it. (This program lives in
// <build>/tests/win32, the test libraries in <build>/camlib.)
TEST(Modules, ARelativePathWithAFolderIsReadAgainstTheProgramsFolder) {
    const CurrentDirectory cwd(w32test::Widen(PAIRSCOPE_CAMLIB_DIR));
    ASSERT_TRUE(cwd.Changed());
    struct Case {
        const wchar_t* name;
        const char* loadsVariant;  // nullptr: nothing loads
    };
    const Case cases[] = {
        {L"complete\\quelt_CAM.dll", nullptr},  // camlib\complete from the current directory only
        {L"..\\..\\camlib\\no_init\\quelt_CAM.dll", "no_init"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loadsVariant != nullptr ? c.loadsVariant : "the current directory's copy");
        const plat::ModuleHandle module = plat::LoadModule(c.name);
        if (c.loadsVariant == nullptr) {
            EXPECT_EQ(module, nullptr);
        } else {
            ASSERT_NE(module, nullptr);
            EXPECT_TRUE(w32test::SamePath(w32test::ModulePath(static_cast<HMODULE>(module)),
                                          VariantFile(c.loadsVariant)));
        }
        plat::UnloadModule(module);
        EXPECT_FALSE(LibraryIsLoaded());
    }
}

}  // namespace
