// The check's output: lines to the console or, redirected, to a file or pipe.
#include "check.h"

namespace check {

Output::Output() : handle_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    DWORD mode = 0;
    console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode) != 0;
}

void Output::Line(const std::wstring& text) {
    const std::wstring line = text + L"\r\n";
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    if (console_) {
        WriteConsoleW(handle_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return;
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), &utf8[0], bytes, nullptr, nullptr);
    WriteFile(handle_, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

Output& Out() {
    static Output output;
    return output;
}

// A started program that owns its console alone was started from Explorer (a
// double-click): its window closes when it ends, so it waits for Enter. Only when the
// output goes to that console: a redirected run is read elsewhere.
void WaitForEnterIfOwnConsole() {
    DWORD processes[2] = {};
    if (!Out().ToConsole() || GetConsoleProcessList(processes, 2) != 1) return;
    Out().Line(L"");
    Out().Line(L"Press Enter to close this window.");
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    wchar_t key[16];
    DWORD read = 0;
    ReadConsoleW(input, key, 16, &read, nullptr);
}

Findings& TheFindings() {
    static Findings findings;
    return findings;
}

}  // namespace check
