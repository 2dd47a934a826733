/*
 * Unpacks rows of 1-bit and 2-bit pixels into 32-bit colours through a small colour table, and
 * answers whether any destination pixel differed from what was there.
 */
#include "chips/video/PCPalettes.h"

namespace velmoran {

namespace {

template <int Bits, size_t Count>
bool ExpandPixels(const uint8_t* source, uint32_t* dest, uint16_t pixelCount,
                  std::span<const uint32_t, Count> colors) {
    constexpr int perByte = 8 / Bits;
    constexpr uint32_t mask = (1u << Bits) - 1;
    bool stored = false;
    // Only whole source bytes are expanded: 10 pixels at 2 bits give 10 / 4 = 2 bytes, so 8 pixels
    // are written.
    for (int byte = 0; byte < pixelCount / perByte; ++byte) {
        const uint8_t packed = source[byte];
        for (int i = 0; i < perByte; ++i) {
            // The leftmost pixel sits in the top bits: 0x1B at 2 bits yields indices 0, 1, 2, 3.
            const uint32_t colour = colors[(packed >> (8 - Bits * (i + 1))) & mask];
            uint32_t& pixel = dest[byte * perByte + i];
            if (pixel != colour) {
                pixel = colour;
                stored = true;
            }
        }
    }
    return stored;
}

} // namespace

static_assert(CGAEGAColor(6) == 0xAA5500 && EGA64Color(6) == 0xAAAA00);
static_assert(CGAEGAColor(32) == EGA64Color(32) && CGAEGAColor(55) == EGA64Color(55));

bool ExpandPixels2bpp(const uint8_t* source, uint32_t* dest, uint16_t pixelCount,
                      std::span<const uint32_t, 4> colors) {
    return ExpandPixels<2>(source, dest, pixelCount, colors);
}

bool ExpandPixels1bpp(const uint8_t* source, uint32_t* dest, uint16_t pixelCount,
                      std::span<const uint32_t, 2> colors) {
    return ExpandPixels<1>(source, dest, pixelCount, colors);
}

} // namespace velmoran
