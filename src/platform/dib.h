// What is known of a device-independent bitmap's header wherever one is drawn (the
// host backend's stretch-blit, and the portable code that checks a header before it
// hands it to StretchDibToDc): which headers describe a drawable bitmap, and how long
// each stored row is.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace plat {

// biCompression of an uncompressed bitmap (BI_RGB).
constexpr uint32_t kBiRgb = 0;

// True for the uncompressed RGB bitmaps drawn here: a 40-byte header, one plane, uncompressed,
// 24 or 32 bits per pixel, a positive width and a height other than 0 (positive for
// rows stored bottom-up, negative for top-down).
inline bool IsDrawableRgbDib(const BitmapInfoHeader& h) {
    return h.biSize == sizeof(BitmapInfoHeader) && h.biPlanes == 1 && h.biCompression == kBiRgb &&
           (h.biBitCount == 24 || h.biBitCount == 32) && h.biWidth > 0 && h.biHeight != 0;
}

// Bytes from one stored row to the next: each row is padded to a multiple of 4 bytes.
inline int64_t DibStride(int64_t width, int64_t bitCount) { return ((width * bitCount + 31) / 32) * 4; }

}  // namespace plat
