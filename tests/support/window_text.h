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

// False when the window did not answer: within the timeout, or at once when its thread
// counts as hung (it has not asked for a message for some seconds, which a busy or
// emulated machine reaches while the thread builds and paints a window). A reader that
// needs the text tries again rather than take "no answer" for an empty text.
inline bool ReadText(HWND window, std::wstring* text, UINT timeoutMs = kDefaultTimeoutMs) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, timeoutMs, &length)) {
        return false;
    }
    std::vector<wchar_t> buffer(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                             SMTO_ABORTIFHUNG, timeoutMs, &copied)) {
        return false;
    }
    *text = buffer.data();
    return true;
}

// Empty when the window did not answer (see ReadText).
inline std::wstring TextOf(HWND window, UINT timeoutMs = kDefaultTimeoutMs) {
    std::wstring text;
    ReadText(window, &text, timeoutMs);
    return text;
}

}  // namespace wintext
