/*
 * Calls the push, pop, peek, release and room-check routines directly, with no translated code in
 * between. Values pass through the shared OpTemp cells, and a fault shows as a false return with
 * its vector in PendingVector. The fixture sets up a 16-bit stack at base 1000h with a nonzero
 * upper half in ESP, so that a routine touching more than SP is noticed.
 */
#include "cpu/x86/CPU86_Stack.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_State.h"
#include "support/X86Fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velmoran::test {
namespace {

using namespace x86;

class X86Stack : public ::testing::Test {
protected:
    X86Core core;
    void SetUp() override {
        cpu->SS.Base = 0x1000;
        cpu->ESP = 0x12340100;
        cells->StackSize32 = 0;
        CPU86_RefreshSegmentSlot(cpu->SS);
    }
    // Must stay declared after core, since members are initialised in that order and this one
    // reads core.
    tCPU86State* cpu = core.cpu;
    // Takes a linear address, so callers add the SS base: SP 00FEh is read at 10FEh.
    uint16_t RamWord(uint32_t addr) const { return core.bus.ram[addr] | core.bus.ram[addr + 1] << 8; }
};

TEST_F(X86Stack, A16BitStackMovesSpAloneAndWrapsInItsWord) {
    cells->OpTemp[0] = 0xBEEF;
    ASSERT_TRUE(CPU86_PushWord());
    EXPECT_EQ(cpu->ESP, 0x123400FEu);
    EXPECT_EQ(RamWord(0x10FE), 0xBEEF);

    cpu->ESP = 0x12340000; // SP 0: the push lands at FFFEh
    cells->OpTemp[0] = 0x1234;
    ASSERT_TRUE(CPU86_PushWord());
    EXPECT_EQ(cpu->ESP, 0x1234FFFEu);
    cells->OpTemp[0] = 0;
    // The pop wraps the other way, from FFFEh to 0, with no carry into the upper half of ESP.
    ASSERT_TRUE(CPU86_PopWord());
    EXPECT_EQ(cells->OpTemp[0] & 0xFFFF, 0x1234u);
    EXPECT_EQ(cpu->ESP, 0x12340000u);
}

TEST_F(X86Stack, PeekLeavesTheStackPointerAndAFaultingPushPutsItBack) {
    cells->OpTemp[0] = 0xCAFE;
    ASSERT_TRUE(CPU86_PushWord());
    cells->OpTemp[0] = 0;
    ASSERT_TRUE(CPU86_PeekWord());
    EXPECT_EQ(cells->OpTemp[0] & 0xFFFF, 0xCAFEu);
    EXPECT_EQ(cpu->ESP, 0x123400FEu);

    cpu->SS.UpperBound = 0x80; // the next push lands above the limit
    EXPECT_FALSE(CPU86_PushWord());
    EXPECT_EQ(cpu->ESP, 0x123400FEu);
    EXPECT_NE(cells->PendingVector, -1);
}

TEST_F(X86Stack, RoomChecksCountFromTheBoundsAtTheStackWidth) {
    // A copy, so the bounds set here leave the live SS alone.
    tCPU86SegReg seg = cpu->SS;
    seg.LowerBound = 0x10;
    seg.UpperBound = 0xFF;
    struct Case {
        uint32_t offset, count;
        bool is32, below, above;
    } const cases[] = {
        {0x14, 4, false, true, true},    // exactly down to the lower bound
        {0x13, 4, false, false, true},   // one byte short
        {0xFC, 4, false, true, true},    // ends on the upper bound
        {0xFD, 4, false, true, false},   // one past it
        {0x100FC, 4, false, true, true}, // a 16-bit stack looks at the low word
        {0x100FC, 4, true, true, false}, // a 32-bit one at all of it
    };
    // Room below covers offset - count up to offset - 1: 14h - 4 is 10h, just on the bound. Room
    // above covers offset up to offset + count - 1: FCh + 3 is FFh, the last byte allowed.
    for (const Case& c : cases) {
        EXPECT_EQ(CPU86_StackRoomBelow(seg, c.offset, c.count, c.is32), c.below) << std::hex << c.offset;
        EXPECT_EQ(CPU86_StackRoomAbove(seg, c.offset, c.count, c.is32), c.above) << std::hex << c.offset;
    }
}

TEST_F(X86Stack, AProtectedModeReleaseBeyondTheTopRaisesSsAndKeepsEsp) {
    cpu->Mode = cmProtected;
    cpu->SS.UpperBound = 0x103;
    const uint16_t count = 4;
    // CPU86_ReleaseStack takes its byte count as a word at byte offset 4 of OpTemp.
    std::memcpy(reinterpret_cast<uint8_t*>(cells->OpTemp) + 4, &count, 2);
    // The first release frees 100h to 103h, ending on the bound; the second would need 104h to
    // 107h and raises #SS.
    ASSERT_TRUE(CPU86_ReleaseStack());
    EXPECT_EQ(cpu->ESP, 0x12340104u);
    EXPECT_FALSE(CPU86_ReleaseStack());
    EXPECT_EQ(cpu->ESP, 0x12340104u);
    EXPECT_EQ(cells->PendingVector, 12);
    cells->PendingVector = -1;
    cpu->Mode = cmReal;
}

TEST_F(X86Stack, ARealModeReleaseWrapsSpInItsWord) {
    cpu->SS.UpperBound = 0x103; // no check: the release only moves SP
    const uint16_t count = 0x10;
    std::memcpy(reinterpret_cast<uint8_t*>(cells->OpTemp) + 4, &count, 2);
    cpu->ESP = 0x1234FFF8;
    ASSERT_TRUE(CPU86_ReleaseStack());
    // FFF8h + 10h is 10008h, cut to 0008h.
    EXPECT_EQ(cpu->ESP, 0x12340008u);
    EXPECT_EQ(cells->PendingVector, -1);
}

} // namespace
} // namespace velmoran::test
