// The two-byte (0Fh) map through the real loop and translator: a nasm
// routine on the 386 run to HLT and again from its retained blocks, the
// model gating of every row that came with a later model, the privilege
// rules of the system rows, and the operand-size cases of SGDT/LGDT.
#include "cpu/x86/CPU86_Operands.h"
#include "cpu/x86/CPU86_Translator.h"
#include "support/X86RoutineFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace velmoran::x86 {
namespace {

using tFactory = tCPU86State* (*)();
// The position is shared: EachRowRaisesUdOnTheModelsBeforeIt uses one index m for this array, for
// kModelNames and for the vector column of its cases. A model added or moved here has to be added
// or moved in all three.
constexpr std::array<tFactory, 5> kModels = {&CPU86_CreateI8086, &CPU86_CreateI286, &CPU86_CreateI386,
                                             &CPU86_CreateI486, &CPU86_CreateP5};
constexpr const char* kModelNames[5] = {"8086", "286", "386", "486", "P5"};

constexpr uint32_t kFlagZF = 0x40;

class X86TwoByte : public test::X86RealModeMachine {
protected:
    // The instruction bytes in the tables below spell this address out as the displacement 00 06,
    // low byte first. Moving the cell means editing those bytes too.
    static constexpr uint32_t kData = 0x600;

    // Direct RAM writes bypass the write protocol: code translated from the
    // bytes before is dropped.
    X86TwoByte() { placeDropsTranslations = true; }

    // Code ending in HLT, placed and run through the loop to that HLT.
    void Run(const std::vector<uint8_t>& code) {
        // The last byte of the code must be a one-byte HLT, because the stop address is worked out
        // as origin + size - 1. Three bytes such as 0F A2 F4 stop at origin + 2, and a pending
        // vector of -1 then shows that nothing faulted on the way.
        Place(code);
        StartAt();
        const auto hlt = static_cast<uint32_t>(kOrigin + code.size() - 1);
        RunTo(hlt);
        EXPECT_EQ(cpu->EIP, hlt);
        EXPECT_EQ(Pending(), -1);
    }
    // Code translated, and so run, up to its first fault: the vector left
    // pending then, or -1 when it reached its HLT. No delivery is needed,
    // so any mode will do.
    int32_t TranslateOnly(const std::vector<uint8_t>& code) {
        Place(code);
        StartAt();
        // One translation is made instead of entering the loop, so a case can set protected or V86
        // mode without building descriptor or interrupt tables. The vector is read before it is
        // cleared, and -1 stands for none.
        TranslateOnce();
        const int32_t vector = Pending();
        ClearPending();
        return vector;
    }
    // Meant for operands, not code: the bytes go straight into RAM in host order, which matches
    // the guest's on a little-endian host.
    void PutDword(uint32_t at, uint32_t v) { std::memcpy(Ram() + at, &v, 4); }
};

// ---- The routine -----------------------------------------------------------------------------

constexpr uint32_t kHlt = 0x1ED;
// The cells from 0x830 on are operands that the routine changes in place: BTS, BTC, BTR and SHRD
// leave their results there. They need restoring before a second run just as the result cells from
// 0x800 do.
constexpr uint32_t kResults = 0x800, kInputs = 0x830;

// The bool goes to Boot as its second argument: false gives blocks of one instruction, true lets
// blocks hold several.
class X86TwoByteRoutine : public X86TwoByte, public ::testing::WithParamInterface<bool> {
protected:
    // Called after the first run and again after the second, so it must hold absolute values and
    // not compare with earlier state.
    void CheckResults() {
        EXPECT_EQ(Dword(0x800), 0xAAAA0080u) << "MOVZX into AX keeps the upper half";
        EXPECT_EQ(Dword(0x804), 0x5555FF80u) << "MOVSX into CX keeps the upper half";
        EXPECT_EQ(Dword(0x808), 0xFFFF8001u);
        EXPECT_EQ(Dword(0x80C), 0x00008001u);
        EXPECT_EQ(Ram()[0x810], 3) << "SETL counted the negative words; the near JZ skipped the overwrite";
        EXPECT_EQ(Ram()[0x811], 1) << "SETE after the loop's last DEC";
        // A register bit offset is signed and reaches outside the addressed operand: -1 splits
        // into word -1, two bytes lower, and bit 15 in it.
        EXPECT_EQ(Ram()[0x812], 1) << "BT [w+2], AX with AX = -1 tests bit 15 of the word below";
        EXPECT_EQ(Word(0x830), 0x8000u);
        // Offset 17 is 1 * 16 + 1, so the word after the addressed one gets bit 1. The dword form
        // of BTR below splits 33 as 1 * 32 + 1 in the same way.
        EXPECT_EQ(Word(0x832), 0x0002u) << "BTS with offset 17 set bit 1 of the next word";
        EXPECT_EQ(Dword(0x834), 0x80000000u) << "BTC imm 31";
        EXPECT_EQ(Dword(0x838), 0xFFFFFFFDu) << "BTR with offset 33 cleared bit 1 of the next dword";
        EXPECT_EQ(Ram()[0x813], 1) << "BTC found bit 31 clear";
        EXPECT_EQ(Ram()[0x814], 1) << "BSF of 0 sets ZF";
        EXPECT_EQ(Word(0x816), 0x1234u) << "BSF of 0 leaves the destination";
        EXPECT_EQ(Ram()[0x815], 20);
        EXPECT_EQ(Word(0x818), 23u);
        EXPECT_EQ(Word(0x81A), 0x234Au) << "SHLD AX, BX, 4";
        EXPECT_EQ(Dword(0x83C), 0xEF123456u) << "SHRD [m], EDX, CL";
        // -3 * 7 is -21, which is FFEBh as a word.
        EXPECT_EQ(Word(0x81C), 0xFFEBu) << "IMUL CX, [7] with CX = -3";
        EXPECT_EQ(Ram()[0x81E], 1) << "the dword IMUL overflowed";
        EXPECT_EQ(Dword(0x820), 0u);
    }
};

TEST_P(X86TwoByteRoutine, RunsToHaltOnThe386AndAgainFromTheRetainedBlocks) {
    Boot(&CPU86_CreateI386, GetParam());
    const std::vector<uint8_t> image = test::LoadX86Image(VELMORAN_X86_TWOBYTE_ROUTINES_IMAGE);
    // The image has to reach into the input cells. As kHlt lies below kInputs, this also keeps the
    // index in the next check within the vector.
    ASSERT_GT(image.size(), kInputs - kOrigin);
    // kHlt is a fixed address inside an assembled image. A change to the routine that moves its
    // HLT stops the test here, before a run that would wait for the wrong address.
    ASSERT_EQ(image[kHlt - kOrigin], 0xF4);
    // The data again (another KB than the code): the same results.
    const auto runs = RunRoutineTwice(
        image, kHlt, [this] { CheckResults(); }, [&] { RestoreImage(image, kResults); });
    // The count is compared just for the recompiled variant. The other one is held to the same
    // results but makes no claim about how many translations its second run needs.
    if (GetParam()) {
        EXPECT_LT(runs.againTranslations, runs.firstTranslations) << "the blocks ran as retained";
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, X86TwoByteRoutine, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Recompiled" : "OneInstructionBlocks"; });

// ---- Gating by model -------------------------------------------------------------------------

struct tGateCase {
    const char* name;
    std::vector<uint8_t> code;
    // Give all five values: a shorter list is filled up with 0, which is itself a vector number
    // and not the -1 for a clean run.
    std::array<int32_t, 5> vector; // 8086 286 386 486 P5; -1: runs
    uint8_t mode = cmReal;
};

// Vector 6 is the invalid opcode fault and 13 the general protection fault. Rows that expect 6 in
// all columns pin down encodings refused on each model, and the two LOADALL rows expect 13 on one
// model and 6 on the other four.
TEST_F(X86TwoByte, EachRowRaisesUdOnTheModelsBeforeIt) {
    const tGateCase cases[] = {
        {"CMPXCHG8B [600h]", {0x0F, 0xC7, 0x0E, 0x00, 0x06, 0xF4}, {6, 6, 6, 6, 6}},
        {"CPUID", {0x0F, 0xA2, 0xF4}, {6, 6, 6, 6, -1}},
        {"RDTSC", {0x0F, 0x31, 0xF4}, {6, 6, 6, 6, -1}},
        {"INVLPG [600h], protected", {0x0F, 0x01, 0x3E, 0x00, 0x06, 0xF4}, {6, 6, 6, -1, -1}, cmProtected},
        {"INVLPG [600h], real", {0x0F, 0x01, 0x3E, 0x00, 0x06, 0xF4}, {6, 6, 6, 6, 6}},
        {"BSWAP AX", {0x0F, 0xC8, 0xF4}, {6, 6, 6, -1, -1}},
        {"XADD AX, CX", {0x0F, 0xC1, 0xC8, 0xF4}, {6, 6, 6, -1, -1}},
        {"CMPXCHG AX, CX", {0x0F, 0xB1, 0xC8, 0xF4}, {6, 6, 6, -1, -1}},
        {"INVD", {0x0F, 0x08, 0xF4}, {6, 6, 6, -1, -1}},
        {"WBINVD", {0x0F, 0x09, 0xF4}, {6, 6, 6, -1, -1}},
        {"MOVZX AX, AL", {0x0F, 0xB6, 0xC0, 0xF4}, {6, 6, -1, -1, -1}},
        {"JZ near", {0x0F, 0x84, 0x00, 0x00, 0xF4}, {6, 6, -1, -1, -1}},
        {"MOV EAX, CR0", {0x0F, 0x20, 0xC0, 0xF4}, {6, 6, -1, -1, -1}},
        {"MOV EAX, CR5", {0x0F, 0x20, 0xE8, 0xF4}, {6, 6, 6, 6, 6}},
        {"MOV EAX, CR1", {0x0F, 0x20, 0xC8, 0xF4}, {6, 6, -1, -1, -1}},
        {"SGDT [600h]", {0x0F, 0x01, 0x06, 0x00, 0x06, 0xF4}, {6, -1, -1, -1, -1}},
        {"SMSW AX", {0x0F, 0x01, 0xE0, 0xF4}, {6, -1, -1, -1, -1}},
        {"CLTS", {0x0F, 0x06, 0xF4}, {6, -1, -1, -1, -1}},
        {"LGDT with a register operand", {0x0F, 0x01, 0xD0, 0xF4}, {6, 6, 6, 6, 6}},
        {"0F 01 /5", {0x0F, 0x01, 0xE8, 0xF4}, {6, 6, 6, 6, 6}},
        {"0F BA /0", {0x0F, 0xBA, 0xC0, 0x01, 0xF4}, {6, 6, 6, 6, 6}},
        {"LOADALL (286)", {0x0F, 0x05, 0xF4}, {6, 13, 6, 6, 6}},
        {"LOADALL (386)", {0x0F, 0x07, 0xF4}, {6, 6, 13, 6, 6}},
    };
    for (const tGateCase& c : cases) {
        for (size_t m = 0; m < kModels.size(); ++m) {
            SCOPED_TRACE(std::string(c.name) + " on the " + kModelNames[m]);
            Boot(kModels[m]);
            // Boot takes the model's factory, so the mode is written after it, straight into the
            // state. The case then starts in protected mode without having executed a switch.
            cpu->Mode = c.mode;
            EXPECT_EQ(TranslateOnly(c.code), c.vector[m]);
        }
    }
}

// ---- Privilege -------------------------------------------------------------------------------

struct tPrivilegeCase {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t mode, cpl;
    int32_t vector;
    // Bit 2 of CR4 (value 4) is TSD, which limits RDTSC to CPL 0. Cases that don't give a value
    // run with CR4 at 0.
    uint32_t cr4 = 0;
};

TEST_F(X86TwoByte, SystemRowsOutsideTheSupervisorRaiseGp) {
    // In the MOV forms the middle three bits of the last operand byte pick the special register
    // and the low three the general one: D8h is 11 011 000, so CR3 and EAX, and F8h is 11 111 000,
    // so DR7 and EAX.
    const std::vector<uint8_t> movFromCR0 = {0x0F, 0x20, 0xC0, 0xF4}, movToCR3 = {0x0F, 0x22, 0xD8, 0xF4},
                               movToDR7 = {0x0F, 0x23, 0xF8, 0xF4},
                               lgdt = {0x0F, 0x01, 0x16, 0x00, 0x06, 0xF4}, clts = {0x0F, 0x06, 0xF4},
                               rdtsc = {0x0F, 0x31, 0xEB, 0xFE}, invd = {0x0F, 0x08, 0xF4},
                               invlpg = {0x0F, 0x01, 0x3E, 0x00, 0x06, 0xF4};
    // LGDT is tried at CPL 1 as well, to show that the rule is "not 0" and not "equal to 3". The
    // RDTSC rows pair TSD with CPL: it faults with both TSD and CPL 3, and runs when either is
    // missing.
    const tPrivilegeCase cases[] = {
        {"MOV EAX, CR0 in V86", movFromCR0, cmV86, 3, 13},
        {"MOV EAX, CR0 at CPL 3", movFromCR0, cmProtected, 3, 13},
        {"MOV EAX, CR0 at CPL 0", movFromCR0, cmProtected, 0, -1},
        {"MOV CR3, EAX in V86", movToCR3, cmV86, 3, 13},
        {"MOV DR7, EAX at CPL 3", movToDR7, cmProtected, 3, 13},
        {"LGDT in V86", lgdt, cmV86, 3, 13},
        {"LGDT at CPL 1", lgdt, cmProtected, 1, 13},
        {"CLTS at CPL 3", clts, cmProtected, 3, 13},
        {"INVD in V86", invd, cmV86, 3, 13},
        {"INVLPG at CPL 3", invlpg, cmProtected, 3, 13},
        {"RDTSC at CPL 3 with TSD", rdtsc, cmProtected, 3, 13, 0x4},
        {"RDTSC at CPL 3 without TSD", rdtsc, cmProtected, 3, -1},
        {"RDTSC in real mode with TSD", rdtsc, cmReal, 0, -1, 0x4},
    };
    // RDTSC goes on in its block: a JMP ends it there, as a HLT at CPL 3
    // would fault itself.
    for (const tPrivilegeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Boot(&CPU86_CreateP5);
        cpu->Mode = c.mode;
        cpu->CPL = c.cpl;
        cpu->CR4 = c.cr4;
        // Saved before the run, so that a faulting move can be shown to have left its target
        // alone. EAX gets 1000h below as a value that would show up in CR3 or DR7 if the write
        // went ahead of the check.
        const uint32_t cr3 = cpu->CR3, dr7 = cpu->DR[7];
        cpu->EAX = 0x1000;
        EXPECT_EQ(TranslateOnly(c.code), c.vector);
        if (c.vector >= 0) {
            EXPECT_EQ(cpu->CR3, cr3);
            EXPECT_EQ(cpu->DR[7], dr7);
        }
    }
}

// ---- Table registers -------------------------------------------------------------------------

struct tStoreTableCase {
    const char* name;
    tFactory model;
    std::vector<uint8_t> code;
    // The six bytes as they lie in memory: the limit in two, low byte first, then the base in
    // four. The last is the top byte of the base, where the models and operand sizes differ.
    std::array<uint8_t, 6> image;
};

TEST_F(X86TwoByte, SgdtWithA16BitOperandSizeStoresTheSixthByteByModel) {
    const tStoreTableCase cases[] = {
        {"286, SGDT",
         &CPU86_CreateI286,
         {0x0F, 0x01, 0x06, 0x00, 0x06, 0xF4},
         {0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xFF}},
        {"386, SGDT",
         &CPU86_CreateI386,
         {0x0F, 0x01, 0x06, 0x00, 0x06, 0xF4},
         {0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x00}},
        {"386, o32 SGDT",
         &CPU86_CreateI386,
         {0x66, 0x0F, 0x01, 0x06, 0x00, 0x06, 0xF4},
         {0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x56}},
        {"486, o32 SIDT",
         &CPU86_CreateI486,
         {0x66, 0x0F, 0x01, 0x0E, 0x00, 0x06, 0xF4},
         {0x78, 0x56, 0x44, 0x33, 0x22, 0x11}},
    };
    for (const tStoreTableCase& c : cases) {
        SCOPED_TRACE(c.name);
        Boot(c.model);
        // The top byte of the base, 56h, is neither 00h nor FFh, so the three outcomes for the
        // sixth byte can be told apart. GDTR and IDTR hold different values, so storing the wrong
        // one fails too.
        cpu->GDTR = {0x1234, 0x56ABCDEF};
        cpu->IDTR = {0x5678, 0x11223344};
        // 99h appears in none of the expected images, so a byte that was not stored fails its
        // comparison, and the seventh byte shows a store that ran too long.
        std::memset(Ram() + kData, 0x99, 8);
        Run(c.code);
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(Ram()[kData + i], c.image[i]) << "byte " << i;
        EXPECT_EQ(Ram()[kData + 6], 0x99) << "six bytes, no more";
    }
}

struct tLoadTableCase {
    const char* name;
    std::vector<uint8_t> code;
    bool idt;
    uint32_t base;
};

TEST_F(X86TwoByte, LgdtWithA16BitOperandSizeKeeps24BitsOfTheBase) {
    const tLoadTableCase cases[] = {
        {"LGDT", {0x0F, 0x01, 0x16, 0x00, 0x06, 0xF4}, false, 0x223344},
        {"o32 LGDT", {0x66, 0x0F, 0x01, 0x16, 0x00, 0x06, 0xF4}, false, 0x11223344},
        {"LIDT", {0x0F, 0x01, 0x1E, 0x00, 0x06, 0xF4}, true, 0x223344},
        {"o32 LIDT", {0x66, 0x0F, 0x01, 0x1E, 0x00, 0x06, 0xF4}, true, 0x11223344},
    };
    for (const tLoadTableCase& c : cases) {
        SCOPED_TRACE(c.name);
        Boot(&CPU86_CreateI386);
        // Copies, not references: they must keep the values from before the run for the check that
        // loading one table register leaves the base of the other.
        const tCPU86TableRegister gdtr = cpu->GDTR, idtr = cpu->IDTR;
        // The operand reads as limit 01FFh and base 11223344h. Without the 66h prefix the top byte
        // 11h is dropped, which leaves 223344h.
        Place({0xFF, 0x01, 0x44, 0x33, 0x22, 0x11}, kData);
        Run(c.code);
        const tCPU86TableRegister& loaded = c.idt ? cpu->IDTR : cpu->GDTR;
        const tCPU86TableRegister& other = c.idt ? cpu->GDTR : cpu->IDTR;
        EXPECT_EQ(loaded.Limit, 0x01FF);
        EXPECT_EQ(loaded.Base, c.base);
        EXPECT_EQ(other.Base, (c.idt ? gdtr : idtr).Base);
    }
}

// ---- Processor information -------------------------------------------------------------------

TEST_F(X86TwoByte, CpuidAnswersLeaves0And1AndLeavesTheRegistersForOthers) {
    struct Case {
        uint32_t leaf;
        // Listed in the order EAX, EBX, ECX, EDX, while the vendor string of leaf 0 is read in the
        // order EBX, EDX, ECX.
        std::array<uint32_t, 4> eaxEbxEcxEdx;
    } const cases[] = {
        {0, {1, 0x6D6C6556, 0x756D452F, 0x6E61726F}}, // "Velm" "/Emu" "oran"
        {1, {0x513, 0, 0, 0x13}},
        {2, {2, 0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD}},
        {0x80000000, {0x80000000, 0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaf);
        Boot(&CPU86_CreateP5);
        cpu->EAX = c.leaf;
        // Fillers that no answered leaf returns. For leaf 1 they prove that the zeros in EBX and
        // ECX were written, and for an unanswered leaf that nothing was, with EAX still holding
        // the leaf number.
        cpu->EBX = 0xBBBBBBBB, cpu->ECX = 0xCCCCCCCC, cpu->EDX = 0xDDDDDDDD;
        Run({0x0F, 0xA2, 0xF4});
        EXPECT_EQ(cpu->EAX, c.eaxEbxEcxEdx[0]);
        EXPECT_EQ(cpu->EBX, c.eaxEbxEcxEdx[1]);
        EXPECT_EQ(cpu->ECX, c.eaxEbxEcxEdx[2]);
        EXPECT_EQ(cpu->EDX, c.eaxEbxEcxEdx[3]);
    }
}

TEST_F(X86TwoByte, RdtscCountsTheCoresCycles) {
    for (const bool recompile : {false, true}) {
        SCOPED_TRACE(recompile ? "one block" : "one instruction per block");
        Boot(&CPU86_CreateP5, recompile);
        // rdtsc; mov ebx, eax; mov ecx, edx; nop x4; rdtsc; hlt
        Run({0x0F, 0x31, 0x66, 0x89, 0xC3, 0x66, 0x89, 0xD1, 0x90, 0x90, 0x90, 0x90, 0x0F, 0x31, 0xF4});
        // The routine moves the first reading from EDX:EAX to ECX:EBX before the second RDTSC
        // overwrites it. The values are unsigned, so a count below 0 would wrap to a huge number
        // and fail the limit of 1000.
        const uint64_t first = (uint64_t{cpu->ECX} << 32) | cpu->EBX;
        const uint64_t second = (uint64_t{cpu->EDX} << 32) | cpu->EAX;
        EXPECT_LT(first, uint64_t{1000}) << "the count starts at 0, never below";
        // In one block both read the count its run started at.
        EXPECT_GE(second, first + (recompile ? 0 : 4));
        // The core's count is taken after the run has ended, so it bounds both readings from
        // above.
        EXPECT_LE(second, static_cast<uint64_t>(cpu->GetCycles()));
    }
}

// ---- The 486's rows --------------------------------------------------------------------------

struct tRegs {
    // EBX is not among them, so a case that changed EBX would pass unnoticed.
    uint32_t eax, ecx, edx, mem;
};

struct t486Case {
    const char* name;
    std::vector<uint8_t> code;
    tRegs before, after;
    int zf = -1; // -1: not checked
};

// CMPXCHG compares the accumulator with the destination. With EAX = 5 and memory 5, memory takes
// ECX = 9 and ZF is set; with EAX = 4, memory stays 5 and EAX is loaded with it. XADD leaves the
// sum in the destination and its old value in the source: CX = 1 and DX = 2 become 3 and 1.
TEST_F(X86TwoByte, CmpxchgXaddAndBswapOnThe486) {
    const t486Case cases[] = {
        // o32 cmpxchg [600h], ecx
        {"CMPXCHG equal", {0x66, 0x0F, 0xB1, 0x0E, 0x00, 0x06, 0xF4}, {5, 9, 0, 5}, {5, 9, 0, 9}, 1},
        {"CMPXCHG unequal", {0x66, 0x0F, 0xB1, 0x0E, 0x00, 0x06, 0xF4}, {4, 9, 0, 5}, {5, 9, 0, 5}, 0},
        // cmpxchg ax, cx: the accumulator against itself is always equal
        {"CMPXCHG AX, CX", {0x0F, 0xB1, 0xC8, 0xF4}, {0xAAAA0007, 3, 0, 0}, {0xAAAA0003, 3, 0, 0}, 1},
        // cmpxchg dx, cx
        {"CMPXCHG DX, CX unequal", {0x0F, 0xB1, 0xCA, 0xF4}, {1, 3, 2, 0}, {2, 3, 2, 0}, 0},
        // cmpxchg byte [600h], cl
        {"CMPXCHG byte",
         {0x0F, 0xB0, 0x0E, 0x00, 0x06, 0xF4},
         {0x11, 0x22, 0, 0x4411},
         {0x11, 0x22, 0, 0x4422},
         1},
        // xadd ax, ax: one register both ways ends as the sum
        {"XADD AX, AX", {0x0F, 0xC1, 0xC0, 0xF4}, {5, 0, 0, 0}, {10, 0, 0, 0}},
        // xadd cx, dx
        {"XADD CX, DX", {0x0F, 0xC1, 0xD1, 0xF4}, {0, 1, 2, 0}, {0, 3, 1, 0}},
        // xadd [600h], cx
        {"XADD [m], CX", {0x0F, 0xC1, 0x0E, 0x00, 0x06, 0xF4}, {0, 3, 0, 0x10}, {0, 0x10, 0, 0x13}},
        // xadd byte [600h], al with a carry out: ZF set
        {"XADD byte", {0x0F, 0xC0, 0x06, 0x00, 0x06, 0xF4}, {0x01, 0, 0, 0xFF}, {0xFF, 0, 0, 0x00}, 1},
        // o32 bswap eax
        {"BSWAP EAX", {0x66, 0x0F, 0xC8, 0xF4}, {0x11223344, 0, 0, 0}, {0x44332211, 0, 0, 0}},
        // bswap ax: the low word becomes 0
        {"BSWAP AX", {0x0F, 0xC8, 0xF4}, {0x11223344, 0, 0, 0}, {0x11220000, 0, 0, 0}},
    };
    for (const t486Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boot(&CPU86_CreateI486);
        cpu->EAX = c.before.eax, cpu->ECX = c.before.ecx, cpu->EDX = c.before.edx;
        // The whole dword is set and later compared, even for byte and word operands. In the byte
        // CMPXCHG 4411h becomes 4422h, so a store that was too wide would disturb the 44h.
        PutDword(kData, c.before.mem);
        Run(c.code);
        EXPECT_EQ(cpu->EAX, c.after.eax);
        EXPECT_EQ(cpu->ECX, c.after.ecx);
        EXPECT_EQ(cpu->EDX, c.after.edx);
        EXPECT_EQ(Dword(kData), c.after.mem);
        if (c.zf >= 0) {
            EXPECT_EQ((cpu->EFLAGS & kFlagZF) != 0, c.zf == 1);
        }
    }
}

// ---- Control and debug registers -------------------------------------------------------------

TEST_F(X86TwoByte, MovesToAndFromControlAndDebugRegisters) {
    // One value travels through a chain: EAX to DR1 to EBX to CR2 to memory, and EAX to CR3 to
    // EDX. A broken link also fails the checks after it, so the first failing register is the one
    // to look at.
    Boot(&CPU86_CreateI386);
    // mov eax, 12345678h; mov dr1, eax; mov ebx, dr1; mov cr3, eax; mov edx, cr3;
    // mov cr2, ebx; mov [600h], cr2 as a memory form (mod 0); smsw [604h]; hlt
    Run({0x66, 0xB8, 0x78, 0x56, 0x34, 0x12, 0x0F, 0x23, 0xC8, 0x0F, 0x21, 0xCB, 0x0F, 0x22, 0xD8, 0x0F,
         0x20, 0xDA, 0x0F, 0x22, 0xD3, 0x0F, 0x20, 0x16, 0x00, 0x06, 0x0F, 0x01, 0x26, 0x04, 0x06, 0xF4});
    EXPECT_EQ(cpu->DR[1], 0x12345678u);
    EXPECT_EQ(cpu->EBX, 0x12345678u);
    EXPECT_EQ(cpu->CR3, 0x12345678u);
    EXPECT_EQ(cpu->EDX, 0x12345678u);
    EXPECT_EQ(cpu->CR2, 0x12345678u);
    EXPECT_EQ(Dword(kData), 0x12345678u);
    EXPECT_EQ(Word(kData + 4), cpu->CR0 & 0xFFFF);
}

TEST_F(X86TwoByte, CltsAndLmswMoveTheFpuFlags) {
    Boot(&CPU86_CreateI386);
    // CR0 is changed directly and not by an instruction, so the two FPU cells are set by hand to
    // match. CLTS must then clear TS and bring both cells back to 0.
    cpu->CR0 |= 0xA; // MP and TS
    cells->FpuUnavailable = cells->FpuWaitUnavailable = 0xFF;
    Run({0x0F, 0x06, 0xF4}); // clts
    EXPECT_EQ(cpu->CR0 & 0x8, 0u);
    EXPECT_EQ(cells->FpuUnavailable, 0);
    EXPECT_EQ(cells->FpuWaitUnavailable, 0);
    // mov ax, 0Ch; lmsw ax: EM and TS set, MP cleared
    Run({0xB8, 0x0C, 0x00, 0x0F, 0x01, 0xF0, 0xF4});
    // LMSW put 0Ch in the low four bits. EM or TS alone makes FPU instructions unavailable, but
    // WAIT needs MP and TS together, so with MP clear its cell stays 0.
    EXPECT_EQ(cpu->CR0 & 0xF, 0xCu);
    EXPECT_EQ(cells->FpuUnavailable, 0xFF);
    EXPECT_EQ(cells->FpuWaitUnavailable, 0);
}

// ---- Cycles ----------------------------------------------------------------------------------

struct tCycleCase {
    const char* name;
    std::vector<uint8_t> code;
    // Two-byte rows sit at 200h + opcode, so 0F AF is 2AFh. Group rows add the /digit to the start
    // of their group: 180h + 4 for 0F BA /4 and 178h + 4 for 0F 01 /4.
    uint16_t index;
    int column; // 0 register form, 1 memory form
};

TEST_F(X86TwoByte, DoubleShiftsGiveTheFlagsOfTheirLastStepForEveryCount) {
    // The host leaves OF of SHLD and SHRD undefined above a count of 1 (and
    // everything for a word shifted by more than 16): each count must give
    // the result and flags of the last single step whatever the host.
    Boot(&CPU86_CreateI386, false);
    const uint32_t pairs[][2] = {{0x80000001, 0x7FFF8001}, {0x0000C3A5, 0xFFFF0000}};
    for (const unsigned width : {16u, 32u}) {
        // The 32-bit mask is spelled out because shifting a 32-bit 1 by 32 is undefined in C++.
        // The sign bit in top is 8000h for a word.
        const uint32_t mask = width == 32 ? 0xFFFFFFFFu : 0xFFFFu, top = 1u << (width - 1);
        for (const bool left : {true, false}) {
            for (unsigned count = 0; count < 32; ++count) {
                if (width == 16 && count > 16) break; // the result is undefined there
                for (const bool byCL : {true, false}) {
                    for (const auto& pair : pairs) {
                        const uint32_t d = pair[0] & mask, src = pair[1] & mask;
                        std::vector<uint8_t> code;
                        if (width == 32) code.push_back(0x66);
                        code.push_back(0x0F);
                        // A4h and ACh take the count as an immediate byte. The opcode one higher
                        // takes it from CL and has no such byte.
                        code.push_back(static_cast<uint8_t>((left ? 0xA4 : 0xAC) + (byCL ? 1 : 0)));
                        code.push_back(0xD8); // ax/eax, bx/ebx
                        if (!byCL) code.push_back(static_cast<uint8_t>(count));
                        code.push_back(0xF4);
                        // The CPU is booted once for all combinations, so the registers and flags
                        // a case depends on are set anew each time. ECX gets the count in the
                        // immediate form too, where it plays no part.
                        cpu->EAX = pair[0], cpu->EBX = pair[1], cpu->ECX = count;
                        cpu->EFLAGS = 0x0012; // AF set: it stays
                        Run(code);
                        uint32_t result = d, flags = 0x0012;
                        // A count of 0 changes neither the destination nor the flags, so the
                        // expected values above stand. It also keeps n - 1 below from wrapping.
                        if (count != 0) {
                            const unsigned n = count;
                            // Both operands are joined into one value of twice the width and
                            // shifted at once. For SHLD by 4 with words 0001h and 8001h, 00018001h
                            // becomes 00180010h, whose upper word is 0018h. SHRD puts the source
                            // on top instead: 80010001h becomes 08001000h, whose lower word is
                            // 1000h.
                            const uint64_t wide = left ? (uint64_t{d} << width | src) << n >> width
                                                       : (uint64_t{src} << width | d) >> n;
                            result = static_cast<uint32_t>(wide) & mask;
                            // The last bit to leave the destination: bit width - n going left, bit
                            // n - 1 going right. For a word SHLD by 4 that is bit 12.
                            const uint32_t cf = left ? (d >> (width - n)) & 1 : (d >> (n - 1)) & 1;
                            // OF tells whether the last single step changed the sign. Going left,
                            // the sign before that step is the bit it pushed into CF; going right,
                            // it has moved down one place and is now bit width - 2 of the result.
                            const uint32_t prevTop = left ? cf : (result >> (width - 2)) & 1;
                            const uint32_t of = ((result & top) != 0 ? 1u : 0u) ^ prevTop;
                            flags = 0x0012 | cf | of << 11 | (result == 0 ? 0x40u : 0) |
                                    ((result & top) != 0 ? 0x80u : 0) |
                                    ((__builtin_popcount(result & 0xFF) & 1) == 0 ? 0x04u : 0);
                        }
                        SCOPED_TRACE(std::string(left ? "SHLD" : "SHRD") + " width " + std::to_string(width) +
                                     " count " + std::to_string(count) + (byCL ? " by CL" : " by imm") + " " +
                                     std::to_string(d));
                        EXPECT_EQ(cpu->EAX & mask, result);
                        // A word shift must keep the upper half of EAX. For dwords ~mask is 0 and
                        // the check holds trivially.
                        EXPECT_EQ(cpu->EAX & ~mask, pair[0] & ~mask);
                        EXPECT_EQ(cpu->EBX, pair[1]) << "the source stays";
                        // 8D5h selects CF, PF, AF, ZF, SF and OF.
                        EXPECT_EQ(cpu->EFLAGS & 0x8D5, flags & 0x8D5);
                    }
                }
            }
        }
    }
}

TEST_F(X86TwoByte, RowsChargeTheirTwoByteOrGroupCycleIndex) {
    const tCycleCase cases[] = {
        {"IMUL AX, CX", {0x0F, 0xAF, 0xC1}, 0x2AF, 0},
        {"IMUL AX, [600h]", {0x0F, 0xAF, 0x06, 0x00, 0x06}, 0x2AF, 1},
        {"BT AX, 1 (0F BA /4)", {0x0F, 0xBA, 0xE0, 0x01}, 0x184, 0},
        {"BTS [600h], 1 (0F BA /5)", {0x0F, 0xBA, 0x2E, 0x00, 0x06, 0x01}, 0x185, 1},
        {"SMSW [600h] (0F 01 /4)", {0x0F, 0x01, 0x26, 0x00, 0x06}, 0x17C, 1},
    };
    for (const tCycleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Boot(&CPU86_CreateI386);
        std::vector<uint8_t> code = c.code;
        // The jump goes to the next instruction and closes the block ahead of the HLT, so the
        // block's charge is the tested row plus one JMP and nothing for the HLT.
        code.insert(code.end(), {0xEB, 0x00, 0xF4}); // jmp $+2 ends the block; hlt
        Place(code);
        StartAt();
        const int64_t before = cpu->GetCycles();
        // A budget of one cycle is enough to enter the block, which then runs to its end, so the
        // difference in GetCycles covers both instructions.
        cpu->Execute(1);
        const auto& cost = CPU86_CycleTable.Cost;
        // A zero cost in the table would let the sum below match even if the row had charged
        // nothing.
        ASSERT_NE(cost[c.index][c.column], 0);
        EXPECT_EQ(cpu->GetCycles() - before, cost[c.index][c.column] + cost[0xEB][0]);
    }
}

} // namespace
} // namespace velmoran::x86
