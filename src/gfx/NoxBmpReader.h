// Decodes Windows and OS/2 BMP files held in memory into 32-bit pictures:
// 1-, 4- and 8-bit palette pictures (also RLE-compressed), 16- and 32-bit
// pictures with or without bit-field masks, and 24-bit pictures.
#pragma once

#include "gfx/NoxPicture.h"

#include <cstdint>
#include <span>

namespace velmoran {

// False for anything that is not a complete BMP picture this decoder knows:
// a wrong signature, a header or pixel block cut short, a side of 0 or over
// kMaxBitmapSide, more than maxPixels pixels, an unknown depth or
// compression. Picture is left empty then. Rows stored bottom-up in the file
// still come out top line first.
bool DecodeBmp(std::span<const uint8_t> data, tNoxPicture& picture, int64_t maxPixels = kMaxPicturePixels);

} // namespace velmoran
