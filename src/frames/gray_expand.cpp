// Widening of one-byte gray pixels into 24-bit pixels whose three bytes are equal.
#include "frames/frame_buffer.h"

namespace frames {

void ExpandGrayToBgr24(const uint8_t* src, uint8_t* dst, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t d = src[i];
        dst[3 * i] = d;
        dst[3 * i + 1] = d;
        dst[3 * i + 2] = d;
    }
}

}  // namespace frames
