// StretchDIBits on the host, the counterpart of platform_win32_stretch_dib.cpp: the GDI
// behaviour the panes rely on, reproduced on a window's pixel surface and held to GDI's
// by the contract tests. Uncompressed 24- and
// 32-bit DIBs, bottom-up or top-down, mirrored in each direction where the source and
// destination extents differ in sign. Enlarged (or kept) along an axis, each destination
// pixel shows the source pixel under its centre; shrunk, the source pixels that merge
// into one destination pixel are ANDed, as the default stretch mode (BLACKONWHITE) does.
// Source pixels outside the bitmap and destination pixels outside the surface are
// clipped. Like GDI, the blit reads every byte of the source
// rectangle (clipped to the bitmap) from the bits it is given, not only the pixels that
// land on the surface, so the address sanitizer sees every byte real GDI would touch.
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
    const int64_t bytesPerPixel = h.biBitCount / 8;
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
        // The stored rows that merge into one destination row, ANDed a word at a time.
        std::vector<uint8_t> mergedRow;
        for (int64_t y = firstY; y < endY; ++y) {
            // y counts from the destination's top; picture rows count up from the bottom,
            // so an unmirrored blit puts the highest covered picture row at the top.
            const Span rowSteps = StepsFor(y - dstY.low, srcY.count, dstY.count);
            const uint8_t* row = nullptr;
            for (int64_t r = rowSteps.low; r < rowSteps.low + rowSteps.count; ++r) {
                const int64_t pictureRow = mirrorY ? srcY.low + r : srcY.low + srcY.count - 1 - r;
                if (pictureRow < 0 || pictureRow >= rows) continue;
                const uint8_t* const stored = data + (bottomUp ? pictureRow : rows - 1 - pictureRow) * stride;
                if (row == nullptr) {
                    row = stored;
                    continue;
                }
                if (row != mergedRow.data()) {
                    mergedRow.assign(row, row + stride);
                    row = mergedRow.data();
                }
                int64_t i = 0;
                for (; stride - i >= 8; i += 8) {
                    uint64_t a;
                    uint64_t b;
                    std::memcpy(&a, &mergedRow[static_cast<std::size_t>(i)], sizeof a);
                    std::memcpy(&b, stored + i, sizeof b);
                    a &= b;
                    std::memcpy(&mergedRow[static_cast<std::size_t>(i)], &a, sizeof a);
                }
                for (; i < stride; ++i) mergedRow[static_cast<std::size_t>(i)] &= stored[i];
            }
            if (row == nullptr) continue;
            uint32_t* const out = pixels + y * surfW;
            for (int64_t x = firstX; x < endX; ++x) {
                const Span columnSteps = columns[static_cast<std::size_t>(x - firstX)];
                uint32_t merged = 0x00FFFFFF;
                bool any = false;
                for (int64_t c = columnSteps.low; c < columnSteps.low + columnSteps.count; ++c) {
                    const int64_t column = mirrorX ? srcX.low + srcX.count - 1 - c : srcX.low + c;
                    if (column < 0 || column >= width) continue;
                    const uint8_t* const p = row + column * bytesPerPixel;
                    merged &= (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[0]};
                    any = true;
                }
                if (any) out[x] = merged;
            }
        }
    });
    return drawn ? answer : 0;
}

}  // namespace plat
