// A stand-in for quelt_CAM.dll that reports, as the exit code of the process that loads
// it, the DLL search that process has set up, and where the stand-in itself came from.
// It ends the process at once, from inside its own load, so a test that starts
// Pairscope.exe with it needs no window of the program's to close.
//
// The exit code is kSearchProbeBase plus these bits:
//   kLoadedBesideProgram  the stand-in's folder is the program's
//   kLoadedFromCurrent    the stand-in's folder is the process's current folder
//   kPlantedRefused       a plain-name load of kSearchProbePlanted, a DLL that the test
//                         put in the program's folder, failed: plain names come from the
//                         system folder alone
//   kDirectoryIsProgram   GetDllDirectoryW names the program's folder
//   kThemeFromSystem      the theme library is loaded, from the system folder, although
//                         the test put one in the program's folder
#include "search_probe.h"

#include "win32_test_support.h"

namespace {

std::wstring DllDirectory() {
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetDllDirectoryW(MAX_PATH + 1, folder);
    return length > 0 && length <= MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

std::wstring WithoutTrailingSeparator(std::wstring folder) {
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return folder;
}

DWORD Observe(HMODULE self) {
    const std::wstring programFolder = w32test::ExeFolder();
    const std::wstring ownFolder = w32test::FolderOf(w32test::ModulePath(self));
    wchar_t current[MAX_PATH + 1] = {};
    GetCurrentDirectoryW(MAX_PATH + 1, current);

    DWORD code = searchprobe::kBase;
    if (w32test::SamePath(ownFolder, programFolder)) code |= searchprobe::kLoadedBesideProgram;
    if (w32test::SamePath(ownFolder, WithoutTrailingSeparator(current))) code |= searchprobe::kLoadedFromCurrent;
    const HMODULE planted = LoadLibraryW(searchprobe::kPlanted);
    if (planted == nullptr) code |= searchprobe::kPlantedRefused;
    if (w32test::SamePath(WithoutTrailingSeparator(DllDirectory()), programFolder)) code |= searchprobe::kDirectoryIsProgram;
    wchar_t system[MAX_PATH + 1] = {};
    GetSystemDirectoryW(system, MAX_PATH + 1);
    if (const HMODULE theme = GetModuleHandleW(searchprobe::kTheme)) {
        if (w32test::SamePath(w32test::FolderOf(w32test::ModulePath(theme)), system)) code |= searchprobe::kThemeFromSystem;
    }
    return code;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) TerminateProcess(GetCurrentProcess(), Observe(self));
    return TRUE;
}
