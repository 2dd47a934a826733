// The string memory routines on their own: how far one call of a run helper
// goes (segment limit, KB end, RAM end), what happens to elements that cross
// a KB, overlapping moves, handler pages, and the fault order of a move.
#include "cpu/x86/CPU86_StringMemory.h"

#include "support/X86MemoryFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velmoran::x86 {
namespace {

class X86StringMemory : public test::X86Memory {
protected:
    void SetUp() override {
        X86Memory::SetUp();
        cells->CurEntry = nullptr;
    }
};

TEST_F(X86StringMemory, AFillStopsBeforeTheLastByteOfTheLimitThenStoresItAlone) {
    cpu->ES.UpperBound = 0x1FFF;
    EXPECT_EQ(CPU86_FillBytes(&cpu->ES, 0x1FFF - 9, 0xEE, 20), 9u);
    EXPECT_EQ(CPU86_FillBytes(&cpu->ES, 0x1FFF, 0xEE, 11), 1u);
    for (uint32_t at = 0x1FFF - 9; at <= 0x1FFF; ++at) EXPECT_EQ(Ram()[at], 0xEE) << at;
    EXPECT_EQ(Pending(), -1);
    EXPECT_EQ(CPU86_FillBytes(&cpu->ES, 0x2000, 0xEE, 10), 0u);
    EXPECT_EQ(Pending(), 13) << "#GP(0) past the limit";
    EXPECT_EQ(Ram()[0x2000], 0);
    ClearPending();
}

TEST_F(X86StringMemory, AFillGoesAKBAtATime) {
    uint32_t offset = 0x0E00, left = 5000, calls = 0;
    while (left > 0) {
        const uint32_t done = CPU86_FillBytes(&cpu->ES, offset, 0x3C, left);
        ASSERT_GT(done, 0u);
        EXPECT_LE(done, 0x400u);
        EXPECT_EQ((offset + done) & 0x3FF, 0u) << "each piece but the last ends at a KB";
        offset += done, left -= done, ++calls;
        if (left < 0x400) break;
    }
    EXPECT_EQ(CPU86_FillBytes(&cpu->ES, offset, 0x3C, left), left);
    for (uint32_t i = 0; i < 5000; ++i) ASSERT_EQ(Ram()[0x0E00 + i], 0x3C) << i;
    EXPECT_EQ(Ram()[0x0E00 + 5000], 0);
}

TEST_F(X86StringMemory, AWordAcrossAKBGoesAloneThroughTheByteCallbacks) {
    EXPECT_EQ(CPU86_FillWords(&cpu->ES, 0x13FD, 0xBEEF, 4), 1u) << "one word fits in the KB";
    EXPECT_EQ(CPU86_FillWords(&cpu->ES, 0x13FF, 0xBEEF, 3), 1u) << "the next crosses it";
    EXPECT_EQ(CPU86_FillWords(&cpu->ES, 0x1401, 0xBEEF, 2), 2u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Ram()[0x13FD + 2 * i] | Ram()[0x13FE + 2 * i] << 8, 0xBEEF) << i;
    EXPECT_EQ(CPU86_MoveDwords(&cpu->DS, &cpu->ES, 0x13FD, 0x23FE, 2), 1u) << "a dword across both KBs";
    EXPECT_EQ(std::memcmp(Ram() + 0x23FE, Ram() + 0x13FD, 4), 0);
}

TEST_F(X86StringMemory, AMovePieceEndsAtTheFirstKBEndOfEitherSide) {
    for (uint32_t i = 0; i < 0x800; ++i) Ram()[0x1000 + i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(CPU86_MoveBytes(&cpu->DS, &cpu->ES, 0x1100, 0x3300, 0x700), 0x100u) << "the destination's KB";
    EXPECT_EQ(CPU86_MoveWords(&cpu->DS, &cpu->ES, 0x1300, 0x3000, 0x300), 0x80u) << "the source's KB";
    EXPECT_EQ(std::memcmp(Ram() + 0x3300, Ram() + 0x1100, 0x100), 0);
    EXPECT_EQ(std::memcmp(Ram() + 0x3000, Ram() + 0x1300, 0x100), 0);
}

TEST_F(X86StringMemory, AnOverlappingMoveOneByteUpSpreadsTheFirstByte) {
    for (uint32_t i = 0; i < 32; ++i) Ram()[0x1000 + i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(CPU86_MoveBytes(&cpu->DS, &cpu->DS, 0x1000, 0x1001, 31), 31u);
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(Ram()[0x1000 + i], 1) << i;
}

TEST_F(X86StringMemory, HandlerPagesSeeEveryElementInOrder) {
    test::X86PageHandler handler;
    handler.answers = false; // declined bytes go to RAM
    memory.SetPageReader(0x4000 >> kPageShift, handler.reader());
    memory.SetPageWriter(0x4000 >> kPageShift, handler.writer());
    for (uint32_t i = 0; i < 8; ++i) Ram()[0x1000 + i] = static_cast<uint8_t>(0x60 + i);
    EXPECT_EQ(CPU86_MoveWords(&cpu->DS, &cpu->ES, 0x1000, 0x4000, 4), 4u);
    ASSERT_EQ(handler.writes.size(), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(handler.writes[i].first, 0x4000 + i);
        EXPECT_EQ(handler.writes[i].second, 0x60 + i);
        EXPECT_EQ(Ram()[0x4000 + i], 0x60 + i);
    }
}

TEST_F(X86StringMemory, AMoveChecksTheSourceBeforeTheDestinationAndEndsItsRunOnAFault) {
    cpu->DS.UpperBound = 0x0FFF;
    cpu->ES.Flags &= ~dfWritable;
    Ram()[0x0FFF] = 0x99;
    EXPECT_FALSE(CPU86_MoveByte(&cpu->DS, &cpu->ES, 0x1000, 0x2000));
    EXPECT_EQ(Pending(), 13);
    ClearPending();
    EXPECT_FALSE(CPU86_MoveByte(&cpu->SS, &cpu->ES, 0x10000, 0x2000)) << "past SS's limit";
    EXPECT_EQ(Pending(), 12) << "#SS(0) for a stack source";
    ClearPending();
    EXPECT_FALSE(CPU86_MoveByte(&cpu->DS, &cpu->ES, 0x0FFF, 0x2000)) << "an unwritable destination";
    EXPECT_EQ(Pending(), 13);
    EXPECT_EQ(Ram()[0x2000], 0);
    ClearPending();
    cpu->ES.Flags |= dfWritable;
    EXPECT_TRUE(CPU86_MoveByte(&cpu->DS, &cpu->ES, 0x0FFF, 0x2000));
    EXPECT_EQ(Ram()[0x2000], 0x99);
    EXPECT_EQ(CPU86_MoveBytes(&cpu->DS, &cpu->ES, 0x0FFF, 0x2000, 0), 0u) << "a zero count does nothing";
    EXPECT_EQ(Pending(), -1);
}

} // namespace
} // namespace velmoran::x86
