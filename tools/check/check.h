// PairscopeCheck.exe's parts (Win32): output, the deadline-bound caller, the system as
// the loader sees it, and the steps of a run, each of which prints what it sees and
// records what it finds in TheFindings() (check_findings.h), from which the verdict is
// drawn at the end.
#pragma once

#include "platform/win32/windows_lean.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "camera/camera_library.h"
#include "check_findings.h"
#include "control/camera_commands.h"
#include "inspect/dependencies.h"
#include "inspect/pe_image.h"
#include "platform/win32/dll_search.h"

namespace check {

namespace win32 = plat::win32;

// How long any one library call may take before the library counts as hanging: the
// bound Pairscope itself gives a call before it calls the camera not answering.
constexpr DWORD kCallDeadlineMs = control::kLibraryCallBoundMs;

// This build's bits, and the other Windows build's.
constexpr int kOwnBits = static_cast<int>(sizeof(void*) * 8);
constexpr int kOtherBits = kOwnBits == 64 ? 32 : 64;

// ---- check_output.cpp ----------------------------------------------------------------

// Lines to the console as UTF-16 (WriteConsoleW), or, when the output is redirected to
// a file or a pipe, as UTF-8 with Windows line ends.
class Output {
public:
    Output();
    bool ToConsole() const { return console_; }
    void Line(const std::wstring& text);

private:
    HANDLE handle_;
    bool console_ = false;
};
Output& Out();

// A run started from Explorer (its console holds no other process) waits for Enter
// before its window closes.
void WaitForEnterIfOwnConsole();

// The run's findings, filled by the steps.
Findings& TheFindings();

// Prints the Result line and ends the process with the verdict's exit code, at once:
// a library left inside a call that never returned may hold what an orderly exit's DLL
// detach notifications would wait for.
[[noreturn]] void Finish();

// ---- check_caller.cpp ----------------------------------------------------------------

// Runs each library call on one thread of its own and waits for it at most
// kCallDeadlineMs. A call past its deadline cannot be taken back: its thread can be
// neither joined nor safely ended while inside the library, so the hang is recorded
// and the run finishes.
class Caller {
public:
    Caller();
    // One call, named for the report should it hang.
    void Run(const std::wstring& name, const std::function<void()>& call);
    // A sequence of calls run as one job that calls Next() before each of them: each
    // call has its own deadline, and a hang names the call under way.
    void RunSequence(const char* const* names, std::size_t count, const std::function<void()>& job);
    void Next();

private:
    static DWORD WINAPI Main(void* self);
    [[noreturn]] void Hung(const std::wstring& name);

    HANDLE request_ = nullptr;
    HANDLE done_ = nullptr;
    HANDLE progress_ = nullptr;
    HANDLE thread_ = nullptr;
    std::function<void()> job_;
    std::atomic<std::size_t> step_{0};
};

// ---- check_system.cpp: the system as the loader sees it ------------------------------

// The file at `path` for the PE reader; null when there is none (or it is a folder).
std::unique_ptr<inspect::ByteReader> OpenFile(const std::wstring& path);
inspect::PeImage ReadImage(const std::wstring& path);

// What a file that cannot be a usable DLL is ("an empty file", "a folder", "a program,
// not a DLL", "cut short: ... bytes of the ... its headers claim", "not a DLL"); empty
// for a DLL whole as its headers describe it.
std::wstring OddFileText(const std::wstring& path, const inspect::PeImage& image);

// The system's message for an error, its inserts filled with `subject`, and its number.
std::wstring SystemErrorText(DWORD error, const std::wstring& subject);

// The known DLLs (the registry's list), lower case.
std::set<std::string> KnownDlls();

// True when this Windows resolves the API set `name` (api-ms-win-..., ext-ms-...).
bool ApiSetPresent(const std::string& name);

// The modules now in the process, by handle.
std::vector<HMODULE> ProcessModules();
std::wstring ModulePath(HMODULE module);

std::wstring Lower(std::wstring text);
std::wstring AsFolder(std::wstring folder);
std::wstring Wide(const std::string& text);

// ---- The steps -----------------------------------------------------------------------

struct Found {
    HMODULE module = nullptr;
    std::wstring path;              // the file Pairscope takes (loaded or not); empty if none
    win32::SearchedPlace place{};   // what the search found there
    inspect::PeImage image;         // read from it
    std::vector<HMODULE> before;    // the process's modules before the load
    std::vector<HMODULE> after;     // and after it
};

// check_find.cpp: where the library is, and the load as Pairscope makes it.
Found FindAndLoad(Caller& caller);

// check_dependencies.cpp: what the library needs (the loader's answer when it loaded,
// the file-based walk when it did not).
void ListDependencies(const Found& found);

// check_entries.cpp.
void ReportLoad(const Found& found);
void CheckEntryPoints(const Found& found, camera::CameraLibrary& lib);

// check_stream.cpp: both cameras as Pairscope's Start runs them.
void Stream(Caller& caller, camera::CameraLibrary& lib, int seconds);

}  // namespace check
