// The 68000's control flow on the test host: branch displacements and the
// odd-displacement trap, DBcc's count, calls and returns, RTE into user mode,
// LINK and UNLK, MOVEM's order in both directions, MOVEP's byte lanes,
// MOVE USP and its privilege, TRAP, and STOP waiting for an interrupt.

#include "M68KTestHost.h"
#include "cpu/m68k/CPU_M68K.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using namespace velmoran;

namespace {

constexpr uint32_t kCode = 0x1000;
constexpr uint32_t kHandler = 0x2000;
constexpr uint32_t kData = 0x5000;
constexpr uint16_t kNop = 0x4E71;

class M68KFlowTest : public ::testing::Test {
protected:
    test::M68KTestHost host;
    tCPUM68kState* cpu = host.cpu;

    void SetUp() override { host.PrepareForInstructionTests(kHandler); }

    // Runs the instruction at kCode with the CCR given; answers the vector it
    // ended in (0: none).
    uint16_t Run(std::initializer_list<uint16_t> code, uint16_t ccr = 0) {
        // RunOne starts at kCode but leaves A7 as the last test step left it, so a frame pushed by
        // one call shifts where the next one lands unless the test resets the stack.
        return host.RunOne(kCode, code, ccr);
    }
};

// Displacements count from the word after the opcode, 0x1002: -2 gives 0x1000 and the word form's
// -4 gives 0x0FFE. A branch not taken must still step over its displacement word, hence kCode + 4.
// The odd displacement is refused with vector 4 and does not change PC to an odd address.
TEST_F(M68KFlowTest, BranchDisplacements) {
    struct tCase {
        const char* name;
        std::vector<uint16_t> code;
        uint16_t ccr;
        uint32_t pc;
        uint16_t vector;
    };
    const tCase cases[] = {
        {"BRA.S -2 stays", {0x60FE}, 0, kCode, 0},
        {"BRA with a word displacement", {0x6000, 0xFFFC}, 0, 0x0FFE, 0},
        {"BNE not taken", {0x6600, 0x0100}, M68K_Z, kCode + 4, 0},
        {"BNE taken", {0x6610}, 0, kCode + 0x12, 0},
        {"an odd displacement", {0x6001}, 0, kHandler, 4},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->A[7] = 0x8000;
        // Run takes an initializer_list, which cannot be made from a vector, so the words are
        // stored first and Run is given an empty list to execute what is already there.
        for (size_t i = 0; i < c.code.size(); ++i)
            host.PutWords(kCode + 2 * static_cast<uint32_t>(i), {c.code[i]});
        EXPECT_EQ(Run({}, c.ccr), c.vector);
        EXPECT_EQ(cpu->PC, c.pc);
        if (c.vector) {
            EXPECT_EQ(host.Long(0x8000 - 4), kCode) << "the branch's own address";
        }
    }
}

TEST_F(M68KFlowTest, DecrementAndBranchCountsTheLowWord) {
    // The count is the low word: 0 wraps to 0xFFFF, which ends the loop, and no borrow reaches the
    // upper 0x1234. With a count of 3 it becomes 2 and branches to 0x1002 - 4 = kCode - 2.
    cpu->D[0] = 0x12340000;
    Run({0x51C8, 0xFFFC}); // DBF D0,-4
    EXPECT_EQ(cpu->D[0], 0x1234FFFFu);
    EXPECT_EQ(cpu->PC, kCode + 4) << "falls through";
    cpu->D[0] = 3;
    Run({0x51C8, 0xFFFC});
    EXPECT_EQ(cpu->D[0], 2u);
    EXPECT_EQ(cpu->PC, kCode - 2);
    // A condition that holds ends the loop before the count is touched.
    Run({0x57C8, 0xFFFC}, M68K_Z); // DBEQ with Z set
    EXPECT_EQ(cpu->D[0], 2u) << "untouched";
}

TEST_F(M68KFlowTest, CallsAndReturns) {
    Run({0x6100, 0x0010}); // BSR +16
    EXPECT_EQ(cpu->PC, kCode + 0x12);
    EXPECT_EQ(host.Long(0x7FFC), kCode + 4);
    host.PutWords(kCode + 0x12, {0x4E75}); // RTS
    // Execute is called directly because Run would put PC back to kCode, away from the RTS at the
    // branch target.
    cpu->Execute(1);
    EXPECT_EQ(cpu->PC, kCode + 4);
    EXPECT_EQ(cpu->A[7], 0x8000u);

    cpu->A[0] = 0x3000;
    Run({0x4E90}); // JSR (A0)
    EXPECT_EQ(cpu->PC, 0x3000u);
    EXPECT_EQ(host.Long(0x7FFC), kCode + 2);
}

TEST_F(M68KFlowTest, ReturnFromExceptionIntoUserMode) {
    // The frame holds SR at 0x7FFA and PC at 0x7FFC. Both must be popped from the supervisor stack
    // before the new SR takes effect, since clearing S swaps A7 for the user stack; OtherSP is
    // then left at 0x8000, past the frame.
    cpu->OtherSP = 0x9000; // the USP
    cpu->A[7] = 0x7FFA;
    host.PutWords(0x7FFA, {0x0000});
    host.PutLong(0x7FFC, 0x3000);
    Run({0x4E73}); // RTE
    EXPECT_EQ(cpu->PC, 0x3000u);
    EXPECT_EQ(cpu->SR, 0x0000);
    EXPECT_EQ(cpu->A[7], 0x9000u);
    EXPECT_EQ(cpu->OtherSP, 0x7FFAu + 6);

    EXPECT_EQ(Run({0x4E73}), 8) << "RTE in user mode";
    EXPECT_EQ(host.Long(0x8000 - 4), kCode);
}

TEST_F(M68KFlowTest, LinkAndUnlink) {
    // The stack starts at kCode and grows down, away from the instruction. LINK pushes A6 at
    // 0x0FFC, copies that address to A6 and then adds -8, leaving A7 at 0x0FF4. UNLK goes back
    // through A6, so it does not need to know the size.
    cpu->A[7] = 0x1000;
    cpu->A[6] = 0xABCD;
    Run({0x4E56, 0xFFF8}); // LINK A6,#-8
    EXPECT_EQ(host.Long(0x0FFC), 0xABCDu);
    EXPECT_EQ(cpu->A[6], 0x0FFCu);
    EXPECT_EQ(cpu->A[7], 0x0FF4u);
    Run({0x4E5E}); // UNLK A6
    EXPECT_EQ(cpu->A[6], 0xABCDu);
    EXPECT_EQ(cpu->A[7], 0x1000u);
}

TEST_F(M68KFlowTest, MoveMultiple) {
    cpu->A[7] = 0x1000;
    cpu->D[0] = 0xD0D0D0D0;
    cpu->D[1] = 0xD1D1D1D1;
    cpu->A[6] = 0xA6A6A6A6;
    // For -(An) the mask is reversed: bit 15 is D0, bit 14 is D1 and bit 1 is A6. Storing runs
    // from A6 downwards, so D0 ends at the lowest address, where a load with (A7)+ would expect
    // it.
    Run({0x48E7, 0xC002}); // MOVEM.L D0-D1/A6,-(A7)
    EXPECT_EQ(host.Long(0x0FFC), 0xA6A6A6A6u);
    EXPECT_EQ(host.Long(0x0FF8), 0xD1D1D1D1u);
    EXPECT_EQ(host.Long(0x0FF4), 0xD0D0D0D0u);
    EXPECT_EQ(cpu->A[7], 0x0FF4u);

    host.PutLong(kData, 0x11111111);
    host.PutLong(kData + 4, 0x22222222);
    cpu->A[0] = kData;
    // Here bit 0 is D0 and bit 8 is A0. A0 is loaded with 0x22222222 and then replaced by the end
    // address.
    Run({0x4CD8, 0x0101}); // MOVEM.L (A0)+,D0/A0
    EXPECT_EQ(cpu->D[0], 0x11111111u);
    EXPECT_EQ(cpu->A[0], kData + 8) << "the end address wins over the loaded value";

    host.PutWords(kData, {0x8000});
    cpu->A[7] = kData;
    Run({0x4C9F, 0x0001}); // MOVEM.W (A7)+,D0
    EXPECT_EQ(cpu->D[0], 0xFFFF8000u) << "sign-extended";
    EXPECT_EQ(cpu->A[7], kData + 2);

    // The load above left A7 inside the data area, so it is moved back before an exception that
    // pushes a frame. Storing with (A0)+ is not a valid form, and A0 must stay unstepped.
    cpu->A[7] = 0x8000;
    cpu->A[0] = kData;
    EXPECT_EQ(Run({0x4898, 0x0001}), 4) << "MOVEM.W D0,(A0)+";
    EXPECT_EQ(cpu->A[0], kData);
}

TEST_F(M68KFlowTest, MovePeripheralUsesEveryOtherByte) {
    cpu->A[0] = kData;
    cpu->D[0] = 0x11223344;
    // The register goes out high byte first to every second address, leaving the bytes between
    // untouched. The word form then reads 0x22 and 0x33 from offsets 2 and 4 and keeps the upper
    // half of D1.
    Run({0x01C8, 0x0000}); // MOVEP.L D0,0(A0)
    EXPECT_EQ(host.ram[kData], 0x11);
    EXPECT_EQ(host.ram[kData + 2], 0x22);
    EXPECT_EQ(host.ram[kData + 4], 0x33);
    EXPECT_EQ(host.ram[kData + 6], 0x44);
    EXPECT_EQ(host.ram[kData + 1], 0x00);
    cpu->D[1] = 0xFFFFFFFF;
    Run({0x0308, 0x0002}); // MOVEP.W 2(A0),D1
    EXPECT_EQ(cpu->D[1], 0xFFFF2233u);
}

TEST_F(M68KFlowTest, UserStackPointerIsPrivileged) {
    cpu->A[0] = 0x6000;
    // In supervisor mode the user stack pointer is held in OtherSP, so that is where the move
    // lands; the RTE below brings it into A7.
    Run({0x4E60}); // MOVE A0,USP
    EXPECT_EQ(cpu->OtherSP, 0x6000u);
    cpu->A[7] = 0x7FFA;
    host.PutWords(0x7FFA, {0x0000});
    host.PutLong(0x7FFC, kCode);
    Run({0x4E73}); // RTE to user mode
    EXPECT_EQ(cpu->A[7], 0x6000u);
    EXPECT_EQ(Run({0x4E68}), 8) << "MOVE USP,A0 in user mode";
    EXPECT_EQ(host.Long(cpu->A[7] + 2), kCode);
}

TEST_F(M68KFlowTest, TrapStacksTheNextInstruction) {
    // TRAP #n uses vector 32 + n, here 35. Its return address is the next instruction, so an RTE
    // does not repeat the trap.
    EXPECT_EQ(Run({0x4E43}), 35);
    EXPECT_EQ(host.Long(0x7FFC), kCode + 2);
    EXPECT_EQ(Run({0x4E76}, M68K_V), 7) << "TRAPV with V set";
    EXPECT_EQ(Run({0x4E76}), 0);
}

TEST_F(M68KFlowTest, StopWaitsForAnInterrupt) {
    cpu->A[7] = 0x8000;
    host.PutWords(kCode + 4, {kNop});
    Run({0x4E72, 0x2000}); // STOP #$2000
    EXPECT_EQ(cpu->SR, 0x2000);
    EXPECT_EQ(cpu->PC, kCode + 4);
    // STOP uses up the whole budget of exactly 100, which is no multiple of the 3 cycles an
    // instruction costs. The NOP at kCode + 4 would have moved PC had the core gone on.
    cpu->Execute(100);
    EXPECT_EQ(cpu->SliceCycles, 100) << "idle";
    EXPECT_EQ(cpu->PC, kCode + 4);
    // STOP's operand lowered the mask to 0, so level 1 is enough to wake the core.
    host.pendingVector = 25; // level 1
    cpu->IRQCheck = kCpuTrue;
    cpu->Execute(1);
    EXPECT_EQ(host.Long(0x8000 - 4), kCode + 4) << "returns after the immediate";
    EXPECT_EQ(cpu->PC, kHandler + 2);

    M68k_SetSR(0x0000);
    EXPECT_EQ(Run({0x4E72, 0x2000}), 8) << "STOP in user mode";
}

TEST_F(M68KFlowTest, TracerTextsAndFlags) {
    struct tCase {
        std::vector<uint16_t> code;
        const char* text;
        uint8_t flags;
    };
    // Branch texts give the signed displacement, not the target, and MOVEM names the register
    // groups present in its mask, not the single registers. TRAP and BSR count as calls, since
    // execution can come back to the next instruction; RTS does not go on to it.
    const tCase cases[] = {
        {{0x4E43}, "TRAP #3", kDisasmCallLike},
        {{0x6100, 0x0010}, "BSR +$10", kDisasmCallLike},
        {{0x4E75}, "RTS", kDisasmNoReturn},
        {{0x66FE}, "BNE -$2", 0},
        {{0x51C8, 0xFFFC}, "DBRA D0,-$4", 0},
        {{0x48E7, 0xC002}, "MOVEM.L DR/AR,-(SP)", 0},
        {{0x4CD8, 0x0303}, "MOVEM.L (A0)+,DR/AR", 0},
        {{0x0309, 0x0010}, "MOVEP [TODO]", 0},
        {{0x4E72, 0x2000}, "STOP [TODO]", 0},
        {{0x4E56, 0xFFF8}, "LINK A6,-$8", 0},
        {{0x43F9, 0x0001, 0x0000}, "LEA ($10000).L,A1", 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.text);
        for (size_t i = 0; i < c.code.size(); ++i)
            host.PutWords(kCode + 2 * static_cast<uint32_t>(i), {c.code[i]});
        cpu->PC = kCode;
        std::string text, bytes, explain, flagsText, operand, cycles;
        // Preset to a value that no case expects, so a call that left the flags unwritten would
        // fail.
        uint8_t flags = 0xFF;
        cpu->Disassemble(kCode, text, bytes, explain, flagsText, operand, cycles, flags);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(flags, c.flags);
        if (c.code[0] == 0x4E43) {
            // The number is the vector, 32 + 3, and not the operand of the TRAP.
            EXPECT_EQ(explain, "swtrap(35)");
        }
    }
}

} // namespace
