// How the TMS9918 (and the Master System in its TMS modes) find a Graphics II
// tile: the name of a screen cell, widened by the screen third it lies in,
// picks pattern and colour bytes through the masks that registers 3 and 4
// give, so that a program may share one third's tables among all three.
#pragma once

#include "chips/video/VideoMemory.h"

#include <cstdint>

namespace velmoran {

struct tTmsGraphics2Tables {
    uint32_t NameTable = 0;
    uint32_t ColourTable = 0;
    uint32_t ColourMask = 0; // over the widened name
    uint32_t PatternTable = 0;
    uint32_t PatternMask = 0;

    static uint32_t ColourTableOf(uint8_t r3) { return (r3 & 0x80u) << 6; }
    static uint32_t ColourMaskOf(uint8_t r3) { return ((r3 & 0x7Fu) << 3) | 7; }
    static uint32_t PatternTableOf(uint8_t r4) { return (r4 & 4u) << 11; }
    static uint32_t PatternMaskOf(uint8_t r4) { return ((r4 & 3u) << 8) | 0xFF; }
};

struct tTmsTileRow {
    uint8_t Pattern;
    uint8_t Colour; // high nibble for set pattern bits, low nibble for clear ones
};

// The pattern and colour bytes of screen cell Column on line Y.
inline tTmsTileRow Graphics2TileRow(tVideoMemoryView vram, const tTmsGraphics2Tables& tables, int32_t y,
                                    int32_t column) {
    const uint32_t name = vram[(tables.NameTable + (y >> 3) * 32 + column) & kVideoAddressMask];
    const uint32_t widened = name + 256 * (static_cast<uint32_t>(y) >> 6);
    const uint32_t row = y & 7;
    return {vram[(tables.PatternTable + row + 8 * (widened & tables.PatternMask)) & kVideoAddressMask],
            vram[(tables.ColourTable + row + 8 * (widened & tables.ColourMask)) & kVideoAddressMask]};
}

} // namespace velmoran
