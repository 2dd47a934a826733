// The VGA's memory window as the CPU meets it: the planes, the latches,
// read modes 0 and 1, write modes 0-3 with rotation, set/reset, the
// logical operations and masks, and the window's 64 K wrap.
#include "support/VGAKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace velmoran;
using velmoran::test::tVGABench;

namespace {

// A table row for the write cases: the test builds a fresh bench, sets mode 12h, lets Arrange load
// registers, memory and latches, then makes one CPU write of Value at Address. Plane is the offset
// inside the window, so CPU address A0010h pairs with 10h, and Expected is the four-plane group
// found there. The tests after the table drive the bench directly and end with a random comparison
// of two write paths.
struct tWriteCase {
    const char* Name;
    std::function<void(tVGABench&)> Arrange;
    uint32_t Address;
    uint8_t Value;
    uint32_t Plane; // the plane address to look at
    uint32_t Expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the type's own
// namespace.
void PrintTo(const tWriteCase& c, std::ostream* out) { *out << c.Name; }

class VGAWrites : public ::testing::TestWithParam<tWriteCase> {};

TEST_P(VGAWrites, StoreThePlaneGroup) {
    tVGABench vga;
    vga.SetMode12();
    GetParam().Arrange(vga);
    // Arrange's own writes may have marked the chip changed; clearing the mark lets the last check
    // speak for the one write under test.
    vga.Chip.set_Changed(false);
    EXPECT_TRUE(vga.Chip.WriteMemory(GetParam().Address, GetParam().Value));
    EXPECT_EQ(vga.Group(GetParam().Plane), GetParam().Expected) << std::hex << vga.Group(GetParam().Plane);
    EXPECT_TRUE(vga.Chip.get_Changed());
}

// Groups are written byte by byte: plane 0 in the low byte.
INSTANTIATE_TEST_SUITE_P(
    Mode12, VGAWrites,
    ::testing::Values(tWriteCase{"ReplaceInEveryPlane", [](tVGABench&) {}, 0xA0000, 0xAA, 0, 0xAAAAAAAA},
                      tWriteCase{"SetResetTakesEnabledPlanes",
                                 [](tVGABench& v) {
                                     v.Graphics(0, 0x05);
                                     v.Graphics(1, 0x0F);
                                 },
                                 0xA0000, 0x12, 0, 0x00FF00FF},
                      tWriteCase{"SetResetOnlyWhereEnabled",
                                 [](tVGABench& v) {
                                     v.Graphics(0, 0x05);
                                     // Enable 03h hands planes 0 and 1 to set/reset (FFh and 00h),
                                     // while planes 2 and 3 take the CPU's 12h.
                                     v.Graphics(1, 0x03);
                                 },
                                 0xA0000, 0x12, 0, 0x121200FF},
                      tWriteCase{"MapMaskKeepsOtherPlanes",
                                 [](tVGABench& v) {
                                     v.Write(0xA0004, {0x77});
                                     v.Sequencer(2, 0x02);
                                 },
                                 0xA0004, 0x11, 4, 0x77771177},
                      tWriteCase{"RotateOneTurnsBit0IntoBit7", [](tVGABench& v) { v.Graphics(3, 0x01); },
                                 0xA0000, 0x01, 0, 0x80808080},
                      tWriteCase{"BitMaskTakesTheRestFromTheLatches",
                                 [](tVGABench& v) {
                                     v.Write(0xA0010, {0xF0});
                                     v.Read(0xA0010);
                                     // The low half comes from the data (5) and the high half from
                                     // the latches (F). The write goes to 20h, not 10h where the
                                     // latches were loaded, so the F cannot be the target's old
                                     // contents.
                                     v.Graphics(8, 0x0F);
                                 },
                                 0xA0020, 0x05, 0x20, 0xF5F5F5F5},
                      tWriteCase{"AndWithTheLatches",
                                 [](tVGABench& v) {
                                     v.Write(0xA0010, {0x3C});
                                     v.Read(0xA0010);
                                     // Register 3 holds the operation in bits 3 and 4 and the
                                     // rotate count in bits 0 to 2: 08h is AND without rotation.
                                     v.Graphics(3, 0x08);
                                 },
                                 0xA0010, 0x0F, 0x10, 0x0C0C0C0C},
                      tWriteCase{"OrWithTheLatches",
                                 [](tVGABench& v) {
                                     v.Write(0xA0010, {0x30});
                                     v.Read(0xA0010);
                                     v.Graphics(3, 0x10);
                                 },
                                 0xA0010, 0x03, 0x10, 0x33333333},
                      tWriteCase{"XorWithTheLatches",
                                 [](tVGABench& v) {
                                     v.Write(0xA0010, {0xFF});
                                     v.Read(0xA0010);
                                     v.Graphics(3, 0x18);
                                 },
                                 0xA0010, 0x0F, 0x10, 0xF0F0F0F0},
                      tWriteCase{"WriteMode1CopiesTheLatchedGroup",
                                 [](tVGABench& v) {
                                     v.Sequencer(2, 0x01);
                                     v.Write(0xA0010, {0x11});
                                     v.Sequencer(2, 0x04);
                                     v.Write(0xA0010, {0x33});
                                     // The map mask still gates write mode 1; left at 04h, it
                                     // would let just plane 2 through and 11h would be lost.
                                     v.Sequencer(2, 0x0F);
                                     v.Read(0xA0010);
                                     v.Graphics(5, 0x01);
                                 },
                                 0xA0030, 0x00, 0x30, 0x00330011},
                      tWriteCase{"WriteMode2ExpandsTheColour", [](tVGABench& v) { v.Graphics(5, 0x02); },
                                 0xA0000, 0x0A, 0, 0xFF00FF00},
                      tWriteCase{"WriteMode3MasksSetResetWithTheData",
                                 [](tVGABench& v) {
                                     // In write mode 3 the data byte serves as a bit mask: 0Fh
                                     // passes the low four bits of set/reset, FFh in planes 2 and
                                     // 3, and the upper four come from the latches, zero here.
                                     v.Graphics(0, 0x0C);
                                     v.Graphics(5, 0x03);
                                 },
                                 0xA0000, 0x0F, 0, 0x0F0F0000},
                      tWriteCase{"TheWindowWrapsWithin64K", [](tVGABench&) {}, 0xA0000 + 0x10001, 0x5A, 1,
                                 0x5A5A5A5A}));

TEST(VGAMemory, TextWindowWritesBytesAndWrapsWithin64K) {
    tVGABench vga;
    vga.Graphics(6, 0x0C); // the B8000 window: an 80 x 25 page is cleared
    EXPECT_EQ(vga.Chip.WindowBase(), 0xB8000u);
    EXPECT_EQ(vga.Chip.VideoMemory()[0], 0);
    EXPECT_EQ(vga.Chip.VideoMemory()[1], 7);
    EXPECT_EQ(vga.Chip.VideoMemory()[7999], 7);
    EXPECT_EQ(vga.Chip.VideoMemory()[8001], 0);
    // 10001h past the base wraps to offset 1. Here that is a single byte of memory, not a group
    // across four planes as in mode 12h.
    EXPECT_TRUE(vga.Chip.WriteMemory(0xB8000 + 0x10001, 0x42));
    EXPECT_EQ(vga.Chip.VideoMemory()[1], 0x42);
    EXPECT_EQ(vga.Read(0xB8001), 0x42);
}

TEST(VGAMemory, BelowTheWindowNothingIsServed) {
    tVGABench vga;
    vga.SetMode12();
    vga.Write(0xA0000, {0x99});
    // Loads 99h into the latches, so that a refused read which still reloaded them from another
    // address would be noticed.
    vga.Read(0xA0000);
    const uint32_t latches = vga.Chip.Latches();
    uint8_t value = 0x5C;
    vga.Chip.set_Changed(false);
    EXPECT_FALSE(vga.Chip.ReadMemory(0x9FFFF, value));
    EXPECT_EQ(value, 0x5C);
    EXPECT_EQ(vga.Chip.Latches(), latches);
    EXPECT_FALSE(vga.Chip.WriteMemory(0x9FFFF, 0x11));
    EXPECT_FALSE(vga.Chip.WriteMemoryAll(0x9FFFF, 0x11));
    EXPECT_FALSE(vga.Chip.get_Changed());
}

TEST(VGAMemory, ReadModesPickAPlaneOrCompareColours) {
    tVGABench vga;
    vga.SetMode12();
    // Plane 3 is masked off, so address 0 holds colour 7 in its eight pixels; address 1, written
    // with the full mask, holds colour 15.
    vga.Sequencer(2, 0x07);
    vga.Write(0xA0000, {0xFF});
    vga.Sequencer(2, 0x0F);     // group FF FF FF 00
    vga.Write(0xA0001, {0xFF}); // group FF FF FF FF
    vga.Graphics(4, 2);
    EXPECT_EQ(vga.Read(0xA0000), 0xFF);
    vga.Graphics(4, 3);
    EXPECT_EQ(vga.Read(0xA0000), 0x00);
    // A read latches the whole group, whichever plane register 4 picks for the answer.
    EXPECT_EQ(vga.Chip.Latches(), 0x00FFFFFFu);

    vga.Graphics(5, 0x08); // read mode 1
    vga.Graphics(2, 0x0F);
    vga.Graphics(7, 0x0F);
    EXPECT_EQ(vga.Read(0xA0001), 0xFF);
    // Colour compare answers one bit per pixel: 7 differs from 15 in plane 3, so no bit is set
    // until register 7 drops that plane.
    EXPECT_EQ(vga.Read(0xA0000), 0x00);
    vga.Graphics(7, 0x07); // plane 3 does not count
    EXPECT_EQ(vga.Read(0xA0000), 0xFF);
}

// The specialised write routines against the general one over a sweep of
// register states and values: memory and latches must agree.
TEST(VGAMemory, EverySpecialisedWriteMatchesTheGeneralWrite) {
    // A fixed seed makes a failing trial repeat on the next run; adding or moving a draw changes
    // the later ones.
    std::mt19937 random(1234);
    const auto byte = [&random] { return static_cast<uint8_t>(random()); };
    for (uint8_t mode : {0x12, 0x93}) {
        for (int writeMode = 0; writeMode < 4; ++writeMode) {
            for (int op = 0; op < 4; ++op) {
                for (int trial = 0; trial < 40; ++trial) {
                    tVGABench vga;
                    if (mode == 0x12) {
                        vga.SetMode12();
                    } else {
                        vga.Sequencer(4, 0x06);
                        vga.SetMode13();
                        vga.Sequencer(1, 0x00); // detection sees memory mode 6: unchained
                    }
                    ASSERT_EQ(+vga.Chip.Geometry().ModeNumber, mode);
                    // Memory and latches are filled before the random registers go in, which could
                    // otherwise mask the fill away.
                    for (uint32_t k = 0; k < 4; ++k) vga.Write(0xA0000 + k, {byte()});
                    vga.Read(0xA0000 + (trial & 3));
                    vga.Graphics(0, byte());
                    vga.Graphics(1, byte());
                    vga.Graphics(3, static_cast<uint8_t>((op << 3) | (byte() & 7)));
                    vga.Graphics(8, byte());
                    vga.Sequencer(2, byte());
                    // Bit 6 is the 256-colour bit and has to stay set in mode 93h: write mode 2
                    // gives 42h there and 02h in mode 12h.
                    vga.Graphics(5, static_cast<uint8_t>((mode == 0x93 ? 0x40 : 0) | writeMode));
                    tVGABench oracle;
                    // Taken after the set-up, so both chips start from the same registers, memory
                    // and latches.
                    oracle.Chip = vga.Chip;
                    // Address and value are drawn once and shared; a draw per chip would compare
                    // two different writes.
                    const uint32_t address = 0xA0000 + (byte() & 3);
                    const uint8_t value = byte();
                    ASSERT_TRUE(vga.Chip.WriteMemory(address, value));
                    ASSERT_TRUE(oracle.Chip.WriteMemoryAll(address, value));
                    ASSERT_EQ(vga.Chip.VideoMemory(), oracle.Chip.VideoMemory())
                        << "mode " << int{mode} << " write mode " << writeMode << " op " << op << " trial "
                        << trial;
                    ASSERT_EQ(vga.Chip.Latches(), oracle.Chip.Latches());
                }
            }
        }
    }
}

} // namespace
