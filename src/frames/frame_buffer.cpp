// The frame buffers' allocation and release, the depth-to-gray conversion and the
// drawing of a frame into a pane. The camera library may write any header into a
// buffer, so the conversion and the drawing bound what they touch by the pixel area
// itself, never by the header alone.
#include "frames/frame_buffer.h"

#include <cstring>

namespace frames {
namespace {

void WriteInitialHeader(BitmapInfoHeader* header) {
    std::memset(header, 0, sizeof(*header));
    header->biSize = kHeaderBytes;
    header->biWidth = kMaxWidth;
    header->biHeight = kMaxHeight;
    header->biPlanes = 1;
    header->biBitCount = 24;
    header->biCompression = kBiRgb;
    header->biSizeImage = kPixelAreaBytes;
}

// Pixels the conversion may handle: the source holds one byte and the destination
// three bytes per pixel, so the destination is the tighter bound.
constexpr int64_t kMaxGrayPixels = kPixelAreaBytes / 3;

}  // namespace

void AllocateFrameBuffers(FrameBuffer* (&set)[kCameraCount][SLOT_COUNT], int camera) {
    if (camera < 0 || camera >= kCameraCount) return;
    FrameBuffer** slots = set[camera];
    if (slots[SLOT_CAMERA] != nullptr) return;
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        slots[slot] = static_cast<FrameBuffer*>(plat::AllocFixedZeroed(kFrameBufferBytes));
        if (slots[slot] == nullptr) {
            // The slot stays null and the camera incomplete (CameraBuffersComplete), so
            // its controller refuses to stream rather than write through it.
            plat::ShowMessageBox(L"Memory allocation error");
            continue;
        }
        WriteInitialHeader(&slots[slot]->header);
    }
}

void ReleaseFrameBuffers(FrameBuffer* (&set)[kCameraCount][SLOT_COUNT]) {
    for (int camera = 0; camera < kCameraCount; ++camera) {
        for (int slot = 0; slot < SLOT_COUNT; ++slot) {
            if (set[camera][slot] != nullptr) plat::FreeFixed(set[camera][slot]);
            set[camera][slot] = nullptr;
        }
    }
}

bool CameraBuffersComplete(FrameBuffer* const (&slots)[SLOT_COUNT]) {
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        if (slots[slot] == nullptr) return false;
    }
    return true;
}

void ConvertDepthToGray(const FrameBuffer* src, FrameBuffer* dst) {
    if (src == nullptr || dst == nullptr) return;
    // The count comes from the destination's header as the previous frame left it,
    // read before this frame's header replaces it.
    const int64_t width = dst->header.biWidth;
    const int64_t height = dst->header.biHeight;
    int64_t count = 0;
    if (width > 0 && height > 0) count = width * height;
    if (count > kMaxGrayPixels) count = kMaxGrayPixels;
    ExpandGrayToBgr24(src->pixels, dst->pixels, static_cast<std::size_t>(count));
    std::memmove(&dst->header, &src->header, sizeof(BitmapInfoHeader));
}

void DrawIntoPane(plat::DcHandle dc, const plat::Rect& pane, const FrameBuffer* frame,
                  Presentation presentation) {
    if (frame == nullptr) return;
    const BitmapInfoHeader& own = frame->header;
    if (own.biSize != kHeaderBytes || own.biPlanes != 1 || own.biCompression != kBiRgb) return;
    if (own.biBitCount != 24 && own.biBitCount != 32) return;
    if (own.biWidth <= 0 || own.biHeight == 0) return;

    // Only as many rows as the pixel area holds are ever described to the blit.
    const int64_t stride = ((int64_t{own.biWidth} * own.biBitCount + 31) / 32) * 4;
    if (stride > int64_t{kPixelAreaBytes}) return;
    const int64_t rowsThatFit = int64_t{kPixelAreaBytes} / stride;
    const int64_t rows = own.biHeight > 0 ? int64_t{own.biHeight} : -int64_t{own.biHeight};

    BitmapInfoHeader clamped;
    const BitmapInfoHeader* info = &own;
    if (rows > rowsThatFit) {
        clamped = own;
        clamped.biHeight = static_cast<int32_t>(own.biHeight > 0 ? rowsThatFit : -rowsThatFit);
        info = &clamped;
    }

    const int32_t w = info->biWidth;
    const int32_t h = info->biHeight;
    const bool depthView = presentation == Presentation::DepthView;
    plat::StretchDibToDc(dc, 0, 0, pane.right - pane.left, pane.bottom - pane.top,
                         w - 1, depthView ? h - 1 : 0, -w, depthView ? -h : h,
                         frame->pixels, info);
}

}  // namespace frames
