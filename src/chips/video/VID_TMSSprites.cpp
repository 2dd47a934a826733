#include "chips/video/VID_TMSSprites.h"

#include <bit>

namespace velmoran {

namespace {

// Each bit of a byte doubled, for magnified sprites.
constexpr std::array<uint16_t, 256> kDoubledBits = [] {
    std::array<uint16_t, 256> table{};
    for (uint32_t b = 0; b < 256; ++b)
        for (uint32_t bit = 0; bit < 8; ++bit)
            if (b & (1u << bit)) table[b] |= static_cast<uint16_t>(3u << (2 * bit));
    return table;
}();

// The pattern bits of a sprite's row, leftmost in bit 63.
uint64_t SpriteRowPixels(tVideoMemoryView vram, const tTmsSpriteLayout& layout, uint8_t name, uint32_t row) {
    // 16 x 16 sprites take four names from a multiple of 4: the chip
    // ignores the two low bits.
    const uint32_t first = layout.Large ? name & 0xFCu : name;
    const uint32_t address = layout.PatternTable + 8 * first + row;
    const uint8_t left = vram[address & kVideoAddressMask];
    const uint8_t right = layout.Large ? vram[(address + 16) & kVideoAddressMask] : 0;
    if (!layout.Magnified) return (uint64_t{left} << 56) | (uint64_t{right} << 48);
    return (uint64_t{kDoubledBits[left]} << 48) | (uint64_t{kDoubledBits[right]} << 32);
}

// Keeps only the pixels that land on the screen.
uint64_t VisiblePixels(uint64_t pixels, int32_t x) {
    const int32_t first = x < 0 ? -x : 0;
    const int32_t end = kVideoScreenWidth - x; // pixels at or past it are off the right edge
    if (first >= 64 || end <= 0) return 0;
    uint64_t mask = ~uint64_t{0} >> first;
    if (end < 64) mask &= ~(~uint64_t{0} >> end);
    return pixels & mask;
}

// Whether two sprites share a set pixel.
bool Overlap(const tTmsLineSprite& a, const tTmsLineSprite& b) {
    const int32_t dx = b.X - a.X;
    if (dx >= 64 || dx <= -64) return false;
    return dx >= 0 ? (a.Pixels & (b.Pixels >> dx)) != 0 : ((a.Pixels >> -dx) & b.Pixels) != 0;
}

} // namespace

void ScanTmsSpriteLine(tVideoMemoryView vram, const tTmsSpriteLayout& layout, int32_t y,
                       tTmsSpriteLine& line) {
    line.Count = 0;
    line.FifthFound = false;
    line.StopEntry = 31;
    line.Collision = false;
    const uint32_t height = (layout.Large ? 16u : 8u) << (layout.Magnified ? 1 : 0);
    for (uint8_t entry = 0; entry < 32; ++entry) {
        const uint32_t address = layout.AttributeTable + 4u * entry;
        const uint8_t vertical = vram[address & kVideoAddressMask];
        if (vertical == tTmsSpriteLine::kTerminator) {
            line.StopEntry = entry;
            break;
        }
        const uint32_t row = static_cast<uint8_t>(y - vertical - 1);
        if (row >= height) continue;
        if (line.Count == tTmsSpriteLine::kMaxDrawn) {
            line.FifthFound = true;
            line.StopEntry = entry;
            break;
        }
        const uint8_t colour = vram[(address + 3) & kVideoAddressMask];
        tTmsLineSprite& sprite = line.Sprites[line.Count++];
        // The early clock bit shifts the sprite 32 pixels left.
        sprite.X = vram[(address + 1) & kVideoAddressMask] - ((colour & 0x80) ? 32 : 0);
        sprite.Colour = colour & 0x0F;
        const uint8_t name = vram[(address + 2) & kVideoAddressMask];
        sprite.Pixels =
            VisiblePixels(SpriteRowPixels(vram, layout, name, layout.Magnified ? row >> 1 : row), sprite.X);
    }
    for (int32_t i = 0; i < line.Count && !line.Collision; ++i)
        for (int32_t j = i + 1; j < line.Count; ++j)
            if (Overlap(line.Sprites[i], line.Sprites[j])) {
                line.Collision = true;
                break;
            }
}

void DrawTmsSpriteLine(const tTmsSpriteLine& line, std::span<const uint32_t, 16> colours, uint32_t* pixels) {
    for (int32_t i = line.Count - 1; i >= 0; --i) {
        const tTmsLineSprite& sprite = line.Sprites[i];
        if (sprite.Colour == 0) continue;
        const uint32_t value = colours[sprite.Colour];
        for (uint64_t bits = sprite.Pixels; bits != 0;) {
            const int32_t offset = std::countl_zero(bits);
            pixels[sprite.X + offset] = value;
            bits &= ~(uint64_t{1} << (63 - offset));
        }
    }
}

} // namespace velmoran
