// Small Win32 helpers shared by the Windows-only tests: scratch folders, file copies,
// the test program's own folder, running a helper program, a top-level window to hang
// controls on, and a DIB section to draw into and read back.
#pragma once

#include "platform/win32/windows_lean.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace w32test {

// A memory device context drawing into a top-down 32-bit DIB section of the given size,
// cleared to 0, read back pixel by pixel.
class DibSection {
public:
    DibSection(int width, int height) : width_(width), height_(height) {
        dc_ = CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        pixels_ = static_cast<uint32_t*>(bits);
        if (bitmap_ != nullptr) {
            previous_ = SelectObject(dc_, bitmap_);
            Fill(0);
        }
    }
    DibSection(const DibSection&) = delete;
    DibSection& operator=(const DibSection&) = delete;
    ~DibSection() {
        if (previous_ != nullptr) SelectObject(dc_, previous_);
        if (bitmap_ != nullptr) DeleteObject(bitmap_);
        if (dc_ != nullptr) DeleteDC(dc_);
    }

    bool Ready() const { return dc_ != nullptr && pixels_ != nullptr; }
    HDC Dc() const { return dc_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // The pixel at x, y from the top left, as 0x00RRGGBB (GDI's pending drawing done).
    uint32_t Pixel(int x, int yFromTop) const {
        GdiFlush();
        return pixels_[static_cast<std::size_t>(yFromTop) * width_ + x] & 0xFFFFFF;
    }
    void Fill(uint32_t rgb) {
        GdiFlush();
        for (std::size_t i = 0; i < static_cast<std::size_t>(width_) * height_; ++i) pixels_[i] = rgb;
    }

private:
    int width_;
    int height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    uint32_t* pixels_ = nullptr;
};

// Puts a folder in front of this process's PATH (the last place a library's plain name
// is looked for) for the object's life.
class PathInFront {
public:
    explicit PathInFront(const std::wstring& folder) {
        const DWORD length = GetEnvironmentVariableW(L"PATH", nullptr, 0);
        saved_.assign(length, L'\0');
        if (length > 0) GetEnvironmentVariableW(L"PATH", &saved_[0], length);
        saved_.resize(length > 0 ? length - 1 : 0);
        SetEnvironmentVariableW(L"PATH", (folder + L";" + saved_).c_str());
    }
    PathInFront(const PathInFront&) = delete;
    PathInFront& operator=(const PathInFront&) = delete;
    ~PathInFront() { SetEnvironmentVariableW(L"PATH", saved_.c_str()); }

private:
    std::wstring saved_;
};

inline std::wstring ModulePath(HMODULE module) {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
    path.resize(length);
    return path;
}

// The folder part of a path, without the trailing backslash.
inline std::wstring FolderOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

inline std::wstring ExeFolder() { return FolderOf(ModulePath(nullptr)); }

inline std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Case-insensitive comparison of two full paths (Wine and Windows alike ignore case).
inline bool SamePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// An empty folder under the temporary directory, removed with all its files when the
// object goes away.
class ScratchFolder {
public:
    explicit ScratchFolder(const wchar_t* tag) {
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        static LONG counter = 0;
        // Wine gives a process the same id run after run, and a folder a failed run could
        // not remove (a library Wine still holds open) may still be there: the next name.
        do {
            path_ = std::wstring(temp) + L"pairscope-" + tag + L"-" + std::to_wstring(GetCurrentProcessId()) +
                    L"-" + std::to_wstring(InterlockedIncrement(&counter));
            created_ = CreateDirectoryW(path_.c_str(), nullptr) != FALSE;
        } while (!created_ && GetLastError() == ERROR_ALREADY_EXISTS && counter < 100000);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((path_ + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                    DeleteFileW((path_ + L"\\" + found.cFileName).c_str());
                }
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(path_.c_str());
    }

    bool Created() const { return created_; }
    const std::wstring& Path() const { return path_; }
    std::wstring File(const wchar_t* name) const { return path_ + L"\\" + name; }
    bool CopyIn(const std::wstring& source, const wchar_t* name) const {
        return CopyFileW(source.c_str(), File(name).c_str(), FALSE) != FALSE;
    }

private:
    std::wstring path_;
    bool created_ = false;
};

// A program started in a given working folder; the object waits for it (at most a
// minute, then ends it) when it goes away.
class ChildProcess {
public:
    ChildProcess(const std::wstring& exe, const std::wstring& arguments, const std::wstring& workingFolder) {
        std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                            workingFolder.c_str(), &startup, &process_)) {
            process_ = PROCESS_INFORMATION{};
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (process_.hProcess == nullptr) return;
        ExitCode();
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }

    bool Started() const { return process_.hProcess != nullptr; }
    DWORD Id() const { return process_.dwProcessId; }

    // The program's exit code, or -1 if it did not start or did not end within a minute
    // (it is ended then).
    long ExitCode() {
        if (process_.hProcess == nullptr) return -1;
        if (WaitForSingleObject(process_.hProcess, 60000) != WAIT_OBJECT_0) {
            TerminateProcess(process_.hProcess, 1);
            WaitForSingleObject(process_.hProcess, INFINITE);
            return -1;
        }
        DWORD code = 0;
        return GetExitCodeProcess(process_.hProcess, &code) ? static_cast<long>(code) : -1;
    }

private:
    PROCESS_INFORMATION process_{};
};

// A borderless top-level window with no frame, so its client area starts at its own
// top-left corner on screen; destroyed with the object.
class HostWindow {
public:
    HostWindow(int x, int y, int width, int height) {
        static const wchar_t* const kClass = L"PairscopeTestHost";
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kClass;
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        RegisterClassW(&windowClass);  // fails harmlessly when already registered
        hwnd_ = CreateWindowExW(0, kClass, L"test host", WS_POPUP | WS_CLIPCHILDREN, x, y, width, height,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    ~HostWindow() {
        if (hwnd_ != nullptr) DestroyWindow(hwnd_);
    }

    HWND Handle() const { return hwnd_; }
    HWND AddChild(const wchar_t* windowClass, DWORD style, int id, int x, int y, int width, int height) const {
        return CreateWindowExW(0, windowClass, L"", WS_CHILD | WS_VISIBLE | style, x, y, width, height, hwnd_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                               nullptr);
    }

private:
    HWND hwnd_ = nullptr;
};

}  // namespace w32test
