// The second VGA's ports as a guest meets them, where they differ from the
// first VGA's: the attribute controller whose index never advances, one DAC
// phase for both directions, the pixel mask, the registers' write masks,
// the CRTC's protection and line compare, mode detection after the memory
// mode register, and no snapshots.
#include "gfx/NoxByteStream.h"
#include "support/VGAKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace velmoran;
using velmoran::test::tSVGABench;

namespace {

class SVGA : public ::testing::Test {
protected:
    tSVGABench svga;

    uint8_t AttributeRead(uint8_t index) {
        svga.In(0x3DA);
        svga.Out(0x3C0, index);
        const uint8_t value = svga.In(0x3C1);
        svga.In(0x3DA);
        return value;
    }
};

TEST_F(SVGA, AFreshChipHasTheMaskOpenTheDACWritingAndThePaletteOwnedByTheDisplay) {
    EXPECT_EQ(svga.Chip.PixelMask(), 255);
    EXPECT_EQ(svga.In(0x3C6), 255);
    EXPECT_TRUE(svga.Chip.DACWriting());
    EXPECT_EQ(svga.In(0x3C7), 0);
    EXPECT_TRUE(svga.Chip.PaletteAddressSource());
    EXPECT_EQ(AttributeRead(0x12), 0x0F) << "every colour plane enabled";
    EXPECT_EQ(+svga.Chip.Geometry().ModeNumber, 1);
    // The text mode's colours, whatever mode the chip was in before.
    EXPECT_EQ(svga.Chip.Color(6), 0xAA5500u);
    EXPECT_TRUE(svga.Chip.PaletteChanged());
}

TEST_F(SVGA, TheAttributeIndexNeverAdvancesAndBit5KeepsThePalette) {
    svga.In(0x3DA);
    svga.Out(0x3C0, 0x20); // palette address source set
    svga.Out(0x3C0, 5);
    EXPECT_EQ(svga.Chip.PaletteMap(0), 0) << "the display owns the palette";
    EXPECT_EQ(svga.In(0x3C0), 0x20) << "back in the index phase";

    svga.Out(0x3C0, 0x00);
    EXPECT_EQ(svga.In(0x3C0), 0) << "data expected: reads 0";
    svga.Out(0x3C0, 5);
    EXPECT_EQ(svga.Chip.PaletteMap(0), 5);
    EXPECT_EQ(svga.In(0x3C0), 0) << "the index stays 0";
    EXPECT_FALSE(svga.Chip.AttributeFlipFlop());

    // Stored whole: no six-bit mask on the palette map.
    svga.Out(0x3C0, 0x01);
    svga.Out(0x3C0, 0xC5);
    EXPECT_EQ(svga.Chip.PaletteMap(1), 0xC5);
    // 3C1 takes no writes.
    svga.Out(0x3C0, 0x01);
    svga.Out(0x3C1, 7);
    EXPECT_EQ(svga.In(0x3C1), 0xC5);
}

TEST_F(SVGA, AttributeRegistersReadBackThroughTheirMasks) {
    struct tCase {
        uint8_t Index, Written, Read;
    };
    for (const tCase& c : {tCase{0x10, 0xFF, 0xEF}, tCase{0x11, 0xFF, 0x3F}, tCase{0x12, 0xFF, 0x0F},
                           tCase{0x13, 0xFF, 0x0F}, tCase{0x14, 0xFF, 0x0F}, tCase{0x15, 0x12, 0xFF},
                           tCase{0x1F, 0x12, 0xFF}, tCase{0x27, 0x33, 0x33}}) {
        svga.Attribute(c.Index, c.Written);
        EXPECT_EQ(AttributeRead(c.Index), c.Read) << std::hex << int{c.Index};
    }
    svga.Attribute(0x13, 9);
    EXPECT_EQ(svga.Chip.PelPanning(), 9) << "four bits of panning";
}

TEST_F(SVGA, OneDACPhaseServesReadsAndWrites) {
    svga.Out(0x3C7, 0);
    EXPECT_EQ(svga.In(0x3C7), 3);
    EXPECT_FALSE(svga.Chip.DACWriting());
    svga.Out(0x3C8, 0);
    EXPECT_EQ(svga.In(0x3C7), 0);

    svga.Out(0x3C8, 5);
    for (uint8_t v : {63, 0, 0}) svga.Out(0x3C9, v);
    EXPECT_EQ(svga.Chip.Color(5), 0xFC0000u);
    svga.Out(0x3C7, 5);
    EXPECT_EQ(svga.In(0x3C9), 63);
    EXPECT_EQ(svga.In(0x3C9), 0);
    EXPECT_EQ(svga.In(0x3C9), 0);
    EXPECT_EQ(svga.Chip.DACReadIndex(), 6);

    // A read steps the phase the next write uses: after one red read, the
    // write lands on green, and the entry after blue moves the write index.
    svga.Out(0x3C8, 9);
    svga.Out(0x3C7, 5);
    EXPECT_EQ(svga.In(0x3C9), 63);
    svga.Out(0x3C9, 20);
    svga.Out(0x3C9, 30);
    EXPECT_EQ(svga.Chip.Color(9), 0x005078u);
    EXPECT_EQ(svga.Chip.DACWriteIndex(), 10);
    EXPECT_EQ(svga.Chip.DACReadIndex(), 5);
    // Stored in six bits.
    svga.Out(0x3C8, 12);
    for (uint8_t v : {0xFF, 0x40, 0x41}) svga.Out(0x3C9, v);
    svga.Out(0x3C7, 12);
    EXPECT_EQ(svga.In(0x3C9), 0x3F);
    EXPECT_EQ(svga.In(0x3C9), 0x00);
    EXPECT_EQ(svga.In(0x3C9), 0x01);
}

TEST_F(SVGA, RegistersKeepOnlyTheirBits) {
    struct tCase {
        const char* Name;
        std::function<void(tSVGABench&)> Write;
        uint16_t Port;
        uint8_t Read;
    };
    const tCase cases[] = {
        {"misc output read at 3CC", [](tSVGABench& b) { b.Out(0x3C2, 0x67); }, 0x3CC, 0x67},
        {"3C2 reads the switch sense", [](tSVGABench& b) { b.Out(0x3C2, 0x67); }, 0x3C2, 0x10},
        {"3CC's own byte is not read back", [](tSVGABench& b) { b.Out(0x3CC, 0x55); }, 0x3CC, 0x00},
        {"3C3 keeps bit 0", [](tSVGABench& b) { b.Out(0x3C3, 0xFF); }, 0x3C3, 0x01},
        {"pixel mask", [](tSVGABench& b) { b.Out(0x3C6, 0x0F); }, 0x3C6, 0x0F},
        {"map mask", [](tSVGABench& b) { b.Sequencer(2, 0x1F); }, 0x3C5, 0x0F},
        {"character map select", [](tSVGABench& b) { b.Sequencer(3, 0xFF); }, 0x3C5, 0x3F},
        {"memory mode whole", [](tSVGABench& b) { b.Sequencer(4, 0xFE); }, 0x3C5, 0xFE},
        {"sequencer beyond 4 reads 0", [](tSVGABench& b) { b.Sequencer(11, 0x12); }, 0x3C5, 0x00},
        {"set/reset", [](tSVGABench& b) { b.Graphics(0, 0xFF); }, 0x3CF, 0x0F},
        {"colour don't care", [](tSVGABench& b) { b.Graphics(7, 0xFF); }, 0x3CF, 0x0F},
        {"read map select", [](tSVGABench& b) { b.Graphics(4, 0xFF); }, 0x3CF, 0x03},
        {"bit mask whole", [](tSVGABench& b) { b.Graphics(8, 0xA5); }, 0x3CF, 0xA5},
        {"graphics index in four bits", [](tSVGABench& b) { b.Out(0x3CE, 0x14); }, 0x3CE, 0x04},
        {"graphics beyond 8 reads 0", [](tSVGABench& b) { b.Out(0x3CE, 0x0C); }, 0x3CF, 0x00},
        {"CRTC index in seven bits", [](tSVGABench& b) { b.Out(0x3D4, 0x8A); }, 0x3D4, 0x0A},
        {"CRTC beyond 24 reads 0", [](tSVGABench& b) { b.CRTC(0x99, 0x12); }, 0x3D5, 0x00},
    };
    for (const tCase& c : cases) {
        tSVGABench bench;
        c.Write(bench);
        EXPECT_EQ(bench.In(c.Port), c.Read) << c.Name;
    }
}

TEST_F(SVGA, WriteProtectionLeavesTheFirstCRTCRegistersUndecoded) {
    svga.SetMode12();
    ASSERT_EQ(+svga.Chip.Geometry().Columns, 80);
    svga.CRTC(17, 0x80);
    svga.Graphics(5, 0x40); // depth 8 halves the columns from the kept CRTC 1
    ASSERT_EQ(+svga.Chip.Geometry().Columns, 40);
    svga.CRTC(1, 39);
    EXPECT_EQ(svga.Chip.CRTC(1), 79);
    EXPECT_EQ(+svga.Chip.Geometry().Columns, 40);
    // Register 7 still takes the line compare's bit 8.
    svga.CRTC(24, 0x10);
    svga.CRTC(7, 0x00);
    EXPECT_EQ(svga.Chip.CRTC(7), 0x2E);
    EXPECT_EQ(svga.Chip.LineCompare(), 0x210);
    svga.CRTC(7, 0x10);
    EXPECT_EQ(svga.Chip.LineCompare(), 0x310);
}

TEST_F(SVGA, DoubleScanComesFromBit7OfCRTC9Only) {
    svga.SetMode13();
    EXPECT_FALSE(svga.Chip.DoubleScan());
    EXPECT_EQ(+svga.Chip.Geometry().Height, 400);
    svga.CRTC(9, 0x80);
    EXPECT_TRUE(svga.Chip.DoubleScan());
    EXPECT_EQ(+svga.Chip.Geometry().Height, 200);
}

TEST_F(SVGA, TheMemoryModeIsDetectedWithItsNewValue) {
    svga.SetMode13();
    ASSERT_EQ(+svga.Chip.Geometry().ModeNumber, 0x13);
    svga.Sequencer(4, 0x06);
    EXPECT_EQ(+svga.Chip.Geometry().ModeNumber, 0x93);
    svga.Sequencer(4, 0x0E);
    svga.Sequencer(4, 0x02);
    EXPECT_EQ(+svga.Chip.Geometry().ModeNumber, 0x13);
}

TEST_F(SVGA, TheLineComparesLowByteLeavesTheGeometryAlone) {
    svga.SetMode12();
    svga.SetText80(); // 200 lines, whatever CRTC 18 says
    svga.Chip.set_Changed(false);
    svga.CRTC(24, 100);
    EXPECT_EQ(svga.Chip.LineCompare(), 0x364);
    EXPECT_TRUE(svga.Chip.get_Changed());
    EXPECT_EQ(+svga.Chip.Geometry().Height, 200);
    EXPECT_EQ(+svga.Chip.Geometry().ModeNumber, 3);
}

TEST_F(SVGA, ItKeepsNoSnapshots) {
    svga.SetMode12();
    tNoxMemorySink sink;
    EXPECT_FALSE(svga.Chip.SaveState(sink));
    // Not even the first VGA's, text where this one shows mode 0x12.
    velmoran::test::tVGABench vga;
    tNoxMemorySink saved;
    ASSERT_TRUE(vga.Chip.SaveState(saved));
    tNoxMemorySource source(saved.Bytes);
    EXPECT_FALSE(svga.Chip.LoadState(source));
    EXPECT_EQ(+svga.Chip.Geometry().ModeNumber, 0x12);
}

TEST_F(SVGA, TheStatusTimingIsTheFirstVGAs) {
    svga.Clock.Frequency = 50'000;
    svga.Clock.Ticks = 10;
    EXPECT_EQ(svga.In(0x3DA) & 0x09, 0x09);
    svga.Clock.Ticks = 100;
    EXPECT_EQ(svga.In(0x3DA) & 0x09, 0x08);
    svga.Clock.Frequency = 10; // below a frame a second: no division by zero
    svga.In(0x3DA);
}

} // namespace
