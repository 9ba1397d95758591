// The host StretchDIBits: mirroring, scaling and clipping as GDI does them, checked
// pixel by pixel on a small asymmetric bitmap.
#include <gtest/gtest.h>

#include "host_state_test.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace {

constexpr int kW = 4;
constexpr int kH = 3;
constexpr uint32_t kBackground = 0x00FF00FF;

struct Header {
    uint32_t biSize = 40;
    int32_t biWidth = kW;
    int32_t biHeight = kH;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 24;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
static_assert(sizeof(Header) == 40, "BITMAPINFOHEADER layout");

// Every pixel distinct: red tells the stored row, green the column.
uint32_t Pixel(int column, int storedRow) {
    return (uint32_t(0x10 * (storedRow + 1)) << 16) | (uint32_t(0x10 * (column + 1)) << 8) | 0xAB;
}

// A kW x kH DIB of `bitCount` bits whose stored row r holds Pixel(c, rowOf(r)).
std::vector<uint8_t> MakeBits(int bitCount, bool reverseRows = false) {
    const int bytes = bitCount / 8;
    const int stride = ((kW * bitCount + 31) / 32) * 4;
    std::vector<uint8_t> bits(static_cast<std::size_t>(stride * kH), 0xEE);
    for (int r = 0; r < kH; ++r) {
        for (int c = 0; c < kW; ++c) {
            const uint32_t p = Pixel(c, reverseRows ? kH - 1 - r : r);
            uint8_t* at = &bits[static_cast<std::size_t>(r * stride + c * bytes)];
            at[0] = p & 0xFF;
            at[1] = (p >> 8) & 0xFF;
            at[2] = (p >> 16) & 0xFF;
        }
    }
    return bits;
}

class HostStretchDib : public hosttest::HostStateTest {
protected:
    void TearDown() override {
        if (dc_ != nullptr) plat::ReleaseWindowDc(window_, dc_);
        HostStateTest::TearDown();
    }
    void MakeSurface(int width, int height) {
        window_ = plat::host::CreateHostWindow(nullptr, 1, plat::Rect{0, 0, width, height});
        plat::host::FillSurface(window_, kBackground);
        dc_ = plat::GetWindowDc(window_);
        ASSERT_NE(dc_, nullptr);
    }
    uint32_t At(int x, int y) const { return plat::host::ReadPixel(window_, x, y); }
    plat::WindowHandle window_ = nullptr;
    plat::DcHandle dc_ = nullptr;
};

struct BlitCase {
    const char* name;
    int xSrc, ySrc, srcWidth, srcHeight;
    int xDest, yDest, destWidth, destHeight;
    // For destination pixel (x, y) counted from the destination's own left/top: the
    // stored column and row expected there.
    std::vector<int> columnAtX;
    std::vector<int> rowAtY;
};

class HostStretchDibGeometry : public HostStretchDib,
                               public ::testing::WithParamInterface<BlitCase> {};

TEST_P(HostStretchDibGeometry, ShowsTheExpectedSourcePixelAtEveryDestinationPixel) {
    const BlitCase& t = GetParam();
    const int width = t.destWidth > 0 ? t.destWidth : -t.destWidth;
    const int height = t.destHeight > 0 ? t.destHeight : -t.destHeight;
    MakeSurface(width, height);
    const Header header;
    const std::vector<uint8_t> bits = MakeBits(24);
    EXPECT_EQ(plat::StretchDibToDc(dc_, t.xDest, t.yDest, t.destWidth, t.destHeight, t.xSrc,
                                   t.ySrc, t.srcWidth, t.srcHeight, bits.data(), &header),
              t.srcHeight > 0 ? t.srcHeight : -t.srcHeight);
    ASSERT_EQ(t.columnAtX.size(), static_cast<std::size_t>(width));
    ASSERT_EQ(t.rowAtY.size(), static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(At(x, y), Pixel(t.columnAtX[x], t.rowAtY[y])) << "at " << x << "," << y;
        }
    }
}

// Stored row 0 is the picture's bottom (positive biHeight).
INSTANTIATE_TEST_SUITE_P(
    Mirroring, HostStretchDibGeometry,
    ::testing::Values(
        // The camera picture: column W-1 at the left, the first stored row at the bottom.
        BlitCase{"CameraPicture", kW - 1, 0, -kW, kH, 0, 0, kW, kH, {3, 2, 1, 0}, {2, 1, 0}},
        // The depth view: also mirrored top to bottom, so the first stored row is on top.
        BlitCase{"DepthView", kW - 1, kH - 1, -kW, -kH, 0, 0, kW, kH, {3, 2, 1, 0}, {0, 1, 2}},
        // Unmirrored: the picture stands upright, column 0 at the left.
        BlitCase{"Upright", 0, 0, kW, kH, 0, 0, kW, kH, {0, 1, 2, 3}, {2, 1, 0}},
        // Both extents negative in x: no mirror; the destination runs back from x = 3.
        BlitCase{"BothNegative", kW - 1, 0, -kW, kH, kW - 1, 0, -kW, kH, {0, 1, 2, 3}, {2, 1, 0}},
        // Scaled twice as large: each source pixel covers 2 x 2.
        BlitCase{"CameraPictureScaled", kW - 1, 0, -kW, kH, 0, 0, 2 * kW, 2 * kH,
                 {3, 3, 2, 2, 1, 1, 0, 0}, {2, 2, 1, 1, 0, 0}},
        BlitCase{"DepthViewScaled", kW - 1, kH - 1, -kW, -kH, 0, 0, 2 * kW, 2 * kH,
                 {3, 3, 2, 2, 1, 1, 0, 0}, {0, 0, 1, 1, 2, 2}},
        // Uneven scale: step k = floor(i * 4 / 6) across, floor(j * 3 / 5) down.
        BlitCase{"UnevenScale", kW - 1, kH - 1, -kW, -kH, 0, 0, 6, 5, {3, 3, 2, 1, 1, 0},
                 {0, 0, 1, 1, 2}},
        // Shrunk: every other column and the rows k = floor(j * 3 / 2).
        BlitCase{"Shrunk", kW - 1, 0, -kW, kH, 0, 0, 2, 2, {3, 1}, {2, 1}},
        // A part of the bitmap: columns 1..2, rows 1..2, upright.
        BlitCase{"SubRectangle", 1, 1, 2, 2, 0, 0, 2, 2, {1, 2}, {2, 1}}),
    [](const ::testing::TestParamInfo<BlitCase>& info) { return std::string(info.param.name); });

TEST_F(HostStretchDib, TopDownDibShowsTheSamePictureAsItsBottomUpTwin) {
    MakeSurface(kW, kH);
    Header bottomUp;
    Header topDown;
    topDown.biHeight = -kH;
    const std::vector<uint8_t> upBits = MakeBits(24);
    const std::vector<uint8_t> downBits = MakeBits(24, /*reverseRows=*/true);
    plat::StretchDibToDc(dc_, 0, 0, kW, kH, kW - 1, 0, -kW, kH, upBits.data(), &bottomUp);
    std::vector<uint32_t> first;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) first.push_back(At(x, y));
    plat::host::FillSurface(window_, kBackground);
    EXPECT_EQ(plat::StretchDibToDc(dc_, 0, 0, kW, kH, kW - 1, 0, -kW, kH, downBits.data(), &topDown),
              kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) EXPECT_EQ(At(x, y), first[y * kW + x]) << x << "," << y;
    // A top-down DIB stores its top row first: shown upright, it is at the top.
    plat::StretchDibToDc(dc_, 0, 0, kW, kH, 0, 0, kW, kH, downBits.data(), &topDown);
    EXPECT_EQ(At(0, 0), Pixel(0, kH - 1));
}

TEST_F(HostStretchDib, ReadsThirtyTwoBitPixelsIgnoringTheFourthByte) {
    MakeSurface(kW, kH);
    Header header;
    header.biBitCount = 32;
    std::vector<uint8_t> bits = MakeBits(32);
    for (std::size_t i = 3; i < bits.size(); i += 4) bits[i] = 0x77;
    plat::StretchDibToDc(dc_, 0, 0, kW, kH, kW - 1, 0, -kW, kH, bits.data(), &header);
    EXPECT_EQ(At(0, 0), Pixel(3, 2));
    EXPECT_EQ(At(3, 2), Pixel(0, 0));
}

TEST_F(HostStretchDib, RowsAreDwordAligned) {
    // 3 pixels of 3 bytes: 9 bytes of pixels padded to a 12-byte row.
    MakeSurface(3, 2);
    Header header;
    header.biWidth = 3;
    header.biHeight = 2;
    const uint8_t bits[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0,
                              11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
    plat::StretchDibToDc(dc_, 0, 0, 3, 2, 0, 0, 3, 2, bits, &header);
    EXPECT_EQ(At(0, 0), 0x000D0C0Bu);  // the second stored row, shown on top
    EXPECT_EQ(At(2, 1), 0x00090807u);
}

TEST_F(HostStretchDib, ClipsTheDestinationToTheSurface) {
    MakeSurface(kW, kH);
    const Header header;
    const std::vector<uint8_t> bits = MakeBits(24);
    plat::StretchDibToDc(dc_, 2, 1, kW, kH, 0, 0, kW, kH, bits.data(), &header);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const bool covered = x >= 2 && y >= 1;
            EXPECT_EQ(At(x, y), covered ? Pixel(x - 2, kH - 1 - (y - 1)) : kBackground)
                << x << "," << y;
        }
    }
}

TEST_F(HostStretchDib, LeavesDestinationPixelsWhoseSourceIsOutsideTheBitmap) {
    MakeSurface(kW, kH);
    const Header header;
    const std::vector<uint8_t> bits = MakeBits(24);
    // Columns 2..5 across, of which 4 and 5 do not exist; rows -1..1 down from 1.
    plat::StretchDibToDc(dc_, 0, 0, kW, kH, 2, -1, kW, kH, bits.data(), &header);
    for (int y = 0; y < kH; ++y) {
        const int row = 1 - y;
        for (int x = 0; x < kW; ++x) {
            const int column = 2 + x;
            const bool inside = column < kW && row >= 0;
            EXPECT_EQ(At(x, y), inside ? Pixel(column, row) : kBackground) << x << "," << y;
        }
    }
}

TEST_F(HostStretchDib, RejectsBadInputWithoutDrawing) {
    MakeSurface(kW, kH);
    const std::vector<uint8_t> bits = MakeBits(24);
    struct Bad {
        const char* what;
        void (*spoil)(Header&);
    };
    const Bad headers[] = {
        {"biSize 12", [](Header& h) { h.biSize = 12; }},
        {"8-bit", [](Header& h) { h.biBitCount = 8; }},
        {"16-bit", [](Header& h) { h.biBitCount = 16; }},
        {"run-length coded", [](Header& h) { h.biCompression = 1; }},
        {"two planes", [](Header& h) { h.biPlanes = 2; }},
        {"zero width", [](Header& h) { h.biWidth = 0; }},
        {"negative width", [](Header& h) { h.biWidth = -kW; }},
        {"zero height", [](Header& h) { h.biHeight = 0; }},
    };
    for (const Bad& bad : headers) {
        Header header;
        bad.spoil(header);
        EXPECT_EQ(plat::StretchDibToDc(dc_, 0, 0, kW, kH, 0, 0, kW, kH, bits.data(), &header), 0)
            << bad.what;
    }
    const Header good;
    const int extents[][4] = {{0, kH, kW, kH}, {kW, 0, kW, kH}, {kW, kH, 0, kH}, {kW, kH, kW, 0}};
    for (const auto& e : extents) {
        EXPECT_EQ(plat::StretchDibToDc(dc_, 0, 0, e[0], e[1], 0, 0, e[2], e[3], bits.data(), &good), 0);
    }
    EXPECT_EQ(plat::StretchDibToDc(dc_, 0, 0, kW, kH, 0, 0, kW, kH, nullptr, &good), 0);
    EXPECT_EQ(plat::StretchDibToDc(dc_, 0, 0, kW, kH, 0, 0, kW, kH, bits.data(), nullptr), 0);
    EXPECT_EQ(plat::StretchDibToDc(nullptr, 0, 0, kW, kH, 0, 0, kW, kH, bits.data(), &good), 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) EXPECT_EQ(At(x, y), kBackground) << x << "," << y;
}

TEST_F(HostStretchDib, ReleasedContextAndDestroyedWindowDrawNothing) {
    MakeSurface(kW, kH);
    const Header header;
    const std::vector<uint8_t> bits = MakeBits(24);
    plat::ReleaseWindowDc(window_, dc_);
    EXPECT_EQ(plat::StretchDibToDc(dc_, 0, 0, kW, kH, 0, 0, kW, kH, bits.data(), &header), 0);
    EXPECT_EQ(At(0, 0), kBackground);
    dc_ = plat::GetWindowDc(window_);
    plat::host::DestroyHostWindow(window_);
    EXPECT_EQ(plat::StretchDibToDc(dc_, 0, 0, kW, kH, 0, 0, kW, kH, bits.data(), &header), 0);
}

}  // namespace
