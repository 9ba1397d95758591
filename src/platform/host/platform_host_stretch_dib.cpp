// StretchDIBits on the host, the counterpart of platform_win32_stretch_dib.cpp: the GDI
// behaviour the panes rely on, reproduced on a window's pixel surface and held to GDI's
// by the contract tests. Uncompressed 16-bit
// (5-5-5), 24- and 32-bit DIBs and BI_BITFIELDS ones of 16 and 32 bits with their three
// colour masks after the header, each channel widened to 8 bits as GDI does (its bits
// repeated below themselves), bottom-up or top-down, mirrored in each direction where
// the source and destination extents differ in sign. Enlarged (or kept) along an axis,
// each destination pixel shows the source pixel under its centre; shrunk, the source
// pixels that merge into one destination pixel are ANDed, as the default stretch mode
// (BLACKONWHITE) does. Source pixels outside the bitmap and destination pixels outside
// the surface are clipped. Like GDI, the blit reads every byte of the source rectangle
// (clipped to the bitmap) from the bits it is given, not only the pixels that land on
// the surface, so the address sanitizer sees every byte real GDI would touch.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/dib.h"
#include "platform/host/host_platform.h"
#include "platform/host/host_state.h"
#include "platform/platform.h"

namespace plat {
namespace {

// The span one extent covers, as GDI reads it: a positive extent runs forward from the
// origin, a negative one backwards, the origin included either way.
struct Span {
    int64_t low;
    int64_t count;
};

Span SpanOf(int origin, int extent) {
    const int64_t o = origin;
    const int64_t e = extent;
    return e > 0 ? Span{o, e} : Span{o + e + 1, -e};
}

// The source steps (counted from the start of the source span in the blit's direction)
// that land on destination step i of a span of dst steps: the one under the destination
// pixel's centre (ties to the start) when the blit enlarges or keeps the size, the run
// that merges into it when it shrinks.
Span StepsFor(int64_t i, int64_t src, int64_t dst) {
    if (dst >= src) return Span{((2 * i + 1) * src - 1) / (2 * dst), 1};
    const int64_t first = (i * src + dst - 1) / dst;
    const int64_t end = ((i + 1) * src + dst - 1) / dst;
    return Span{first, end - first};
}

// One colour channel of a packed pixel: where its mask lies and how wide it is.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(uint32_t m) : mask(m) {
        if (m == 0) return;
        while (((m >> shift) & 1u) == 0) ++shift;
        int top = 31;
        while (((m >> top) & 1u) == 0) --top;
        bits = top - shift + 1;
    }
    // The channel of `pixel` as 8 bits: a wider field keeps its top 8 bits, a narrower one
    // goes to the top and is repeated once below itself (5 bits v: v << 3 | v >> 2).
    uint32_t Of(uint32_t pixel) const {
        if (bits == 0) return 0;
        const uint32_t field = (pixel & mask) >> shift;
        if (bits >= 8) return (field >> (bits - 8)) & 0xFF;
        uint32_t value = field << (8 - bits);
        value |= value >> bits;
        return value & 0xFF;
    }
};

// How a bitmap's pixels are stored: 3 or 4 bytes of blue, green, red (and a byte unused),
// or a 16- or 32-bit value split by colour masks.
struct PixelFormat {
    int64_t bytesPerPixel;
    bool masked;
    Channel red;
    Channel green;
    Channel blue;

    static PixelFormat Of(const BitmapInfoHeader& h, const void* bitmapInfo) {
        uint32_t masks[3] = {0, 0, 0};
        if (DibMaskBytes(h) != 0) std::memcpy(masks, static_cast<const uint8_t*>(bitmapInfo) + sizeof h, sizeof masks);
        const DibMasks m = DibColourMasks(h, masks);
        const bool masked = h.biBitCount == 16 || h.biCompression == kBiBitfields;
        return PixelFormat{h.biBitCount / 8, masked, Channel(m.red), Channel(m.green), Channel(m.blue)};
    }
    // The pixel at `column` of a stored row, as 0x00RRGGBB.
    uint32_t Pixel(const uint8_t* row, int64_t column) const {
        const uint8_t* const p = row + column * bytesPerPixel;
        if (!masked) return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[0]};
        uint32_t value = uint32_t{p[0]} | (uint32_t{p[1]} << 8);
        if (bytesPerPixel == 4) value |= (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
        return (red.Of(value) << 16) | (green.Of(value) << 8) | blue.Of(value);
    }
};

// Where TouchSourceRect leaves its sum; written under the window lock that every blit
// onto a surface holds.
volatile uint32_t touchedSum = 0;

// Reads every byte of the covered columns of every covered row: what GDI converts
// before it scales. The sum goes to a volatile sink so the reads are not optimised away.
void TouchSourceRect(const uint8_t* data, int64_t width, int64_t rows, bool bottomUp, int64_t bytesPerPixel,
                     int64_t stride, Span srcX, Span srcY) {
    const int64_t firstColumn = srcX.low > 0 ? srcX.low : 0;
    const int64_t endColumn = srcX.low + srcX.count < width ? srcX.low + srcX.count : width;
    const int64_t firstRow = srcY.low > 0 ? srcY.low : 0;
    const int64_t endRow = srcY.low + srcY.count < rows ? srcY.low + srcY.count : rows;
    if (firstColumn >= endColumn || firstRow >= endRow) return;
    uint32_t sum = 0;
    for (int64_t pictureRow = firstRow; pictureRow < endRow; ++pictureRow) {
        const int64_t storedRow = bottomUp ? pictureRow : rows - 1 - pictureRow;
        const uint8_t* at = data + storedRow * stride + firstColumn * bytesPerPixel;
        const uint8_t* const end = data + storedRow * stride + endColumn * bytesPerPixel;
        // Eight bytes at a time, then the rest one by one: the same bytes, fewer reads.
        for (; end - at >= 8; at += 8) {
            uint64_t word;
            std::memcpy(&word, at, sizeof word);
            sum += static_cast<uint32_t>(word) ^ static_cast<uint32_t>(word >> 32);
        }
        for (; at < end; ++at) sum += *at;
    }
    touchedSum = sum;
}

// The latest call's record, for the tests (host::LastStretchDib).
void Record(const void* bitmapInfo, const BitmapInfoHeader& header, const void* bits) {
    hostimpl::DrawingPart& d = hostimpl::TheHostState().drawing;
    std::lock_guard<std::mutex> lock(d.mutex);
    d.last = host::StretchDibRecord{bitmapInfo, header, bits};
    ++d.count;
}

}  // namespace

namespace host {

StretchDibRecord LastStretchDib() {
    hostimpl::DrawingPart& d = hostimpl::TheHostState().drawing;
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.last;
}

long StretchDibCount() {
    hostimpl::DrawingPart& d = hostimpl::TheHostState().drawing;
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.count;
}

}  // namespace host

int StretchDibToDc(DcHandle dc,
                   int xDest, int yDest, int destWidth, int destHeight,
                   int xSrc, int ySrc, int srcWidth, int srcHeight,
                   const void* bits, const void* bitmapInfo) {
    if (dc == nullptr || bits == nullptr || bitmapInfo == nullptr) return 0;
    if (srcWidth == 0 || srcHeight == 0) return 0;
    BitmapInfoHeader h;
    std::memcpy(&h, bitmapInfo, sizeof(h));
    Record(bitmapInfo, h, bits);
    if (!IsDrawableRgbDib(h)) return 0;

    const int64_t width = h.biWidth;
    const int64_t rows = h.biHeight > 0 ? int64_t{h.biHeight} : -int64_t{h.biHeight};
    // GDI answers with the bitmap's row count, whatever part of it was drawn (nothing,
    // for an empty destination).
    const int answer = rows > INT32_MAX ? INT32_MAX : static_cast<int>(rows);
    if (destWidth == 0 || destHeight == 0) return answer;
    const bool bottomUp = h.biHeight > 0;
    const PixelFormat format = PixelFormat::Of(h, bitmapInfo);
    const int64_t bytesPerPixel = format.bytesPerPixel;
    const int64_t stride = DibStride(width, h.biBitCount);
    const uint8_t* const data = static_cast<const uint8_t*>(bits);

    const Span srcX = SpanOf(xSrc, srcWidth);
    const Span srcY = SpanOf(ySrc, srcHeight);
    const Span dstX = SpanOf(xDest, destWidth);
    const Span dstY = SpanOf(yDest, destHeight);
    const bool mirrorX = (srcWidth > 0) != (destWidth > 0);
    const bool mirrorY = (srcHeight > 0) != (destHeight > 0);

    const bool drawn = hostimpl::DrawOnDc(dc, [&](uint32_t* pixels, int surfW, int surfH) {
        TouchSourceRect(data, width, rows, bottomUp, bytesPerPixel, stride, srcX, srcY);
        const int64_t firstX = dstX.low > 0 ? dstX.low : 0;
        const int64_t endX = dstX.low + dstX.count < surfW ? dstX.low + dstX.count : surfW;
        const int64_t firstY = dstY.low > 0 ? dstY.low : 0;
        const int64_t endY = dstY.low + dstY.count < surfH ? dstY.low + dstY.count : surfH;
        // The source steps of each destination column, worked out once per blit.
        std::vector<Span> columns(endX > firstX ? static_cast<std::size_t>(endX - firstX) : 0);
        for (int64_t x = firstX; x < endX; ++x) {
            columns[static_cast<std::size_t>(x - firstX)] = StepsFor(x - dstX.low, srcX.count, dstX.count);
        }
        // The stored rows that merge into one destination row; their pixels are ANDed
        // once widened to 8 bits a channel, as GDI converts before it stretches.
        std::vector<const uint8_t*> merging;
        for (int64_t y = firstY; y < endY; ++y) {
            // y counts from the destination's top; picture rows count up from the bottom,
            // so an unmirrored blit puts the highest covered picture row at the top.
            const Span rowSteps = StepsFor(y - dstY.low, srcY.count, dstY.count);
            merging.clear();
            for (int64_t r = rowSteps.low; r < rowSteps.low + rowSteps.count; ++r) {
                const int64_t pictureRow = mirrorY ? srcY.low + r : srcY.low + srcY.count - 1 - r;
                if (pictureRow < 0 || pictureRow >= rows) continue;
                merging.push_back(data + (bottomUp ? pictureRow : rows - 1 - pictureRow) * stride);
            }
            if (merging.empty()) continue;
            uint32_t* const out = pixels + y * surfW;
            for (int64_t x = firstX; x < endX; ++x) {
                const Span columnSteps = columns[static_cast<std::size_t>(x - firstX)];
                uint32_t merged = 0x00FFFFFF;
                bool any = false;
                for (int64_t c = columnSteps.low; c < columnSteps.low + columnSteps.count; ++c) {
                    const int64_t column = mirrorX ? srcX.low + srcX.count - 1 - c : srcX.low + c;
                    if (column < 0 || column >= width) continue;
                    for (const uint8_t* row : merging) merged &= format.Pixel(row, column);
                    any = true;
                }
                if (any) out[x] = merged;
            }
        }
    });
    return drawn ? answer : 0;
}

}  // namespace plat
