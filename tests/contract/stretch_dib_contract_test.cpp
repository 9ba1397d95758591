// StretchDibToDc as the panes use it, one table for every backend: the native suite runs
// it on the host's stand-in, the Windows suites on GDI under Wine. Mirroring, scaling,
// clipping, row order and row padding, checked pixel by pixel on a small asymmetric
// bitmap whose every pixel tells where it came from.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "contract_backend.h"
#include "packed_pixels.h"

namespace {

constexpr int kW = 4;
constexpr int kH = 3;
constexpr uint32_t kBackground = 0x00FF00FF;

plat::BitmapInfoHeader Header(int width = kW, int height = kH, uint16_t bitCount = 24) {
    return plat::BitmapInfoHeader{40, width, height, 1, bitCount, 0, 0, 0, 0, 0, 0};
}

// Every pixel distinct: red tells the stored row, green the column.
uint32_t Pixel(int column, int storedRow) {
    return (uint32_t(0x10 * (storedRow + 1)) << 16) | (uint32_t(0x10 * (column + 1)) << 8) | 0xAB;
}

// A kW x kH DIB of `bitCount` bits whose stored row r holds Pixel(c, r), or, with
// reverseRows, Pixel(c, kH - 1 - r).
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

class StretchDibContract : public ::testing::Test {
protected:
    void MakeSurface(int width, int height) {
        surface_ = contract::MakeTestSurface(width, height, kBackground);
        ASSERT_NE(surface_, nullptr);
        ASSERT_NE(surface_->Dc(), nullptr);
    }
    int Draw(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth, int srcHeight,
             const void* bits, const plat::BitmapInfoHeader* header) {
        return plat::StretchDibToDc(surface_->Dc(), xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth,
                                    srcHeight, bits, header);
    }
    uint32_t At(int x, int y) const { return surface_->Pixel(x, y); }
    std::unique_ptr<contract::TestSurface> surface_;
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

class StretchDibGeometry : public StretchDibContract, public ::testing::WithParamInterface<BlitCase> {};

TEST_P(StretchDibGeometry, ShowsTheExpectedSourcePixelAtEveryDestinationPixel) {
    const BlitCase& t = GetParam();
    const int width = t.destWidth > 0 ? t.destWidth : -t.destWidth;
    const int height = t.destHeight > 0 ? t.destHeight : -t.destHeight;
    MakeSurface(width, height);
    const plat::BitmapInfoHeader header = Header();
    const std::vector<uint8_t> bits = MakeBits(24);
    // The answer is the bitmap's row count, however much of it was drawn.
    EXPECT_EQ(Draw(t.xDest, t.yDest, t.destWidth, t.destHeight, t.xSrc, t.ySrc, t.srcWidth, t.srcHeight, bits.data(),
                   &header),
              kH);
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
    Mirroring, StretchDibGeometry,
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
        // Uneven scale: each destination pixel shows the source pixel under its centre,
        // a tie going to the start: steps 0 0 1 2 2 3 across (4 into 6), 0 0 1 2 2 down
        // (3 into 5).
        BlitCase{"UnevenScale", kW - 1, kH - 1, -kW, -kH, 0, 0, 6, 5, {3, 3, 2, 1, 1, 0}, {0, 0, 1, 2, 2}},
        // A part of the bitmap: columns 1..2, rows 1..2, upright.
        BlitCase{"SubRectangle", 1, 1, 2, 2, 0, 0, 2, 2, {1, 2}, {2, 1}}),
    [](const ::testing::TestParamInfo<BlitCase>& info) { return std::string(info.param.name); });

// Shrunk in the device context's default stretch mode (BLACKONWHITE): the source pixels
// that merge into one destination pixel are ANDed. 4 columns into 2 (mirrored): {3, 2}
// and {1, 0}; 3 rows into 2, from the top: {2, 1} and {0}.
TEST_F(StretchDibContract, ShrinkingAndsThePixelsThatMerge) {
    MakeSurface(2, 2);
    const plat::BitmapInfoHeader header = Header();
    const std::vector<uint8_t> bits = MakeBits(24);
    EXPECT_EQ(Draw(0, 0, 2, 2, kW - 1, 0, -kW, kH, bits.data(), &header), kH);
    const std::vector<int> columnsAt[2] = {{3, 2}, {1, 0}};
    const std::vector<int> rowsAt[2] = {{2, 1}, {0}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            uint32_t expected = 0x00FFFFFF;
            for (int row : rowsAt[y])
                for (int column : columnsAt[x]) expected &= Pixel(column, row);
            EXPECT_EQ(At(x, y), expected) << x << "," << y;
        }
    }
}

TEST_F(StretchDibContract, ATopDownDibShowsTheSamePictureAsItsBottomUpTwin) {
    MakeSurface(kW, kH);
    const plat::BitmapInfoHeader bottomUp = Header();
    const plat::BitmapInfoHeader topDown = Header(kW, -kH);
    const std::vector<uint8_t> upBits = MakeBits(24);
    const std::vector<uint8_t> downBits = MakeBits(24, /*reverseRows=*/true);
    Draw(0, 0, kW, kH, kW - 1, 0, -kW, kH, upBits.data(), &bottomUp);
    std::vector<uint32_t> first;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) first.push_back(At(x, y));
    surface_->Fill(kBackground);
    EXPECT_EQ(Draw(0, 0, kW, kH, kW - 1, 0, -kW, kH, downBits.data(), &topDown), kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) EXPECT_EQ(At(x, y), first[y * kW + x]) << x << "," << y;
    // A top-down DIB stores its top row first: shown upright, it is at the top.
    Draw(0, 0, kW, kH, 0, 0, kW, kH, downBits.data(), &topDown);
    EXPECT_EQ(At(0, 0), Pixel(0, kH - 1));
}

TEST_F(StretchDibContract, ReadsThirtyTwoBitPixelsIgnoringTheFourthByte) {
    MakeSurface(kW, kH);
    const plat::BitmapInfoHeader header = Header(kW, kH, 32);
    std::vector<uint8_t> bits = MakeBits(32);
    for (std::size_t i = 3; i < bits.size(); i += 4) bits[i] = 0x77;
    Draw(0, 0, kW, kH, kW - 1, 0, -kW, kH, bits.data(), &header);
    EXPECT_EQ(At(0, 0), Pixel(3, 2));
    EXPECT_EQ(At(3, 2), Pixel(0, 0));
}

TEST_F(StretchDibContract, RowsAreDwordAligned) {
    // 3 pixels of 3 bytes: 9 bytes of pixels padded to a 12-byte row.
    MakeSurface(3, 2);
    const plat::BitmapInfoHeader header = Header(3, 2);
    const uint8_t bits[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
    Draw(0, 0, 3, 2, 0, 0, 3, 2, bits, &header);
    EXPECT_EQ(At(0, 0), 0x000D0C0Bu);  // the second stored row, shown on top
    EXPECT_EQ(At(2, 1), 0x00090807u);
}

TEST_F(StretchDibContract, ClipsTheDestinationToTheSurface) {
    MakeSurface(kW, kH);
    const plat::BitmapInfoHeader header = Header();
    const std::vector<uint8_t> bits = MakeBits(24);
    Draw(2, 1, kW, kH, 0, 0, kW, kH, bits.data(), &header);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const bool covered = x >= 2 && y >= 1;
            EXPECT_EQ(At(x, y), covered ? Pixel(x - 2, kH - 1 - (y - 1)) : kBackground) << x << "," << y;
        }
    }
}

TEST_F(StretchDibContract, LeavesDestinationPixelsWhoseSourceIsOutsideTheBitmap) {
    MakeSurface(kW, kH);
    const plat::BitmapInfoHeader header = Header();
    const std::vector<uint8_t> bits = MakeBits(24);
    // Columns 2..5 across, of which 4 and 5 do not exist; rows -1..1 down from 1.
    Draw(0, 0, kW, kH, 2, -1, kW, kH, bits.data(), &header);
    for (int y = 0; y < kH; ++y) {
        const int row = 1 - y;
        for (int x = 0; x < kW; ++x) {
            const int column = 2 + x;
            const bool inside = column < kW && row >= 0;
            EXPECT_EQ(At(x, y), inside ? Pixel(column, row) : kBackground) << x << "," << y;
        }
    }
}

// Packed pixels: 16-bit uncompressed (5-5-5), and BI_BITFIELDS at 16 and 32 bits with
// the three colour masks (red, green, blue) right after the header. Each channel is
// widened to 8 bits by repeating its bits below themselves. Every pixel distinct: red
// tells the stored row, green the column.
struct PackedCase {
    const char* name;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t masks[3];
};

void PrintTo(const PackedCase& t, std::ostream* os) { *os << t.name; }

class StretchDibPacked : public StretchDibContract, public ::testing::WithParamInterface<PackedCase> {};

TEST_P(StretchDibPacked, ShowsEachChannelWidenedToEightBits) {
    const PackedCase& t = GetParam();
    MakeSurface(kW, kH);
    struct {
        plat::BitmapInfoHeader header;
        uint32_t masks[3];
    } info = {Header(kW, kH, t.bitCount), {t.masks[0], t.masks[1], t.masks[2]}};
    info.header.biCompression = t.compression;
    const uint32_t masks[3] = {t.masks[0] != 0 ? t.masks[0] : 0x7C00, t.masks[1] != 0 ? t.masks[1] : 0x03E0,
                               t.masks[2] != 0 ? t.masks[2] : 0x001F};
    const auto fields = [&](int column, int row) {
        const uint32_t red = (1u << packedtest::MaskBits(masks[0])) - 1 - 3u * row;
        const uint32_t green = (1u << packedtest::MaskBits(masks[1])) - 1 - 5u * column;
        const uint32_t f[3] = {red, green, 1u + column + row};
        return std::vector<uint32_t>(f, f + 3);
    };
    const int bytes = t.bitCount / 8;
    const int stride = ((kW * t.bitCount + 31) / 32) * 4;
    std::vector<uint8_t> bits(static_cast<std::size_t>(stride * kH), 0xEE);
    for (int r = 0; r < kH; ++r) {
        for (int c = 0; c < kW; ++c) {
            const std::vector<uint32_t> f = fields(c, r);
            const uint32_t value = packedtest::Pack(masks, {f[0], f[1], f[2]});
            for (int i = 0; i < bytes; ++i) bits[static_cast<std::size_t>(r * stride + c * bytes + i)] = (value >> (8 * i)) & 0xFF;
        }
    }
    EXPECT_EQ(Draw(0, 0, kW, kH, kW - 1, 0, -kW, kH, bits.data(), &info.header), kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const std::vector<uint32_t> f = fields(kW - 1 - x, kH - 1 - y);
            EXPECT_EQ(At(x, y), packedtest::Shown(masks, {f[0], f[1], f[2]})) << t.name << " at " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, StretchDibPacked,
    ::testing::Values(PackedCase{"Rgb555", 16, 0, {0, 0, 0}},
                      PackedCase{"Bitfields555", 16, 3, {0x7C00, 0x03E0, 0x001F}},
                      PackedCase{"Bitfields565", 16, 3, {0xF800, 0x07E0, 0x001F}},
                      PackedCase{"Bitfields888", 32, 3, {0xFF0000, 0x00FF00, 0x0000FF}},
                      PackedCase{"Bitfields888BlueHigh", 32, 3, {0x0000FF, 0x00FF00, 0xFF0000}}),
    [](const ::testing::TestParamInfo<PackedCase>& info) { return std::string(info.param.name); });

// (GDI also draws 8-bit bitmaps and ignores biPlanes; the panes never hand it such a
// header, and the host's stand-in refuses them: see host_stretch_dib_test.cpp.)
TEST_F(StretchDibContract, RejectsBadInputWithoutDrawing) {
    MakeSurface(kW, kH);
    const std::vector<uint8_t> bits = MakeBits(24);
    struct Bad {
        const char* what;
        void (*spoil)(plat::BitmapInfoHeader&);
    };
    const Bad headers[] = {
        {"biSize 12", [](plat::BitmapInfoHeader& h) { h.biSize = 12; }},
        {"run-length coded", [](plat::BitmapInfoHeader& h) { h.biCompression = 1; }},
        {"zero width", [](plat::BitmapInfoHeader& h) { h.biWidth = 0; }},
        {"negative width", [](plat::BitmapInfoHeader& h) { h.biWidth = -kW; }},
        {"zero height", [](plat::BitmapInfoHeader& h) { h.biHeight = 0; }},
    };
    for (const Bad& bad : headers) {
        plat::BitmapInfoHeader header = Header();
        bad.spoil(header);
        EXPECT_EQ(Draw(0, 0, kW, kH, 0, 0, kW, kH, bits.data(), &header), 0) << bad.what;
    }
    const plat::BitmapInfoHeader good = Header();
    // An empty source is refused; an empty destination draws nothing, though GDI still
    // answers with the bitmap's row count.
    EXPECT_EQ(Draw(0, 0, kW, kH, 0, 0, 0, kH, bits.data(), &good), 0);
    EXPECT_EQ(Draw(0, 0, kW, kH, 0, 0, kW, 0, bits.data(), &good), 0);
    EXPECT_EQ(Draw(0, 0, 0, kH, 0, 0, kW, kH, bits.data(), &good), kH);
    EXPECT_EQ(Draw(0, 0, kW, 0, 0, 0, kW, kH, bits.data(), &good), kH);
    EXPECT_EQ(Draw(0, 0, kW, kH, 0, 0, kW, kH, nullptr, &good), 0);
    EXPECT_EQ(Draw(0, 0, kW, kH, 0, 0, kW, kH, bits.data(), nullptr), 0);
    EXPECT_EQ(plat::StretchDibToDc(nullptr, 0, 0, kW, kH, 0, 0, kW, kH, bits.data(), &good), 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) EXPECT_EQ(At(x, y), kBackground) << x << "," << y;
}

}  // namespace
