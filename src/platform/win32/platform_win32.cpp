// The Win32 backend of the OS layer (platform.h): each function is a thin pass-through
// to the Win32 call that the program's framework would make for it. The threads and
// waits are in platform_win32_threads.cpp, the windows in platform_win32_windows.cpp
// and the drawing in platform_win32_stretch_dib.cpp; here:
//   - Modules: the camera library by full path in the program's folder, the system
//     folder, then PATH (dll_search.h); never from the current folder.
//   - Memory: GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT) / GlobalFree.
//   - Message boxes: MB_OK with the exclamation icon, captioned with the executable's
//     file name without its extension, the way the framework names the application.
//   - What is kept until the process ends, and the end at once.
#include "platform/win32/windows_lean.h"

#include <string>

#include "platform/platform.h"
#include "platform/win32/dll_search.h"
#include "platform/win32/win32_handles.h"
#include "platform/win32/win32_own_loops.h"

namespace plat {
namespace {

static_assert(sizeof(ModuleHandle) == sizeof(HMODULE), "handle sizes must match");

// GMEM_FIXED | GMEM_ZEROINIT, spelled as the number the buffers' contract names.
constexpr UINT kFixedZeroed = 0x40;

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
    const std::wstring name(fileName);
    const std::size_t nameStart = FileNameStart(name);
    if (nameStart == 0) return win32::LoadByPlainName(system, name);
    const std::wstring programFolder = win32::ProgramFolder();
    // Set before every load, not only at the start: the setting is process-wide and
    // anything may have changed it since.
    win32::KeepCurrentFolderOutOfSearch(system, programFolder);
    // A full path is taken as it is; a relative one would be read against the current
    // folder, so it is looked for in the program's folder alone.
    if (!win32::IsFullPath(name)) return win32::LoadFromFolders(system, name, {programFolder});
    return win32::LoadFromFolders(system, name.substr(nameStart), {name.substr(0, nameStart)});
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

// ---- Message boxes --------------------------------------------------------------

void ShowMessageBox(const wchar_t* text, WindowHandle owner) {
    // The owner is disabled while the box is open. Without one given, the calling
    // thread's active window owns it.
    const std::wstring caption = ApplicationName();
    const win32::InOwnLoop ownLoop;
    MessageBoxW(owner != nullptr ? ToHwnd(owner) : GetActiveWindow(), text != nullptr ? text : L"", caption.c_str(),
                MB_OK | MB_ICONEXCLAMATION);
}

// ---- Kept until the process ends, and the end at once ---------------------------

// Nothing to do on Windows: not releasing is the whole of it. The process's end takes
// the module and the memory with it.
void KeepModuleUntilExit(ModuleHandle) {}
void KeepBlockUntilExit(void*) {}

// TerminateProcess on the current process: unlike ExitProcess it neither takes the loader
// lock nor calls any library's DllMain, and the system tears the windows down without
// sending them a message.
// https://learn.microsoft.com/windows/win32/api/processthreadsapi/nf-processthreadsapi-terminateprocess
void EndProcessAtOnce(uint32_t exitCode) { TerminateProcess(GetCurrentProcess(), exitCode); }

}  // namespace plat
