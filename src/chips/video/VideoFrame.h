// Where the PC video chip draws a frame: a picture whose size the chip sets
// and whose rows it writes, row 0 the top line, plus the flag that tells the
// presenter the chip's colours changed. The script layer implements it over
// a bitmap stream; tests and benchmarks use the plain picture below.
#pragma once

#include "gfx/NoxBitmap.h"

#include <cstdint>

namespace velmoran {

class tVideoFrame {
public:
    virtual ~tVideoFrame() = default;

    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    // Makes the picture Width x Height (its pixels may be lost).
    virtual void SetSize(int32_t width, int32_t height) = 0;
    // The picture to draw into; null while there is none.
    virtual tNoxGDI32Bitmap* Picture() = 0;
    virtual void SetChanged(bool changed) = 0;
};

// A frame that is nothing but its picture.
class tPlainVideoFrame final : public tVideoFrame {
public:
    int32_t Width() const override { return picture_.Width(); }
    int32_t Height() const override { return picture_.Height(); }
    void SetSize(int32_t width, int32_t height) override { picture_.SetSize(width, height, 0, false); }
    tNoxGDI32Bitmap* Picture() override { return picture_.Empty() ? nullptr : &picture_; }
    void SetChanged(bool changed) override { Changed = changed; }

    uint32_t Pixel(int32_t x, int32_t y) const { return picture_.GetPixel(x, y); }
    tNoxGDI32Bitmap& Bitmap() { return picture_; }

    bool Changed = false;

private:
    tNoxGDI32Bitmap picture_;
};

} // namespace velmoran
