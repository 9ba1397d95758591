// What the contract tests need of Win32: a top-down 32-bit DIB section selected into a
// memory device context, read back directly, real frameless windows with controls, and
// a message-only window whose messages its thread handles.
#include "platform/win32/windows_lean.h"

#include <atomic>

#include "platform/platform.h"
#include "contract_backend.h"
#include "win32_test_support.h"

namespace contract {
namespace {

class DibSurface : public TestSurface {
public:
    DibSurface(int width, int height) : dib_(width, height) {}
    plat::DcHandle Dc() const override { return dib_.Ready() ? dib_.Dc() : nullptr; }
    uint32_t Pixel(int x, int y) const override { return dib_.Pixel(x, y); }
    void Fill(uint32_t rgb) override { dib_.Fill(rgb); }

private:
    w32test::DibSection dib_;
};

}  // namespace

std::unique_ptr<TestSurface> MakeTestSurface(int width, int height, uint32_t rgb) {
    auto surface = std::make_unique<DibSurface>(width, height);
    if (surface->Dc() != nullptr) surface->Fill(rgb);
    return surface;
}

}  // namespace contract

namespace contract {
namespace {

class Win32TestWindow : public TestWindow {
public:
    explicit Win32TestWindow(plat::Rect r)
        : window_(r.left, r.top, r.right - r.left, r.bottom - r.top) {}
    plat::WindowHandle Handle() const override { return window_.Handle(); }
    plat::WindowHandle AddCheckBox(int id, plat::Rect r) override {
        return window_.AddChild(L"BUTTON", BS_AUTOCHECKBOX, id, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    plat::WindowHandle AddRadioButton(int id, plat::Rect r) override {
        return window_.AddChild(L"BUTTON", BS_AUTORADIOBUTTON, id, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    plat::WindowHandle AddPane(int id, plat::Rect r) override {
        return window_.AddChild(L"STATIC", 0, id, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }

private:
    w32test::HostWindow window_;
};

}  // namespace

std::unique_ptr<TestWindow> MakeTestWindow(plat::Rect screenRect) {
    return std::make_unique<Win32TestWindow>(screenRect);
}

}  // namespace contract

namespace contract {
namespace {

constexpr UINT kMsgSent = WM_APP;
constexpr UINT kMsgPosted = WM_APP + 1;
constexpr UINT kMsgQuitRequest = WM_APP + 2;
constexpr UINT_PTR kAfterQuitTimer = 1;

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
    bool HasQuitMessage() const override { return true; }
    void PostQuitRequest(int code) override { PostMessageW(window_, kMsgQuitRequest, static_cast<WPARAM>(code), 0); }
    bool TakeQuit(int* code) override {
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

}  // namespace

std::unique_ptr<OwnerMessages> MakeOwnerMessages() { return std::make_unique<Win32OwnerMessages>(); }

}  // namespace contract
