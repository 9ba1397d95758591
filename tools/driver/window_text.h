// Reading another thread's or program's windows: a window's class name, and its text
// asked for with a timeout, so that a busy or hung owner cannot hang the reader. The
// driver's own, and the Windows tests'.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace wintext {

constexpr UINT kDefaultTimeoutMs = 5000;

inline std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// Empty when the window did not answer within the timeout.
inline std::wstring TextOf(HWND window, UINT timeoutMs = kDefaultTimeoutMs) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, timeoutMs, &length)) {
        return std::wstring();
    }
    std::vector<wchar_t> buffer(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                             SMTO_ABORTIFHUNG, timeoutMs, &copied)) {
        return std::wstring();
    }
    return std::wstring(buffer.data());
}

}  // namespace wintext
