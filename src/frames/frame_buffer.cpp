// The frame buffers' allocation and release, the depth-to-gray conversion and the
// drawing of a frame into a pane. The camera library may write any header into a
// buffer, so the conversion and the drawing bound what they touch by the pixel area
// itself, never by the header alone.
#include "frames/frame_buffer.h"

#include <cstring>

#include "frames/gray_expand.h"
#include "platform/dib.h"

namespace frames {

const wchar_t* const kMemoryAllocationError = L"Memory allocation error";

namespace {

void WriteInitialHeader(BitmapInfoHeader* header) {
    std::memset(header, 0, sizeof(*header));
    header->biSize = kHeaderBytes;
    header->biWidth = kMaxWidth;
    header->biHeight = kMaxHeight;
    header->biPlanes = 1;
    header->biBitCount = 24;
    header->biCompression = plat::kBiRgb;
    header->biSizeImage = kPixelAreaBytes;
}

// Pixels the conversion may handle: the source holds one byte and the destination
// three bytes per pixel, so the destination is the tighter bound.
constexpr int64_t kMaxGrayPixels = kPixelAreaBytes / 3;

}  // namespace

int AllocateFrameBuffers(FrameBuffer* (&slots)[kSlotCount]) {
    if (slots[kSlotCamera] != nullptr) return 0;
    int failed = 0;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        slots[slot] = static_cast<FrameBuffer*>(plat::AllocFixedZeroed(kFrameBufferBytes));
        if (slots[slot] == nullptr) {
            // The slot stays null and the camera incomplete (CameraBuffersComplete), so
            // its controller refuses to stream rather than write through it.
            ++failed;
            continue;
        }
        WriteInitialHeader(&slots[slot]->header);
    }
    return failed;
}

void ReleaseFrameBuffers(FrameBuffer* (&slots)[kSlotCount]) {
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (slots[slot] != nullptr) plat::FreeFixed(slots[slot]);
        slots[slot] = nullptr;
    }
}

bool CameraBuffersComplete(FrameBuffer* const (&slots)[kSlotCount]) {
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (slots[slot] == nullptr) return false;
    }
    return true;
}

BitmapInfoHeader ReadHeaderOnce(const FrameBuffer* frame) {
    BitmapInfoHeader copy;
    const unsigned char* from = reinterpret_cast<const unsigned char*>(&frame->header);
    unsigned char* to = reinterpret_cast<unsigned char*>(&copy);
#if defined(__GNUC__) || defined(__clang__)
    // Relaxed atomic loads: the library may store into this header from its own thread
    // while we read it, and a torn copy is harmless once it is checked as a whole.
    for (std::size_t i = 0; i < sizeof copy; ++i) to[i] = __atomic_load_n(from + i, __ATOMIC_RELAXED);
#else
    const volatile unsigned char* source = from;
    for (std::size_t i = 0; i < sizeof copy; ++i) to[i] = source[i];
#endif
    return copy;
}

void ConvertDepthToGray(const FrameBuffer* src, FrameBuffer* dst) {
    if (src == nullptr || dst == nullptr) return;
    // One read of each header: the count comes from the destination's header as the
    // previous frame left it, and the source's header is copied as it was read then,
    // whatever the library writes into either meanwhile.
    const BitmapInfoHeader previous = ReadHeaderOnce(dst);
    const BitmapInfoHeader incoming = ReadHeaderOnce(src);
    // The count is the signed product of the two sides, taken without wrapping: two
    // negative sides make a positive count like two positive ones, and only a count of
    // 0 or less writes no pixel. Whatever the header says, the pixel areas bound it.
    const int64_t width = previous.biWidth;
    const int64_t height = previous.biHeight;
    int64_t count = width * height;
    if (count < 0) count = 0;
    if (count > kMaxGrayPixels) count = kMaxGrayPixels;
    ExpandGrayToBgr24(src->pixels, dst->pixels, static_cast<std::size_t>(count));
    std::memcpy(&dst->header, &incoming, sizeof(BitmapInfoHeader));
}

PaneDrawing HeaderForPane(const BitmapInfoHeader& header, BitmapInfoHeader* drawn) {
    BitmapInfoHeader info = header;
    if (!plat::IsDrawableRgbDib(info)) return PaneDrawing::kNothing;
    // 24- and 32-bit RGB bitmaps carry no colour table: nothing may be read after the
    // header as one.
    info.biClrUsed = 0;
    info.biClrImportant = 0;

    // Only as many rows as the pixel area holds are ever described to the blit.
    const int64_t stride = plat::DibStride(info.biWidth, info.biBitCount);
    if (stride > int64_t{kPixelAreaBytes}) return PaneDrawing::kNothing;
    const int64_t rowsThatFit = int64_t{kPixelAreaBytes} / stride;
    const int64_t rows = info.biHeight > 0 ? int64_t{info.biHeight} : -int64_t{info.biHeight};
    PaneDrawing result = PaneDrawing::kWhole;
    if (rows > rowsThatFit) {
        info.biHeight = static_cast<int32_t>(info.biHeight > 0 ? rowsThatFit : -rowsThatFit);
        result = PaneDrawing::kRowsCut;
    }
    if (drawn != nullptr) *drawn = info;
    return result;
}

bool HeaderOverflowsPixelArea(const BitmapInfoHeader& header) {
    const int64_t rows = header.biHeight > 0 ? int64_t{header.biHeight} : -int64_t{header.biHeight};
    const int64_t width = header.biWidth > 0 ? int64_t{header.biWidth} : -int64_t{header.biWidth};
    return plat::DibStride(width, header.biBitCount) * rows > int64_t{kPixelAreaBytes};
}

void DrawIntoPane(plat::DcHandle dc, const plat::Rect& pane, const FrameBuffer* frame,
                  Presentation presentation) {
    if (frame == nullptr) return;
    // The library may rewrite the header at any moment (slot 0 is one of its buffers),
    // so it is read once; only the checked and clamped copy reaches the blit, which
    // would otherwise read the live header a second time.
    BitmapInfoHeader info;
    if (HeaderForPane(ReadHeaderOnce(frame), &info) == PaneDrawing::kNothing) return;

    const int32_t w = info.biWidth;
    const int32_t h = info.biHeight;
    const bool depthView = presentation == Presentation::DepthView;
    plat::StretchDibToDc(dc, 0, 0, pane.right - pane.left, pane.bottom - pane.top,
                         w - 1, depthView ? h - 1 : 0, -w, depthView ? -h : h,
                         frame->pixels, &info);
}

}  // namespace frames
