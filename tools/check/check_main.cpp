// PairscopeCheck.exe: a console program, shipped beside Pairscope.exe, that tells a user
// in one step why the camera library does or does not work. It finds quelt_CAM.dll with
// the program's own search (dll_search.h) and says what it found in each place, loads
// the library as Pairscope does and lets that answer decide: what the load mapped, or,
// when it failed, what is missing (read from the files: inspect/dependencies.h); it
// checks the eight entry points by name, and with --stream runs both cameras as
// Pairscope's Start does and says what Pairscope will show of their frames. One Result
// line and the exit code end it: 0 when Pairscope can use the library, 1 when it cannot,
// 2 for bad usage.
//
// Every call into the library (its load included) runs on a thread of its own under a
// deadline (check_caller.cpp): a call that does not return is reported and the process
// still ends.
#include "check.h"
#include "pairscope_version.h"

#define PAIRSCOPE_WIDE_(text) L##text
#define PAIRSCOPE_WIDE(text) PAIRSCOPE_WIDE_(text)

namespace check {

namespace {

constexpr int kDefaultStreamSeconds = 5;
constexpr int kMaxStreamSeconds = 600;

constexpr int kExitUsable = 0;
constexpr int kExitNotUsable = 1;
constexpr int kExitUsage = 2;

void Usage() {
    Out().Line(L"Usage: PairscopeCheck.exe [--stream [SECONDS]]");
    Out().Line(L"  Checks the camera library quelt_CAM.dll as the Pairscope.exe in this folder finds, loads and");
    Out().Line(L"  uses it, and says why it cannot when it cannot.");
    Out().Line(L"  --stream [SECONDS]  also starts both cameras as Pairscope's Start does and fetches their");
    Out().Line(L"                      frames for SECONDS (1 to " + std::to_wstring(kMaxStreamSeconds) +
               L", default " + std::to_wstring(kDefaultStreamSeconds) + L").");
    Out().Line(L"Exit code: 0 Pairscope can use the library, 1 it cannot, 2 bad usage.");
}

// The stream's length, or 0 for a run without --stream, or -1 for bad usage.
int ParseArguments(int argc, wchar_t** argv, bool& help) {
    if (argc <= 1) return 0;
    const std::wstring first = argv[1];
    if (argc == 2 && (first == L"--help" || first == L"-h" || first == L"/?")) {
        help = true;
        return 0;
    }
    if (first != L"--stream" || argc > 3) return -1;
    if (argc == 2) return kDefaultStreamSeconds;
    const std::wstring text = argv[2];
    if (text.empty() || text.size() > 3) return -1;
    int seconds = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return -1;
        seconds = seconds * 10 + (c - L'0');
    }
    return seconds >= 1 && seconds <= kMaxStreamSeconds ? seconds : -1;
}

int Run(int argc, wchar_t** argv) {
    bool help = false;
    const int seconds = ParseArguments(argc, argv, help);
    if (help || seconds < 0) {
        if (seconds < 0) Out().Line(L"PairscopeCheck: unknown arguments.");
        Usage();
        WaitForEnterIfOwnConsole();
        return help ? kExitUsable : kExitUsage;
    }

    Out().Line(std::wstring(L"PairscopeCheck " PAIRSCOPE_WIDE(PAIRSCOPE_VERSION_TEXT) L" (") + std::to_wstring(kOwnBits) +
               L"-bit): checks quelt_CAM.dll as the Pairscope.exe beside it uses it.");
    Out().Line(L"");
    Caller caller;
    const Found found = FindAndLoad(caller);
    camera::CameraLibrary& lib = camera::TheCameraLibrary();
    const bool pe = found.image.isPe;
    if (!found.path.empty() && (pe || found.module != nullptr)) {
        ListDependencies(found);
        ReportLoad(found);
        CheckEntryPoints(found, lib);
    }
    if (seconds > 0) {
        if (Reasons(TheFindings()).empty() && found.module != nullptr && lib.InitQueltCam != nullptr &&
            lib.CanStream()) {
            lib.hModule = found.module;
            Stream(caller, lib, seconds);
        } else {
            Out().Line(L"");
            Out().Line(L"Not streaming: Pairscope cannot use this library.");
        }
    } else if (found.module != nullptr) {
        caller.Run(L"Releasing quelt_CAM.dll", [&] { FreeLibrary(found.module); });
    }
    Finish();
}

}  // namespace

void Finish() {
    const bool usable = Reasons(TheFindings()).empty();
    Out().Line(L"");
    Out().Line(ResultLine(TheFindings()));
    WaitForEnterIfOwnConsole();
    const UINT code = usable ? kExitUsable : kExitNotUsable;
    // Ends at once, without the DLL detach notifications of an orderly exit: a library
    // left inside a call that never returned may hold what they would wait for.
    TerminateProcess(GetCurrentProcess(), code);
    ExitProcess(code);
}

}  // namespace check

int wmain(int argc, wchar_t** argv) {
    // The search as Pairscope.exe makes it before anything else, so that the library,
    // and what it loads, come from where they would come from there.
    plat::win32::MakeDllSearchSafe(plat::win32::TheDllSearchSystem(), plat::win32::ProgramFolder());
    return check::Run(argc, argv);
}
