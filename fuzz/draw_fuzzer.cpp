// libFuzzer target for what the camera library can steer in the drawing path: the
// headers it writes into the depth map (slot 4) and into the gray view's previous frame
// (slot 3), the pane size and the presentation. One run is one frame of the display
// worker: ConvertDepthToGray, then DrawIntoPane onto a 320 x 240 host pane, drawing the
// gray view (depth view) or the depth map's buffer itself (camera picture). Both
// buffers are exactly one FrameBuffer long, so the address sanitizer reports any read
// or write past a pixel area, by the conversion or by the host blit (which reads every
// source byte GDI would).
//
// Input: bytes 0-39 the source header, 40-79 the destination header, 80-81 and 82-83
// the pane width and height (signed 16-bit, little-endian), 84 the presentation (odd:
// depth view); whatever follows becomes the first source pixels. A short input is
// padded with zeros.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frames/frame_buffer.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t kFixedBytes = 85;

struct Rig {
    frames::FrameBuffer* source;
    frames::FrameBuffer* destination;
    plat::WindowHandle pane;
    plat::DcHandle dc;
};

// Made once: allocating two pixel areas per run would cost more than the run itself.
Rig& TheRig() {
    static Rig rig = [] {
        Rig r{};
        r.source = static_cast<frames::FrameBuffer*>(plat::AllocFixedZeroed(frames::kFrameBufferBytes));
        r.destination = static_cast<frames::FrameBuffer*>(plat::AllocFixedZeroed(frames::kFrameBufferBytes));
        plat::WindowHandle dialog = plat::host::CreateHostWindow(nullptr, 0, {0, 0, 700, 400});
        r.pane = plat::host::CreateHostWindow(dialog, 1000, {16, 24, 16 + 320, 24 + 240});
        r.dc = plat::GetWindowDc(r.pane);
        return r;
    }();
    return rig;
}

int16_t Le16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    uint8_t fixed[kFixedBytes] = {};
    std::memcpy(fixed, data, size < kFixedBytes ? size : kFixedBytes);
    Rig& rig = TheRig();

    std::memcpy(&rig.source->header, fixed, sizeof(frames::BitmapInfoHeader));
    std::memcpy(&rig.destination->header, fixed + 40, sizeof(frames::BitmapInfoHeader));
    if (size > kFixedBytes) {
        std::size_t pixels = size - kFixedBytes;
        if (pixels > frames::kPixelAreaBytes) pixels = frames::kPixelAreaBytes;
        std::memcpy(rig.source->pixels, data + kFixedBytes, pixels);
    }
    const plat::Rect pane = {0, 0, Le16(fixed + 80), Le16(fixed + 82)};
    const bool depthView = (fixed[84] & 1) != 0;

    frames::ConvertDepthToGray(rig.source, rig.destination);
    if (depthView)
        frames::DrawIntoPane(rig.dc, pane, rig.destination, frames::Presentation::DepthView);
    else
        frames::DrawIntoPane(rig.dc, pane, rig.source, frames::Presentation::CameraPicture);
    return 0;
}
