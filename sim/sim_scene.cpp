// Renders the simulated scene (see sim_scene.h) into a caller's bitmap buffer: one row
// of cells at a time, each cell's value computed once and repeated over its pixels.
#include "sim_scene.h"

#include <cstring>

namespace quelt_sim {

namespace {

bool SupportedSize(int32_t width, int32_t height) {
    return (width == 640 && height == 480) || (width == 320 && height == 240);
}

void PutU16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// Shifts rather than a copy of the integer give little-endian bytes on any host and at any
// alignment: 640 is stored as 128, 2, 0, 0.
void PutU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The header both kinds carry: a 24-bit bottom-up bitmap of width x height.
void WriteHeader(uint8_t* out, int32_t width, int32_t height) {
    std::memset(out, 0, kHeaderBytes);
    PutU32(out + 0, 40);
    PutU32(out + 4, static_cast<uint32_t>(width));
    PutU32(out + 8, static_cast<uint32_t>(height));
    PutU16(out + 12, 1);
    PutU16(out + 14, 24);
    PutU32(out + 16, 0);
    // Both kinds state the 24-bit size, 921,600 bytes at 640 x 480, though a depth map fills only
    // the first width x height bytes, 307,200, and leaves the rest of the buffer untouched.
    PutU32(out + 20, static_cast<uint32_t>(width * height * 3));
}

}  // namespace

int32_t ObjectLeft(uint32_t frame) {
    const uint32_t period = 2 * kObjectTravel;
    const int32_t t = static_cast<int32_t>(frame % period);
    // A triangle wave: the offset climbs to kObjectTravel and then falls, so one frame past the
    // turn gives kObjectTravel - 1.
    return kObjectLeftMin + (t <= kObjectTravel ? t : static_cast<int32_t>(period) - t);
}

// The order of the tests decides overlaps: marker first, then object, then slope. The device
// indexes the tables unchecked here; RenderImage refuses one out of range before it calls.
uint8_t CellDepth(int32_t device, uint32_t frame, int32_t cellX, int32_t cellY) {
    if (cellX < kMarkerCellsX && cellY < kMarkerCellsY) return kMarkerDepth;
    const int32_t left = ObjectLeft(frame);
    const int32_t top = kObjectTop[device];
    if (cellX >= left && cellX < left + kObjectCells && cellY >= top &&
        cellY < top + kObjectCells)
        return kObjectDepth[device];
    // Device 1 counts rows from the bottom: the top row has step 0 on device 0 and kCellsY - 1 on
    // device 1.
    const int32_t step = device == 0 ? cellY : kCellsY - 1 - cellY;
    return static_cast<uint8_t>(kSlopeNear + kSlopeStep * step);
}

Bgr CameraColour(int32_t device, uint8_t depth) {
    // The marker is known by its depth value alone, so any other cell of that depth would turn
    // white too.
    if (depth == kMarkerDepth) return Bgr{255, 255, 255};
    return Bgr{depth, static_cast<uint8_t>(255 - depth), kCameraRed[device]};
}

void RenderImage(void* buffer, int32_t kind, int32_t device, uint32_t frame, int32_t width,
                 int32_t height) {
    // The refusals come before the first write, so a refused call leaves the buffer as it was.
    if (buffer == nullptr || !SupportedSize(width, height)) return;
    if (kind != kImgCamera && kind != kImgDepth) return;
    if (device < 0 || device >= kDeviceCount) return;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    WriteHeader(out, width, height);
    uint8_t* pixels = out + kHeaderBytes;
    const int32_t cellW = width / kCellsX;
    const int32_t cellH = height / kCellsY;

    for (int32_t y = 0; y < height; ++y) {
        const int32_t cellY = y / cellH;
        if (kind == kImgDepth) {
            uint8_t* row = pixels + static_cast<std::size_t>(y) * width;
            for (int32_t cellX = 0; cellX < kCellsX; ++cellX)
                std::memset(row + cellX * cellW, CellDepth(device, frame, cellX, cellY),
                            static_cast<std::size_t>(cellW));
        } else {
            // Bottom-up: the scene's row y is stored as row height - 1 - y.
            uint8_t* row = pixels + static_cast<std::size_t>(height - 1 - y) * width * 3;
            // Rows need no padding to the bitmap's four-byte boundary: 320 x 3 = 960 and 640 x 3 =
            // 1920 are multiples of 4.
            for (int32_t cellX = 0; cellX < kCellsX; ++cellX) {
                const Bgr c = CameraColour(device, CellDepth(device, frame, cellX, cellY));
                uint8_t* px = row + cellX * cellW * 3;
                for (int32_t i = 0; i < cellW; ++i, px += 3) {
                    px[0] = c.b;
                    px[1] = c.g;
                    px[2] = c.r;
                }
            }
        }
    }
}

}  // namespace quelt_sim
