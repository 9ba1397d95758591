// What the frames code and the host stretch-blit both know of a device-independent
// bitmap's header: which headers describe a bitmap they can draw, and how long each
// stored row is.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace plat {

// biCompression of an uncompressed bitmap (BI_RGB).
constexpr uint32_t kBiRgb = 0;

// True for the bitmaps a pane can show: a 40-byte header, one plane, uncompressed,
// 24 or 32 bits per pixel, a positive width and a height other than 0 (positive for
// rows stored bottom-up, negative for top-down).
inline bool IsDrawableRgbDib(const BitmapInfoHeader& h) {
    return h.biSize == sizeof(BitmapInfoHeader) && h.biPlanes == 1 && h.biCompression == kBiRgb &&
           (h.biBitCount == 24 || h.biBitCount == 32) && h.biWidth > 0 && h.biHeight != 0;
}

// Bytes from one stored row to the next: each row is padded to a multiple of 4 bytes.
inline int64_t DibStride(int64_t width, int64_t bitCount) { return ((width * bitCount + 31) / 32) * 4; }

}  // namespace plat
