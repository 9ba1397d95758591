// What the contract tests of the OS layer need from the backend under test, beyond
// platform.h itself: a surface to draw on through a device context, and its pixels read
// back. Each backend's test program supplies it: the host's on a host window, the Win32
// one on a DIB section selected into a memory device context.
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

}  // namespace contract
