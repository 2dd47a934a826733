// The VGA's base and register file as a guest meets them through its
// ports: the fresh chip, the palette and grey scale, the DAC, the attribute
// flip-flop, the sequencer read-back, the cursor's blink in emulated time
// and snapshots.
#include "gfx/NoxByteStream.h"
#include "support/VGAKit.h"

#include <gtest/gtest.h>

#include <limits>

using namespace velmoran;
using velmoran::test::tVGABench;

namespace {

// Gives each test its own bench with a fresh chip, drives it by ports, memory writes and a
// settable clock, and reads the result back through ports and accessors. The cursor and grey-scale
// tests set registers or ticks first and look only after Render. Tests that watch the Changed mark
// clear it by hand, because a fresh chip starts marked. The snapshot tests compare whole saved
// byte vectors, which also covers saved state that no accessor check names.
class VGA : public ::testing::Test {
protected:
    tVGABench vga;
};

TEST_F(VGA, AFreshChipIsClearedForTextAndFlipsItsCursorAtOnce) {
    const tVID_VGA& chip = vga.Chip;
    EXPECT_TRUE(chip.get_Changed());
    ASSERT_EQ(chip.VideoMemory().size(), 0x40000u);
    for (uint8_t byte : chip.VideoMemory()) ASSERT_EQ(byte, 0);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(chip.PaletteMap(i), 0) << i;
    for (size_t i = 16; i < 256; ++i) ASSERT_EQ(chip.PaletteMap(i), 1) << i;
    // A deadline of -1 lies before tick 0, so the first render below is already due and flips the
    // cursor.
    EXPECT_EQ(chip.CursorDeadline(), -1);
    EXPECT_EQ(+chip.Geometry().ModeNumber, 1);
    EXPECT_EQ(chip.WindowBase(), 0xA0000u);
    EXPECT_EQ(chip.WindowSize(), 0x20000u);

    // A steady cursor on the page: the first render turns it on.
    vga.Clock.Frequency = 1'000'000;
    // CRTC registers 10 and 11 hold the cursor's first and last scan line, here 6 and 7.
    vga.CRTC(10, 6);
    vga.CRTC(11, 7);
    EXPECT_FALSE(chip.get_CursorFlag());
    vga.Render();
    EXPECT_TRUE(chip.get_CursorFlag());
    EXPECT_EQ(chip.CursorDeadline(), 250'000);
}

TEST_F(VGA, CursorBlinksEveryQuarterSecondOfEmulatedTime) {
    vga.Clock.Frequency = 1'000'000;
    vga.SetText80();
    vga.CRTC(10, 6);
    vga.CRTC(11, 7);
    vga.Render();
    ASSERT_TRUE(vga.Chip.get_CursorFlag());
    // Cleared so that the next render, one tick before the deadline of 250,000, shows whether it
    // marks the chip without a flip.
    vga.Chip.set_Changed(false);
    vga.Clock.Ticks = 249'999;
    vga.Render();
    EXPECT_TRUE(vga.Chip.get_CursorFlag());
    EXPECT_FALSE(vga.Chip.get_Changed());
    vga.Clock.Ticks = 250'000;
    vga.Render();
    EXPECT_FALSE(vga.Chip.get_CursorFlag());
    EXPECT_TRUE(vga.Chip.get_Changed());
    vga.Clock.Ticks = 500'000;
    vga.Render();
    EXPECT_TRUE(vga.Chip.get_CursorFlag());
}

TEST_F(VGA, WithoutANominalFrequencyTheCursorStopsBlinking) {
    vga.SetText80();
    vga.CRTC(10, 6);
    vga.CRTC(11, 7);
    vga.Render();
    EXPECT_TRUE(vga.Chip.get_CursorFlag());
    // The first render still turns the cursor on, but the next deadline is the largest int64_t,
    // which none of the tick counts below reaches.
    EXPECT_EQ(vga.Chip.CursorDeadline(), std::numeric_limits<int64_t>::max());
    for (int64_t ticks : {1, 250'000, 10'000'000}) {
        vga.Clock.Ticks = ticks;
        vga.Render();
        EXPECT_TRUE(vga.Chip.get_CursorFlag()) << ticks;
    }
}

TEST_F(VGA, GreyScaleTurnsColoursIntoTheirLuminance) {
    vga.Attribute(0, 6); // pixel value 0 shows brown
    vga.Render();
    EXPECT_EQ(vga.Chip.EffectiveColor(0), 0xAA5500u);
    EXPECT_TRUE(vga.Frame.Changed);
    vga.Render();
    EXPECT_FALSE(vga.Frame.Changed) << "an unchanged palette";
    vga.Chip.SetGreyScale(true);
    vga.Render();
    // Brown is 170 red and 85 green; the usual weights 0.299 and 0.587 give 50.83 + 49.90 = 100.7,
    // and 0x64 is 100, the fraction dropped.
    EXPECT_EQ(vga.Chip.EffectiveColor(0), 0x646464u);
    EXPECT_TRUE(vga.Frame.Changed);
}

TEST_F(VGA, DACTakesEachComponentAsItComes) {
    // Entry 5 starts as the mode's magenta: black first.
    vga.Out(0x3C8, 5);
    // All three components go to 0, since the check after a single red write compares the whole
    // colour and old blue would show in it.
    for (int i = 0; i < 3; ++i) vga.Out(0x3C9, 0);
    vga.Out(0x3C8, 5);
    vga.Out(0x3C9, 63);
    EXPECT_EQ(vga.Chip.Color(5), 0xFC0000u) << "the colour follows the first component";
    vga.Out(0x3C9, 0);
    vga.Out(0x3C9, 0);
    EXPECT_EQ(vga.Chip.Color(5), 0xFC0000u);
    EXPECT_EQ(vga.In(0x3C8), 6);

    vga.Out(0x3C7, 5);
    EXPECT_EQ(vga.In(0x3C9), 63);
    EXPECT_EQ(vga.In(0x3C9), 0);
    EXPECT_EQ(vga.In(0x3C9), 0);
    EXPECT_EQ(vga.Chip.DACReadIndex(), 6);

    // Past entry 255 the index wraps to 0.
    vga.Out(0x3C8, 255);
    // Six writes fill two entries, each value scaled by 4: 1, 2, 3 become 4, 8, 12 in entry 255,
    // and 10, 20, 30 become 40, 80, 120 in entry 0.
    for (uint8_t v : {1, 2, 3, 10, 20, 30}) vga.Out(0x3C9, v);
    EXPECT_EQ(vga.Chip.Color(255), 0x04080Cu);
    EXPECT_EQ(vga.Chip.Color(0), 0x285078u);

    // Six bits are kept, as the hardware keeps them.
    vga.Out(0x3C8, 7);
    // 70 & 63 is 6, shown as 24. Green and blue are not written, so the last check looks at red
    // alone.
    vga.Out(0x3C9, 70);
    vga.Out(0x3C7, 7);
    EXPECT_EQ(vga.In(0x3C9), 6);
    EXPECT_EQ(vga.Chip.Color(7) >> 16, 24u);
}

TEST_F(VGA, AttributeFlipFlopAlternatesIndexAndData) {
    // Reading 0x3DA sets the flip-flop to index, so the next write to 0x3C0 is an index whatever
    // came before.
    vga.In(0x3DA);
    vga.Out(0x3C0, 0x13);
    vga.Out(0x3C0, 4);
    EXPECT_EQ(vga.Chip.Attribute(0x13), 4);
    EXPECT_EQ(vga.Chip.AttributeIndex(), 0x14);
    EXPECT_FALSE(vga.Chip.AttributeFlipFlop());
    // Consecutive data writes after one index fill consecutive registers.
    vga.Out(0x3C0, 2);
    vga.Out(0x3C0, 9);
    vga.In(0x3DA);
    vga.Out(0x3C0, 3);
    vga.Out(0x3C0, 10);
    EXPECT_EQ(vga.Chip.Attribute(2), 9);
    EXPECT_EQ(vga.Chip.Attribute(3), 10);

    // An index past the registers stores nothing but still marks.
    std::array<uint8_t, 21> before{};
    for (size_t i = 0; i < before.size(); ++i) before[i] = vga.Chip.Attribute(i);
    vga.Chip.set_Changed(false);
    vga.In(0x3DA);
    // The index counts whole: the low five bits of 0x33 are 0x13, a register that holds 4, and
    // cutting it down to them would store 5 there and fail the last loop.
    vga.Out(0x3C0, 0x33);
    EXPECT_FALSE(vga.Chip.get_Changed()) << "an index write does not mark";
    vga.Out(0x3C0, 0x05);
    EXPECT_TRUE(vga.Chip.get_Changed());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(vga.Chip.Attribute(i), before[i]) << i;
}

TEST_F(VGA, SequencerRegistersReadBackWhatWasWritten) {
    struct tCase {
        uint8_t Index;
        uint8_t Written;
        uint8_t Read;
    };
    // 0x55 equals none of the answers expected for it, so a register that merely echoed the write
    // would fail.
    for (const tCase& c : {tCase{2, 0x0F, 0x0F}, tCase{4, 0x06, 0x06}, tCase{0, 0x03, 0x03},
                           tCase{11, 0x55, 3}, tCase{12, 0x55, 0}, tCase{15, 0x55, 0}, tCase{31, 0x55, 0},
                           tCase{5, 0x55, 0xFF}, tCase{16, 0x55, 0xFF}}) {
        vga.Sequencer(c.Index, c.Written);
        EXPECT_EQ(vga.In(0x3C5), c.Read) << int{c.Index};
    }
    // The VGA's own answers in place of the CGA registers.
    EXPECT_EQ(vga.In(0x3D8), 0xFF);
    EXPECT_EQ(vga.In(0x3D9), 0xFF);
    EXPECT_EQ(vga.In(0x3C2), 0);
    EXPECT_EQ(vga.In(0x3B0), 0xFF);
    vga.CRTC(30, 0x12);
    EXPECT_EQ(vga.In(0x3D5), 0xFF) << "no CRTC register 30";
}

TEST_F(VGA, ASnapshotRoundTrips) {
    vga.SetText80();
    vga.Write(0xB8000, {'A', 0x1E});
    vga.Out(0x3C8, 9);
    vga.Out(0x3C9, 33);
    vga.Attribute(1, 0x3A);
    vga.Chip.set_Changed(false);
    tNoxMemorySink saved;
    ASSERT_TRUE(vga.Chip.SaveState(saved));

    tVGABench other;
    tNoxMemorySource source(saved.Bytes);
    ASSERT_TRUE(other.Chip.LoadState(source));
    EXPECT_EQ(source.Position(), saved.Bytes.size());
    EXPECT_EQ(other.Chip.VideoMemory(), vga.Chip.VideoMemory());
    EXPECT_EQ(+other.Chip.Geometry().ModeNumber, 3);
    EXPECT_EQ(other.Chip.Attribute(1), 0x3A);
    EXPECT_EQ(other.Chip.Color(9), vga.Chip.Color(9));
    // A fresh chip is marked, so false here has to come from the snapshot.
    EXPECT_FALSE(other.Chip.get_Changed());
    EXPECT_EQ(other.Chip.CursorDeadline(), -1);
    tNoxMemorySink again;
    ASSERT_TRUE(other.Chip.SaveState(again));
    EXPECT_EQ(again.Bytes, saved.Bytes);
}

TEST_F(VGA, ARefusedSnapshotLeavesTheChipAsItWas) {
    tNoxMemorySink saved;
    ASSERT_TRUE(vga.Chip.SaveState(saved));
    const std::vector<uint8_t>& good = saved.Bytes;
    // Where the layers start: the base, the cursor layer after the base's
    // header, 256 KB of memory, palettes, grey byte and geometry, then the
    // register file.
    const size_t base = 0;
    // The terms follow the byte order: a 17-byte header ending in the version, 4 bytes ending in
    // the Changed byte, 4 for the memory size, then the rest. The sum is 264506.
    const size_t cursor = 17 + 4 + 4 + 0x40000 + 256 + 1024 + 1024 + 1 + 4 + 28;
    const size_t registers = cursor + 17 + 9;
    struct tCorruption {
        const char* Name;
        size_t Offset;
        uint8_t Value;
    };
    // Each entry spoils one byte. The grey byte lies 33 before the cursor layer, ahead of 4 + 28
    // bytes; the cursor flag is the last of that layer's 17 + 9.
    const tCorruption corruptions[] = {
        {"base version 1", base + 16, 1},
        {"base signature", base + 3, 0},
        {"chip type", base + 17, 1},
        {"Changed byte 2", base + 20, 2},
        {"grey-scale byte 2", cursor - 33, 2},
        {"memory size", base + 23, 0x05},
        {"cursor version 1", cursor + 16, 1},
        {"cursor flag 2", cursor + 25, 2},
        {"register version 1", registers + 16, 1},
        {"register signature", registers, 0},
    };

    // The target differs from the good snapshot in mode, memory and attributes, so a load that
    // stored part of it before refusing would show.
    tVGABench target;
    target.SetText80();
    target.Chip.Poke(0, 'Z');
    target.Attribute(2, 0x15);
    tNoxMemorySink before;
    ASSERT_TRUE(target.Chip.SaveState(before));
    for (const tCorruption& c : corruptions) {
        std::vector<uint8_t> bytes = good;
        ASSERT_LT(c.Offset, bytes.size()) << c.Name;
        bytes[c.Offset] = c.Value;
        tNoxMemorySource source(bytes);
        EXPECT_FALSE(target.Chip.LoadState(source)) << c.Name;
        tNoxMemorySink after;
        ASSERT_TRUE(target.Chip.SaveState(after));
        EXPECT_EQ(after.Bytes, before.Bytes) << c.Name;
    }
    // Cut short.
    std::vector<uint8_t> shortened(good.begin(), good.end() - 1);
    // Only the last byte is missing, so the load has to hold back what it has read until the end
    // is in.
    tNoxMemorySource source(shortened);
    EXPECT_FALSE(target.Chip.LoadState(source));
    EXPECT_EQ(target.Chip.VideoMemory()[0], 'Z');
}

} // namespace
