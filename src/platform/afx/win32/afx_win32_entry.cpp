// The framework's program entry for the Win32 build: the process's one application
// object was constructed before this runs; the entry only runs its InitInstance. A
// dialog application's InitInstance runs its dialog and returns FALSE, so there is no
// message loop here, and the process ends when the dialog has.
#include "platform/afx/win32/afx_win32.h"

extern "C" int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/,
                               LPWSTR /*commandLine*/, int /*showCommand*/) {
    afx::CWinApp* app = afx::AfxGetApp();
    if (app == nullptr) return -1;
    app->InitInstance();
    return app->ExitInstance();
}
