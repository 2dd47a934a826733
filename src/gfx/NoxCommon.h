// Small colour and rectangle helpers shared by the video chips, the bitmaps,
// the drawing surfaces and the main window. Colours are packed as three 8-bit
// components in bits 16-23, 8-15 and 0-7 (red, green, blue for frame pixels).
#pragma once

// CommaToPoint, which the window captions use as well, lives with the number
// formatting of the script layer.
#include "base/NoxNumberFormat.h"

#include <cstdint>

namespace velmoran {

// The arguments are masked to 8 bits, so an overflowing component never
// spills into its neighbour.
constexpr uint32_t MakeColor24(uint32_t a, uint32_t b, uint32_t c) {
    return (a & 0xFF) << 16 | (b & 0xFF) << 8 | (c & 0xFF);
}

// The VGA code keeps a routine of its own name.
constexpr uint32_t MakeColor24b(uint32_t a, uint32_t b, uint32_t c) { return MakeColor24(a, b, c); }

// Weights 77, 150 and 29 add up to 256, so white stays 255 after the shift.
constexpr uint8_t ColorLuminance(uint32_t color) {
    return static_cast<uint8_t>(
        ((color >> 16 & 0xFF) * 77 + (color >> 8 & 0xFF) * 150 + (color & 0xFF) * 29) >> 8);
}

struct tRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;

    bool operator==(const tRect&) const = default;
};

// Orders the corners so that Left <= Right and Top <= Bottom; src and dst
// may be the same rectangle.
void NormalizeRect(const tRect& src, tRect& dst);

} // namespace velmoran
