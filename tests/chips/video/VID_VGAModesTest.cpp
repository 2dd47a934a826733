// How the VGA turns register writes into a picture mode and geometry, how
// the palette follows the mode, and how the input status port models
// retrace in emulated time.
#include "chips/video/PCPalettes.h"
#include "support/VGAKit.h"

#include <gtest/gtest.h>

using namespace velmoran;
using velmoran::test::tVGABench;

namespace {

// Each test gets a fresh bench, writes registers through its ports and reads back the chip's
// decoded geometry, palette or status. Checks come between the writes, so a test passes through
// half-set states, and registers left by one step still count in the next.
class VGAModes : public ::testing::Test {
protected:
    tVGABench vga;
    const tVideoGeometry& Geometry() const { return vga.Chip.Geometry(); }
};

TEST_F(VGAModes, CGAModeControlSetsTextAndGraphicsGeometry) {
    // Bit 0 selects 80 columns and bit 3 turns the picture on: 80 x 8 pixels make the 640, and 80
    // character and attribute pairs the 160 bytes.
    vga.Out(0x3D8, 0x09);
    EXPECT_EQ(+Geometry().ModeNumber, 3);
    EXPECT_EQ(+Geometry().Width, 640);
    EXPECT_EQ(+Geometry().Height, 200);
    EXPECT_EQ(+Geometry().Columns, 80);
    EXPECT_EQ(+Geometry().RowBytes, 160u);
    EXPECT_EQ(+Geometry().TextMode, 1);
    EXPECT_EQ(+Geometry().CursorBlinks, 1);
    EXPECT_EQ(+Geometry().Graphics, 0);

    vga.Out(0x3D8, 0x0D);
    EXPECT_EQ(+Geometry().ModeNumber, 2) << "colour disabled";

    // Bit 1 selects graphics: 320 pixels at 2 bits make 80 bytes a line, as do 640 at 1 bit once
    // bit 4 is added below.
    vga.Out(0x3D8, 0x0A);
    EXPECT_EQ(+Geometry().ModeNumber, 4);
    EXPECT_EQ(+Geometry().Width, 320);
    EXPECT_EQ(+Geometry().Height, 200);
    EXPECT_EQ(+Geometry().PixelDepth, 2);
    EXPECT_EQ(+Geometry().LineOffset, 80u);
    EXPECT_EQ(+Geometry().TextMode, 0);
    EXPECT_EQ(+Geometry().CursorBlinks, 0);

    vga.Out(0x3D8, 0x1A);
    EXPECT_EQ(+Geometry().ModeNumber, 6);
    EXPECT_EQ(+Geometry().Width, 640);
    EXPECT_EQ(+Geometry().PixelDepth, 1);
    EXPECT_EQ(+Geometry().LineOffset, 80u);
}

TEST_F(VGAModes, CGAColourSelectPicksTheGraphicsPalette) {
    vga.Out(0x3D8, 0x0A);
    // Bit 5 selects the palette and the low bits the background, here 1. Entries 1 to 3 are 16 +
    // 3, 5 and 7; with bit 5 clear they become 16 + 2, 4 and 6.
    vga.Out(0x3D9, 0x20 | 0x01);
    EXPECT_EQ(vga.Chip.PaletteMap(0), 1);
    EXPECT_EQ(vga.Chip.PaletteMap(1), 19);
    EXPECT_EQ(vga.Chip.PaletteMap(2), 21);
    EXPECT_EQ(vga.Chip.PaletteMap(3), 23);
    vga.Out(0x3D9, 0x06);
    EXPECT_EQ(vga.Chip.PaletteMap(0), 14) << "CGA brown";
    EXPECT_EQ(vga.Chip.PaletteMap(1), 18);
    EXPECT_EQ(vga.Chip.PaletteMap(2), 20);
    EXPECT_EQ(vga.Chip.PaletteMap(3), 22);
    vga.Out(0x3D8, 0x0E); // colour disabled: the third palette
    EXPECT_EQ(vga.Chip.PaletteMap(1), 19);
    EXPECT_EQ(vga.Chip.PaletteMap(2), 20);
    EXPECT_EQ(vga.Chip.PaletteMap(3), 23);
    vga.Out(0x3D8, 0x1A);
    EXPECT_EQ(vga.Chip.PaletteMap(0), 0);
    EXPECT_EQ(vga.Chip.PaletteMap(1), 23);
}

TEST_F(VGAModes, CRTCDecodesGeometryUnderWriteProtection) {
    vga.CRTC(1, 79);
    EXPECT_EQ(+Geometry().Columns, 80);
    // Bit 7 of register 17 locks registers 0 to 7, so the 27h below, meaning 40 columns, is
    // refused.
    vga.CRTC(17, 0x80);
    vga.CRTC(1, 0x27);
    EXPECT_EQ(vga.Chip.CRTC(1), 79);
    EXPECT_EQ(+Geometry().Columns, 80) << "recomputed from the kept value";
    vga.CRTC(7, 0xFF);
    EXPECT_EQ(vga.Chip.CRTC(7), 0x10) << "only the line compare's bit 8 passes";
    vga.CRTC(17, 0x00);

    vga.CRTC(9, 0x41);
    vga.CRTC(18, 0x8F);
    // Bit 1 is bit 8 of the display end: 100h + 8Fh + 1 is 400 lines. Bit 4 adds 100h to the line
    // compare and bit 6 of register 9 adds 200h, hence 300h.
    vga.CRTC(7, 0x1F);
    EXPECT_TRUE(vga.Chip.DoubleScan());
    EXPECT_EQ(+Geometry().Height, 200) << "400 lines, each shown twice";
    EXPECT_EQ(+Geometry().Rows, 25);
    EXPECT_EQ(vga.Chip.LineCompare(), 0x300);
    vga.CRTC(24, 0x40);
    EXPECT_EQ(vga.Chip.LineCompare(), 0x340);

    vga.CRTC(12, 0x12);
    vga.CRTC(13, 0x34);
    EXPECT_EQ(vga.Chip.StartAddress(), 0x1234);

    // Register 19 counts in units set by the addressing: 40 x 4 for words, x 8 with register 20's
    // bit 5, x 2 with register 23's bit 6.
    vga.CRTC(19, 40);
    EXPECT_EQ(+Geometry().LineOffset, 160u) << "word addressing after reset";
    vga.CRTC(20, 0x20);
    EXPECT_EQ(+Geometry().LineOffset, 320u);
    vga.CRTC(20, 0x00);
    vga.CRTC(23, 0x40);
    EXPECT_EQ(+Geometry().LineOffset, 80u);

    vga.Attribute(0x33, 3);
    EXPECT_EQ(vga.Chip.PelPanning(), 3);
    EXPECT_EQ(vga.Chip.Attribute(0x13), 0) << "index 0x33 stores no register";
}

TEST_F(VGAModes, DetectionFindsTheModeAndItsPalette) {
    vga.SetMode12();
    EXPECT_EQ(+Geometry().ModeNumber, 0x12);
    EXPECT_EQ(+Geometry().Width, 640);
    EXPECT_EQ(+Geometry().Height, 480);
    EXPECT_EQ(vga.Chip.StartMultiplier(), 4);
    EXPECT_EQ(vga.Chip.Color(0x3E), CGAEGAColor(0x3E));

    // The low byte of the display end; with bit 8 from register 7 it makes 100h + 5Dh + 1 = 350.
    vga.CRTC(18, 0x5D);
    vga.CRTC(7, 0x1F); // 350 lines
    EXPECT_EQ(+Geometry().ModeNumber, 0x10);
    EXPECT_EQ(vga.Chip.Color(6), EGA64Color(6)) << "EGA colours";

    vga.CRTC(1, 39);
    EXPECT_EQ(+Geometry().ModeNumber, 0x0D);

    tVGABench linear;
    linear.SetMode13();
    EXPECT_EQ(+linear.Chip.Geometry().ModeNumber, 0x13);
    EXPECT_EQ(+linear.Chip.Geometry().Width, 320);
    EXPECT_EQ(linear.Chip.WindowSize(), 0x10000u);
    EXPECT_EQ(linear.Chip.Color(32), VGADefaultColor(32));
    for (size_t i = 0; i < 256; ++i) ASSERT_EQ(linear.Chip.PaletteMap(i), i);

    tVGABench unchained;
    // 06h leaves the chain bit, 08h, clear, so the same mode set is detected as 93h instead of
    // 13h.
    unchained.Sequencer(4, 0x06);
    unchained.SetMode13();
    EXPECT_EQ(+unchained.Chip.Geometry().ModeNumber, 0x93);
    EXPECT_EQ(unchained.Chip.Color(32), VGADefaultColor(32)) << "the default DAC, as in mode 0x13";

    tVGABench none;
    none.Graphics(6, 0x0D); // graphics in the text window, 40 columns: CGA
    EXPECT_EQ(+none.Chip.Geometry().ModeNumber, 4);
    none.CRTC(1, 50);
    EXPECT_EQ(+none.Chip.Geometry().ModeNumber, 0x7F);
    EXPECT_TRUE(none.Render()) << "an unknown mode draws nothing but answers true";
}

TEST_F(VGAModes, StatusFollowsTheFrameAtFiftyKilohertz) {
    vga.Clock.Frequency = 50'000; // a 1,000-tick frame
    vga.Clock.Ticks = 10;
    EXPECT_EQ(vga.In(0x3DA) & 0x09, 0x09);
    vga.Clock.Ticks = 100;
    EXPECT_EQ(vga.In(0x3DA) & 0x09, 0x08);
    vga.Clock.Ticks = 5'100; // the same point five frames on
    EXPECT_EQ(vga.In(0x3BA) & 0x09, 0x08);
    // Past the vertical retrace and with the clock standing still, bit 0 changes by counting
    // reads: 51 clear, then 49 set, so a polling loop still sees an edge.
    vga.Clock.Ticks = 600;
    for (int i = 0; i < 51; ++i) ASSERT_EQ(vga.In(0x3DA) & 0x09, 0x00) << i;
    for (int i = 0; i < 49; ++i) ASSERT_EQ(vga.In(0x3DA) & 0x09, 0x01) << i;
    EXPECT_EQ(vga.In(0x3DA) & 0x09, 0x00) << "a new run";
}

TEST_F(VGAModes, StatusWithoutAFrequencyStillMoves) {
    vga.Out(0x3DA, 0x30); // other bits stay as stored
    for (int i = 0; i < 51; ++i) ASSERT_EQ(vga.In(0x3DA), 0x38) << i;
    for (int i = 0; i < 49; ++i) ASSERT_EQ(vga.In(0x3DA), 0x31) << i;
    // 49 / 50 is 0 in whole numbers, which leaves no frame length, and the answer is again the 38h
    // of a new run: the stored 30h plus bit 3.
    vga.Clock.Frequency = 49; // below one frame a tick
    vga.Clock.Ticks = 12345;
    EXPECT_EQ(vga.In(0x3DA), 0x38);
    // The read also resets the attribute flip-flop.
    vga.Out(0x3C0, 0x10);
    vga.In(0x3DA);
    EXPECT_FALSE(vga.Chip.AttributeFlipFlop());
    EXPECT_EQ(vga.In(0x3CA), vga.Chip.Status()) << "the feature port answers the status";
}

} // namespace
