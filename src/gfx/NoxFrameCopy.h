// The pixel work of presenting a frame: surfaces that draw textures need
// sides that are powers of two, and the grey-scale screen needs every
// pixel turned grey. The computer calls these before it hands a frame on.
#pragma once

#include "gfx/NoxBitmap.h"

#include <cstdint>

namespace velmoran {

// The smallest power of two not below Value (1 for 0 and below, at most 2^30).
int32_t PowerOfTwoAtLeast(int32_t value);

enum class tFrameColours : uint8_t { Keep, Grey };

// Copies Source into Copy, sized to the powers of two that hold Width x
// Height. Source's bottom line lands on Copy's bottom line (a texture is
// drawn from its bottom up); the rows above it keep what they held. With
// Grey every pixel of Copy becomes its grey level. False when Copy cannot
// take the size.
bool CopyToPowerOfTwo(const tNoxGDI32Bitmap& source, int32_t width, int32_t height, tFrameColours colours,
                      tNoxGDI32Bitmap& copy);

} // namespace velmoran
