// The second VGA's picture as a guest draws it, where it differs from the
// first VGA's: 256 colours without double scan from CRTC 9 bit 0, four-bit
// panning, a cursor that follows the script's flag, effective colours
// recomputed only after the palette changed, and the unmasked palette map;
// and every mode drawn from a start address near the end of memory (the
// tests run under AddressSanitizer too).
#include "chips/video/PCPalettes.h"
#include "chips/video/VGAWrapCases.h"
#include "support/VGAKit.h"

#include <gtest/gtest.h>

using namespace velmoran;
using velmoran::test::ExpectEGAAnd256ColourRowsWrap;
using velmoran::test::tSVGABench;

namespace {

class SVGARender : public ::testing::Test {
protected:
    tSVGABench svga;

    uint32_t Colour(int index) const { return svga.Chip.EffectiveColor(static_cast<size_t>(index)); }
    // The palette map follows the attribute registers only while the
    // palette address source is clear.
    void PaletteRegister(uint8_t index, uint8_t value) { svga.Attribute(index, value); }
    void DistinctAttributes() {
        for (uint8_t i = 0; i < 16; ++i) PaletteRegister(i, i < 8 ? i : static_cast<uint8_t>(0x38 + i - 8));
        svga.In(0x3DA);
        svga.Out(0x3C0, 0x20); // the display owns the palette again
    }
    void Start(uint16_t address) {
        svga.CRTC(12, static_cast<uint8_t>(address >> 8));
        svga.CRTC(13, static_cast<uint8_t>(address));
    }
};

TEST_F(SVGARender, TwoHundredFiftySixColoursStepOneBytePerPixelWithoutDoubleScan) {
    svga.SetMode13();
    svga.CRTC(23, 0x00); // a line offset of 160
    ASSERT_EQ(+svga.Chip.Geometry().LineOffset, 160u);
    ASSERT_FALSE(svga.Chip.DoubleScan()) << "CRTC 9 = 41h";
    svga.Write(0xA0000, {1, 2, 3, 4});
    svga.Write(0xA0000 + 320, {40});
    ASSERT_TRUE(svga.Render());
    ASSERT_EQ(svga.Frame.Width(), 320);
    ASSERT_EQ(svga.Frame.Height(), 400);
    EXPECT_EQ(svga.Pixel(0, 0), VGADefaultColor(1));
    EXPECT_EQ(svga.Pixel(1, 0), VGADefaultColor(2));
    EXPECT_EQ(svga.Pixel(3, 0), VGADefaultColor(4));
    EXPECT_EQ(svga.Pixel(0, 1), VGADefaultColor(40));

    // Panning 15 moves the start by seven bytes.
    svga.Attribute(0x13, 15);
    svga.Write(0xA0000 + 7, {9});
    svga.Render();
    EXPECT_EQ(svga.Pixel(0, 0), VGADefaultColor(9));
}

TEST_F(SVGARender, ColoursAreRecomputedOnlyAfterThePaletteChanged) {
    svga.SetMode13();
    svga.Write(0xA0000, {3});
    svga.Render();
    EXPECT_TRUE(svga.Frame.Changed);
    EXPECT_FALSE(svga.Chip.PaletteChanged());
    svga.Render();
    EXPECT_FALSE(svga.Frame.Changed);

    // Grey is not this chip's: the colours stay.
    svga.Chip.SetGreyScale(true);
    svga.Render();
    EXPECT_EQ(svga.Pixel(0, 0), VGADefaultColor(3));

    svga.Out(0x3C8, 3);
    for (uint8_t v : {63, 63, 0}) svga.Out(0x3C9, v);
    EXPECT_TRUE(svga.Chip.PaletteChanged());
    EXPECT_EQ(Colour(3), VGADefaultColor(3)) << "not before the next render";
    svga.Render();
    EXPECT_TRUE(svga.Frame.Changed);
    EXPECT_EQ(Colour(3), 0xFCFC00u);
    EXPECT_EQ(svga.Pixel(0, 0), 0xFCFC00u);
}

TEST_F(SVGARender, PlanarPanningOf8ShowsTheNextGroupAndBeyondItIndex0) {
    svga.SetMode12();
    DistinctAttributes();
    svga.Graphics(5, 0x02); // write mode 2: the value is the colour
    svga.Write(0xA0000, {0x05, 0x0A});
    svga.Render();
    EXPECT_EQ(svga.Pixel(0, 0), Colour(5));
    EXPECT_EQ(svga.Pixel(8, 0), Colour(10));

    svga.Attribute(0x13, 8);
    svga.Render();
    EXPECT_EQ(svga.Pixel(0, 0), Colour(10));
    EXPECT_EQ(svga.Pixel(7, 0), Colour(10));
    EXPECT_EQ(svga.Pixel(8, 0), Colour(0));

    svga.Attribute(0x13, 9);
    EXPECT_EQ(svga.Chip.PelPanning(), 9);
    svga.Render();
    ASSERT_NE(Colour(0), Colour(10));
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) ASSERT_EQ(svga.Pixel(x, y), Colour(0)) << x << "," << y;
}

TEST_F(SVGARender, AnAttributeValueIsTheColourIndexWhole) {
    svga.SetMode12();
    PaletteRegister(1, 0x45);
    svga.Out(0x3C8, 0x45);
    for (uint8_t v : {0, 63, 63}) svga.Out(0x3C9, v);
    svga.Graphics(5, 0x02);
    svga.Write(0xA0000, {0x01});
    svga.Render();
    EXPECT_EQ(svga.Pixel(0, 0), 0x00FCFCu);
}

TEST_F(SVGARender, TheCursorFollowsTheScriptsFlagAndNeverBlinks) {
    svga.Clock.Frequency = 1'000'000;
    svga.SetText80();
    svga.Graphics(6, 0x0C);
    DistinctAttributes();
    svga.Write(0xB8000, {' ', 0x1C});
    svga.CRTC(10, 6);
    svga.CRTC(11, 7);
    svga.Render();
    EXPECT_FALSE(svga.Chip.get_CursorFlag()) << "no blink turns it on";
    EXPECT_EQ(svga.Pixel(0, 7), Colour(1));

    svga.Chip.set_CursorFlag(true);
    for (int64_t ticks : {0, 250'000, 500'000, 750'000}) {
        svga.Clock.Ticks = ticks;
        svga.Render();
        EXPECT_TRUE(svga.Chip.get_CursorFlag()) << ticks;
        EXPECT_EQ(svga.Pixel(0, 5), Colour(1)) << ticks;
        EXPECT_EQ(svga.Pixel(0, 6), Colour(12)) << ticks;
        EXPECT_EQ(svga.Pixel(7, 7), Colour(12)) << ticks;
    }
    svga.Chip.set_CursorFlag(false);
    svga.Render();
    EXPECT_EQ(svga.Pixel(0, 7), Colour(1));
}

TEST_F(SVGARender, CGAAndTextDrawAsTheFirstVGAs) {
    velmoran::test::tVGABench vga;
    const auto draw = [](auto& bench) {
        bench.Out(0x3D8, 0x0A);
        bench.Out(0x3D9, 0x20);
        bench.Graphics(6, 0x0D);
        bench.Out(0x3D8, 0x0A);
        bench.Write(0xB8000, {0x1B, 0xE4});
        bench.Write(0xB8000 + 0x2000, {0xE4});
        bench.Render();
    };
    draw(svga);
    draw(vga);
    ASSERT_EQ(svga.Frame.Width(), 320);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(svga.Pixel(x, y), vga.Pixel(x, y)) << x << "," << y;
    EXPECT_EQ(svga.Pixel(1, 0), CGAEGAColor(19));
}

TEST_F(SVGARender, ALargeStartAddressWrapsWithinVideoMemory) {
    // Text.
    svga.SetText80();
    svga.Graphics(6, 0x0C);
    Start(0xFFFF);
    svga.Chip.set_CursorFlag(true);
    EXPECT_TRUE(svga.Render());

    // CGA.
    tSVGABench cga;
    cga.Out(0x3D8, 0x0A);
    cga.CRTC(12, 0xFF);
    cga.CRTC(13, 0xFF);
    EXPECT_TRUE(cga.Render());

    // Planar, panned by 8: the group after plane address FFFF is group 0.
    tSVGABench planar;
    planar.SetMode12();
    planar.Graphics(5, 0x02);
    planar.Write(0xA0000, {0x07});
    planar.CRTC(12, 0xFF);
    planar.CRTC(13, 0xFF);
    planar.Attribute(0x13, 8);
    planar.Render();
    EXPECT_EQ(planar.Pixel(0, 0), planar.Chip.EffectiveColor(planar.Chip.PaletteMap(7)));

    ExpectEGAAnd256ColourRowsWrap<tSVGABench>();
}

} // namespace
