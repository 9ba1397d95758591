// What the contract tests need of the host backend: a top-level host window with a
// device context on it, host windows with controls, and a queue of messages that the
// pump hook hands to the waiting thread.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/dialog_template.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"
#include "contract_backend.h"

namespace contract {
namespace {

class HostSurface : public TestSurface {
public:
    HostSurface(int width, int height)
        : window_(plat::host::CreateHostWindow(nullptr, 1, plat::Rect{0, 0, width, height})),
          dc_(plat::GetWindowDc(window_)) {}
    ~HostSurface() override {
        plat::ReleaseWindowDc(window_, dc_);
        plat::host::DestroyHostWindow(window_);
    }
    plat::DcHandle Dc() const override { return dc_; }
    uint32_t Pixel(int x, int y) const override { return plat::host::ReadPixel(window_, x, y); }
    void Fill(uint32_t rgb) override { plat::host::FillSurface(window_, rgb); }

private:
    plat::WindowHandle window_;
    plat::DcHandle dc_;
};

}  // namespace

int ContractDialogId() {
    // Given again on every call: a test may have reset the host's resources since.
    static constexpr dlgtpl::DialogTemplate kDialog = {
        kContractDialogId, 0, 0, 120, 60, 0, 0, L"Contract", 8, L"MS Shell Dlg", 0, false, 1, 0, nullptr, 0};
    plat::host::AddDialogResource(kDialog);
    return kContractDialogId;
}

std::unique_ptr<TestSurface> MakeTestSurface(int width, int height, uint32_t rgb) {
    auto surface = std::make_unique<HostSurface>(width, height);
    surface->Fill(rgb);
    return surface;
}

}  // namespace contract

namespace contract {
namespace {

class HostTestWindow : public TestWindow {
public:
    explicit HostTestWindow(plat::Rect screenRect)
        : window_(plat::host::CreateHostWindow(nullptr, 0, screenRect)), origin_(screenRect) {}
    ~HostTestWindow() override { plat::host::DestroyHostWindow(window_); }
    plat::WindowHandle Handle() const override { return window_; }
    plat::WindowHandle AddCheckBox(int id, plat::Rect clientRect) override { return AddPane(id, clientRect); }
    plat::WindowHandle AddRadioButton(int id, plat::Rect clientRect) override { return AddPane(id, clientRect); }
    plat::WindowHandle AddPane(int id, plat::Rect clientRect) override {
        return plat::host::CreateHostWindow(window_, id,
                                            plat::Rect{origin_.left + clientRect.left, origin_.top + clientRect.top,
                                                       origin_.left + clientRect.right,
                                                       origin_.top + clientRect.bottom});
    }

private:
    plat::WindowHandle window_;
    plat::Rect origin_;
};

}  // namespace

std::unique_ptr<TestWindow> MakeTestWindow(plat::Rect screenRect) {
    return std::make_unique<HostTestWindow>(screenRect);
}

}  // namespace contract

namespace contract {
namespace {

// The host's wait calls the pump hook on the waiting thread again and again; each call
// is one turn of the owner's message loop, taking one message off this queue. A call on
// any other thread is not the owner's and handles nothing.
class HostOwnerMessages : public OwnerMessages {
public:
    HostOwnerMessages() : owner_(std::this_thread::get_id()) {
        plat::host::SetMessagePumpHook([this] {
            if (std::this_thread::get_id() == owner_) HandleOne();
        });
        plat::host::SetThreadMessageHook(owner_, [this] { HandleOne(); });
    }
    ~HostOwnerMessages() override {
        plat::host::SetMessagePumpHook(nullptr);
        plat::host::SetThreadMessageHook(owner_, nullptr);
    }

    void Send() override {
        std::unique_lock<std::mutex> lock(mutex_);
        const long ticket = ++sent_;
        queue_.push_back(ticket);
        handledCv_.wait(lock, [&] { return answered_ >= ticket; });
    }
    void Post() override {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(0);
    }
    int Handled() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return handled_;
    }
    void HandlePending() override {
        while (HandleOne()) {
        }
    }

private:
    bool HandleOne() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) return false;
        const long ticket = queue_.front();
        queue_.pop_front();
        ++handled_;
        if (ticket != 0) {
            answered_ = ticket;
            handledCv_.notify_all();
        }
        return true;
    }

    const std::thread::id owner_;
    mutable std::mutex mutex_;
    std::condition_variable handledCv_;
    std::deque<long> queue_;  // 0 for a posted message, the ticket of a sent one
    long sent_ = 0;
    long answered_ = 0;
    int handled_ = 0;
};

}  // namespace

std::unique_ptr<OwnerMessages> MakeOwnerMessages() { return std::make_unique<HostOwnerMessages>(); }

namespace {
class HostThreadHook : public ThreadHook {
public:
    bool Set() const override { return true; }
};
}  // namespace

std::unique_ptr<ThreadHook> SetHookThatPassesNothingOn() { return std::make_unique<HostThreadHook>(); }

}  // namespace contract
