#include "ScreenshotPng.h"

#include "gfx/NoxBitmap.h"

#include <QImage>
#include <QImageWriter>
#include <QString>

#include <algorithm>

namespace velmoran {

bool WritePngScreenshot(const std::string& path, const tNoxGDI32Bitmap& frame, int32_t width, int32_t height,
                        std::string& error) {
    width = std::min(width, frame.Width());
    height = std::min(height, frame.Height());
    if (width <= 0 || height <= 0) {
        error = "the frame is empty";
        return false;
    }
    QImage image(width, height, QImage::Format_RGB32);
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* source = frame.Rows()[y];
        auto* target = reinterpret_cast<uint32_t*>(image.scanLine(y));
        // Format_RGB32 wants the top byte FFh.
        for (int32_t x = 0; x < width; ++x) target[x] = source[x] | 0xFF000000u;
    }
    QImageWriter writer(QString::fromStdString(path), "png");
    if (writer.write(image)) return true;
    error = writer.errorString().toStdString();
    return false;
}

} // namespace velmoran
