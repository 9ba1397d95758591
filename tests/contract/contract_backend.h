// What the contract tests of the OS layer need from the backend under test, beyond
// platform.h itself: a surface to draw on through a device context, its pixels read
// back, and frameless windows to hang controls on. Each backend's test program supplies
// them: the host's on host windows, the Win32 ones on a DIB section selected into a
// memory device context and on real windows.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace contract {

class TestSurface {
public:
    virtual ~TestSurface() = default;
    // A device context that draws on the surface; null if the surface could not be made.
    virtual plat::DcHandle Dc() const = 0;
    // The pixel at x, y (from the top left) as 0x00RRGGBB.
    virtual uint32_t Pixel(int x, int y) const = 0;
    // Paints the whole surface in one colour.
    virtual void Fill(uint32_t rgb) = 0;
};

// A width x height surface, filled with `rgb`.
std::unique_ptr<TestSurface> MakeTestSurface(int width, int height, uint32_t rgb);

// A frameless top-level window, so its client area starts at its own top-left corner on
// the screen; destroyed with its controls when the object goes.
class TestWindow {
public:
    virtual ~TestWindow() = default;
    virtual plat::WindowHandle Handle() const = 0;
    // A check box, or a plain pane, with control id `id` at `clientRect` in this window's
    // client coordinates; null if it could not be made.
    virtual plat::WindowHandle AddCheckBox(int id, plat::Rect clientRect) = 0;
    virtual plat::WindowHandle AddPane(int id, plat::Rect clientRect) = 0;
};

std::unique_ptr<TestWindow> MakeTestWindow(plat::Rect screenRect);

}  // namespace contract
