// A stand-in for quelt_CAM.dll that reports, as the exit code of the process that loads
// it, the DLL search that process has set up, and where the stand-in itself came from.
// It ends the process at once, from inside its own load, so a test that starts
// Pairscope.exe with it needs no window of the program's to close.
//
// The exit code is kSearchProbeBase plus these bits:
//   kLoadedBesideProgram  the stand-in's folder is the program's
//   kLoadedFromCurrent    the stand-in's folder is the process's current folder
//   kCurrentRefused       a plain-name load of kPlanted, a DLL that the test put in the
//                         current folder alone, failed: the current folder is out of the
//                         search, as it was before the dialog existed
//   kDirectoryIsProgram   GetDllDirectoryW names the program's folder
//   kBesideFound          a plain-name load of kBeside, a DLL in the program's folder
//                         alone, succeeded (the standard order's first folder)
//   kOnPathFound          a plain-name load of kOnPath, a DLL in a folder on PATH alone,
//                         succeeded (the standard order's last folders)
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
    if (LoadLibraryW(searchprobe::kPlanted) == nullptr) code |= searchprobe::kCurrentRefused;
    if (w32test::SamePath(WithoutTrailingSeparator(DllDirectory()), programFolder)) code |= searchprobe::kDirectoryIsProgram;
    if (LoadLibraryW(searchprobe::kBeside) != nullptr) code |= searchprobe::kBesideFound;
    if (LoadLibraryW(searchprobe::kOnPath) != nullptr) code |= searchprobe::kOnPathFound;
    return code;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) TerminateProcess(GetCurrentProcess(), Observe(self));
    return TRUE;
}
