// The program entry of the Win32 build: everything is the framework's (plat::RunProgram).
#include "platform/win32/windows_lean.h"

#include "platform/dialogs.h"
#include "platform/win32/dll_search.h"

extern "C" int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPWSTR /*commandLine*/,
                               int /*showCommand*/) {
    // Before anything else, and above all before the first window: creating it makes
    // Windows load DLLs of its own by plain name (the theme library among them), which
    // the standard order would otherwise look for in the current folder too. The static
    // constructors that ran before this point create no window and load nothing.
    plat::win32::MakeDllSearchSafe(plat::win32::TheDllSearchSystem(), plat::win32::ProgramFolder());
    return plat::RunProgram();
}
