// Finds the message box that a process shows, reads what it says and presses OK.
// A modal box blocks the thread that shows it, so the watcher runs on a thread of its
// own; every message to the box is sent with a timeout so a hung box cannot hang the
// test.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "wait_ceiling.h"
#include "win32_test_support.h"
#include "window_text.h"

namespace w32test {

struct SeenBox {
    bool found = false;
    std::wstring caption;
    std::wstring text;
    bool hasOk = false;
    bool hasCancel = false;
    bool exclamationIcon = false;
    HWND owner = nullptr;
    bool ownerEnabled = true;
    bool closedByOk = false;
};

class MessageBoxWatcher {
public:
    explicit MessageBoxWatcher(DWORD processId) : processId_(processId), thread_([this] { Watch(); }) {}
    MessageBoxWatcher(const MessageBoxWatcher&) = delete;
    MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;
    ~MessageBoxWatcher() {
        if (thread_.joinable()) thread_.join();
    }

    // Waits for the watcher to finish (box closed, or none seen within 30 s times
    // PAIRSCOPE_TIME_SCALE).
    SeenBox Finish() {
        if (thread_.joinable()) thread_.join();
        return seen_;
    }

private:
    static constexpr UINT kSendTimeoutMs = 5000;
    static constexpr std::chrono::milliseconds kGiveUp{30000};

    static std::wstring ClassOf(HWND window) { return wintext::ClassOf(window); }
    static std::wstring TextOf(HWND window) { return wintext::TextOf(window, kSendTimeoutMs); }

    static bool IsShownButton(HWND box, int id) {
        const HWND button = GetDlgItem(box, id);
        return button != nullptr && IsWindowVisible(button);
    }

    struct Search {
        DWORD processId;
        HWND box;
    };

    static BOOL CALLBACK MatchBox(HWND window, LPARAM context) {
        Search* search = reinterpret_cast<Search*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == search->processId && IsWindowVisible(window) && ClassOf(window) == L"#32770") {
            search->box = window;
            return FALSE;
        }
        return TRUE;
    }

    HWND FindBox() const {
        Search search{processId_, nullptr};
        EnumWindows(&MatchBox, reinterpret_cast<LPARAM>(&search));
        return search.box;
    }

    struct Reading {
        SeenBox* seen;
        HICON exclamation;
    };

    // The text is the visible Static child with text; the icon is the SS_ICON one.
    static BOOL CALLBACK ReadChild(HWND child, LPARAM context) {
        Reading* reading = reinterpret_cast<Reading*>(context);
        if (ClassOf(child) != L"Static") return TRUE;
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            DWORD_PTR icon = 0;
            SendMessageTimeoutW(child, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &icon);
            if (icon != 0 && reinterpret_cast<HICON>(icon) == reading->exclamation) {
                reading->seen->exclamationIcon = true;
            }
        } else if (IsWindowVisible(child)) {
            const std::wstring text = TextOf(child);
            if (!text.empty()) reading->seen->text = text;
        }
        return TRUE;
    }

    void ReadChildren(HWND box) {
        const HICON exclamation = LoadIconW(nullptr, MAKEINTRESOURCEW(32515));  // IDI_EXCLAMATION
        Reading reading{&seen_, exclamation};
        EnumChildWindows(box, &ReadChild, reinterpret_cast<LPARAM>(&reading));
    }

    void Watch() {
        HWND box = nullptr;
        const auto found = testwait::DeadlineAfter(kGiveUp);
        while ((box = FindBox()) == nullptr && !testwait::Passed(found)) Sleep(20);
        if (box == nullptr) return;
        seen_.found = true;
        // Until the box's thread answers (it may still be busy painting it).
        const auto read = testwait::DeadlineAfter(kGiveUp);
        while (!wintext::ReadText(box, &seen_.caption, kSendTimeoutMs) && !testwait::Passed(read)) Sleep(20);
        ReadChildren(box);
        seen_.hasOk = IsShownButton(box, IDOK);
        seen_.hasCancel = IsShownButton(box, IDCANCEL);
        seen_.owner = GetWindow(box, GW_OWNER);
        seen_.ownerEnabled = seen_.owner != nullptr && IsWindowEnabled(seen_.owner);

        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
        const auto closed = testwait::DeadlineAfter(kGiveUp);
        while (IsWindow(box) && !testwait::Passed(closed)) Sleep(20);
        seen_.closedByOk = !IsWindow(box);
    }

    DWORD processId_;
    SeenBox seen_;
    std::thread thread_;
};

}  // namespace w32test
