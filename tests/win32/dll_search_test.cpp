// The process's DLL search (dll_search.h): what the start of the program asks of the
// system, the folders the camera library is looked for in, candidates that are absent,
// broken, built for another processor or in need of a runtime DLL found on PATH alone,
// and Pairscope.exe itself, started from a folder that holds a planted library,
// reporting through the search probe (search_probe_dll.cpp) what its search is once the
// library loads: the current folder out of it, the standard order otherwise.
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
    bool refusesFolders = false;                    // SetDllDirectoryW fails for all but L""
    // A file mapped to false is there but fails to load, which keeps a broken copy distinct from
    // an absent one.
    std::map<std::wstring, bool> files;             // full path -> loads
    // Attribute queries are not recorded, so the expected lists hold the directory and load calls
    // but no existence checks.
    std::vector<std::wstring> calls;
};
// The Windows function types carry no context argument, so the fakes reach their state through
// this pointer. FakeSystem must set it before a fake runs, and the FakeWorld behind it must still
// be alive then.
FakeWorld* world = nullptr;

// Lower case without leading zeros, so the expected strings in the tables must be spelled the same
// way, as in 0x800. The buffer has room for the prefix, the eight digits a DWORD can need and the
// terminator.
std::wstring Hex(DWORD value) {
    wchar_t text[16];
    swprintf(text, 16, L"0x%lx", static_cast<unsigned long>(value));
    return text;
}

BOOL WINAPI FakeSetDllDirectory(LPCWSTR folder) {
    world->calls.push_back(L"SetDllDirectoryW(" + std::wstring(folder) + L")");
    return *folder == L'\0' || !world->refusesFolders;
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
    system.loadLibraryExW = &FakeLoadLibraryEx;
    system.getFileAttributesW = &FakeGetFileAttributes;
    return system;
}

struct StartCase {
    const char* name;
    bool refusesFolders;
    const wchar_t* programFolder;
    std::vector<std::wstring> calls;
    bool programFolderDirectory;
};

// The DLL directory is all the start asks for: no process-wide default directories.
const StartCase kStartCases[] = {
    {"a system that takes the program's folder", false, L"C:\\App\\", {L"SetDllDirectoryW(C:\\App\\)"}, true},
    {"a system that refuses the program's folder", true, L"C:\\App\\",
     {L"SetDllDirectoryW(C:\\App\\)", L"SetDllDirectoryW()"}, false},
    {"no program folder known", false, L"", {L"SetDllDirectoryW()"}, false},
};

TEST(DllSearch, TheStartTakesTheCurrentFolderOutAndNothingElse) {
    for (const StartCase& c : kStartCases) {
        SCOPED_TRACE(c.name);
        FakeWorld w;
        w.refusesFolders = c.refusesFolders;
        const bool programFolderDirectory = plat::win32::MakeDllSearchSafe(FakeSystem(w), c.programFolder);
        EXPECT_EQ(w.calls, c.calls);
        EXPECT_EQ(programFolderDirectory, c.programFolderDirectory);
    }
}

struct CandidateCase {
    const char* name;
    std::map<std::wstring, bool> files;  // full path -> loads
    std::vector<std::wstring> loads;     // the LoadLibraryExW calls made, in order
    bool loaded;
};

// The first folder ends in a backslash and the others do not. The expected paths have exactly one
// separator either way, so the join must add it only where it is missing.
const std::vector<std::wstring> kFolders = {L"C:\\App\\", L"C:\\windows\\system32", L"D:\\Tools"};

const CandidateCase kCandidateCases[] = {
    {"beside the program",
     {{L"C:\\App\\quelt_CAM.dll", true},
      {L"C:\\windows\\system32\\quelt_CAM.dll", true},
      {L"D:\\Tools\\quelt_CAM.dll", true}},
     {L"LoadLibraryExW(C:\\App\\quelt_CAM.dll, 0x8)"}, true},
    {"on PATH alone",
     {{L"D:\\Tools\\quelt_CAM.dll", true}},
     {L"LoadLibraryExW(D:\\Tools\\quelt_CAM.dll, 0x8)"}, true},
    {"in the system folder before PATH",
     {{L"C:\\windows\\system32\\quelt_CAM.dll", true}, {L"D:\\Tools\\quelt_CAM.dll", true}},
     {L"LoadLibraryExW(C:\\windows\\system32\\quelt_CAM.dll, 0x8)"}, true},
    {"a broken copy beside the program ends the search",
     {{L"C:\\App\\quelt_CAM.dll", false}, {L"D:\\Tools\\quelt_CAM.dll", true}},
     {L"LoadLibraryExW(C:\\App\\quelt_CAM.dll, 0x8)"}, false},
    {"nowhere", {}, {}, false},
};

TEST(DllSearch, TheLibraryIsLoadedByFullPathFromTheFirstFolderThatHoldsIt) {
    for (const CandidateCase& c : kCandidateCases) {
        SCOPED_TRACE(c.name);
        FakeWorld w;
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
    // A folder that PATH names again, in another case or spelling, is looked at once.
    EXPECT_EQ(plat::win32::LibraryFolders(L"C:\\App\\", L"C:\\windows\\system32",
                                          L"C:\\Windows\\System32\\;D:\\Tools;d:/tools/;c:\\app"),
              (std::vector<std::wstring>{L"C:\\App\\", L"C:\\windows\\system32", L"D:\\Tools"}));
}

// The folders the library's imports are looked for in, as the altered order takes them:
// its folder, the DLL directory as the process has it (none once emptied), the system
// and Windows folders, then each full path on PATH.
TEST(DllSearch, TheLibrarysImportsAreLookedForInTheAlteredOrder) {
    wchar_t before[MAX_PATH] = {};
    GetDllDirectoryW(MAX_PATH, before);
    std::wstring path(GetEnvironmentVariableW(L"PATH", nullptr, 0), L'\0');
    if (!path.empty()) path.resize(GetEnvironmentVariableW(L"PATH", &path[0], static_cast<DWORD>(path.size())));
    for (const wchar_t* directory : {L"C:\\Program Files\\Pairscope\\", L""}) {
        SCOPED_TRACE(*directory != 0 ? "a DLL directory" : "an emptied one");
        ASSERT_TRUE(SetDllDirectoryW(directory));
        std::vector<std::wstring> expected = {L"C:\\Vendor\\bin\\"};
        if (*directory != 0) expected.push_back(directory);
        expected.push_back(plat::win32::SystemFolder());
        expected.push_back(plat::win32::WindowsFolder());
        for (const std::wstring& entry : plat::win32::LibraryFolders(L"", L"", path)) expected.push_back(entry);
        EXPECT_EQ(plat::win32::LibraryDependencyFolders(L"C:\\Vendor\\bin"), expected);
    }
    SetDllDirectoryW(*before != 0 ? before : nullptr);
    EXPECT_FALSE(plat::win32::SystemFolder().empty());
    EXPECT_FALSE(plat::win32::WindowsFolder().empty());
}

// ---- The running system, with real files -------------------------------------------

std::wstring VariantFile(const char* variant) {
    // The variants share one file name and differ by folder, so a test picks a build by its folder
    // and can copy it under the name the search looks for.
    return w32test::Widen(testcam::VariantDir(variant)) + L"\\quelt_CAM.dll";
}

// Rewrites the COFF header's Machine of a copied PE file, so that it names the other
// processor of the two the program is built for.
bool MakeOtherMachine(const std::wstring& file) {
    // Opened for writing in place and without sharing, so pass a copy that is not loaded, not the
    // built variant itself.
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    DWORD peOffset = 0, done = 0;
    // A PE file holds the offset of its PE header at 0x3C. Each step runs only if the one before
    // succeeded, so a failed read cannot lead to a write at a wrong place.
    bool ok = SetFilePointer(handle, 0x3C, nullptr, FILE_BEGIN) == 0x3C &&
              ReadFile(handle, &peOffset, sizeof(peOffset), &done, nullptr) && done == sizeof(peOffset);
    // Pointer size tells which processor this test program was built for: a 64-bit build stamps
    // the copy as I386, a 32-bit one as AMD64.
    const WORD other = sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_I386 : IMAGE_FILE_MACHINE_AMD64;
    // The four bytes skipped are the PE signature; Machine is the two-byte field right after it.
    ok = ok && SetFilePointer(handle, static_cast<LONG>(peOffset + 4), nullptr, FILE_BEGIN) == peOffset + 4 &&
         WriteFile(handle, &other, sizeof(other), &done, nullptr) && done == sizeof(other);
    CloseHandle(handle);
    return ok;
}

enum class First { kAbsent, kOtherMachine, kNotALibrary, kRuntimeOnPath };
enum class Expect { kFirst, kSecond, kNone };
using plat::win32::SearchFinding;

struct RealCase {
    const char* name;
    First first;
    Expect expect;
    std::vector<SearchFinding> looked;  // what the search tells of each place, in order
};

const RealCase kRealCases[] = {
    {"nothing in the first folder", First::kAbsent, Expect::kSecond, {SearchFinding::kNotThere, SearchFinding::kLoaded}},
    {"a copy for the other processor is passed over", First::kOtherMachine, Expect::kSecond,
     {SearchFinding::kOtherProcessor, SearchFinding::kLoaded}},
    {"a file that is no library ends the search", First::kNotALibrary, Expect::kNone, {SearchFinding::kNotADll}},
    // Its imports are looked for as Windows looks for them, PATH included.
    {"a library whose runtime DLL is on PATH alone", First::kRuntimeOnPath, Expect::kFirst, {SearchFinding::kLoaded}},
};

std::wstring HelperFile(const wchar_t* name) {
    return w32test::Widen(testcam::VariantDir("helpers")) + L"\\" + name;
}

TEST(DllSearch, RealCandidatesAbsentBrokenOrForAnotherProcessor) {
    for (const RealCase& c : kRealCases) {
        SCOPED_TRACE(c.name);
        const w32test::ScratchFolder first(L"first");
        const w32test::ScratchFolder second(L"second");
        const w32test::ScratchFolder onPath(L"runtime-on-path");
        ASSERT_TRUE(first.Created() && second.Created() && onPath.Created());
        const w32test::PathInFront path(onPath.Path());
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
        } else if (c.first == First::kRuntimeOnPath) {
            ASSERT_TRUE(first.CopyIn(VariantFile("imports_runtime"), L"quelt_CAM.dll"));
            ASSERT_TRUE(onPath.CopyIn(HelperFile(L"testcam_runtime.dll"), L"testcam_runtime.dll"));
        }

        std::vector<plat::win32::SearchedPlace> looked;
        const HMODULE module = plat::win32::LoadFromFolders(plat::win32::TheDllSearchSystem(), L"quelt_CAM.dll",
                                                            {first.Path(), second.Path() + L"\\"}, &looked);
        std::vector<SearchFinding> findings;
        for (const auto& place : looked) findings.push_back(place.finding);
        EXPECT_EQ(findings, c.looked);
        ASSERT_FALSE(looked.empty());
        EXPECT_TRUE(w32test::SamePath(looked[0].path, first.File(L"quelt_CAM.dll")));
        if (c.first == First::kOtherMachine) {
            EXPECT_EQ(looked[0].machine, sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_I386 : IMAGE_FILE_MACHINE_AMD64);
            EXPECT_NE(looked[0].error, 0u) << "the failed load's error is kept";
        }
        if (c.expect != Expect::kNone) {
            ASSERT_NE(module, nullptr);
            const w32test::ScratchFolder& from = c.expect == Expect::kFirst ? first : second;
            EXPECT_TRUE(w32test::SamePath(w32test::ModulePath(module), from.File(L"quelt_CAM.dll")));
        } else {
            EXPECT_EQ(module, nullptr);
        }
        if (module != nullptr) FreeLibrary(module);
        ASSERT_EQ(GetModuleHandleW(L"quelt_CAM.dll"), nullptr);
        ASSERT_EQ(GetModuleHandleW(L"testcam_runtime.dll"), nullptr);
    }
}

// ---- Pairscope.exe ---------------------------------------------------------------

std::wstring Bits(long code) {
    if (code < 0) return L"no exit code: the probe did not end the program";
    std::wstring text = Hex(static_cast<DWORD>(code)) + L":";
    const unsigned long bits = static_cast<unsigned long>(code) - searchprobe::kBase;
    if (bits & searchprobe::kLoadedBesideProgram) text += L" beside-program";
    if (bits & searchprobe::kLoadedFromCurrent) text += L" from-current-folder";
    if (bits & searchprobe::kCurrentRefused) text += L" current-folder-refused";
    if (bits & searchprobe::kDirectoryIsProgram) text += L" dll-directory-is-program";
    if (bits & searchprobe::kBesideFound) text += L" beside-program-found";
    if (bits & searchprobe::kOnPathFound) text += L" on-path-found";
    return text;
}

struct ProgramCase {
    const char* name;
    bool pairscope;  // else the load probe, which only loads the library (plat::LoadModule)
    const wchar_t* arguments;
    bool libraryBesideProgram;  // else on PATH alone
    unsigned long bits;
};

// Every one: the library's own loads by plain name find a DLL beside the program and one
// on PATH, as the standard order does, and never one in the current folder.
constexpr unsigned long kStandardButCurrent = searchprobe::kCurrentRefused | searchprobe::kDirectoryIsProgram |
                                              searchprobe::kBesideFound | searchprobe::kOnPathFound;

const ProgramCase kProgramCases[] = {
    {"Pairscope.exe, library beside it", true, L"", true, searchprobe::kLoadedBesideProgram | kStandardButCurrent},
    // The current folder comes before PATH in Windows' default order, and holds a copy.
    {"Pairscope.exe, library on PATH alone", true, L"", false, kStandardButCurrent},
    // The library's load takes the current folder out by itself too.
    {"a program that only loads the library", false, L"load", true,
     searchprobe::kLoadedBesideProgram | kStandardButCurrent},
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
        ASSERT_TRUE(current.CopyIn(VariantFile("complete"), searchprobe::kPlanted));
        ASSERT_TRUE(program.CopyIn(VariantFile("complete"), searchprobe::kBeside));
        ASSERT_TRUE(onPath.CopyIn(VariantFile("complete"), searchprobe::kOnPath));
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
