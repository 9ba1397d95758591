// Where the process takes its DLLs from (Win32 backend only).
//
// The program makes the search safe as its first act (wWinMain), before any window
// exists: the current folder is taken out of every search, and where the system has
// SetDefaultDllDirectories a DLL loaded by plain name, by the program or by Windows' own
// components, comes only from the system folder. The camera library is the one DLL looked
// for elsewhere: in the program's folder, then the system folder, then each folder on
// PATH, each candidate loaded by its full path.
//
// The kernel32 entry points come in as a table, so that a test can hand in a system that
// lacks SetDefaultDllDirectories or refuses a DLL directory and see what was asked of it.
#pragma once

#include "platform/win32/windows_lean.h"

#include <commctrl.h>

#include <string>
#include <vector>

namespace plat {
namespace win32 {

struct DllSearchSystem {
    BOOL(WINAPI* setDllDirectoryW)(LPCWSTR folder);
    // Null on a system without it (Vista and 7 before KB2533623). Where it exists, so do
    // the LOAD_LIBRARY_SEARCH_* flags of LoadLibraryExW.
    BOOL(WINAPI* setDefaultDllDirectories)(DWORD flags);
    HMODULE(WINAPI* loadLibraryExW)(LPCWSTR fileName, HANDLE reserved, DWORD flags);
    DWORD(WINAPI* getFileAttributesW)(LPCWSTR fileName);
};

// The running system's entry points, SetDefaultDllDirectories looked up in kernel32.
const DllSearchSystem& TheDllSearchSystem();

// The executable's full path (GetModuleFileNameW(NULL)); empty if it cannot be read.
std::wstring ExecutablePath();

// The executable's folder with its trailing backslash ("C:\Apps\"); empty if unknown.
std::wstring ProgramFolder();

// Names the program's folder as the DLL directory, so that it takes the current
// folder's place in the search order; a system that refuses it gets an empty one. True
// when the program's folder was taken.
bool KeepCurrentFolderOutOfSearch(const DllSearchSystem& system, const std::wstring& programFolder);

struct SafeDllSearch {
    bool systemFolderOnly;        // SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) took
    bool programFolderDirectory;  // the DLL directory is the program's folder (else empty)
};
SafeDllSearch MakeDllSearchSafe(const DllSearchSystem& system, const std::wstring& programFolder);

// "C:\..." or "\\server\...": a path that does not depend on the current folder or drive.
bool IsFullPath(const std::wstring& path);

// The folders a library's plain name is looked for in, in order: the program's folder,
// the system folder, then each full path on PATH (empty and relative entries name the
// current folder and are left out).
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

// Loads fileName from the first of the folders that holds it, by full path. A folder
// without the file is passed over, and so is a file built for another processor (as the
// loader's own search does); any other file that fails to load ends the search with
// null, as it would have ended the loader's. With `looked`, each place looked at is
// added to it, in order, with what was found there.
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
// which come first whatever the flags): they follow from the load's flags.
std::vector<std::wstring> LibraryDependencyFolders(const DllSearchSystem& system, const std::wstring& libraryFolder);

// comctl32's InitCommonControlsEx, from the library loaded at the first call. Not
// imported: the loader would load an imported comctl32, and what it loads in turn (the
// theme library, and under Wine the display driver), before the program's first
// instruction, by plain name, from the program's folder first. False when the library
// or the function cannot be had.
BOOL InitCommonControlsExAtRunTime(const INITCOMMONCONTROLSEX* init);

}  // namespace win32
}  // namespace plat
