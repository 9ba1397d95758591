// The contract tests' surface on the host backend: a top-level host window and a device
// context on it.
#include "platform/host/host_platform.h"
#include "platform/platform.h"
#include "test_surface.h"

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

std::unique_ptr<TestSurface> MakeTestSurface(int width, int height, uint32_t rgb) {
    auto surface = std::make_unique<HostSurface>(width, height);
    surface->Fill(rgb);
    return surface;
}

}  // namespace contract
