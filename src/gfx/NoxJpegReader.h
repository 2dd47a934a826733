// Decodes baseline and progressive JPEG files held in memory into 32-bit
// pictures through libjpeg, turning every decoder error into a false result
// instead of the library's default of ending the process.
#pragma once

#include "gfx/NoxPicture.h"

#include <cstdint>
#include <span>

namespace velmoran {

// False for data that is not a whole JPEG picture: a decoder error, data
// that ends before the picture does, colour spaces without an RGB form
// (CMYK), a side over kMaxBitmapSide or more than maxPixels pixels. Picture
// is left empty then.
bool DecodeJpeg(std::span<const uint8_t> data, tNoxPicture& picture, int64_t maxPixels = kMaxPicturePixels);

} // namespace velmoran
