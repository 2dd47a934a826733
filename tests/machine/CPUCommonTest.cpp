/*
 * Checks the helpers shared by the processor cores: saving and loading state fields through a
 * moving cursor, the fixed-length name, and the inline memory access. The field functions advance
 * the cursor and lower the count of bytes left, or refuse without moving. FastPathFixture wires a
 * context to two pages of RAM and to counting callbacks, so a test can tell whether an access went
 * straight to RAM or through a callback.
 */
#include "machine/CPU_Common.h"

#include <gtest/gtest.h>

#include <array>

using namespace velmoran;

TEST(CPUStateField, NullCursorOnlyCountsSizes) {
    // With no buffer the second argument counts up instead of down: 1 + 2 + 16 = 19, the size a
    // caller has to allocate.
    uint8_t* cursor = nullptr;
    uint32_t remaining = 0;
    std::array<uint8_t, 16> field{};
    for (uint32_t size : {1u, 2u, 16u})
        EXPECT_TRUE(CPUState_WriteField(field.data(), size, cursor, remaining));
    EXPECT_EQ(remaining, 19u);
}

TEST(CPUStateField, ShortBufferRefusesAndLeavesCursor) {
    const std::array<uint8_t, 3> buffer{1, 2, 3};
    const uint8_t* cursor = buffer.data();
    uint32_t remaining = 3;
    uint32_t value = 0;
    // Four bytes are asked for and three are left, so nothing is consumed, not even the part that
    // would fit.
    EXPECT_FALSE(CPUState_ReadField(&value, 4, cursor, remaining));
    EXPECT_EQ(cursor, buffer.data());
    EXPECT_EQ(remaining, 3u);

    uint8_t out[4] = {};
    uint8_t* writeCursor = out;
    uint32_t room = 2;
    EXPECT_FALSE(CPUState_WriteField(&value, 4, writeCursor, room));
    EXPECT_EQ(writeCursor, out);
}

TEST(CPUStateField, RoundTripsLittleEndianFields) {
    const uint16_t pc = 0x1234;
    const int64_t cycles = -5;
    uint8_t buffer[10] = {};
    uint8_t* cursor = buffer;
    uint32_t room = sizeof buffer;
    ASSERT_TRUE(CPUState_WriteField(&pc, 2, cursor, room));
    ASSERT_TRUE(CPUState_WriteField(&cycles, 8, cursor, room));
    // 2 + 8 bytes fill the buffer exactly, so a field that just fits must be accepted.
    EXPECT_EQ(room, 0u);
    EXPECT_EQ(buffer[0], 0x34);

    uint16_t pcBack = 0;
    int64_t cyclesBack = 0;
    const uint8_t* readCursor = buffer;
    uint32_t left = sizeof buffer;
    ASSERT_TRUE(CPUState_ReadField(&pcBack, 2, readCursor, left));
    ASSERT_TRUE(CPUState_ReadField(&cyclesBack, 8, readCursor, left));
    EXPECT_EQ(pcBack, pc);
    EXPECT_EQ(cyclesBack, cycles);
}

TEST(CPUName, KeepsAtMostFifteenCharacters) {
    tCPUName name;
    name.assign("Z80");
    EXPECT_EQ(name.view(), "Z80");
    name.assign("A name far longer than fifteen");
    EXPECT_EQ(name.view(), "A name far long");
}

// The fast path reads RAM only where the page byte allows it; everything else
// reaches the callbacks with the masked address.
struct FastPathFixture : ::testing::Test {
    // Two pages of 1 KiB, matching the two entries in pages.
    std::array<uint8_t, 2048> ram{};
    std::array<uint8_t, 2> pages{pfRead | pfWrite, pfRead | pfWrite};
    tCPUContext cpu;
    int callbackReads = 0;
    int callbackWrites = 0;
    uint32_t lastAddress = 0;

    void SetUp() override {
        cpu.AddressMask = 0xFFFF;
        cpu.RAMBase = ram.data();
        cpu.RAMSize = static_cast<uint32_t>(ram.size());
        cpu.PageFlags = pages.data();
        cpu.ReadByte = tMethod<uint8_t(uint32_t)>::bind<&FastPathFixture::onRead>(this);
        // Fetches share the read callback, so callbackReads counts both kinds.
        cpu.FetchByte = cpu.ReadByte;
        cpu.WriteByte = tMethod<void(uint32_t, uint8_t)>::bind<&FastPathFixture::onWrite>(this);
    }
    uint8_t onRead(uint32_t addr) {
        ++callbackReads;
        lastAddress = addr;
        // A value the tests never put in RAM, so it marks a byte that came from the callback.
        return 0xEE;
    }
    void onWrite(uint32_t addr, uint8_t) {
        ++callbackWrites;
        lastAddress = addr;
    }
};

TEST_F(FastPathFixture, PageBitsChooseDirectOrCallback) {
    ram[0x10] = 0x42;
    EXPECT_EQ(cpuReadByte(cpu, 0x10), 0x42);
    EXPECT_EQ(cpuFetchByte(cpu, 0x10), 0x42);
    EXPECT_EQ(callbackReads, 0);

    pages[0] |= pfReadHandler;
    EXPECT_EQ(cpuReadByte(cpu, 0x10), 0xEE);
    // Assigning the whole byte also drops the handler bit set above.
    pages[0] = pfRead | pfWrite | pfNoDirectFetch;
    EXPECT_EQ(cpuReadByte(cpu, 0x10), 0x42) << "bit 6 only closes the fetch path";
    EXPECT_EQ(cpuFetchByte(cpu, 0x10), 0xEE);

    pages[1] = pfRead | pfWrite | pfTranslatedCode;
    // 0x410 >> 10 is 1, so page 1 decides. Translated code on a page forces writes through the
    // callback, and onWrite stores nothing, which is why RAM stays 0.
    cpuWriteByte(cpu, 0x410, 7);
    EXPECT_EQ(callbackWrites, 1);
    EXPECT_EQ(ram[0x410], 0);
}

TEST_F(FastPathFixture, AddressesBeyondRamAndWordsWrapTheMask) {
    // 0x1800 is 6144, past the 2048 bytes of RAM, so no page byte is consulted for it.
    EXPECT_EQ(cpuReadByte(cpu, 0x1800), 0xEE);
    EXPECT_EQ(lastAddress, 0x1800u);
    EXPECT_EQ(cpuReadByte(cpu, 0x10005), ram[5]) << "the address mask applies first";

    ram[0] = 0x12;
    // The low byte comes from the callback as 0xEE. The high byte's address 0x10000 is masked to
    // 0, where RAM answers 0x12 directly, so lastAddress stays at 0xFFFF.
    const uint16_t word = cpuReadWord(cpu, 0xFFFF);
    EXPECT_EQ(lastAddress, 0xFFFFu);
    EXPECT_EQ(word, 0x12EE) << "high byte wraps to 0000";
}
