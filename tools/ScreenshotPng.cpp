#include "ScreenshotPng.h"

#include "base/FileReplace.h"
#include "gfx/NoxBitmap.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace velmoran {

bool WritePngScreenshot(const std::string& path, const tNoxGDI32Bitmap& frame, int32_t width, int32_t height,
                        std::string& error) {
    width = std::min(width, frame.Width());
    height = std::min(height, frame.Height());
    if (width <= 0 || height <= 0) {
        error = "the frame is empty";
        return false;
    }
    // Three bytes a pixel: the picture has no alpha, and the file should say so.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    uint8_t* target = pixels.data();
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* source = frame.Rows()[y];
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t pixel = source[x];
            *target++ = static_cast<uint8_t>(pixel >> 16);
            *target++ = static_cast<uint8_t>(pixel >> 8);
            *target++ = static_cast<uint8_t>(pixel);
        }
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // Made in memory and saved as any file the program writes: the PNG
    // library's own file writing removes the file it fails to write, which
    // may be whatever had the name.
    png_alloc_size_t size = 0;
    std::string png;
    if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr) != 0) {
        png.resize(size);
        if (png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr) == 0) size = 0;
    }
    if (size == 0) {
        error = image.message[0] != '\0' ? image.message : "the picture cannot be made";
        png_image_free(&image);
        return false;
    }
    png.resize(size);
    return ReplaceRegularFile(path, png, error);
}

} // namespace velmoran
