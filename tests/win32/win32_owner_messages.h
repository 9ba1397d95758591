// The Win32 owner of the contract's messages (contract::OwnerMessages): a message-only
// window of the owner's thread. Beyond the contract's messages it carries a quit request
// (WM_QUIT), which only Windows' queue knows, for the Win32 tests of the pumping wait.
#pragma once

#include "platform/win32/windows_lean.h"

#include <atomic>

#include "contract_backend.h"

namespace contract {

inline constexpr UINT kMsgSent = WM_APP;
inline constexpr UINT kMsgPosted = WM_APP + 1;
inline constexpr UINT kMsgQuitRequest = WM_APP + 2;
inline constexpr UINT_PTR kAfterQuitTimer = 1;

// A message-only window of the owner's. A quit request posts WM_QUIT and starts a timer:
// a queue hands out WM_TIMER only when it holds no posted message and no quit, so the
// timer's message, which counts the request as handled, comes out only after whoever
// handles the owner's messages has taken the quit off the queue.
class Win32OwnerMessages : public OwnerMessages {
public:
    Win32OwnerMessages() {
        static const wchar_t* const kClass = L"PairscopeContractOwner";
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &Proc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kClass;
        RegisterClassW(&windowClass);  // fails harmlessly when already registered
        window_ = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                                  nullptr);
        if (window_ != nullptr) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~Win32OwnerMessages() override {
        if (window_ != nullptr) DestroyWindow(window_);
        int code = 0;
        while (TakeQuit(&code)) {
        }
    }

    void Send() override { SendMessageW(window_, kMsgSent, 0, 0); }
    void Post() override { PostMessageW(window_, kMsgPosted, 0, 0); }
    int Handled() const override { return handled_.load(); }
    void HandlePending() override {
        MSG msg;
        bool quit = false;
        WPARAM quitCode = 0;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = msg.wParam;
                continue;
            }
            DispatchMessageW(&msg);
        }
        if (quit) PostQuitMessage(static_cast<int>(quitCode));
    }
    // From another thread: a message whose handling, on the owner, asks its loop to end
    // with `code` (PostQuitMessage), and that counts as handled only once the owner has
    // taken the quit request off its queue: whoever handles the owner's messages meets it.
    void PostQuitRequest(int code) { PostMessageW(window_, kMsgQuitRequest, static_cast<WPARAM>(code), 0); }
    // On the owner, after the wait: takes the quit request off the queue as the owner's
    // own loop would; false if there is none. `code` gets its exit code.
    bool TakeQuit(int* code) {
        MSG msg;
        if (!PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return false;
        *code = static_cast<int>(msg.wParam);
        return true;
    }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<Win32OwnerMessages*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
        switch (message) {
        case kMsgSent:
        case kMsgPosted:
            ++self->handled_;
            return 0;
        case kMsgQuitRequest:
            PostQuitMessage(static_cast<int>(wParam));
            SetTimer(window, kAfterQuitTimer, USER_TIMER_MINIMUM, nullptr);
            return 0;
        case WM_TIMER:
            if (wParam != kAfterQuitTimer) break;
            KillTimer(window, kAfterQuitTimer);
            ++self->handled_;
            return 0;
        default:
            break;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HWND window_ = nullptr;
    std::atomic<int> handled_{0};
};

}  // namespace contract
