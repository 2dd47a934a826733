// The 68000's data instructions on the test host, one table per family:
// condition codes at the edges (carry, overflow, the extended Z rule, the
// decimal digits, shift counts at and above the width), multiply and divide
// with their overflow and zero divisor, the operand shapes with their
// (An)+ / -(An) order, the status-register forms and the quick forms.

#include "M68KTestHost.h"
#include "cpu/m68k/CPU_M68K.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

using namespace velmoran;

namespace {

constexpr uint32_t kCode = 0x1000;
constexpr uint32_t kHandler = 0x2000;
constexpr uint32_t kData = 0x5000;
// Short names keep each table row on one line, where flags are combined for the state before and
// after.
constexpr uint16_t kX = M68K_X, kN = M68K_N, kZ = M68K_Z, kV = M68K_V, kC = M68K_C;
constexpr uint16_t kCCR = M68K_CCR;

class M68KOpsTest : public ::testing::Test {
protected:
    test::M68KTestHost host;
    tCPUM68kState* cpu = host.cpu;

    void SetUp() override { host.PrepareForInstructionTests(kHandler); }

    // Runs the instruction at kCode with the CCR given; answers the vector it
    // ended in (0: none).
    uint16_t Run(std::initializer_list<uint16_t> code, uint16_t ccr = 0) {
        return host.RunOne(kCode, code, ccr);
    }
    // Leaves out S and the interrupt mask, so a comparison covers the five condition codes alone.
    uint16_t Flags() const { return cpu->SR & kCCR; }
};

// --- Condition codes ------------------------------------------------------------------------------

struct tFlagCase {
    const char* name;
    std::vector<uint16_t> code; // D1 op D0 (or one operand in D0)
    uint32_t d0, d1;
    uint16_t ccrIn;
    uint32_t d0Out;
    // Compared across all five codes, so a row also pins the flags its instruction must leave
    // alone.
    uint16_t ccrOut;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const tFlagCase& c, std::ostream* out) { *out << c.name; }

// Each table row runs as a test of its own with a newly prepared host, so no register or flag
// leaks from one row to the next.
class M68KFlags : public M68KOpsTest, public ::testing::WithParamInterface<tFlagCase> {};

TEST_P(M68KFlags, ResultAndConditionCodes) {
    const tFlagCase& c = GetParam();
    cpu->D[0] = c.d0;
    cpu->D[1] = c.d1;
    for (size_t i = 0; i < c.code.size(); ++i)
        host.PutWords(kCode + 2 * static_cast<uint32_t>(i), {c.code[i]});
    cpu->PC = kCode;
    // SR is written directly and not through M68k_SetSR. That is sound here because the S bit
    // keeps its value, so no stack exchange is due.
    cpu->SR = static_cast<uint16_t>((cpu->SR & ~kCCR) | c.ccrIn);
    cpu->Execute(1);
    EXPECT_EQ(cpu->D[0], c.d0Out);
    EXPECT_EQ(Flags(), c.ccrOut);
}

// SUB.B 0x7F - 0xFF is 127 - (-1) = 128, which does not fit a signed byte (V) and borrows as
// unsigned (C and X). ADDX, SUBX and NEGX clear Z on a nonzero result but do not set it on zero;
// after a chain over several words, Z therefore tells whether the whole number was zero. The case
// names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, M68KFlags,
    ::testing::Values(
        tFlagCase{"AddByteOverflowsIntoTheSign", {0xD001}, 0x7F, 0x01, 0, 0x80, kN | kV},
        tFlagCase{"AddByteCarriesOutToZero", {0xD001}, 0x80, 0x80, 0, 0x00, kX | kZ | kV | kC},
        tFlagCase{"SubByteBorrowsAndOverflows", {0x9001}, 0x7F, 0xFF, 0, 0x80, kX | kN | kV | kC},
        tFlagCase{"SubByteOverflowsWithoutBorrow", {0x9001}, 0x80, 0x01, 0, 0x7F, kV},
        // CMP.L D1,D0: 7FFFFFFF - FFFFFFFF sets N and V, so BLT is not taken; X stays.
        tFlagCase{
            "CmpLongSetsNAndVAndKeepsX", {0xB081}, 0x7FFFFFFF, 0xFFFFFFFF, kX, 0x7FFFFFFF, kX | kN | kV | kC},
        tFlagCase{"AddxByteCarriesInAndOut", {0xD101}, 0x01, 0xFF, kX, 0x01, kX | kC},
        tFlagCase{"AddxByteOverflows", {0xD101}, 0x00, 0x7F, kX, 0x80, kN | kV},
        tFlagCase{"AddxKeepsZOnAZeroResult", {0xD141}, 0x0000, 0x0000, kZ, 0x0000, kZ},
        tFlagCase{"AddxLeavesZClearOnAZeroResult", {0xD141}, 0x0000, 0x0000, 0, 0x0000, 0},
        tFlagCase{"AddxClearsZOnANonZeroResult", {0xD141}, 0x0001, 0x0000, kZ, 0x0001, 0},
        tFlagCase{"SubxBorrowsThroughZero", {0x9101}, 0x00, 0x00, kX | kZ, 0xFF, kX | kN | kC},
        tFlagCase{"SubxKeepsZOnAZeroResult", {0x9101}, 0x03, 0x02, kX | kZ, 0x00, kZ},
        tFlagCase{"NegxKeepsZOnAZeroResult", {0x4000}, 0x00, 0, kZ, 0x00, kZ},
        tFlagCase{"NegxOfZeroWithX", {0x4000}, 0x00, 0, kX, 0xFF, kX | kN | kC},
        tFlagCase{"NegByteOfTheMostNegative", {0x4400}, 0x80, 0, 0, 0x80, kX | kN | kV | kC},
        tFlagCase{"NegByteOfZero", {0x4400}, 0x00, 0, kX | kC, 0x00, kZ},
        tFlagCase{"NegByteOfOne", {0x4400}, 0x01, 0, 0, 0xFF, kX | kN | kC},
        tFlagCase{"NotKeepsX", {0x4600}, 0xFF, 0, kX | kV | kC, 0x00, kX | kZ},
        tFlagCase{"ClrLong", {0x4280}, 0xFFFFFFFF, 0, kX | kN | kV | kC, 0, kX | kZ},
        tFlagCase{"MoveqSignExtends", {0x70FF}, 0, 0, kX | kV | kC, 0xFFFFFFFF, kX | kN}),
    [](const auto& test) { return std::string(test.param.name); });

// Digits carry at ten: 0x19 + 0x28 gives 0x47, and 0x99 + 0 + X gives 0x00 with a carry out. Going
// below zero wraps to 0x99 with a borrow. The rows start with Z set where its clearing or survival
// is the point.
INSTANTIATE_TEST_SUITE_P(Decimal, M68KFlags,
                         ::testing::Values(
                             // ABCD D1,D0; SBCD D1,D0; NBCD D0. N and V are left alone; Z is only cleared.
                             tFlagCase{"AbcdAddsDigits", {0xC101}, 0x19, 0x28, kZ | kN, 0x47, kN},
                             tFlagCase{"AbcdCarriesWithX", {0xC101}, 0x99, 0x00, kX | kZ, 0x00, kX | kZ | kC},
                             tFlagCase{"SbcdBorrows", {0x8101}, 0x00, 0x01, kZ, 0x99, kX | kC},
                             tFlagCase{"SbcdCountsDigitsAToFAsNine", {0x8101}, 0x5A, 0x00, 0, 0x59, 0},
                             tFlagCase{"NbcdNegates", {0x4800}, 0x01, 0, kZ, 0x99, kX | kC},
                             tFlagCase{"NbcdOfZeroWithoutX", {0x4800}, 0x00, 0, kZ | kV, 0x00, kZ | kV}),
                         [](const auto& test) { return std::string(test.param.name); });

// ROXL rotates a byte through X, a ring of nine bits, so a count of 9 restores the operand.
// Register counts are taken modulo 64: 0x40 shifts by nothing, clears C and keeps X. LSL.L by 32
// still carries out bit 0, while by 40 the last bit out is a zero. ASL sets V if the sign changes
// at any step, not just between start and end.
INSTANTIATE_TEST_SUITE_P(
    Shifts, M68KFlags,
    ::testing::Values(
        // D1 holds the register count.
        tFlagCase{"RoxlByCountNineLeavesTheOperandAndCopiesXToC", {0xE330}, 0x81, 9, kX, 0x81, kX | kN | kC},
        tFlagCase{"RoxlByteEightThroughX", {0xE110}, 0x01, 0, 0, 0x00, kX | kZ | kC},
        tFlagCase{"AslByteEightOfOne", {0xE100}, 0x01, 0, 0, 0x00, kX | kZ | kV | kC},
        tFlagCase{"AslByteOverflowsWhenTheSignChanges", {0xE300}, 0x40, 0, 0, 0x80, kN | kV},
        tFlagCase{"LslLongByForty", {0xE3A8}, 0xFFFFFFFF, 40, kX, 0, kZ},
        tFlagCase{"LslLongByThirtyTwoCarriesBitZero", {0xE3A8}, 0x00000001, 32, 0, 0, kX | kZ | kC},
        tFlagCase{"RegisterCountOf40hShiftsByZero", {0xE3A8}, 0x80000000, 0x40, kX | kC, 0x80000000, kX | kN},
        tFlagCase{"AsrByteByEightFillsWithTheSign", {0xE000}, 0x80, 0, 0, 0xFF, kX | kN | kC},
        tFlagCase{"AsrLongBeyondTheWidth", {0xE2A0}, 0x80000000, 63, 0, 0xFFFFFFFF, kX | kN | kC},
        tFlagCase{"RorWordByOne", {0xE258}, 0x0001, 0, kX, 0x8000, kX | kN | kC},
        tFlagCase{"RolByTheWidthKeepsTheValue", {0xE378}, 0x0001, 16, 0, 0x0001, kC},
        tFlagCase{"ShiftsChangeOnlyTheOperandsSize", {0xE308}, 0x123456FF, 0, 0, 0x123456FE, kX | kN | kC}),
    [](const auto& test) { return std::string(test.param.name); });

// --- Multiply and divide --------------------------------------------------------------------------

TEST_F(M68KOpsTest, MultiplyTakesTheLowWords) {
    // Upper halves are filled to show that they are ignored. Signed, 0xFFFF times 0xFFFF is -1
    // times -1 = 1; unsigned it is 0xFFFE0001, whose top bit sets N. V and C are cleared and X is
    // kept.
    cpu->D[0] = 0xABCDFFFF;
    cpu->D[1] = 0x1234FFFF;
    Run({0xC1C1}); // MULS D1,D0
    EXPECT_EQ(cpu->D[0], 1u);
    cpu->D[0] = 0xFFFF;
    Run({0xC0C1}, kV | kC | kX); // MULU D1,D0
    EXPECT_EQ(cpu->D[0], 0xFFFE0001u);
    EXPECT_EQ(Flags(), kX | kN);
}

TEST_F(M68KOpsTest, DivideOverflowAndZeroDivisor) {
    // The quotient 0x10000 needs 17 bits and the result field has 16, so V is set and D0 keeps the
    // dividend.
    cpu->D[0] = 0x10000;
    cpu->D[1] = 1;
    EXPECT_EQ(Run({0x80C1}, kC), 0); // DIVU D1,D0
    EXPECT_EQ(cpu->D[0], 0x10000u) << "an overflow leaves Dx";
    EXPECT_EQ(Flags() & (kV | kC), kV);

    // The division truncates towards zero and the remainder takes the dividend's sign: the low
    // word is -3 (0xFFFD), the high word -1 (0xFFFF).
    cpu->D[0] = static_cast<uint32_t>(-7);
    cpu->D[1] = 2;
    Run({0x81C1}); // DIVS D1,D0
    EXPECT_EQ(cpu->D[0], 0xFFFFFFFDu) << "quotient -3, remainder -1";

    // This is the most negative long divided by -1. The quotient 2^31 does not fit an int32_t, and
    // on some hosts such a division faults, so the core has to report the overflow without letting
    // the host fail.
    cpu->D[0] = 0x80000000;
    cpu->D[1] = 0xFFFF;
    EXPECT_EQ(Run({0x81C1}), 0) << "no host trap";
    EXPECT_EQ(cpu->D[0], 0x80000000u);
    EXPECT_TRUE(Flags() & kV);

    // The zero divisor raises vector 5 with D0 kept and C cleared. Its frame points past the
    // instruction, unlike that of an illegal opcode, so a handler's RTE does not divide again.
    cpu->D[0] = 1234;
    cpu->D[1] = 0;
    EXPECT_EQ(Run({0x80C1}, kC), 5);
    EXPECT_EQ(cpu->D[0], 1234u);
    EXPECT_FALSE(cpu->SR & kC);
    EXPECT_EQ(host.Long(0x8000 - 4), kCode + 2) << "the frame returns past the instruction";
}

TEST_F(M68KOpsTest, ChkRaisesOnANegativeRegisterOrOneAboveTheBound) {
    struct tCase {
        uint16_t value, bound;
        uint16_t vector;
        bool negative;
    };
    for (const tCase& c : {tCase{0xFFFF, 10, 6, true}, tCase{11, 10, 6, false}, tCase{10, 10, 0, false},
                           tCase{0, 10, 0, false}}) {
        SCOPED_TRACE(c.value);
        cpu->A[7] = 0x8000;
        cpu->D[1] = c.value;
        cpu->D[2] = c.bound;
        // The register is compared as a signed word, so 0xFFFF is -1, and a value equal to the
        // bound passes. N goes in as the opposite of what is expected, so the row fails if CHK
        // does not write it.
        EXPECT_EQ(Run({0x4382}, c.negative ? 0 : kN), c.vector); // CHK D2,D1
        EXPECT_EQ((cpu->SR & kN) != 0, c.negative);
    }
}

// --- Operand shapes -------------------------------------------------------------------------------

TEST_F(M68KOpsTest, MoveAppliesTheSourceStepBeforeTheDestination) {
    // The source reads at 0x5000 and steps A0 to 0x5002 before the destination address is taken;
    // the word lands there and A0 ends at 0x5004.
    cpu->A[0] = kData;
    host.PutWords(kData, {0x1234, 0});
    Run({0x30D8}); // MOVE.W (A0)+,(A0)+
    EXPECT_EQ(host.Word(kData + 2), 0x1234);
    EXPECT_EQ(cpu->A[0], kData + 4);

    cpu->A[0] = kData;
    // A PC-relative operand cannot be written to. The refusal is found after the source has
    // stepped A0, so that step has to be undone before the exception.
    EXPECT_EQ(Run({0x35D8, 0x0010}), 4) << "MOVE.W (A0)+,d16(PC)";
    EXPECT_EQ(cpu->A[0], kData) << "the refused destination puts the source register back";
}

TEST_F(M68KOpsTest, AddressArithmeticAndMoveaOrderTheirUpdates) {
    host.PutWords(kData, {0x0010});
    cpu->A[0] = kData;
    // The source step comes first and the sum uses the stepped register: 0x5002 + 0x10 = 0x5012.
    // MOVEA below replaces the register altogether, so its step is lost.
    Run({0xD0D8}); // ADDA.W (A0)+,A0
    EXPECT_EQ(cpu->A[0], kData + 2 + 0x10);

    cpu->A[0] = kData;
    Run({0x3058}); // MOVEA.W (A0)+,A0
    EXPECT_EQ(cpu->A[0], 0x10u) << "the loaded value wins";

    host.PutWords(kData, {0x8000});
    cpu->A[3] = 0;
    cpu->A[0] = kData;
    Run({0x3650}); // MOVEA.W (A0),A3
    EXPECT_EQ(cpu->A[3], 0xFFFF8000u) << "sign-extended";
}

TEST_F(M68KOpsTest, RefusedModesRaiseIllegalInstructionAndChangeNothing) {
    struct tCase {
        const char* name;
        uint16_t opcode;
    };
    for (const tCase& c :
         {tCase{"CLR.W A0", 0x4248}, tCase{"ADDQ.B #1,A0", 0x5208}, tCase{"NEG.B A0", 0x4408},
          tCase{"TST.B d16(PC)", 0x4A3A}, tCase{"AND.W A0,D1", 0xC248}}) {
        SCOPED_TRACE(c.name);
        cpu->A[7] = 0x8000;
        cpu->A[0] = kData;
        // The extra zero word serves as the displacement of TST; the other forms have no extension
        // word and do not reach it.
        EXPECT_EQ(Run({c.opcode, 0}), 4);
        EXPECT_EQ(cpu->A[0], kData);
        EXPECT_EQ(host.Long(0x8000 - 4), kCode) << "the instruction's own address";
    }
}

TEST_F(M68KOpsTest, BitsAndConditions) {
    cpu->D[5] = 0;
    // The bit number 33 is reduced to 1 for a 32-bit register; for a byte in memory, 9 is likewise
    // reduced to 1, so both set the value 2. Z reports the bit as it was before being set.
    Run({0x08C5, 33}); // BSET #33,D5
    EXPECT_EQ(cpu->D[5], 2u) << "modulo 32 for a register";
    EXPECT_TRUE(cpu->SR & kZ) << "the bit was clear";

    host.PutWords(kData, {0});
    cpu->A[0] = kData;
    Run({0x08D0, 9}, kN | kC); // BSET #9,(A0)
    EXPECT_EQ(host.ram[kData], 0x02) << "modulo 8 for memory";
    EXPECT_EQ(Flags(), kN | kZ | kC) << "only Z changes";

    cpu->D[0] = 0x12345678;
    Run({0x51C0}); // SF D0
    EXPECT_EQ(cpu->D[0], 0x12345600u);
    cpu->A[0] = kData;
    Run({0x50D8}); // ST (A0)+
    EXPECT_EQ(host.ram[kData], 0xFF);
    EXPECT_EQ(cpu->A[0], kData + 1);
}

TEST_F(M68KOpsTest, PairAndMemoryCompareFormsStepA7ByTwoForBytes) {
    cpu->A[7] = 0x6000;
    // The source is taken first: A7 drops to 0x5FFE and reads 0x03, then to 0x5FFC and reads 0x01,
    // where the sum 0x04 is stored. The odd bytes 0x02 and 0x04 are skipped.
    host.PutWords(0x5FFC, {0x0102, 0x0304});
    Run({0xDF0F}); // ADDX.B -(A7),-(A7)
    EXPECT_EQ(cpu->A[7], 0x5FFCu);
    EXPECT_EQ(host.ram[0x5FFC], 0x01 + 0x03);

    cpu->A[7] = 0x6000;
    Run({0xBF0F}); // CMPM.B (A7)+,(A7)+
    EXPECT_EQ(cpu->A[7], 0x6004u);
}

// --- Status register and quick forms --------------------------------------------------------------

TEST_F(M68KOpsTest, StatusRegisterForms) {
    cpu->A[7] = 0x4000;
    cpu->OtherSP = 0x9000;
    // EORI flips S from set to clear, and that counts as a crossing like any other SR write: A7
    // takes the user stack and OtherSP keeps 0x4000 for the exception further down.
    Run({0x0A7C, 0x2000}); // EORI #$2000,SR
    EXPECT_FALSE(cpu->SR & M68K_S);
    EXPECT_EQ(cpu->A[7], 0x9000u) << "the stacks are exchanged";

    // On the 68000 reading SR is not privileged; writing it is, as the next step shows.
    Run({0x40C1}); // MOVE SR,D1 in user mode
    EXPECT_EQ(host.entries.size(), 0u);
    EXPECT_EQ(cpu->D[1] & 0xFFFF, cpu->SR);

    cpu->A[7] = 0x9000;
    const uint16_t before = cpu->SR;
    EXPECT_EQ(Run({0x46FC, 0x2700}), 8) << "MOVE #$2700,SR in user mode";
    EXPECT_EQ(host.Long(0x4000 - 4), kCode);
    EXPECT_EQ(host.Word(0x4000 - 6), before);

    M68k_SetSR(0x271F);
    // The CCR forms touch the low byte alone, so S and mask 7 survive an AND with 0.
    Run({0x023C, 0x0000}, kCCR); // ANDI #0,CCR
    EXPECT_EQ(cpu->SR, 0x2700);
    cpu->D[0] = 0xFF;
    Run({0x44C0}); // MOVE D0,CCR
    EXPECT_EQ(cpu->SR, 0x271F) << "only the five condition codes";
}

TEST_F(M68KOpsTest, QuickFormsOnAddressRegistersUseAll32BitsAndKeepTheFlags) {
    cpu->A[0] = 0x0000FFFF;
    // A quick field of 0 stands for 8. Though the size is a word, the carry out of 0xFFFF reaches
    // the upper half; ADDQ.B on a data register, by contrast, wraps inside its byte and sets the
    // flags.
    Run({0x5048}, kN | kC); // ADDQ.W #8,A0
    EXPECT_EQ(cpu->A[0], 0x00010007u);
    EXPECT_EQ(Flags(), kN | kC);
    cpu->D[0] = 0x123456FF;
    Run({0x5200}); // ADDQ.B #1,D0
    EXPECT_EQ(cpu->D[0], 0x12345600u);
    EXPECT_EQ(Flags(), kX | kZ | kC);
}

TEST_F(M68KOpsTest, CmpiFetchesTheImmediateBeforeTheDisplacement) {
    // On a published host these accesses stay inside a page and leave no callbacks, so the order
    // could not be seen.
    test::M68KTestHost unpublished(false);
    tCPUM68kState* core = unpublished.cpu;
    core->IRQCheck = kCpuFalse;
    unpublished.PutWords(kCode, {0x0C68, 0x0001, 0x0010}); // CMPI.W #1,$10(A0)
    unpublished.PutWords(kData + 0x10, {0x0001});
    core->A[0] = kData;
    core->PC = kCode;
    core->Execute(1);
    // The immediate at kCode + 2 is fetched before the displacement at kCode + 4, and the operand
    // at 0x5010 comes last. Taking the two extension words the other way round would compare with
    // 0x10 at an address offset by 1.
    EXPECT_EQ(unpublished.reads, (std::vector<uint32_t>{kCode, kCode + 1, kCode + 2, kCode + 3, kCode + 4,
                                                        kCode + 5, kData + 0x10, kData + 0x11}));
    EXPECT_TRUE(core->SR & kZ);
}

} // namespace
