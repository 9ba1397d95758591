// What only the host's StretchDIBits shows: a device context that was released, or whose
// window is gone, draws nothing, and bitmaps the panes never hand it are refused rather
// than modelled. Its drawing itself is held to GDI's by the contract table
// (tests/contract/stretch_dib_contract_test.cpp).
#include <gtest/gtest.h>

#include "host_state_test.h"

#include <cstdint>
#include <vector>

#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kBackground = 0x00FF00FF;

class HostStretchDib : public hosttest::HostStateTest {};

TEST_F(HostStretchDib, ReleasedContextAndDestroyedWindowDrawNothing) {
    constexpr int kW = 4;
    constexpr int kH = 3;
    const plat::WindowHandle window = plat::host::CreateHostWindow(nullptr, 1, plat::Rect{0, 0, kW, kH});
    plat::host::FillSurface(window, kBackground);
    const plat::BitmapInfoHeader header = {40, kW, kH, 1, 24, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> bits(static_cast<std::size_t>(kW) * kH * 3, 0x42);
    plat::DcHandle dc = plat::GetWindowDc(window);
    ASSERT_NE(dc, nullptr);
    plat::ReleaseWindowDc(window, dc);
    EXPECT_EQ(plat::StretchDibToDc(dc, 0, 0, kW, kH, 0, 0, kW, kH, bits.data(), &header), 0);
    EXPECT_EQ(plat::host::ReadPixel(window, 0, 0), kBackground);
    dc = plat::GetWindowDc(window);
    plat::host::DestroyHostWindow(window);
    EXPECT_EQ(plat::StretchDibToDc(dc, 0, 0, kW, kH, 0, 0, kW, kH, bits.data(), &header), 0);
}

// GDI draws these too (with a colour table, or ignoring the planes) or refuses them (bit
// fields at 24 bits); the panes check every header first and never hand them over.
TEST_F(HostStretchDib, RefusesHeadersThePanesNeverHandIt) {
    const plat::WindowHandle window = plat::host::CreateHostWindow(nullptr, 1, plat::Rect{0, 0, 4, 3});
    plat::host::FillSurface(window, kBackground);
    const plat::DcHandle dc = plat::GetWindowDc(window);
    const std::vector<uint8_t> bits(36, 0x42);
    const plat::BitmapInfoHeader headers[] = {
        {40, 4, 3, 1, 8, 0, 0, 0, 0, 0, 0},   // 8-bit
        {40, 4, 3, 1, 24, 3, 0, 0, 0, 0, 0},  // bit fields at 24 bits
        {40, 4, 3, 2, 24, 0, 0, 0, 0, 0, 0},  // two planes
    };
    for (const plat::BitmapInfoHeader& header : headers) {
        EXPECT_EQ(plat::StretchDibToDc(dc, 0, 0, 4, 3, 0, 0, 4, 3, bits.data(), &header), 0)
            << header.biBitCount << " bits, " << header.biPlanes << " planes";
    }
    EXPECT_EQ(plat::host::ReadPixel(window, 0, 0), kBackground);
    plat::ReleaseWindowDc(window, dc);
}

}  // namespace
