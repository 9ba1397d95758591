// What the contract tests need of Win32: a top-down 32-bit DIB section selected into a
// memory device context, read back directly, real frameless windows with controls, and
// a message-only window whose messages its thread handles.
#include "platform/win32/windows_lean.h"

#include <atomic>

#include "platform/platform.h"
#include "contract_backend.h"
#include "win32_owner_messages.h"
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

std::unique_ptr<OwnerMessages> MakeOwnerMessages() { return std::make_unique<Win32OwnerMessages>(); }

namespace {

// A careless vendor's hook: it answers every notification itself and never calls
// CallNextHookEx, so the hooks set before it hear nothing.
LRESULT CALLBACK PassesNothingOn(int, WPARAM, LPARAM) { return 0; }

class Win32ThreadHook : public ThreadHook {
public:
    Win32ThreadHook() : hook_(SetWindowsHookExW(WH_CBT, PassesNothingOn, nullptr, GetCurrentThreadId())) {}
    ~Win32ThreadHook() override {
        if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
    }
    bool Set() const override { return hook_ != nullptr; }

private:
    HHOOK hook_;
};

}  // namespace

std::unique_ptr<ThreadHook> SetHookThatPassesNothingOn() { return std::make_unique<Win32ThreadHook>(); }

int ContractDialogId() { return kContractDialogId; }

}  // namespace contract
