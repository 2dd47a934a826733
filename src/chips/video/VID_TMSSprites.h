// The TMS9918's sprite line, shared by the TMS9918 and by the Master System
// in its TMS modes: the scan of the attribute table for one screen line (at
// most four sprites drawn, the fifth reported), the collision test and the
// drawing over a line of pixels.
#pragma once

#include "chips/video/VideoMemory.h"

#include <array>
#include <cstdint>
#include <span>

namespace velmoran {

struct tTmsSpriteLayout {
    uint32_t AttributeTable = 0; // 32 entries of 4 bytes
    uint32_t PatternTable = 0;
    bool Large = false;     // 16 x 16 instead of 8 x 8
    bool Magnified = false; // every pattern pixel two wide and two high
};

// One sprite found on a line. Pixels holds its pattern bits for the line,
// the leftmost pixel in bit 63, only those on the screen (x 0 to 255).
struct tTmsLineSprite {
    int32_t X = 0;
    uint8_t Colour = 0;
    uint64_t Pixels = 0;
};

struct tTmsSpriteLine {
    static constexpr int32_t kMaxDrawn = 4;
    static constexpr uint8_t kTerminator = 0xD0; // a vertical position that ends the table

    std::array<tTmsLineSprite, kMaxDrawn> Sprites{};
    int32_t Count = 0;
    bool FifthFound = false;
    // The entry the scan stopped at: the fifth sprite's, the terminator's,
    // or 31 after all 32 entries.
    uint8_t StopEntry = 31;
    // Two of the drawn sprites have a set pattern bit on one screen pixel,
    // whatever their colours.
    bool Collision = false;
};

// Scans the attribute table for screen line Y. A sprite at vertical
// position V covers the lines V + 1 onwards, counted modulo 256, so that
// positions near 255 show sprites sliding in from the top.
void ScanTmsSpriteLine(tVideoMemoryView vram, const tTmsSpriteLayout& layout, int32_t y,
                       tTmsSpriteLine& line);

// Draws the found sprites over Pixels (256 of them), the lowest entry in
// front; a sprite of colour 0 draws nothing. Colours maps a sprite colour
// to the pixel value it stores.
void DrawTmsSpriteLine(const tTmsSpriteLine& line, std::span<const uint32_t, 16> colours, uint32_t* pixels);

} // namespace velmoran
