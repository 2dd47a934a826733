/*
 * Builds a bitmap with power-of-two sides from a frame, copying row by row with the bottoms
 * aligned, then greys the whole of it if asked. The copy is resized only when its sides differ, so
 * one bitmap can serve many frames.
 */
#include "gfx/NoxFrameCopy.h"

#include "gfx/NoxGreyTables.h"

#include <algorithm>
#include <cstring>

namespace velmoran {

int32_t PowerOfTwoAtLeast(int32_t value) {
    int32_t result = 1;
    while (result < value && result < (1 << 30)) result <<= 1;
    return result;
}

bool CopyToPowerOfTwo(const tNoxGDI32Bitmap& source, int32_t width, int32_t height, tFrameColours colours,
                      tNoxGDI32Bitmap& copy) {
    const int32_t w2 = PowerOfTwoAtLeast(width);
    const int32_t h2 = PowerOfTwoAtLeast(height);
    if ((copy.Width() != w2 || copy.Height() != h2) && !copy.SetSize(w2, h2, 0, false)) return false;
    // A source of 200 lines in a copy of 256 starts at row 56. If the source is taller, top is
    // negative and the loop skips that many of its upper lines.
    const int32_t top = h2 - source.Height();
    const int32_t columns = std::min(source.Width(), w2);
    for (int32_t y = std::max(0, -top); y < source.Height(); ++y)
        std::memcpy(copy.Rows()[top + y], source.Rows()[y], sizeof(uint32_t) * columns);
    if (colours == tFrameColours::Grey) {
        for (int32_t y = 0; y < h2; ++y) {
            uint32_t* row = copy.Rows()[y];
            for (int32_t x = 0; x < w2; ++x) {
                const uint32_t g = GreyValue(row[x]);
                row[x] = g << 16 | g << 8 | g;
            }
        }
    }
    return true;
}

} // namespace velmoran
