// Operand decoding: the emitted address code is run and the segment and
// offset it leaves in the operand cells are checked, with the EA cycles.
#include "cpu/x86/CPU86_Operands.h"
#include "cpu/x86/CPU86_XlatState.h"
#include "support/X86MemoryFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace velmoran::x86 {
namespace {

using test::X86Memory;

// Checks the ModRM and SIB decoder by running the code it emits and reading back the operand
// cells. Begin sets up the translation state and must come before the first Decode. Decode then
// places instruction bytes at EIP, translates them and enters the result. EIP and the decoder's
// memory of the last stored segment carry over between Decode calls, so one test can decode a
// sequence.
class X86Operands : public X86Memory {
protected:
    static constexpr uint32_t kCode = 0x100;

    void Begin(bool address32) {
        cpu->CS.Base = 0;
        cpu->EIP = kCode;
        cpu->DataSeg = &cpu->DS;
        cpu->StackSeg = &cpu->SS;
        CPU86_AddressSize32 = address32 ? 0xFF : 0;
        // Forgets which segment was last stored, so the next memory operand emits its store.
        // Decode leaves this alone, which lets a test see the store being skipped.
        Xlat86_ResetOperandSeg();
    }

    // Decodes Bytes (ModRM first) at CS:EIP and runs the address code.
    // Answers the host bytes emitted.
    size_t Decode(std::vector<uint8_t> bytes) {
        // EIP serves directly as the RAM offset because Begin sets the CS base to 0.
        std::memcpy(Ram() + cpu->EIP, bytes.data(), bytes.size());
        const uint32_t start = cpu->EIP;
        uint8_t* code = BeginCode();
        uint8_t modrm = 0;
        EXPECT_TRUE(CPU86_FetchCodeByte(modrm));
        EXPECT_TRUE(Xlat86_DecodeModRM(modrm));
        EXPECT_EQ(cpu->EIP - start, bytes.size()) << "bytes fetched";
        // Measured before the closing RET (C3h) is added, so the size covers the address code
        // alone. The RET is what brings x86_enter back.
        const size_t size = static_cast<size_t>(EmitCursor - code);
        EmitByte(0xC3);
        x86_enter(code);
        return size;
    }
};

struct tEACase {
    const char* name;
    bool address32;
    std::vector<uint8_t> bytes;
    uint32_t expectedOffset;
    bool stack;
    uint32_t eaCycles8086;
};

TEST_F(X86Operands, EffectiveAddressesTakeTheirSegmentOffsetAndCost) {
    // The 16-bit rows use BP = FFF8h to force wrapping: FFF8h + 10h gives 0008h, and FFF8h + 0300h
    // gives 02F8h. In the SIB rows, 8Dh means ECX*4 with base 5, so mod 0 gives 1000h + 12 =
    // 100Ch, while mod 1 adds EBP for 4Eh.
    const tEACase cases[] = {
        {"[BX+SI+4]", false, {0x40, 0x04}, 0x1004 + 0x0200, false, 13},
        {"[SI]", false, {0x04}, 0x0200, false, 6},
        {"direct [1234h] is DS", false, {0x06, 0x34, 0x12}, 0x1234, false, 6},
        {"[BP+disp8] is SS", false, {0x46, 0x10}, 0xFFF8 + 0x10 - 0x10000, true, 12},
        {"[BX+SI-2] wraps at 10000h", false, {0x80, 0xFE, 0xFF}, 0x11FE & 0xFFFF, false, 13},
        {"[BP+DI]", false, {0x03}, (0xFFF8 + 0x0300) & 0xFFFF, true, 7},
        {"[ESP+8] is SS", true, {0x44, 0x24, 0x08}, 0x8000 + 8, true, 0},
        {"[EAX+20h] wraps at 2^32", true, {0x40, 0x20}, 0x10, false, 0},
        {"SIB index 4 is none", true, {0x04, 0x60}, 0xFFFFFFF0, false, 0},
        {"SIB base 5 mod 0: disp32 and DS",
         true,
         {0x04, 0x8D, 0x00, 0x10, 0x00, 0x00},
         0x1000 + 4 * 3,
         false,
         0},
        {"SIB base 5 mod 1: EBP and SS", true, {0x44, 0x8D, 0x02}, 0x40 + 4 * 3 + 2, true, 0},
        {"mod 0 rm 5: disp32 and DS", true, {0x05, 0x78, 0x56, 0x34, 0x12}, 0x12345678, false, 0},
        {"[EDI+EBX*8+disp32]",
         true,
         {0x84, 0xDF, 0x00, 0x01, 0x00, 0x00},
         0x700 + 8 * 0x1000 + 0x100,
         false,
         0},
    };
    for (auto factory : {&CPU86_CreateI8086, &CPU86_CreateI386}) {
        Import(factory);
        const bool is8086 = factory == &CPU86_CreateI8086;
        for (const tEACase& c : cases) {
            // 32-bit addressing rows run on the 386 only, so their cycle column is never compared.
            if (c.address32 && is8086) continue;
            SCOPED_TRACE(c.name);
            cpu->EAX = 0xFFFFFFF0;
            cpu->EBX = 0x1000;
            cpu->ECX = 3;
            cpu->ESI = 0x0200;
            cpu->EDI = 0x0300;
            cpu->EBP = c.address32 ? 0x40 : 0xFFF8;
            cpu->ESP = 0x8000;
            if (c.address32) cpu->EDI = 0x700;
            Begin(c.address32);
            Decode(c.bytes);
            EXPECT_EQ(cells->OperandOfs, c.expectedOffset);
            EXPECT_EQ(cells->OperandSeg, c.stack ? &cpu->SS : &cpu->DS);
            EXPECT_EQ(Xlat86_OperandKind, okMemory);
            EXPECT_EQ(Xlat86_RmOperand, Xlat86_CellOf(cells->OpTemp));
            EXPECT_EQ(Xlat86_EACycles, is8086 ? c.eaCycles8086 : 0u);
        }
    }
}

TEST_F(X86Operands, ASegmentOverrideRedirectsBothDefaults) {
    Begin(false);
    cpu->EBP = 0x10;
    // Set after Begin, which would put DS and SS back. [BP+2] takes the stack default and [2000h]
    // the data default, so both pointers are exercised.
    cpu->DataSeg = cpu->StackSeg = &cpu->ES;
    Decode({0x46, 0x02}); // [BP+2]
    EXPECT_EQ(cells->OperandSeg, &cpu->ES);
    Decode({0x06, 0x00, 0x20}); // [2000h]
    EXPECT_EQ(cells->OperandSeg, &cpu->ES);
}

TEST_F(X86Operands, TheSegmentStoreIsEmittedOnlyWhenTheSegmentChanges) {
    Begin(false);
    const size_t first = Decode({0x07});       // [BX]: DS stored
    const size_t second = Decode({0x07});      // DS again: no store
    const size_t third = Decode({0x46, 0x00}); // [BP+0]: SS stored
    EXPECT_EQ(first - second, 10u);
    // Equal but for the 10-byte store, so the zero displacement of [BP+0] adds no code over [BX].
    EXPECT_EQ(third, second + 10);
    EXPECT_EQ(cells->OperandSeg, &cpu->SS);
}

TEST_F(X86Operands, RegisterFormsSelectCellsInEncodingOrder) {
    Begin(false);
    const uint32_t base = Xlat86_CellOf(cpu);
    // AH and BH are the second byte of their little-endian register cells, hence the + 1.
    const uint32_t ah = Xlat86_CellOf(&cpu->EAX) + 1, bh = Xlat86_CellOf(&cpu->EBX) + 1;
    EXPECT_TRUE(Xlat86_DecodeModRMByte(0xC4)); // AH
    EXPECT_EQ(Xlat86_RmOperand, ah);
    EXPECT_EQ(Xlat86_OperandKind, okRegister);
    EXPECT_TRUE(Xlat86_DecodeModRMByte(0xC7)); // BH
    EXPECT_EQ(Xlat86_RmOperand, bh);
    // The same C4h that chose AH as a byte operand chooses ESP here, as rm 4 depends on operand
    // size.
    EXPECT_TRUE(Xlat86_DecodeModRM(0xC4)); // ESP
    EXPECT_EQ(Xlat86_RmOperand, Xlat86_CellOf(&cpu->ESP));
    Xlat86_RegOp16(0x28, false); // reg 5: BP
    EXPECT_EQ(Xlat86_RegOperand, Xlat86_CellOf(&cpu->EBP));
    EXPECT_GT(Xlat86_RegOperand, base);
    EXPECT_TRUE(Xlat86_SegRegOp(0x18, false)); // DS
    EXPECT_EQ(Xlat86_RegOperand, Xlat86_CellOf(&cpu->DS.Selector));
    // Segment register numbers end at 5 (GS), so 6 is refused and leaves vector 6 pending.
    EXPECT_FALSE(Xlat86_SegRegOp(0x30, false)); // 6: #UD
    EXPECT_EQ(Pending(), 6);
}

TEST_F(X86Operands, AFailedDisplacementFetchFailsTheDecode) {
    Begin(false);
    // The bound is inclusive: the ModRM byte at 100h is fetched, and the displacement at 101h
    // raises vector 13.
    cpu->CS.UpperBound = kCode; // only the ModRM byte is inside CS
    Ram()[kCode] = 0x06;
    uint8_t modrm = 0;
    ASSERT_TRUE(CPU86_FetchCodeByte(modrm));
    BeginCode();
    EXPECT_FALSE(Xlat86_DecodeModRM(modrm));
    EXPECT_EQ(Pending(), 13);
}

} // namespace
} // namespace velmoran::x86
