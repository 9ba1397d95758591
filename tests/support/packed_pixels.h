// Packed pixels as the drawing tests write and expect them: where a colour mask lies,
// how wide it is, and what a channel shows once GDI has widened it to 8 bits (its bits
// repeated below themselves: 5 bits v show as v << 3 | v >> 2).
#pragma once

#include <cstdint>

namespace packedtest {

inline int MaskShift(uint32_t mask) {
    int shift = 0;
    while (shift < 32 && ((mask >> shift) & 1u) == 0) ++shift;
    return shift;
}

inline int MaskBits(uint32_t mask) {
    int bits = 0;
    for (uint32_t m = mask >> MaskShift(mask); (m & 1u) != 0; m >>= 1) ++bits;
    return bits;
}

inline uint32_t WidenedChannel(uint32_t value, int bits) {
    if (bits >= 8) return value >> (bits - 8);
    const uint32_t top = value << (8 - bits);
    return (top | (top >> bits)) & 0xFF;
}

// The three masks (red, green, blue); `fields` holds each channel's value.
inline uint32_t Pack(const uint32_t (&masks)[3], const uint32_t (&fields)[3]) {
    uint32_t value = 0;
    for (int channel = 0; channel < 3; ++channel) value |= fields[channel] << MaskShift(masks[channel]);
    return value;
}

// What such a pixel shows, as 0x00RRGGBB.
inline uint32_t Shown(const uint32_t (&masks)[3], const uint32_t (&fields)[3]) {
    uint32_t rgb = 0;
    for (int channel = 0; channel < 3; ++channel)
        rgb |= WidenedChannel(fields[channel], MaskBits(masks[channel])) << (16 - 8 * channel);
    return rgb;
}

}  // namespace packedtest
