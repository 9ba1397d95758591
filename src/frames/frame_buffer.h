// FrameBuffer: the packed device-independent bitmap that carries every picture between
// the camera library and a pane (a 40-byte BITMAPINFOHEADER followed at once by a
// 640 x 480 x 24-bit pixel area), the five fixed slots each camera owns, their
// allocation and release, the depth-to-gray conversion and the mirrored drawing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace frames {

constexpr int32_t kMaxWidth = 640;
constexpr int32_t kMaxHeight = 480;
constexpr uint32_t kHeaderBytes = 40;
constexpr uint32_t kPixelAreaBytes = kMaxWidth * kMaxHeight * 3;   // 921,600
constexpr uint32_t kFrameBufferBytes = kHeaderBytes + kPixelAreaBytes;  // 921,640

// The standard Windows BITMAPINFOHEADER, little-endian, no padding.
using BitmapInfoHeader = plat::BitmapInfoHeader;

struct FrameBuffer {
    BitmapInfoHeader header;
    uint8_t pixels[kPixelAreaBytes];
};

static_assert(sizeof(BitmapInfoHeader) == 40, "header is 40 bytes");
static_assert(offsetof(BitmapInfoHeader, biWidth) == 4, "biWidth offset");
static_assert(offsetof(BitmapInfoHeader, biHeight) == 8, "biHeight offset");
static_assert(offsetof(BitmapInfoHeader, biPlanes) == 12, "biPlanes offset");
static_assert(offsetof(BitmapInfoHeader, biBitCount) == 14, "biBitCount offset");
static_assert(offsetof(BitmapInfoHeader, biCompression) == 16, "biCompression offset");
static_assert(offsetof(BitmapInfoHeader, biSizeImage) == 20, "biSizeImage offset");
static_assert(offsetof(BitmapInfoHeader, biXPelsPerMeter) == 24, "biXPelsPerMeter offset");
static_assert(offsetof(BitmapInfoHeader, biYPelsPerMeter) == 28, "biYPelsPerMeter offset");
static_assert(offsetof(BitmapInfoHeader, biClrUsed) == 32, "biClrUsed offset");
static_assert(offsetof(BitmapInfoHeader, biClrImportant) == 36, "biClrImportant offset");
static_assert(offsetof(FrameBuffer, pixels) == 40, "pixels follow the header at once");
static_assert(sizeof(FrameBuffer) == kFrameBufferBytes, "a FrameBuffer is 921,640 bytes");

// Slot roles of a camera's five buffers.
enum FrameSlot : int {
    kSlotCamera = 0,     // camera picture (image kind 7); first buffer given at initialisation
    kSlotInitB = 1,      // second buffer given at initialisation
    kSlotInitC = 2,      // third buffer given at initialisation
    kSlotDepthView = 3,  // gray 24-bit rendering of the depth map
    kSlotDepth = 4,      // depth map (image kind 8), one byte per pixel
    kSlotCount = 5,
};

// Shown once for each buffer that cannot be allocated.
extern const wchar_t* const kMemoryAllocationError;

// Allocates one camera's five buffers (slot 0 first) unless its slot 0 is already
// set. A failed allocation leaves that slot null and goes on with the next slot.
// Returns how many allocations failed.
int AllocateFrameBuffers(FrameBuffer* (&slots)[kSlotCount]);
// Frees every non-null buffer of one camera, slot 0 first, and nulls all five pointers.
void ReleaseFrameBuffers(FrameBuffer* (&slots)[kSlotCount]);
// True when all five slots of the camera hold a buffer.
bool CameraBuffersComplete(FrameBuffer* const (&slots)[kSlotCount]);

// A copy of the frame's header made with one read of each byte, safe while another
// thread (the camera library's) stores into it. Every user of a header the library
// may write works on such a copy.
BitmapInfoHeader ReadHeaderOnce(const FrameBuffer* frame);

// Widens the one-byte-per-pixel depth map in `src` into 24-bit gray pixels in `dst`
// (count taken from dst's header as the previous frame left it, bounded by what both
// pixel areas hold), then copies src's whole header over dst's.
void ConvertDepthToGray(const FrameBuffer* src, FrameBuffer* dst);

enum class Presentation {
    CameraPicture,  // slot 0: mirrored left to right, rows shown as stored (bottom-up)
    DepthView,      // slot 3: mirrored left to right and top to bottom
};

// The drawing's rule, for every program that must say what a pane shows: whether a
// frame whose header reads `header` is drawn at all (plat::IsDrawableRgbDib, and one
// stored row fits what follows the header and any colour masks), and if so the header
// the blit is given in `drawn` (may be null): its rows clamped to those that fit, its
// colour-table counts cleared. The pixels then begin after the masks
// (plat::DibMaskBytes).
bool HeaderAsDrawn(const BitmapInfoHeader& header, BitmapInfoHeader* drawn);

// True when the header describes more rows of pixels (at its width and bit count) than
// fit what follows the header, and any colour masks, in a frame buffer: the drawing
// then shows only the rows that fit, or nothing.
bool HeaderOverflowsPixelArea(const BitmapInfoHeader& header);

// Draws `frame` scaled onto the whole pane with one stretch-blit, mirrored as the
// presentation asks. Only the rectangle's width and height are used. Nothing is read
// beyond the frame's pixel area, whatever its header claims.
void DrawIntoPane(plat::DcHandle dc, const plat::Rect& pane, const FrameBuffer* frame,
                  Presentation presentation);

}  // namespace frames
