#include "platform/win32/dll_search.h"

namespace plat {
namespace win32 {
namespace {

#if defined(__x86_64__) || defined(_M_X64)
constexpr WORD kOwnMachine = IMAGE_FILE_MACHINE_AMD64;
#else
constexpr WORD kOwnMachine = IMAGE_FILE_MACHINE_I386;
#endif

// The processor a PE file is built for (its COFF header's Machine); 0 when the file
// cannot be read or is no PE image.
WORD ImageMachine(const std::wstring& file) {
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    unsigned char head[4096] = {};
    DWORD read = 0;
    const BOOL ok = ReadFile(handle, head, sizeof(head), &read, nullptr);
    CloseHandle(handle);
    if (!ok || read < 0x40 || head[0] != 'M' || head[1] != 'Z') return 0;
    const DWORD peOffset = head[0x3C] | head[0x3D] << 8 | head[0x3E] << 16 | static_cast<DWORD>(head[0x3F]) << 24;
    if (peOffset > read - 6) return 0;
    const unsigned char* pe = head + peOffset;
    if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return 0;
    return static_cast<WORD>(pe[4] | pe[5] << 8);
}

std::wstring InFolder(const std::wstring& folder, const std::wstring& fileName) {
    const wchar_t last = folder.back();
    return last == L'\\' || last == L'/' ? folder + fileName : folder + L"\\" + fileName;
}

}  // namespace

bool IsFullPath(const std::wstring& path) {
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (path.size() >= 3 && path[1] == L':' && separator(path[2])) return true;  // C:\...
    return path.size() >= 2 && separator(path[0]) && separator(path[1]);      // \\server\share
}

const DllSearchSystem& TheDllSearchSystem() {
    static const DllSearchSystem system = [] {
        DllSearchSystem s{};
        s.setDllDirectoryW = &SetDllDirectoryW;
        s.loadLibraryExW = &LoadLibraryExW;
        s.getFileAttributesW = &GetFileAttributesW;
        return s;
    }();
    return system;
}

std::wstring ExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);  // truncated: try again with more room
    }
}

std::wstring ProgramFolder() {
    const std::wstring path = ExecutablePath();
    // The trailing backslash stays, so a program in a drive's root names "C:\" rather
    // than drive C's current folder.
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// Windows documents SetDllDirectoryW(L"") for this, but Wine treats an empty DLL
// directory as none and still searches the current folder. Naming the program's folder
// itself works on both: that folder is searched first in any case, and the DLL
// directory takes the current folder's place in the order.
// https://learn.microsoft.com/windows/win32/api/winbase/nf-winbase-setdlldirectoryw
bool KeepCurrentFolderOutOfSearch(const DllSearchSystem& system, const std::wstring& programFolder) {
    if (!programFolder.empty() && system.setDllDirectoryW(programFolder.c_str())) return true;
    system.setDllDirectoryW(L"");
    return false;
}

// The DLL directory is process-wide: it governs the program's loads, the camera
// library's and those of Windows' own components alike, on every thread. It is all the
// start changes. SetDefaultDllDirectories is left alone on purpose: its
// LOAD_LIBRARY_SEARCH_* defaults cannot be undone for the rest of the process, and each
// of them drops folders that the camera library's own loads by plain name need (PATH,
// where a vendor SDK's installer puts its DLLs).
// https://learn.microsoft.com/windows/win32/api/libloaderapi/nf-libloaderapi-setdefaultdlldirectories
bool MakeDllSearchSafe(const DllSearchSystem& system, const std::wstring& programFolder) {
    return KeepCurrentFolderOutOfSearch(system, programFolder);
}

namespace {

// A folder as Windows compares it: without case, either separator, with or without
// its trailing one.
std::wstring FolderKey(const std::wstring& folder) {
    std::wstring key;
    for (wchar_t c : folder) {
        if (c == L'/') c = L'\\';
        key.push_back(c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c);
    }
    while (key.size() > 3 && key.back() == L'\\') key.pop_back();
    return key;
}

// Adds a folder unless it is already listed: a place the search reaches twice is
// looked at once.
void AddFolder(std::vector<std::wstring>& folders, const std::wstring& folder) {
    for (const std::wstring& listed : folders)
        if (FolderKey(listed) == FolderKey(folder)) return;
    folders.push_back(folder);
}

}  // namespace

std::vector<std::wstring> LibraryFolders(const std::wstring& programFolder, const std::wstring& systemFolder,
                                         const std::wstring& path) {
    std::vector<std::wstring> folders;
    if (!programFolder.empty()) folders.push_back(programFolder);
    if (!systemFolder.empty()) AddFolder(folders, systemFolder);
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        const std::wstring entry = path.substr(start, end - start);
        // A relative entry ("." or "bin") is read against the current folder.
        if (IsFullPath(entry)) AddFolder(folders, entry);
        start = end + 1;
    }
    return folders;
}

namespace {

// The flags LoadFromFolders loads the library with. The altered order finds the
// library's imports as Windows finds them for a library in that folder: its own folder
// first, then the DLL directory (in the current folder's place), the system folders and
// PATH (LibraryDependencyFolders). No LOAD_LIBRARY_SEARCH_* flag: each would leave PATH
// out, where a vendor SDK keeps the library's runtime.
constexpr DWORD kLibraryLoadFlags = LOAD_WITH_ALTERED_SEARCH_PATH;

std::wstring WithBackslash(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder.push_back(L'\\');
    return folder;
}

std::wstring PathVariable() {
    std::wstring path(GetEnvironmentVariableW(L"PATH", nullptr, 0), L'\0');
    if (!path.empty()) path.resize(GetEnvironmentVariableW(L"PATH", &path[0], static_cast<DWORD>(path.size())));
    return path;
}

}  // namespace

std::wstring SystemFolder() {
    std::wstring folder(MAX_PATH, L'\0');
    const UINT length = GetSystemDirectoryW(&folder[0], MAX_PATH);
    folder.resize(length < MAX_PATH ? length : 0);
    return WithBackslash(folder);
}

std::wstring WindowsFolder() {
    std::wstring folder(MAX_PATH, L'\0');
    const UINT length = GetSystemWindowsDirectoryW(&folder[0], MAX_PATH);
    folder.resize(length < MAX_PATH ? length : 0);
    return WithBackslash(folder);
}

std::vector<std::wstring> LibraryFoldersNow() {
    return LibraryFolders(ProgramFolder(), SystemFolder(), PathVariable());
}

HMODULE LoadFromFolders(const DllSearchSystem& system, const std::wstring& fileName,
                        const std::vector<std::wstring>& folders, std::vector<SearchedPlace>* looked) {
    const DWORD flags = kLibraryLoadFlags;
    const auto note = [looked](const std::wstring& path, SearchFinding finding, WORD machine, DWORD error) {
        if (looked != nullptr) looked->push_back({path, finding, machine, error});
    };
    for (const std::wstring& folder : folders) {
        if (folder.empty()) continue;
        const std::wstring candidate = InFolder(folder, fileName);
        const DWORD attributes = system.getFileAttributesW(candidate.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            note(candidate, SearchFinding::kNotThere, 0, 0);
            continue;
        }
        if (const HMODULE module = system.loadLibraryExW(candidate.c_str(), nullptr, flags)) {
            note(candidate, SearchFinding::kLoaded, kOwnMachine, 0);
            return module;
        }
        const DWORD error = GetLastError();
        const WORD machine = ImageMachine(candidate);
        if (machine == 0) {
            note(candidate, SearchFinding::kNotADll, 0, error);
            return nullptr;
        }
        if (machine == kOwnMachine) {
            note(candidate, SearchFinding::kLoadFailed, machine, error);
            return nullptr;
        }
        note(candidate, SearchFinding::kOtherProcessor, machine, error);
    }
    return nullptr;
}

HMODULE LoadByPlainName(const DllSearchSystem& system, const std::wstring& fileName,
                        std::vector<SearchedPlace>* looked) {
    KeepCurrentFolderOutOfSearch(system, ProgramFolder());
    return LoadFromFolders(system, fileName, LibraryFoldersNow(), looked);
}

std::vector<std::wstring> LibraryDependencyFolders(const std::wstring& libraryFolder) {
    static_assert(kLibraryLoadFlags == LOAD_WITH_ALTERED_SEARCH_PATH, "the order below is the altered one's");
    // The altered order for a library loaded by its full path while a DLL directory is
    // set: its folder, the DLL directory (the program's folder, which
    // KeepCurrentFolderOutOfSearch names in the current folder's stead; none when it had
    // to be emptied), the system folder, the Windows folder, then PATH. (The 16-bit
    // system folder between the last two holds no DLL a 32- or 64-bit library imports.)
    // https://learn.microsoft.com/windows/win32/dlls/dynamic-link-library-search-order
    std::vector<std::wstring> folders{WithBackslash(libraryFolder)};
    std::wstring directory(MAX_PATH, L'\0');
    const DWORD length = GetDllDirectoryW(MAX_PATH, &directory[0]);
    directory.resize(length < MAX_PATH ? length : 0);
    if (!directory.empty()) folders.push_back(WithBackslash(directory));
    folders.push_back(SystemFolder());
    folders.push_back(WindowsFolder());
    for (const std::wstring& entry : LibraryFolders(std::wstring(), std::wstring(), PathVariable())) folders.push_back(entry);
    return folders;
}

BOOL InitCommonControlsExAtRunTime(const INITCOMMONCONTROLSEX* init) {
    using Init = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    // By plain name, so that the manifest's version 6 is the one loaded; the current
    // folder is out of the search by now, for what it loads in turn too.
    static const Init function = [] {
        const HMODULE library = LoadLibraryW(L"comctl32.dll");
        return library == nullptr ? nullptr
                                  : reinterpret_cast<Init>(reinterpret_cast<void (*)()>(
                                        GetProcAddress(library, "InitCommonControlsEx")));
    }();
    return function != nullptr ? function(init) : FALSE;
}

}  // namespace win32
}  // namespace plat
