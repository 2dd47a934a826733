// The PC video chip's constant data: the colour tables, the CGA pixel
// expanders and the built-in font.
#include "chips/video/PCPalettes.h"
#include "chips/video/PCFont.h"

#include <gtest/gtest.h>

#include <array>

using namespace velmoran;

TEST(PCPalettes, TablesGiveTheAdaptersColours) {
    // The two tables differ at colour 6: this one has half the green, 55 instead of AA.
    EXPECT_EQ(CGAEGAColor(6), 0xAA5500u); // brown, not dark yellow
    EXPECT_EQ(EGA64Color(6), 0xAAAA00u);
    // Bits above the low six are ignored: 0x46 & 0x3F is 6.
    EXPECT_EQ(CGAEGAColor(0x46), CGAEGAColor(6));
    EXPECT_EQ(EGA64Color(0x7F), 0xFFFFFFu);
    EXPECT_EQ(CGAEGAColor(14), 0xAA5500u);
    EXPECT_EQ(CGAEGAColor(23), 0xFFFFFFu);
    EXPECT_EQ(CGAEGAColor(40), EGA64Color(40));
    // The levels are six-bit DAC values shifted left by two: 2A becomes A8, and 3F becomes FC.
    EXPECT_EQ(VGADefaultColor(1), 0x0000A8u);
    EXPECT_EQ(VGADefaultColor(15), 0xFCFCFCu);
    EXPECT_EQ(VGADefaultColor(31), 0xFCFCFCu);
    EXPECT_EQ(VGADefaultColor(32), 0x0100F6u);
    EXPECT_EQ(VGADefaultColor(255), 0u);
}

TEST(PCPalettes, ExpandersStoreOnlyWhatDiffers) {
    const std::array<uint32_t, 4> four = {0x10, 0x20, 0x30, 0x40};
    // The highest pair of bits is the leftmost pixel, so this byte uses the four colours in order.
    const uint8_t packed = 0x1B; // 00 01 10 11
    std::array<uint32_t, 4> row{};
    EXPECT_TRUE(ExpandPixels2bpp(&packed, row.data(), 4, four));
    EXPECT_EQ(row, four);
    // The result says whether a pixel was changed, so the same input over a finished row gives
    // false.
    EXPECT_FALSE(ExpandPixels2bpp(&packed, row.data(), 4, four));

    const std::array<uint32_t, 2> two = {0xA, 0xB};
    const uint8_t bits = 0x81;
    std::array<uint32_t, 8> line{};
    EXPECT_TRUE(ExpandPixels1bpp(&bits, line.data(), 8, two));
    EXPECT_EQ(line, (std::array<uint32_t, 8>{0xB, 0xA, 0xA, 0xA, 0xA, 0xA, 0xA, 0xB}));
    // The source byte stays the same and the stored pixel is spoiled, which shows that the
    // comparison is with the row itself.
    line[3] = 0x99;
    EXPECT_TRUE(ExpandPixels1bpp(&bits, line.data(), 8, two));
    EXPECT_EQ(line[3], 0xAu);
    EXPECT_FALSE(ExpandPixels1bpp(&bits, line.data(), 8, two));
}

TEST(PCFont, GlyphsHaveTheirLeftmostPixelInBit0) {
    const auto glyph = [](int code) { return &kPCFont[code * kPCFontGlyphBytes]; };
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(glyph(0xDB)[row], 0xFF) << "full block";
        EXPECT_EQ(glyph(0xDD)[row], 0x0F) << "left half block";
        EXPECT_EQ(glyph(0xDE)[row], 0xF0) << "right half block";
        EXPECT_EQ(glyph(0x00)[row], 0x00);
        EXPECT_EQ(glyph(0x20)[row], 0x00);
    }
    EXPECT_NE(glyph(0x01)[0], 0) << "the smiling face";
    // 'L': a stroke down the left, then the foot.
    EXPECT_EQ(glyph('L')[1] & 0x01, 0);
    EXPECT_NE(glyph('L')[1] & 0x0E, 0);
    // Further right means a higher bit, so the wide foot is the larger number.
    EXPECT_GT(glyph('L')[6], glyph('L')[1]);
    // The Ukrainian letters fill F2-F9, each drawn.
    for (int code = 0xF2; code <= 0xF9; ++code) {
        // Gathers the set bits of all eight rows, so zero would mean an empty glyph.
        int ink = 0;
        for (int row = 0; row < 8; ++row) ink |= glyph(code)[row];
        EXPECT_NE(ink, 0) << std::hex << code;
    }
    // Ї differs from І by its two dots.
    EXPECT_NE(glyph(0xF8)[0] | glyph(0xF8)[1], glyph(0xF6)[0] | glyph(0xF6)[1]);
}
