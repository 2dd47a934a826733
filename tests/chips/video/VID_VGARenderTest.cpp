// The VGA's picture as a guest draws it: registers set and memory written
// through the window, then chosen pixels and rows of the rendered frame.
// Every mode renders with a start address near the end of memory, where
// reads must wrap (the tests run under AddressSanitizer too).
#include "chips/video/PCPalettes.h"
#include "chips/video/VGAWrapCases.h"
#include "support/VGAKit.h"

#include <gtest/gtest.h>

using namespace velmoran;
using velmoran::test::ExpectEGAAnd256ColourRowsWrap;
using velmoran::test::tVGABench;

namespace {

class VGARender : public ::testing::Test {
protected:
    tVGABench vga;

    // Sixteen different colours for the sixteen attribute values, as a BIOS
    // sets them but with brown left in place.
    void DistinctAttributes() {
        for (uint8_t i = 0; i < 16; ++i) vga.Attribute(i, i < 8 ? i : static_cast<uint8_t>(0x38 + i - 8));
    }
    uint32_t Colour(int index) const { return vga.Chip.EffectiveColor(static_cast<size_t>(index)); }
    // 80 x 25 text with the window at B8000.
    void Text() {
        vga.SetText80();
        vga.Graphics(6, 0x0C);
        DistinctAttributes();
    }
    // Every pixel of the cell at (Column, Row), rows First to Last, is Colour.
    void ExpectCellRows(int column, int row, int first, int last, uint32_t colour) {
        for (int y = first; y <= last; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(vga.Pixel(8 * column + x, 8 * row + y), colour) << "x " << x << " y " << y;
    }
    void Start(uint16_t address) {
        vga.CRTC(12, static_cast<uint8_t>(address >> 8));
        vga.CRTC(13, static_cast<uint8_t>(address));
    }
};

TEST_F(VGARender, TextCellsShowGlyphsInTheirAttributeColours) {
    Text();
    vga.Write(0xB8000, {0xDB, 0x1E, ' ', 0x1E, 'L', 0x1E});
    ASSERT_TRUE(vga.Render());
    ASSERT_EQ(vga.Frame.Width(), 640);
    ASSERT_EQ(vga.Frame.Height(), 200);
    EXPECT_EQ(Colour(14), CGAEGAColor(0x3E));
    ExpectCellRows(0, 0, 0, 7, Colour(14));
    ExpectCellRows(1, 0, 0, 7, Colour(1));
    // 'L': its stroke on the left of the cell, in the foreground.
    EXPECT_EQ(vga.Pixel(16 + 1, 2), Colour(14));
    EXPECT_EQ(vga.Pixel(16 + 6, 2), Colour(1));
    // The rest of the page still holds the cleared cells: grey on black.
    ExpectCellRows(79, 24, 0, 7, Colour(0));

    // Mode-control bit 5 drops the background's bit 3.
    vga.Write(0xB8000, {' ', 0x9E});
    vga.Render();
    ExpectCellRows(0, 0, 0, 7, Colour(9));
    vga.Out(0x3D8, 0x09 | 0x20);
    vga.Render();
    ExpectCellRows(0, 0, 0, 7, Colour(1));
}

TEST_F(VGARender, TheCursorFillsItsLinesWhileItsPhaseShowsIt) {
    Text();
    vga.Write(0xB8000 + 2 * 83, {' ', 0x1C}); // row 1, column 3
    vga.CRTC(14, 0);
    vga.CRTC(15, 83);
    vga.CRTC(10, 6);
    vga.CRTC(11, 7);
    vga.Render();
    ASSERT_TRUE(vga.Chip.get_CursorFlag());
    ExpectCellRows(3, 1, 0, 5, Colour(1));
    ExpectCellRows(3, 1, 6, 7, Colour(12));

    vga.Chip.set_CursorFlag(false);
    vga.Render();
    ExpectCellRows(3, 1, 0, 7, Colour(1));

    vga.Chip.set_CursorFlag(true);
    vga.CRTC(11, 0); // no cursor at all
    vga.Render();
    ExpectCellRows(3, 1, 0, 7, Colour(1));

    // A cursor beyond the page is not drawn, not even on a wrapped row.
    vga.CRTC(11, 7);
    vga.CRTC(14, 0x07);
    vga.CRTC(15, 0xD3); // 2003: past the 2,000 cells
    vga.Chip.set_CursorFlag(true);
    vga.Render();
    EXPECT_FALSE(vga.Chip.get_CursorFlag()) << "not visible, so off";
    // Every cell is blank: only a cursor would show the page's grey.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x) ASSERT_NE(vga.Pixel(x, y), Colour(7)) << x << "," << y;
}

TEST_F(VGARender, AnUnchangedTextOrCGAScreenLeavesThePictureUntouched) {
    Text();
    vga.Write(0xB8000, {'A', 0x1E});
    vga.Render();
    EXPECT_TRUE(vga.Frame.Bitmap().Modified);
    vga.Frame.Bitmap().Modified = false;
    vga.Render();
    EXPECT_FALSE(vga.Frame.Bitmap().Modified);
    vga.Write(0xB8000, {'B'});
    vga.Render();
    EXPECT_TRUE(vga.Frame.Bitmap().Modified);

    vga.Out(0x3D8, 0x0A);
    vga.Render();
    vga.Frame.Bitmap().Modified = false;
    vga.Render();
    EXPECT_FALSE(vga.Frame.Bitmap().Modified);
}

TEST_F(VGARender, CGAInterleavesEvenAndOddRows) {
    vga.Out(0x3D8, 0x0A); // mode 4, the text window's memory from offset 0
    vga.Out(0x3D9, 0x20);
    vga.Graphics(6, 0x0D);
    vga.Out(0x3D8, 0x0A);
    vga.Write(0xB8000, {0x1B});          // row 0: 0 1 2 3
    vga.Write(0xB8000 + 0x2000, {0xE4}); // row 1: 3 2 1 0
    vga.Write(0xB8000 + 80, {0xFF});     // row 2: 3 3 3 3
    vga.Render();
    ASSERT_EQ(vga.Frame.Width(), 320);
    const uint32_t c[4] = {Colour(0), Colour(1), Colour(2), Colour(3)};
    EXPECT_EQ(c[1], CGAEGAColor(19));
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(vga.Pixel(x, 0), c[x]) << x;
        EXPECT_EQ(vga.Pixel(x, 1), c[3 - x]) << x;
        EXPECT_EQ(vga.Pixel(x, 2), c[3]) << x;
    }
    EXPECT_EQ(vga.Pixel(4, 0), c[0]);

    vga.Out(0x3D8, 0x1A); // mode 6: two colours, bit 7 leftmost
    vga.Write(0xB8000, {0x81});
    vga.Render();
    ASSERT_EQ(vga.Frame.Width(), 640);
    EXPECT_EQ(Colour(1), CGAEGAColor(23));
    EXPECT_EQ(vga.Pixel(0, 0), Colour(1));
    EXPECT_EQ(vga.Pixel(1, 0), Colour(0));
    EXPECT_EQ(vga.Pixel(7, 0), Colour(1));
    EXPECT_EQ(vga.Pixel(0, 1), Colour(1)) << "E4 from the odd bank";
    EXPECT_EQ(vga.Pixel(2, 1), Colour(1));
    EXPECT_EQ(vga.Pixel(3, 1), Colour(0));
}

TEST_F(VGARender, PlanarPixelsTakeOneBitFromEachPlane) {
    vga.SetMode12();
    DistinctAttributes();
    vga.Graphics(5, 0x02); // write mode 2: the value is the colour
    vga.Graphics(8, 0x80);
    vga.Write(0xA0000, {0x05});
    vga.Graphics(8, 0x01);
    vga.Read(0xA0000);
    vga.Write(0xA0000, {0x0A});
    vga.Graphics(8, 0xFF);
    vga.Write(0xA0001, {0x0F});
    vga.Write(0xA0000 + 80, {0x0C}); // row 1
    vga.Render();
    ASSERT_EQ(vga.Frame.Width(), 640);
    ASSERT_EQ(vga.Frame.Height(), 480);
    EXPECT_EQ(vga.Pixel(0, 0), Colour(5));
    EXPECT_EQ(vga.Pixel(1, 0), Colour(0));
    EXPECT_EQ(vga.Pixel(7, 0), Colour(10));
    EXPECT_EQ(vga.Pixel(8, 0), Colour(15));
    EXPECT_EQ(vga.Pixel(0, 1), Colour(12));

    // Panning by three pixels brings three in from the next group.
    vga.Attribute(0x13, 3);
    vga.Render();
    EXPECT_EQ(vga.Pixel(0, 0), Colour(0));
    EXPECT_EQ(vga.Pixel(4, 0), Colour(10));
    EXPECT_EQ(vga.Pixel(5, 0), Colour(15));
    EXPECT_EQ(vga.Pixel(12, 0), Colour(15));
    EXPECT_EQ(vga.Pixel(13, 0), Colour(0));
}

TEST_F(VGARender, TheSplitRowRestartsAtAddressZero) {
    vga.SetMode12();
    DistinctAttributes();
    vga.Graphics(5, 0x02);
    vga.Write(0xA0000, {0x0E});
    Start(80 * 10); // row 0 shows memory row 10
    vga.CRTC(24, 100);
    vga.CRTC(7, 0x02); // line compare bit 8 clear
    vga.CRTC(9, 0x00); // bit 9 clear; single scan
    ASSERT_EQ(vga.Chip.LineCompare(), 100);
    vga.Render();
    EXPECT_EQ(vga.Pixel(0, 0), Colour(0));
    EXPECT_EQ(vga.Pixel(0, 99), Colour(0));
    EXPECT_EQ(vga.Pixel(0, 100), Colour(14));
    EXPECT_EQ(vga.Pixel(0, 101), Colour(0));
}

TEST_F(VGARender, EGA350RowsStepFourLineOffsets) {
    vga.SetMode12();
    vga.CRTC(18, 0x5D);
    vga.CRTC(7, 0x1F);
    ASSERT_EQ(+vga.Chip.Geometry().ModeNumber, 0x10);
    DistinctAttributes();
    vga.Graphics(5, 0x02);
    vga.Write(0xA0000 + 80, {0x09}); // plane address 80: byte 320, row 1
    vga.Render();
    ASSERT_EQ(vga.Frame.Height(), 350);
    EXPECT_EQ(vga.Pixel(0, 0), Colour(0));
    EXPECT_EQ(vga.Pixel(0, 1), Colour(9));
    EXPECT_EQ(vga.Pixel(7, 1), Colour(9));
    EXPECT_EQ(Colour(9), EGA64Color(0x39));
    vga.Frame.Bitmap().Modified = false;
    vga.Render();
    EXPECT_FALSE(vga.Frame.Bitmap().Modified);
}

TEST_F(VGARender, TwoHundredFiftySixColoursAreALinearRowOfBytes) {
    vga.SetMode13();
    ASSERT_TRUE(vga.Chip.DoubleScan());
    vga.Write(0xA0000, {1, 2, 3, 4});
    vga.Write(0xA0000 + 320, {40});
    vga.Render();
    EXPECT_FALSE(vga.Chip.DoubleScan()) << "a line offset of 80 clears double scan";
    ASSERT_EQ(vga.Frame.Width(), 320);
    ASSERT_EQ(vga.Frame.Height(), 200);
    EXPECT_EQ(vga.Pixel(0, 0), VGADefaultColor(1));
    EXPECT_EQ(vga.Pixel(3, 0), VGADefaultColor(4));
    EXPECT_EQ(vga.Pixel(0, 1), VGADefaultColor(40));
    EXPECT_EQ(vga.Pixel(4, 0), VGADefaultColor(0));

    vga.Attribute(0x13, 2); // one byte later
    vga.Render();
    EXPECT_EQ(vga.Pixel(0, 0), VGADefaultColor(2));

    // The DAC changes what a pixel value shows.
    vga.Out(0x3C8, 3);
    for (uint8_t v : {63, 63, 0}) vga.Out(0x3C9, v);
    vga.Render();
    EXPECT_TRUE(vga.Frame.Changed);
    EXPECT_EQ(vga.Pixel(1, 0), 0xFCFC00u);

    vga.Frame.Bitmap().Modified = false;
    vga.Render();
    EXPECT_FALSE(vga.Frame.Bitmap().Modified);
}

TEST_F(VGARender, DoubleScanOutsideTheSingleScanOffsetsStepsFourBytes) {
    vga.Sequencer(4, 0x06);
    vga.SetMode13();
    vga.CRTC(23, 0x00); // a line offset of 160: double scan stays
    ASSERT_EQ(+vga.Chip.Geometry().ModeNumber, 0x93);
    vga.Chip.Poke(0, 5);
    vga.Chip.Poke(1, 6);
    vga.Chip.Poke(4, 7);
    vga.Chip.Poke(1280, 8);
    vga.Render();
    EXPECT_TRUE(vga.Chip.DoubleScan());
    EXPECT_EQ(vga.Pixel(0, 0), VGADefaultColor(5));
    EXPECT_EQ(vga.Pixel(1, 0), VGADefaultColor(7));
    EXPECT_EQ(vga.Pixel(0, 1), VGADefaultColor(8));
}

TEST_F(VGARender, ALargeStartAddressWrapsWithinVideoMemory) {
    // Text: the page starts near the top of the first 128 KB.
    Text();
    Start(0xFFFF);
    vga.Render();

    // CGA.
    tVGABench cga;
    cga.Out(0x3D8, 0x0A);
    cga.CRTC(1, 39);
    cga.CRTC(12, 0xFF);
    cga.CRTC(13, 0xFF);
    cga.Render();

    // Planar: plane address FFFF, then group 0.
    tVGABench planar;
    planar.SetMode12();
    planar.Graphics(5, 0x02);
    planar.Write(0xA0000, {0x07});
    planar.CRTC(12, 0xFF);
    planar.CRTC(13, 0xFF);
    planar.Attribute(0x13, 5);
    planar.Render();
    EXPECT_EQ(planar.Pixel(8 - 5, 0), planar.Chip.EffectiveColor(7));

    ExpectEGAAnd256ColourRowsWrap<tVGABench>();
}

} // namespace
