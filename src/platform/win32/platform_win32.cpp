// The Win32 backend of the OS layer (platform.h): each function is a thin pass-through
// to the Win32 call that the program's framework would make for it.
//   - Modules: the camera library by full path in the program's folder, the system
//     folder, then PATH (dll_search.h); never from the current folder.
//   - Memory: GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT) / GlobalFree.
//   - Threads: _beginthreadex, as a framework worker thread starts (normal priority,
//     default stack, running at once, default security).
//   - Windows, buttons, device contexts and StretchDIBits, unchanged.
//   - Message boxes: MB_OK with the exclamation icon, captioned with the executable's
//     file name without its extension, the way the framework names the application.
#include "platform/win32/windows_lean.h"
#include <process.h>

#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/win32/dll_search.h"
#include "platform/win32/win32_handles.h"
#include "platform/win32/win32_own_loops.h"

namespace plat {
namespace {

static_assert(sizeof(Rect) == sizeof(RECT), "Rect must have RECT's layout");
static_assert(sizeof(ModuleHandle) == sizeof(HMODULE), "handle sizes must match");

// GMEM_FIXED | GMEM_ZEROINIT, spelled as the number the buffers' contract names.
constexpr UINT kFixedZeroed = 0x40;

// The heap block that carries a ThreadProc and its parameter across _beginthreadex,
// whose start routine has a different calling convention.
struct ThreadStart {
    ThreadProc proc;
    void* param;
};

unsigned __stdcall ThreadTrampoline(void* raw) {
    const ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    return start.proc(start.param);
}

std::size_t FileNameStart(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? 0 : slash + 1;
}

// The executable's file name without folder and extension ("Pairscope" for
// C:\Apps\Pairscope.exe): the framework's application name when the program holds no
// title string of its own.
std::wstring ApplicationName() {
    const std::wstring path = win32::ExecutablePath();
    std::wstring name = path.substr(FileNameStart(path));
    const std::size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) name.resize(dot);
    return name;
}

}  // namespace

// ---- Modules --------------------------------------------------------------------

ModuleHandle LoadModule(const wchar_t* fileName) {
    if (fileName == nullptr || *fileName == L'\0') return nullptr;
    const win32::DllSearchSystem& system = win32::TheDllSearchSystem();
    const std::wstring programFolder = win32::ProgramFolder();
    // Set before every load, not only at the start: the setting is process-wide and
    // anything may have changed it since.
    win32::KeepCurrentFolderOutOfSearch(system, programFolder);
    const std::wstring name(fileName);
    const std::size_t nameStart = FileNameStart(name);
    if (nameStart > 0) {
        // A full path is taken as it is; a relative one would be read against the
        // current folder, so it is looked for in the program's folder alone.
        if (!win32::IsFullPath(name)) return win32::LoadFromFolders(system, name, {programFolder});
        return win32::LoadFromFolders(system, name.substr(nameStart), {name.substr(0, nameStart)});
    }
    std::wstring systemFolder(MAX_PATH, L'\0');
    const UINT length = GetSystemDirectoryW(&systemFolder[0], MAX_PATH);
    systemFolder.resize(length < MAX_PATH ? length : 0);
    std::wstring path(GetEnvironmentVariableW(L"PATH", nullptr, 0), L'\0');
    if (!path.empty()) path.resize(GetEnvironmentVariableW(L"PATH", &path[0], static_cast<DWORD>(path.size())));
    return win32::LoadFromFolders(system, name, win32::LibraryFolders(programFolder, systemFolder, path));
}

void* GetModuleSymbol(ModuleHandle module, const char* exportName) {
    if (module == nullptr || exportName == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), exportName));
}

void UnloadModule(ModuleHandle module) {
    if (module != nullptr) FreeLibrary(static_cast<HMODULE>(module));
}

// ---- Memory ---------------------------------------------------------------------

void* AllocFixedZeroed(std::size_t bytes) {
    // A fixed block's handle is its address.
    return reinterpret_cast<void*>(GlobalAlloc(kFixedZeroed, bytes));
}

void FreeFixed(void* block) {
    if (block != nullptr) GlobalFree(static_cast<HGLOBAL>(block));
}

// ---- Time -----------------------------------------------------------------------

void SleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

// ---- Threads --------------------------------------------------------------------

ThreadHandle BeginThread(ThreadProc proc, void* param) {
    if (proc == nullptr) return nullptr;
    ThreadStart* start = new (std::nothrow) ThreadStart{proc, param};
    if (start == nullptr) return nullptr;
    // _beginthreadex rather than CreateThread, so the C runtime is set up for the
    // new thread as it is for any framework worker.
    const uintptr_t handle = _beginthreadex(nullptr, 0, &ThreadTrampoline, start, 0, nullptr);
    if (handle == 0) {
        delete start;
        return nullptr;
    }
    return reinterpret_cast<ThreadHandle>(handle);
}

bool ThreadHasEnded(ThreadHandle thread) {
    if (thread == nullptr) return true;
    return WaitForSingleObject(static_cast<HANDLE>(thread), 0) == WAIT_OBJECT_0;
}

void JoinThread(ThreadHandle thread) {
    if (thread == nullptr) return;
    WaitForSingleObject(static_cast<HANDLE>(thread), INFINITE);
    CloseHandle(static_cast<HANDLE>(thread));
}

// ---- Windows and buttons --------------------------------------------------------

WindowHandle GetDlgItemHandle(WindowHandle dialog, int controlId) {
    return GetDlgItem(ToHwnd(dialog), controlId);
}

int GetButtonCheck(WindowHandle button) {
    return static_cast<int>(SendMessageW(ToHwnd(button), BM_GETCHECK, 0, 0));
}

void SetButtonCheck(WindowHandle button, int checkState) {
    SendMessageW(ToHwnd(button), BM_SETCHECK, static_cast<WPARAM>(checkState), 0);
}

Rect GetWindowRectScreen(WindowHandle window) {
    RECT rect{};
    GetWindowRect(ToHwnd(window), &rect);
    return Rect{rect.left, rect.top, rect.right, rect.bottom};
}

Rect ScreenRectToClient(WindowHandle window, Rect screenRect) {
    POINT topLeft{screenRect.left, screenRect.top};
    POINT bottomRight{screenRect.right, screenRect.bottom};
    ScreenToClient(ToHwnd(window), &topLeft);
    ScreenToClient(ToHwnd(window), &bottomRight);
    return Rect{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void MoveWindowTo(WindowHandle window, const Rect& rect, bool repaint) {
    MoveWindow(ToHwnd(window), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               repaint ? TRUE : FALSE);
}

// ---- Drawing --------------------------------------------------------------------

DcHandle GetWindowDc(WindowHandle window) { return GetDC(ToHwnd(window)); }

void ReleaseWindowDc(WindowHandle window, DcHandle dc) {
    if (dc != nullptr) ReleaseDC(ToHwnd(window), static_cast<HDC>(dc));
}

int StretchDibToDc(DcHandle dc,
                   int xDest, int yDest, int destWidth, int destHeight,
                   int xSrc, int ySrc, int srcWidth, int srcHeight,
                   const void* bits, const void* bitmapInfo) {
    return StretchDIBits(static_cast<HDC>(dc), xDest, yDest, destWidth, destHeight,
                         xSrc, ySrc, srcWidth, srcHeight, bits,
                         static_cast<const BITMAPINFO*>(bitmapInfo), DIB_RGB_COLORS, SRCCOPY);
}

// ---- Message boxes --------------------------------------------------------------

void ShowMessageBox(const wchar_t* text, WindowHandle owner) {
    // The owner is disabled while the box is open. Without one given, the calling
    // thread's active window owns it.
    const std::wstring caption = ApplicationName();
    const win32::InOwnLoop ownLoop;
    MessageBoxW(owner != nullptr ? ToHwnd(owner) : GetActiveWindow(), text != nullptr ? text : L"", caption.c_str(),
                MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace plat
