// The process's DLL search (dll_search.h): what the start of the program asks of a
// system with and without each call, the folders the camera library is looked for in,
// candidates that are absent, broken or built for another processor, and Pairscope.exe
// itself, with DLLs planted beside it and started from a folder that holds a planted
// library, reporting through the search probe (search_probe_dll.cpp) what its search is
// once the library loads and where the theme library came from.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "camlib_client.h"
#include "platform/win32/dll_search.h"
#include "search_probe.h"
#include "win32_test_support.h"

namespace {

using plat::win32::DllSearchSystem;

// ---- A system of our own making ----------------------------------------------------

// What the fake system holds and answers, and the calls it was given, in order.
struct FakeWorld {
    bool hasDefaultDirectories = true;
    bool defaultDirectoriesTake = true;
    bool refusesFolders = false;                    // SetDllDirectoryW fails for all but L""
    std::map<std::wstring, bool> files;             // full path -> loads
    std::vector<std::wstring> calls;
};
FakeWorld* world = nullptr;

std::wstring Hex(DWORD value) {
    wchar_t text[16];
    swprintf(text, 16, L"0x%lx", static_cast<unsigned long>(value));
    return text;
}

BOOL WINAPI FakeSetDllDirectory(LPCWSTR folder) {
    world->calls.push_back(L"SetDllDirectoryW(" + std::wstring(folder) + L")");
    return *folder == L'\0' || !world->refusesFolders;
}
BOOL WINAPI FakeSetDefaultDllDirectories(DWORD flags) {
    world->calls.push_back(L"SetDefaultDllDirectories(" + Hex(flags) + L")");
    return world->defaultDirectoriesTake;
}
HMODULE WINAPI FakeLoadLibraryEx(LPCWSTR file, HANDLE, DWORD flags) {
    world->calls.push_back(L"LoadLibraryExW(" + std::wstring(file) + L", " + Hex(flags) + L")");
    const auto found = world->files.find(file);
    return found != world->files.end() && found->second ? reinterpret_cast<HMODULE>(0x10000) : nullptr;
}
DWORD WINAPI FakeGetFileAttributes(LPCWSTR file) {
    return world->files.count(file) != 0 ? FILE_ATTRIBUTE_NORMAL : INVALID_FILE_ATTRIBUTES;
}

DllSearchSystem FakeSystem(FakeWorld& w) {
    world = &w;
    DllSearchSystem system{};
    system.setDllDirectoryW = &FakeSetDllDirectory;
    system.setDefaultDllDirectories = w.hasDefaultDirectories ? &FakeSetDefaultDllDirectories : nullptr;
    system.loadLibraryExW = &FakeLoadLibraryEx;
    system.getFileAttributesW = &FakeGetFileAttributes;
    return system;
}

struct StartCase {
    const char* name;
    bool hasDefaultDirectories;
    bool defaultDirectoriesTake;
    bool refusesFolders;
    const wchar_t* programFolder;
    std::vector<std::wstring> calls;
    bool systemFolderOnly;
    bool programFolderDirectory;
};

const StartCase kStartCases[] = {
    {"a current system", true, true, false, L"C:\\App\\",
     {L"SetDefaultDllDirectories(0x800)", L"SetDllDirectoryW(C:\\App\\)"}, true, true},
    {"a system without SetDefaultDllDirectories", false, false, false, L"C:\\App\\",
     {L"SetDllDirectoryW(C:\\App\\)"}, false, true},
    {"a system that refuses SetDefaultDllDirectories", true, false, false, L"C:\\App\\",
     {L"SetDefaultDllDirectories(0x800)", L"SetDllDirectoryW(C:\\App\\)"}, false, true},
    {"a system that refuses the program's folder", true, true, true, L"C:\\App\\",
     {L"SetDefaultDllDirectories(0x800)", L"SetDllDirectoryW(C:\\App\\)", L"SetDllDirectoryW()"}, true, false},
    {"no program folder known", false, false, false, L"",
     {L"SetDllDirectoryW()"}, false, false},
};

TEST(DllSearch, TheStartTakesTheCurrentFolderOutOnEverySystem) {
    for (const StartCase& c : kStartCases) {
        SCOPED_TRACE(c.name);
        FakeWorld w;
        w.hasDefaultDirectories = c.hasDefaultDirectories;
        w.defaultDirectoriesTake = c.defaultDirectoriesTake;
        w.refusesFolders = c.refusesFolders;
        const plat::win32::SafeDllSearch result = plat::win32::MakeDllSearchSafe(FakeSystem(w), c.programFolder);
        EXPECT_EQ(w.calls, c.calls);
        EXPECT_EQ(result.systemFolderOnly, c.systemFolderOnly);
        EXPECT_EQ(result.programFolderDirectory, c.programFolderDirectory);
    }
}

struct CandidateCase {
    const char* name;
    bool hasDefaultDirectories;
    std::map<std::wstring, bool> files;  // full path -> loads
    std::vector<std::wstring> loads;     // the LoadLibraryExW calls made, in order
    bool loaded;
};

const std::vector<std::wstring> kFolders = {L"C:\\App\\", L"C:\\windows\\system32", L"D:\\Tools"};

const CandidateCase kCandidateCases[] = {
    {"beside the program", true,
     {{L"C:\\App\\quelt_CAM.dll", true},
      {L"C:\\windows\\system32\\quelt_CAM.dll", true},
      {L"D:\\Tools\\quelt_CAM.dll", true}},
     {L"LoadLibraryExW(C:\\App\\quelt_CAM.dll, 0x900)"}, true},
    {"on PATH alone", true,
     {{L"D:\\Tools\\quelt_CAM.dll", true}},
     {L"LoadLibraryExW(D:\\Tools\\quelt_CAM.dll, 0x900)"}, true},
    {"in the system folder before PATH", true,
     {{L"C:\\windows\\system32\\quelt_CAM.dll", true}, {L"D:\\Tools\\quelt_CAM.dll", true}},
     {L"LoadLibraryExW(C:\\windows\\system32\\quelt_CAM.dll, 0x900)"}, true},
    {"on a system without the search flags", false,
     {{L"D:\\Tools\\quelt_CAM.dll", true}},
     {L"LoadLibraryExW(D:\\Tools\\quelt_CAM.dll, 0x8)"}, true},
    {"a broken copy beside the program ends the search", true,
     {{L"C:\\App\\quelt_CAM.dll", false}, {L"D:\\Tools\\quelt_CAM.dll", true}},
     {L"LoadLibraryExW(C:\\App\\quelt_CAM.dll, 0x900)"}, false},
    {"nowhere", true, {}, {}, false},
};

TEST(DllSearch, TheLibraryIsLoadedByFullPathFromTheFirstFolderThatHoldsIt) {
    for (const CandidateCase& c : kCandidateCases) {
        SCOPED_TRACE(c.name);
        FakeWorld w;
        w.hasDefaultDirectories = c.hasDefaultDirectories;
        w.files = c.files;
        const HMODULE module = plat::win32::LoadFromFolders(FakeSystem(w), L"quelt_CAM.dll", kFolders);
        EXPECT_EQ(w.calls, c.loads);
        EXPECT_EQ(module != nullptr, c.loaded);
    }
}

TEST(DllSearch, FoldersAreTheProgramsThenTheSystemsThenFullPathsOnPath) {
    const std::vector<std::wstring> folders = plat::win32::LibraryFolders(
        L"C:\\App\\", L"C:\\windows\\system32", L"D:\\Tools;;.;bin;C:;\\\\server\\share\\lib;E:/x;");
    const std::vector<std::wstring> expected = {L"C:\\App\\", L"C:\\windows\\system32", L"D:\\Tools",
                                                L"\\\\server\\share\\lib", L"E:/x"};
    EXPECT_EQ(folders, expected);
    EXPECT_EQ(plat::win32::LibraryFolders(L"", L"C:\\windows\\system32", L""),
              std::vector<std::wstring>{L"C:\\windows\\system32"});
}

// The folders the library's imports are looked for in follow the flags it is loaded with:
// its folder and the system folder with the search flags; the standard order for a
// library loaded by full path with the altered order without them (its folder, the DLL
// directory, the system and Windows folders, PATH).
TEST(DllSearch, TheLibrarysImportsAreLookedForWhereItsLoadFlagsSay) {
    for (const bool searchFlags : {true, false}) {
        SCOPED_TRACE(searchFlags ? "with the search flags" : "without them");
        FakeWorld w;
        w.hasDefaultDirectories = searchFlags;
        const std::vector<std::wstring> folders =
            plat::win32::LibraryDependencyFolders(FakeSystem(w), L"C:\\Vendor\\bin");
        std::vector<std::wstring> expected = {L"C:\\Vendor\\bin\\"};
        if (searchFlags) expected.push_back(plat::win32::SystemFolder());
        if (!searchFlags) {
            // The DLL directory second, as the test program's start named it.
            wchar_t directory[MAX_PATH] = {};
            if (GetDllDirectoryW(MAX_PATH, directory) != 0) {
                std::wstring named = directory;
                if (named.back() != L'\\') named.push_back(L'\\');
                expected.push_back(named);
            }
            expected.push_back(plat::win32::SystemFolder());
            expected.push_back(plat::win32::WindowsFolder());
            std::wstring path(GetEnvironmentVariableW(L"PATH", nullptr, 0), L'\0');
            if (!path.empty())
                path.resize(GetEnvironmentVariableW(L"PATH", &path[0], static_cast<DWORD>(path.size())));
            for (const std::wstring& entry : plat::win32::LibraryFolders(L"", L"", path)) expected.push_back(entry);
        }
        EXPECT_EQ(folders, expected);
        EXPECT_FALSE(plat::win32::SystemFolder().empty());
    }
}

// ---- The running system, with real files -------------------------------------------

std::wstring VariantFile(const char* variant) {
    return w32test::Widen(testcam::VariantDir(variant)) + L"\\quelt_CAM.dll";
}

// Rewrites the COFF header's Machine of a copied PE file, so that it names the other
// processor of the two the program is built for.
bool MakeOtherMachine(const std::wstring& file) {
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    DWORD peOffset = 0, done = 0;
    bool ok = SetFilePointer(handle, 0x3C, nullptr, FILE_BEGIN) == 0x3C &&
              ReadFile(handle, &peOffset, sizeof(peOffset), &done, nullptr) && done == sizeof(peOffset);
    const WORD other = sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_I386 : IMAGE_FILE_MACHINE_AMD64;
    ok = ok && SetFilePointer(handle, static_cast<LONG>(peOffset + 4), nullptr, FILE_BEGIN) == peOffset + 4 &&
         WriteFile(handle, &other, sizeof(other), &done, nullptr) && done == sizeof(other);
    CloseHandle(handle);
    return ok;
}

enum class First { kAbsent, kOtherMachine, kNotALibrary };
enum class Expect { kSecond, kNone };
using plat::win32::SearchFinding;

struct RealCase {
    const char* name;
    First first;
    bool withSearchFlags;
    Expect expect;
    std::vector<SearchFinding> looked;  // what the search tells of each place, in order
};

const RealCase kRealCases[] = {
    {"nothing in the first folder", First::kAbsent, true, Expect::kSecond,
     {SearchFinding::kNotThere, SearchFinding::kLoaded}},
    {"nothing in the first folder, without the search flags", First::kAbsent, false, Expect::kSecond,
     {SearchFinding::kNotThere, SearchFinding::kLoaded}},
    {"a copy for the other processor is passed over", First::kOtherMachine, true, Expect::kSecond,
     {SearchFinding::kOtherProcessor, SearchFinding::kLoaded}},
    {"a file that is no library ends the search", First::kNotALibrary, true, Expect::kNone,
     {SearchFinding::kNotADll}},
};

TEST(DllSearch, RealCandidatesAbsentBrokenOrForAnotherProcessor) {
    for (const RealCase& c : kRealCases) {
        SCOPED_TRACE(c.name);
        const w32test::ScratchFolder first(L"first");
        const w32test::ScratchFolder second(L"second");
        ASSERT_TRUE(first.Created() && second.Created());
        ASSERT_TRUE(second.CopyIn(VariantFile("complete"), L"quelt_CAM.dll"));
        if (c.first == First::kOtherMachine) {
            ASSERT_TRUE(first.CopyIn(VariantFile("no_init"), L"quelt_CAM.dll"));
            ASSERT_TRUE(MakeOtherMachine(first.File(L"quelt_CAM.dll")));
        } else if (c.first == First::kNotALibrary) {
            const HANDLE file = CreateFileW(first.File(L"quelt_CAM.dll").c_str(), GENERIC_WRITE, 0, nullptr,
                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            DWORD written = 0;
            WriteFile(file, "not a library", 13, &written, nullptr);
            CloseHandle(file);
        }
        DllSearchSystem system = plat::win32::TheDllSearchSystem();
        ASSERT_NE(system.setDefaultDllDirectories, nullptr) << "this Wine lacks SetDefaultDllDirectories";
        if (!c.withSearchFlags) system.setDefaultDllDirectories = nullptr;

        std::vector<plat::win32::SearchedPlace> looked;
        const HMODULE module =
            plat::win32::LoadFromFolders(system, L"quelt_CAM.dll", {first.Path(), second.Path() + L"\\"}, &looked);
        std::vector<SearchFinding> findings;
        for (const auto& place : looked) findings.push_back(place.finding);
        EXPECT_EQ(findings, c.looked);
        ASSERT_FALSE(looked.empty());
        EXPECT_TRUE(w32test::SamePath(looked[0].path, first.File(L"quelt_CAM.dll")));
        if (c.first == First::kOtherMachine) {
            EXPECT_EQ(looked[0].machine, sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_I386 : IMAGE_FILE_MACHINE_AMD64);
            EXPECT_NE(looked[0].error, 0u) << "the failed load's error is kept";
        }
        if (c.expect == Expect::kSecond) {
            ASSERT_NE(module, nullptr);
            EXPECT_TRUE(w32test::SamePath(w32test::ModulePath(module), second.File(L"quelt_CAM.dll")));
        } else {
            EXPECT_EQ(module, nullptr);
        }
        if (module != nullptr) FreeLibrary(module);
        ASSERT_EQ(GetModuleHandleW(L"quelt_CAM.dll"), nullptr);
    }
}

// ---- Pairscope.exe ---------------------------------------------------------------

std::wstring Bits(long code) {
    if (code < 0) return L"no exit code: the probe did not end the program";
    std::wstring text = Hex(static_cast<DWORD>(code)) + L":";
    const unsigned long bits = static_cast<unsigned long>(code) - searchprobe::kBase;
    if (bits & searchprobe::kLoadedBesideProgram) text += L" beside-program";
    if (bits & searchprobe::kLoadedFromCurrent) text += L" from-current-folder";
    if (bits & searchprobe::kPlantedRefused) text += L" planted-refused";
    if (bits & searchprobe::kDirectoryIsProgram) text += L" dll-directory-is-program";
    if (bits & searchprobe::kThemeFromSystem) text += L" theme-from-system";
    return text;
}

struct ProgramCase {
    const char* name;
    bool pairscope;  // else the load probe, which only loads the library (plat::LoadModule)
    const wchar_t* arguments;
    bool libraryBesideProgram;  // else on PATH alone
    unsigned long bits;
};

const ProgramCase kProgramCases[] = {
    // Plain names from the system folder alone, from before the common controls and the
    // first window, which bring the theme library, to the library's load.
    {"Pairscope.exe, library beside it", true, L"", true,
     searchprobe::kLoadedBesideProgram | searchprobe::kPlantedRefused | searchprobe::kDirectoryIsProgram |
         searchprobe::kThemeFromSystem},
    // The current folder comes before PATH in Windows' default order, and holds a copy.
    {"Pairscope.exe, library on PATH alone", true, L"", false,
     searchprobe::kPlantedRefused | searchprobe::kDirectoryIsProgram | searchprobe::kThemeFromSystem},
    // The library's load keeps the current folder out but does not narrow plain names:
    // in Pairscope.exe that was done by its start.
    {"a program that only loads the library", false, L"load", true,
     searchprobe::kLoadedBesideProgram | searchprobe::kDirectoryIsProgram},
};

TEST(DllSearch, AProgramStartedFromAFolderWithAPlantedLibraryReportsItsSearch) {
    const std::wstring probe = w32test::ExeFolder() + L"\\search_probe\\quelt_CAM.dll";
    for (const ProgramCase& c : kProgramCases) {
        SCOPED_TRACE(c.name);
        const w32test::ScratchFolder program(L"program");
        const w32test::ScratchFolder onPath(L"on-path");
        const w32test::ScratchFolder current(L"current");
        ASSERT_TRUE(program.Created() && onPath.Created() && current.Created());
        const std::wstring exe =
            c.pairscope ? std::wstring(PAIRSCOPE_EXE) : w32test::ExeFolder() + L"\\" PAIRSCOPE_LOAD_PROBE_NAME;
        ASSERT_TRUE(program.CopyIn(exe, L"program.exe"));
        ASSERT_TRUE(program.CopyIn(VariantFile("complete"), searchprobe::kPlanted));
        ASSERT_TRUE(program.CopyIn(VariantFile("complete"), searchprobe::kTheme));
        ASSERT_TRUE((c.libraryBesideProgram ? program : onPath).CopyIn(probe, L"quelt_CAM.dll"));
        ASSERT_TRUE(current.CopyIn(probe, L"quelt_CAM.dll"));
        const w32test::PathInFront path(onPath.Path());

        w32test::ChildProcess child(program.File(L"program.exe"), c.arguments, current.Path());
        ASSERT_TRUE(child.Started());
        const long code = child.ExitCode();
        EXPECT_EQ(Bits(code), Bits(static_cast<long>(searchprobe::kBase | c.bits)));
    }
}

}  // namespace
