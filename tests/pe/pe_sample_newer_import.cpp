// A GUI program that imports what the stated minimum Windows lacks, for the import
// check to name: GetSystemTimePreciseAsFileTime, first in Windows 8 (6.2), and Beep,
// which no table lists.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return Beep(440, static_cast<DWORD>(now.dwLowDateTime & 1)) ? 0 : 1;
}
