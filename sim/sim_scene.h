// The simulated cameras' scene: what each device sees and how it is laid out in the
// two image kinds, so that a picture on the screen can be checked pixel by pixel.
//
// The scene is a grid of 80 x 60 cells, cell (0, 0) at the TOP-LEFT of what the
// camera sees. A cell is W / 80 pixels wide and H / 60 pixels high (8 x 8 at 640 x 480,
// 4 x 4 at 320 x 240), and every pixel of a cell has the same value, so the same scene
// comes out at both resolutions and a picture halved by any scaling method still has
// exact, predictable pixels away from cell edges.
//
// Per cell the scene has a depth byte (small = near):
//   - marker: cells x 0..9, y 0..7 hold 255 (a bright block in the top-left corner);
//     no other cell ever holds 255;
//   - moving object: a 12 x 12 cell square of depth kObjectDepth[device]; its left
//     column is 16 + a triangle wave of the frame number between 0 and 52, so it goes
//     back and forth across columns 16..79 and never reaches the marker; rows
//     kObjectTop[device] .. +11;
//   - background: a slope by row, device 0 from 40 (top) to 217 (bottom), device 1 the
//     other way round (217 at the top, 40 at the bottom).
//
// Image kinds:
//   - kind 8 (depth map): one byte per pixel from offset 40, rows stored TOP-DOWN: the
//     first stored row is the scene's top row, the first byte of a row its left column.
//     The marker is therefore in the FIRST stored rows' first columns.
//   - kind 7 (camera picture): a 24-bit bitmap stored BOTTOM-UP as a positive biHeight
//     says: the first stored row is the scene's bottom row, so the marker is in the
//     LAST stored rows' first columns. Each pixel (bytes blue, green, red) is coloured
//     from the cell's depth d: blue d, green 255 - d, red kCameraRed[device]; the
//     marker is white. As d never equals 255 - d, every pixel but the marker's is
//     coloured (its channels are never all equal).
//   Both kinds carry the header {40, W, H, 1, 24, BI_RGB, W * H * 3, 0, 0, 0, 0}: for
//   kind 8 it describes the 24-bit gray view a caller widens the depth map into.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quelt_sim {

constexpr int32_t kDeviceCount = 2;
constexpr int32_t kCellsX = 80;
constexpr int32_t kCellsY = 60;

constexpr int32_t kMarkerCellsX = 10;
constexpr int32_t kMarkerCellsY = 8;
constexpr uint8_t kMarkerDepth = 255;

constexpr int32_t kObjectCells = 12;
constexpr int32_t kObjectLeftMin = 16;
constexpr int32_t kObjectTravel = 52;  // left column runs 16 .. 68
constexpr int32_t kObjectTop[kDeviceCount] = {30, 14};
constexpr uint8_t kObjectDepth[kDeviceCount] = {20, 8};

constexpr uint8_t kSlopeNear = 40;
constexpr uint8_t kSlopeStep = 3;  // 40 + 3 * 59 = 217
constexpr uint8_t kCameraRed[kDeviceCount] = {0x40, 0xC0};

constexpr int32_t kImgCamera = 7;
constexpr int32_t kImgDepth = 8;
constexpr std::size_t kHeaderBytes = 40;
constexpr std::size_t kBufferCapacity = 40 + 640 * 480 * 3;  // 921,640

// Left cell column of the moving object at a frame.
int32_t ObjectLeft(uint32_t frame);

// Depth byte of one cell for a device at a frame.
uint8_t CellDepth(int32_t device, uint32_t frame, int32_t cellX, int32_t cellY);

struct Bgr {
    uint8_t b, g, r;
};

inline bool operator==(Bgr x, Bgr y) { return x.b == y.b && x.g == y.g && x.r == y.r; }

// Camera colour of a depth byte for a device (white for the marker's 255).
Bgr CameraColour(int32_t device, uint8_t depth);

// Writes the 40-byte header and the image of `kind` (7 or 8) for a width x height
// frame (320 x 240 or 640 x 480) into `buffer`. Writes at most 40 + W * H * 3 bytes for
// kind 7 and 40 + W * H for kind 8; writes nothing for any other kind or size.
void RenderImage(void* buffer, int32_t kind, int32_t device, uint32_t frame, int32_t width,
                 int32_t height);

}  // namespace quelt_sim
