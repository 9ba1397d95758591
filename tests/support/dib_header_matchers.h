// Matchers for a BITMAPINFOHEADER read back from a buffer or a resource: the one place
// the tests name its fields, so that a failure says which field is wrong and what it
// held.
#pragma once

#include <gmock/gmock.h>

#include <cstdint>

#include "platform/platform.h"

namespace dibtest {

using Header = plat::BitmapInfoHeader;

// A 40-byte header of an uncompressed bitmap of width x height pixels, bitCount bits
// each, in one plane.
inline ::testing::Matcher<const Header&> IsRgbHeader(int32_t width, int32_t height, uint16_t bitCount) {
    using ::testing::AllOf;
    using ::testing::Eq;
    using ::testing::Field;
    return AllOf(Field("biSize", &Header::biSize, Eq(40u)), Field("biWidth", &Header::biWidth, Eq(width)),
                 Field("biHeight", &Header::biHeight, Eq(height)),
                 Field("biPlanes", &Header::biPlanes, Eq(uint16_t{1})),
                 Field("biBitCount", &Header::biBitCount, Eq(bitCount)),
                 Field("biCompression", &Header::biCompression, Eq(0u)));
}

// The header of a packed 24-bit picture of width x height whose rows need no filler:
// the above, the pixel area's size, and nothing in the remaining fields.
inline ::testing::Matcher<const Header&> IsPacked24BitHeader(int32_t width, int32_t height) {
    using ::testing::AllOf;
    using ::testing::Eq;
    using ::testing::Field;
    return AllOf(IsRgbHeader(width, height, 24),
                 Field("biSizeImage", &Header::biSizeImage, Eq(static_cast<uint32_t>(width * height * 3))),
                 Field("biXPelsPerMeter", &Header::biXPelsPerMeter, Eq(0)),
                 Field("biYPelsPerMeter", &Header::biYPelsPerMeter, Eq(0)),
                 Field("biClrUsed", &Header::biClrUsed, Eq(0u)),
                 Field("biClrImportant", &Header::biClrImportant, Eq(0u)));
}

}  // namespace dibtest
