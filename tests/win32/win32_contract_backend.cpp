// What the contract tests need of Win32: a top-down 32-bit DIB section selected into a
// memory device context, read back directly, and real frameless windows with controls.
#include "platform/win32/windows_lean.h"

#include <cstring>

#include "platform/platform.h"
#include "contract_backend.h"
#include "win32_test_support.h"

namespace contract {
namespace {

class DibSurface : public TestSurface {
public:
    DibSurface(int width, int height) : width_(width), height_(height) {
        dc_ = CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        pixels_ = static_cast<uint32_t*>(bits);
        if (bitmap_ != nullptr) previous_ = SelectObject(dc_, bitmap_);
    }
    ~DibSurface() override {
        if (previous_ != nullptr) SelectObject(dc_, previous_);
        if (bitmap_ != nullptr) DeleteObject(bitmap_);
        if (dc_ != nullptr) DeleteDC(dc_);
    }
    plat::DcHandle Dc() const override { return pixels_ != nullptr ? dc_ : nullptr; }
    uint32_t Pixel(int x, int y) const override {
        GdiFlush();
        return pixels_[static_cast<std::size_t>(y) * width_ + x] & 0xFFFFFF;
    }
    void Fill(uint32_t rgb) override {
        GdiFlush();
        for (std::size_t i = 0; i < static_cast<std::size_t>(width_) * height_; ++i) pixels_[i] = rgb;
    }

private:
    int width_;
    int height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    uint32_t* pixels_ = nullptr;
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
