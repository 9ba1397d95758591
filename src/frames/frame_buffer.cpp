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

namespace {

// Copies `count` bytes with one read of each, safe while another thread (the camera
// library's) stores into them.
void CopyBytesOnce(unsigned char* to, const unsigned char* from, std::size_t count) {
#if defined(__GNUC__) || defined(__clang__)
    // Relaxed atomic loads: the library may store into these bytes from its own thread
    // while we read them, and a torn copy is harmless once it is checked as a whole.
    for (std::size_t i = 0; i < count; ++i) to[i] = __atomic_load_n(from + i, __ATOMIC_RELAXED);
#else
    const volatile unsigned char* source = from;
    for (std::size_t i = 0; i < count; ++i) to[i] = source[i];
#endif
}

}  // namespace

BitmapInfoHeader ReadHeaderOnce(const FrameBuffer* frame) {
    BitmapInfoHeader copy;
    CopyBytesOnce(reinterpret_cast<unsigned char*>(&copy), reinterpret_cast<const unsigned char*>(&frame->header),
                  sizeof copy);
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

bool HeaderAsDrawn(const BitmapInfoHeader& header, BitmapInfoHeader* drawn) {
    if (!plat::IsDrawableRgbDib(header)) return false;
    BitmapInfoHeader info = header;
    // The colour masks of a BI_BITFIELDS bitmap follow the header; no other colour table
    // is read after the header or the masks.
    info.biClrUsed = 0;
    info.biClrImportant = 0;
    // Only as many rows as what follows the header (and the masks) holds are ever
    // described to the blit.
    const int64_t area = int64_t{kPixelAreaBytes} - plat::DibMaskBytes(info);
    const int64_t stride = plat::DibStride(info.biWidth, info.biBitCount);
    if (stride > area) return false;
    const int64_t rowsThatFit = area / stride;
    const int64_t rows = info.biHeight > 0 ? int64_t{info.biHeight} : -int64_t{info.biHeight};
    if (rows > rowsThatFit) info.biHeight = static_cast<int32_t>(info.biHeight > 0 ? rowsThatFit : -rowsThatFit);
    if (drawn != nullptr) *drawn = info;
    return true;
}

bool HeaderOverflowsPixelArea(const BitmapInfoHeader& header) {
    const int64_t rows = header.biHeight > 0 ? int64_t{header.biHeight} : -int64_t{header.biHeight};
    const int64_t width = header.biWidth > 0 ? int64_t{header.biWidth} : -int64_t{header.biWidth};
    const int64_t area = int64_t{kPixelAreaBytes} - plat::DibMaskBytes(header);
    return plat::DibStride(width, header.biBitCount) * rows > area;
}

void DrawIntoPane(plat::DcHandle dc, const plat::Rect& pane, const FrameBuffer* frame,
                  Presentation presentation) {
    if (frame == nullptr) return;
    // The library may rewrite the header at any moment (slot 0 is one of its buffers),
    // so it is read once; only the checked and clamped copy reaches the blit, which
    // would otherwise read the live header a second time. The colour masks of a
    // BI_BITFIELDS bitmap are copied with it, read once too.
    struct {
        BitmapInfoHeader header;
        uint32_t masks[3];
    } info;
    if (!HeaderAsDrawn(ReadHeaderOnce(frame), &info.header)) return;
    const uint32_t maskBytes = plat::DibMaskBytes(info.header);
    CopyBytesOnce(reinterpret_cast<unsigned char*>(info.masks), frame->pixels, maskBytes);

    const int32_t w = info.header.biWidth;
    const int32_t h = info.header.biHeight;
    const bool depthView = presentation == Presentation::DepthView;
    plat::StretchDibToDc(dc, 0, 0, pane.right - pane.left, pane.bottom - pane.top,
                         w - 1, depthView ? h - 1 : 0, -w, depthView ? -h : h,
                         frame->pixels + maskBytes, &info);
}

}  // namespace frames
