// StretchDibToDc on real GDI, beyond the contract's table
// (tests/contract/stretch_dib_contract_test.cpp, which mirrors and scales a small bitmap
// on every backend): a packed bitmap (40-byte header followed by its pixels, as a frame
// buffer holds one) of a whole VGA frame halved into a QVGA pane with the panes' two
// presentations, and the device context's stretch mode left as found.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "win32_test_support.h"

namespace {

// A 24-bit bottom-up packed bitmap of width x height, every pixel telling its place:
// blue = column (low byte), red = 0x80 | column's high bits, green = stored row.
// Callers pick sizes whose rows need no filler bytes.
std::vector<uint8_t> PackedBitmap(int width, int height, int blockSize = 1) {
    std::vector<uint8_t> packed(40 + static_cast<std::size_t>(width) * height * 3, 0);
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(width * height * 3);
    std::memcpy(packed.data(), &header, sizeof(header));
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            uint8_t* pixel = packed.data() + 40 + (static_cast<std::size_t>(row) * width + column) * 3;
            const int x = column / blockSize;
            const int y = row / blockSize;
            pixel[0] = static_cast<uint8_t>(x & 0xFF);
            pixel[1] = static_cast<uint8_t>(y);
            pixel[2] = static_cast<uint8_t>(0x80 | (x >> 8));
        }
    }
    return packed;
}

// The column and stored row (in blocks) that a pixel drawn from PackedBitmap came from.
struct Origin {
    int column;
    int row;
    bool operator==(const Origin& other) const { return column == other.column && row == other.row; }
};

Origin OriginOf(uint32_t rgb) {
    const int blue = rgb & 0xFF;
    const int green = (rgb >> 8) & 0xFF;
    const int red = (rgb >> 16) & 0xFF;
    if ((red & 0x80) == 0) return Origin{-1, -1};  // nothing drawn there
    return Origin{((red & 0x7F) << 8) | blue, green};
}

// A DIB section that a packed bitmap is drawn into the way a pane is drawn.
class DibSurface : public w32test::DibSection {
public:
    using DibSection::DibSection;

    // Destination 0, 0 over the whole surface, source arguments as given.
    int Draw(const std::vector<uint8_t>& packed, int xSrc, int ySrc, int srcWidth, int srcHeight) const {
        return plat::StretchDibToDc(Dc(), 0, 0, Width(), Height(), xSrc, ySrc, srcWidth, srcHeight,
                                    packed.data() + 40, packed.data());
    }
};

// The two presentations of a pane: the source arguments computed from the bitmap's
// width W and height H, and where each source pixel lands.
struct Presentation {
    const char* name;
    bool depthView;  // source y = H - 1 and height -H; otherwise y = 0 and height +H
};

const Presentation kPresentations[] = {{"camera picture", false}, {"depth view", true}};

int SourceY(const Presentation& p, int height) { return p.depthView ? height - 1 : 0; }
int SourceHeight(const Presentation& p, int height) { return p.depthView ? -height : height; }

// Where the pixel at (x, y from the top) of a destination of the source's size comes
// from: both presentations mirror left to right; the camera picture shows stored row
// 0 at the bottom (bottom-up rows, not mirrored), the depth view at the top.
Origin Expected(const Presentation& p, int x, int yFromTop, int width, int height) {
    return Origin{width - 1 - x, p.depthView ? yFromTop : height - 1 - yFromTop};
}

// A VGA frame into a QVGA pane: every 2 x 2 block of the source is one colour, so the
// result does not depend on how the stretch mode combines the pixels it drops.
TEST(StretchDib, HalvesAVgaFrameIntoAQvgaPaneMirrored) {
    const std::vector<uint8_t> packed = PackedBitmap(640, 480, 2);
    for (const Presentation& p : kPresentations) {
        SCOPED_TRACE(p.name);
        DibSurface surface(320, 240);
        ASSERT_TRUE(surface.Ready());
        EXPECT_EQ(surface.Draw(packed, 639, SourceY(p, 480), -640, SourceHeight(p, 480)), 480);
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                const Origin got = OriginOf(surface.Pixel(x, y));
                const Origin want = Expected(p, x, y, 320, 240);
                ASSERT_TRUE(got == want) << "destination (" << x << ", " << y << ") shows block " << got.column
                                         << ", " << got.row << "; expected " << want.column << ", " << want.row;
            }
        }
    }
}

// The call leaves the device context's stretch mode alone. In the default mode
// (BLACKONWHITE) GDI keeps shrinking by ANDing the pixels it merges: with every
// column's blue byte missing just its own bit, a halved pixel shows which two source
// columns met in it.
TEST(StretchDib, LeavesTheStretchModeAsFoundAndShrinksWithIt) {
    constexpr int kWidth = 8;
    constexpr int kHeight = 2;
    std::vector<uint8_t> packed = PackedBitmap(kWidth, kHeight);
    for (int row = 0; row < kHeight; ++row) {
        for (int column = 0; column < kWidth; ++column) {
            uint8_t* pixel = packed.data() + 40 + (static_cast<std::size_t>(row) * kWidth + column) * 3;
            pixel[0] = static_cast<uint8_t>(~(1u << column));
            pixel[1] = 0xFF;
            pixel[2] = 0x80;
        }
    }
    struct ModeCase {
        int mode;  // 0: the context's default
        int expectedMode;
        uint8_t leftEdgeBlue;  // destination x = 0 of the mirrored, halved picture
    } const cases[] = {
        {0, BLACKONWHITE, static_cast<uint8_t>(~((1u << 7) | (1u << 6)))},  // columns 7 AND 6
        {COLORONCOLOR, COLORONCOLOR, static_cast<uint8_t>(~(1u << 6))},     // column 6 alone
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.expectedMode);
        DibSurface surface(kWidth / 2, 1);
        ASSERT_TRUE(surface.Ready());
        if (c.mode != 0) SetStretchBltMode(surface.Dc(), c.mode);
        surface.Draw(packed, kWidth - 1, 0, -kWidth, kHeight);
        EXPECT_EQ(GetStretchBltMode(surface.Dc()), c.expectedMode);
        EXPECT_EQ(surface.Pixel(0, 0) & 0xFF, c.leftEdgeBlue);
    }
}

}  // namespace
