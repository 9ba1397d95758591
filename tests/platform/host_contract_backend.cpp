// What the contract tests need of the host backend: a top-level host window with a
// device context on it, and host windows with controls.
#include "platform/host/host_platform.h"
#include "platform/platform.h"
#include "contract_backend.h"

namespace contract {
namespace {

// Backs two of the contract tests' interfaces with windows of the host backend, each handed out by
// a factory as an owning pointer. A surface pairs one window with a device context taken from it:
// tests draw through the context, while fills and pixel reads go to the window itself. A test
// window creates its controls as children of its own top-level window.
class HostSurface : public TestSurface {
public:
    HostSurface(int width, int height)
        : window_(plat::host::CreateHostWindow(nullptr, 1, plat::Rect{0, 0, width, height})),
          dc_(plat::GetWindowDc(window_)) {}
    ~HostSurface() override {
        // The context goes back first, while the window it was taken from still exists.
        plat::ReleaseWindowDc(window_, dc_);
        plat::host::DestroyHostWindow(window_);
    }
    plat::DcHandle Dc() const override { return dc_; }
    uint32_t Pixel(int x, int y) const override { return plat::host::ReadPixel(window_, x, y); }
    void Fill(uint32_t rgb) override { plat::host::FillSurface(window_, rgb); }

private:
    // Must stay declared before dc_: members are initialised in declaration order, and the context
    // is requested from this window.
    plat::WindowHandle window_;
    plat::DcHandle dc_;
};

}  // namespace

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
    // Takes client coordinates but creates the child in screen coordinates, so the parent's origin
    // is added: left 10 in a window at left 100 becomes 110.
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
