// Where the process takes its DLLs from (Win32 backend only).
//
// The program makes the search safe as its first act (wWinMain), before any window
// exists: the current folder is taken out of every search in the process, and nothing
// else is. Every other load keeps the order Windows gives it, so that the camera library,
// the runtime DLLs it imports and the plug-ins it loads by plain name, at any time and
// from any thread, are found where they would be found beside any other program. No
// process-wide default directories are set (SetDefaultDllDirectories): none of them can
// be undone, and each drops folders the standard order has, PATH among them.
//
// The camera library itself is looked for in the program's folder, then the system
// folder, then each folder on PATH, each candidate loaded by its full path with the
// altered search order, so that its imports are looked for first in its own folder.
//
// The kernel32 entry points come in as a table, so that a test can hand in a system that
// refuses a DLL directory and see what was asked of it.
#pragma once

#include "platform/win32/windows_lean.h"

#include <commctrl.h>

#include <string>
#include <vector>

namespace plat {
namespace win32 {

struct DllSearchSystem {
    BOOL(WINAPI* setDllDirectoryW)(LPCWSTR folder);
    HMODULE(WINAPI* loadLibraryExW)(LPCWSTR fileName, HANDLE reserved, DWORD flags);
    DWORD(WINAPI* getFileAttributesW)(LPCWSTR fileName);
};

// The running system's entry points.
const DllSearchSystem& TheDllSearchSystem();

// The executable's full path (GetModuleFileNameW(NULL)); empty if it cannot be read.
std::wstring ExecutablePath();

// The executable's folder with its trailing backslash ("C:\Apps\"); empty if unknown.
std::wstring ProgramFolder();

// Names the program's folder as the DLL directory, so that it takes the current
// folder's place in the search order; a system that refuses it gets an empty one. True
// when the program's folder was taken.
bool KeepCurrentFolderOutOfSearch(const DllSearchSystem& system, const std::wstring& programFolder);

// The start's call: takes the current folder out of the search before anything loads a
// DLL by plain name. True when the program's folder became the DLL directory (else it is
// empty).
bool MakeDllSearchSafe(const DllSearchSystem& system, const std::wstring& programFolder);

// "C:\..." or "\\server\...": a path that does not depend on the current folder or drive.
bool IsFullPath(const std::wstring& path);

// The folders a library's plain name is looked for in, in order: the program's folder,
// the system folder, then each full path on PATH (empty and relative entries name the
// current folder and are left out), each folder once.
std::vector<std::wstring> LibraryFolders(const std::wstring& programFolder, const std::wstring& systemFolder,
                                         const std::wstring& path);

// The folders a library's plain name is looked for in on this system (LibraryFolders of
// the program's folder, the system folder and the PATH as they are now).
std::vector<std::wstring> LibraryFoldersNow();

// The system folder and the Windows folder, each with its trailing backslash; empty if
// unknown.
std::wstring SystemFolder();
std::wstring WindowsFolder();

// What the search found at one place it looked.
enum class SearchFinding {
    kNotThere,        // no such file (or a folder of that name): the search goes on
    kOtherProcessor,  // a DLL built for another processor: passed over, the search goes on
    kNotADll,         // a file that is no PE image: it fails to load and ends the search
    kLoadFailed,      // a DLL for this processor that failed to load: it ends the search
    kLoaded,          // loaded: the search ends with it
};
struct SearchedPlace {
    std::wstring path;
    SearchFinding finding;
    WORD machine;  // the file's processor (IMAGE_FILE_MACHINE_*), 0 if none
    DWORD error;   // GetLastError of a failed load, else 0
};

// Loads fileName from the first of the folders that holds it, by full path with
// LOAD_WITH_ALTERED_SEARCH_PATH: its imports are looked for in its own folder, then the
// DLL directory (the program's folder, in the current folder's place), the system
// folders and PATH (LibraryDependencyFolders). A folder without the file is passed over,
// and so is a file built for another processor (as the loader's own search does); any
// other file that fails to load (one whose imports are nowhere to be found among them)
// ends the search with null, as it would have ended the loader's. With `looked`, each
// place looked at is added to it, in order, with what was found there.
HMODULE LoadFromFolders(const DllSearchSystem& system, const std::wstring& fileName,
                        const std::vector<std::wstring>& folders, std::vector<SearchedPlace>* looked = nullptr);

// Loads a library by its plain name as the program loads the camera library: the current
// folder kept out of the search (set again before each load: the setting is
// process-wide and anything may have changed it since), then LoadFromFolders over
// LibraryFoldersNow.
HMODULE LoadByPlainName(const DllSearchSystem& system, const std::wstring& fileName,
                        std::vector<SearchedPlace>* looked = nullptr);

// The folders, in order, in which the loader looks for the imports of a library that
// LoadFromFolders loaded from `libraryFolder` (after the known DLLs and the API sets,
// which come first in any order): those of the load's flags, as the system stands now.
std::vector<std::wstring> LibraryDependencyFolders(const std::wstring& libraryFolder);

// comctl32's InitCommonControlsEx, from the library loaded at the first call. Not
// imported: the loader would load an imported comctl32, and what it loads in turn (the
// theme library, and under Wine the display driver), before the program's first
// instruction, by plain name, in the standard order, which still holds the current
// folder then. False when the library or the function cannot be had.
BOOL InitCommonControlsExAtRunTime(const INITCOMMONCONTROLSEX* init);

}  // namespace win32
}  // namespace plat
