// A DLL that a test camera library needs beside it: built once as the runtime DLL that
// a variant imports (testcam_runtime.dll) and once as the plug-in that variants load by
// plain name (testcam_plugin.dll). Its one export answers 1, so that a library can tell
// it has the real thing.
#include <windows.h>

extern "C" __declspec(dllexport) int TestCamHelper_Ready(void) { return 1; }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
