// What is known of a device-independent bitmap's header wherever one is drawn (the
// host backend's stretch-blit, and the portable code that checks a header before it
// hands it to StretchDibToDc): which headers describe a drawable bitmap, where its
// pixels begin after the header, how its colours are packed and how long each stored
// row is.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace plat {

// biCompression of an uncompressed bitmap (BI_RGB) and of one whose pixels are packed
// as three colour masks say (BI_BITFIELDS).
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

// True for the RGB bitmaps drawn here, those whose every row's length and colours follow
// from the header alone: a 40-byte header, one plane, a positive width, a height other
// than 0 (positive for rows stored bottom-up, negative for top-down), and either
// uncompressed (BI_RGB) at 16, 24 or 32 bits per pixel, or BI_BITFIELDS at 16 or 32 bits,
// with its three colour masks right after the header. Palettes, compressed formats and
// everything else are not drawn.
inline bool IsDrawableRgbDib(const BitmapInfoHeader& h) {
    if (h.biSize != sizeof(BitmapInfoHeader) || h.biPlanes != 1 || h.biWidth <= 0 || h.biHeight == 0) return false;
    if (h.biCompression == kBiRgb) return h.biBitCount == 16 || h.biBitCount == 24 || h.biBitCount == 32;
    if (h.biCompression == kBiBitfields) return h.biBitCount == 16 || h.biBitCount == 32;
    return false;
}

// Bytes between the header and the pixels of a packed bitmap that IsDrawableRgbDib
// accepts: the three 32-bit colour masks of a BI_BITFIELDS one (red, green, blue).
inline uint32_t DibMaskBytes(const BitmapInfoHeader& h) { return h.biCompression == kBiBitfields ? 12 : 0; }

// The colour masks (red, green, blue) of a bitmap that IsDrawableRgbDib accepts:
// `masks` (the three 32-bit values after the header) for BI_BITFIELDS, else those GDI
// gives uncompressed pixels: 5-5-5 at 16 bits, 8-8-8 at 24 and 32.
struct DibMasks {
    uint32_t red;
    uint32_t green;
    uint32_t blue;
};
inline DibMasks DibColourMasks(const BitmapInfoHeader& h, const uint32_t* masks) {
    if (h.biCompression == kBiBitfields && masks != nullptr) return DibMasks{masks[0], masks[1], masks[2]};
    if (h.biBitCount == 16) return DibMasks{0x7C00, 0x03E0, 0x001F};
    return DibMasks{0xFF0000, 0x00FF00, 0x0000FF};
}

// Bytes from one stored row to the next: each row is padded to a multiple of 4 bytes.
inline int64_t DibStride(int64_t width, int64_t bitCount) { return ((width * bitCount + 31) / 32) * 4; }

}  // namespace plat
