// A decoded picture: what the picture loader hands over and a bitmap adopts
// as its pixel store. Always 32-bit pixels $00RRGGBB, the top line first,
// rows packed without padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmoran {

// Pixel formats a caller may ask the picture loader for. Only the 32-bit
// format exists in memory; pfCustom keeps whatever the file decodes to,
// which is 32-bit as well.
enum class tNoxPixelFormat : uint8_t {
    pfDevice,
    pf1bit,
    pf4bit,
    pf8bit,
    pf15bit,
    pf16bit,
    pf24bit,
    pf32bit,
    pfCustom,
};

// The largest side a bitmap or a decoded picture may have. Scripts cannot
// ask for more, and it keeps a hostile file from asking for gigabytes.
constexpr int32_t kMaxBitmapSide = 16384;

// The largest picture a decoder produces unless its caller asks for less:
// 1 GB of pixels.
constexpr int64_t kMaxPicturePixels = int64_t{kMaxBitmapSide} * kMaxBitmapSide;

struct tNoxPicture {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint32_t> Pixels; // Width x Height, the top line first
    bool Transparent = false;
    uint32_t TransparentColor = 0;

    uint32_t* Row(int32_t y) { return Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(Width); }
    const uint32_t* Row(int32_t y) const {
        return Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(Width);
    }
    bool IsEmpty() const { return Width <= 0 || Height <= 0; }
};

} // namespace velmoran
