// The program entry of the Win32 build: everything is the framework's (plat::RunProgram).
#include "platform/win32/windows_lean.h"

#include "platform/dialogs.h"

extern "C" int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPWSTR /*commandLine*/,
                               int /*showCommand*/) {
    return plat::RunProgram();
}
