// Reads back what the simulated library wrote into a bitmap buffer: the header fields
// and pixels addressed by stored row, as a test compares them with the scene.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "sim_scene.h"

namespace simtest {

using Header = plat::BitmapInfoHeader;

inline Header ReadHeader(const uint8_t* buffer) {
    Header h;
    std::memcpy(&h, buffer, sizeof h);
    return h;
}

// Bytes the library may write for an image of `kind` at width x height.
inline std::size_t ImageBytes(int32_t kind, int32_t width, int32_t height) {
    const std::size_t perPixel = kind == quelt_sim::kImgCamera ? 3 : 1;
    return quelt_sim::kHeaderBytes + perPixel * static_cast<std::size_t>(width) * height;
}

inline uint8_t DepthAt(const uint8_t* buffer, int32_t width, int32_t x, int32_t storedRow) {
    return buffer[quelt_sim::kHeaderBytes + static_cast<std::size_t>(storedRow) * width + x];
}

inline quelt_sim::Bgr CameraAt(const uint8_t* buffer, int32_t width, int32_t x, int32_t storedRow) {
    const uint8_t* p =
        buffer + quelt_sim::kHeaderBytes + (static_cast<std::size_t>(storedRow) * width + x) * 3;
    return quelt_sim::Bgr{p[0], p[1], p[2]};
}

// A buffer of the full 921,640 bytes followed by a guard area filled with a pattern, so
// a write past the capacity shows in every build (with or without a sanitizer).
class GuardedBuffer {
public:
    static constexpr std::size_t kGuard = 4096;
    static constexpr uint8_t kFill = 0xA5;
    GuardedBuffer() : bytes_(quelt_sim::kBufferCapacity + kGuard, kFill) {}
    uint8_t* data() { return bytes_.data(); }
    bool GuardIntact() const {
        for (std::size_t i = quelt_sim::kBufferCapacity; i < bytes_.size(); ++i)
            if (bytes_[i] != kFill) return false;
        return true;
    }
    bool Untouched() const {
        for (uint8_t b : bytes_)
            if (b != kFill) return false;
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace simtest
