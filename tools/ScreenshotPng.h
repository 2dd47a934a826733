// The headless driver's screenshot: a presented frame written as a PNG file
// through libpng, which keeps the driver free of Qt and its start-up cost.
#pragma once

#include <cstdint>
#include <string>

namespace velmoran {

class tNoxGDI32Bitmap;

// Writes the top-left Width x Height pixels of Frame (rows top first, pixels
// 0x00RRGGBB, the top byte ignored) to Path as a PNG: a new file, or one
// that replaces the regular file there (see ReplaceRegularFile). False,
// with Error set, when the file cannot be written or Path holds anything
// but a regular file; nothing at Path is changed or removed then.
bool WritePngScreenshot(const std::string& path, const tNoxGDI32Bitmap& frame, int32_t width, int32_t height,
                        std::string& error);

} // namespace velmoran
