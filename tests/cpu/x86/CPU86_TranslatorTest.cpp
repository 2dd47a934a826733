// The block translator through the real loop: nasm-assembled real-mode
// routines run to HLT on a machine with 1 MB of RAM, and hand-placed
// instruction sequences show the block rules (faults, prefixes, cycles).
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_Operands.h"
#include "cpu/x86/CPU86_XlatState.h"
#include "support/X86RoutineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace velmoran::x86 {
namespace {

// " 26 F0 3E" for a scoped trace.
std::string HexBytes(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (const uint8_t b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        text += hex;
    }
    return text;
}

class X86Translator : public test::X86RealModeMachine {
protected:
    const tCPU_CacheEntry* Entry(uint32_t at) const { return CodeCache_EntryAt(at); }
};

// Addresses in xlat_routines.asm.
constexpr uint32_t kHlt = 0x195;
constexpr uint32_t kTable = 0x800, kWords = 0x810, kChecksum = 0x820, kXlated = 0x822, kLea = 0x823,
                   kWidened = 0x825, kSwapped = 0x829, kFlagsA = 0x82D, kFlagsB = 0x82E, kViaES = 0x82F,
                   kTail = 0x831;

class X86Routines : public test::X86OnEachModel<X86Translator> {
protected:
    void CheckResults() {
        uint32_t sum = 0, carries = 0;
        for (uint32_t i = 0; i < 16; ++i) {
            sum += Ram()[kTable + i];
            if (sum > 0xFF) ++carries, sum &= 0xFF;
        }
        EXPECT_EQ(Word(kChecksum), sum | carries << 8);
        std::array<int16_t, 8> sorted = {300, -5, 7, 0x7FFF, -32768, 0, 12, 7};
        std::sort(sorted.begin(), sorted.end());
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(static_cast<int16_t>(Word(kWords + 2 * i)), sorted[i]) << i;
        EXPECT_EQ(Ram()[kXlated], 0xC5);
        EXPECT_EQ(Word(kLea), 0x815);
        EXPECT_EQ(Word(kWidened), 0xFF80);
        EXPECT_EQ(Word(kWidened + 2), 0xFFFF);
        EXPECT_EQ(Word(kSwapped), 0x2222);
        EXPECT_EQ(Word(kSwapped + 2), 0x3333);
        // Bits 3 and 5 read as the model keeps them (set on the 386).
        const uint8_t reserved = static_cast<uint8_t>(cpu->EFLAGS & 0x28);
        EXPECT_EQ(Ram()[kFlagsA], 0x46 | reserved) << "ZF PF from the last CMP, CF set and complemented";
        EXPECT_EQ(Ram()[kFlagsB], 0xD7 | reserved) << "SAHF then LAHF round-trip SF ZF AF PF CF";
        EXPECT_EQ(Word(kViaES), Word(kChecksum));
        EXPECT_EQ(Ram()[kTail], 0x5A) << "JCXZ and LOOP with CX = 1 fall through";
        EXPECT_EQ(cpu->ECX & 0xFFFF, 0u);
    }
};

TEST_P(X86Routines, RunToHaltWithTheExpectedResultsAndAgainFromTheRetainedBlocks) {
    BootModel();
    const std::vector<uint8_t> image = test::LoadX86Image(VELMORAN_X86_XLAT_ROUTINES_IMAGE);
    ASSERT_GT(image.size(), kTail - kOrigin);
    // The data again (another KB than the code): the same results from the
    // retained blocks.
    const auto runs = RunRoutineTwice(
        image, kHlt, [this] { CheckResults(); }, [&] { RestoreImage(image, kTable); });
    // Blocks entered in the middle (the loop heads) are translated anew.
    EXPECT_LT(runs.againTranslations, runs.firstTranslations / 2) << "most blocks ran as retained";
}

INSTANTIATE_TEST_SUITE_P(Models, X86Routines, ::testing::ValuesIn(test::kX86RoutineModels),
                         test::X86RoutineModelName);

TEST_F(X86Translator, AFaultInTheThirdInstructionLeavesTheFirstTwoDone) {
    Boot(&CPU86_CreateI386);
    // mov ax, 1; mov bx, 2; lea ax, ax (invalid: #UD); hlt
    Place({0xB8, 0x01, 0x00, 0xBB, 0x02, 0x00, 0x8D, 0xC0, 0xF4});
    StartAt();
    cpu->EAX = cpu->EBX = 0;
    // Only the translation: the loop would deliver the #UD.
    TranslateOnce();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(cpu->EAX & 0xFFFF, 1u);
    EXPECT_EQ(cpu->EBX & 0xFFFF, 2u);
    EXPECT_EQ(cpu->EIP, kOrigin + 6);
    EXPECT_EQ(Pending(), 6);
    EXPECT_TRUE(IsStub(Entry(kOrigin)->Code)) << "the block is not retained";
    ClearPending();
}

TEST_F(X86Translator, AFaultAfterInstructionsThatRunStraightThroughPointsAtItInAKeptBlock) {
    Boot(&CPU86_CreateI386);
    // mov ax, 7; add bx, ax; mov cx, bx; div dl; hlt. The first three share
    // the DIV's EIP step.
    Place({0xB8, 0x07, 0x00, 0x01, 0xC3, 0x89, 0xD9, 0xF6, 0xF2, 0xF4});
    // #DE's handler keeps the return offset in SI.
    constexpr uint32_t kHandler = 0x180;
    Place({0x5E, 0xF4}, kHandler);
    Place({kHandler & 0xFF, kHandler >> 8, 0, 0}, 0);
    // Kept without a fault, then run again dividing by 0.
    for (uint32_t dx : {1u, 0u}) {
        StartAt();
        cpu->EBX = 0;
        cpu->EDX = dx;
        RunTo(dx != 0 ? kOrigin + 9 : kHandler + 1);
        if (dx != 0) {
            ASSERT_FALSE(IsStub(Entry(kOrigin)->Code)) << "the block is kept";
        }
    }
    EXPECT_EQ(cpu->EIP, kHandler + 1);
    EXPECT_EQ(cpu->ESI & 0xFFFF, kOrigin + 7) << "the return offset is the DIV's";
    EXPECT_EQ(cpu->ECX & 0xFFFF, 7u);
}

TEST_F(X86Translator, ANearJumpBeyondTheCsLimitRaisesGpAtTheJumpInAKeptBlock) {
    Boot(&CPU86_CreateI386);
    // inc ax; jmp short 113h; ... 113h: hlt
    Place({0x40, 0xEB, 0x10});
    Place({0xF4}, kOrigin + 0x13);
    // #GP's handler keeps the return offset in SI.
    constexpr uint32_t kHandler = 0x180;
    Place({0x5E, 0xF4}, kHandler);
    Place({kHandler & 0xFF, kHandler >> 8, 0, 0}, 13 * 4);
    StartAt();
    RunTo(kOrigin + 0x13);
    ASSERT_EQ(cpu->EIP, kOrigin + 0x13);
    ASSERT_FALSE(IsStub(Entry(kOrigin)->Code)) << "the block is kept";
    // The limit now ends short of the target.
    cpu->CS.Limit = kOrigin + 0x12;
    StartAt();
    cpu->EAX = 0;
    RunTo(kHandler + 1);
    EXPECT_EQ(cpu->EIP, kHandler + 1);
    EXPECT_EQ(cpu->ESI & 0xFFFF, kOrigin + 1) << "the return offset is the JMP's";
    EXPECT_EQ(cpu->EAX & 0xFFFF, 1u);
}

// Flag results an instruction leaves for the next one: a merge made dead by
// the next instruction's is left out of the kept block, one the next
// instruction keeps partly or reads stays. Each program runs twice on
// whole blocks (the second time from the kept block) and once on
// one-instruction blocks; all end alike.
TEST_F(X86Translator, FlagsLeftForTheNextInstructionAreTheSameInKeptBlocks) {
    struct tFlagCase {
        const char* name;
        std::vector<uint8_t> code; // ends with HLT
    };
    const tFlagCase cases[] = {
        {"CF of an ADD kept over INC for ADC", {0x01, 0xD8, 0x41, 0x83, 0xD2, 0x00, 0xF4}},
        {"an ADD's flags replaced by the next ADD's", {0x01, 0xD8, 0x01, 0xCA, 0xF4}},
        {"INC's flags replaced by an ADD's", {0x40, 0x01, 0xD9, 0xF4}},
        {"AF of an ADD kept over XOR", {0x01, 0xD8, 0x31, 0xD1, 0xF4}},
        {"a shift's flags replaced by TEST's, then read by LAHF", {0xD1, 0xE0, 0x85, 0xDB, 0x9F, 0xF4}},
        {"ROR's CF and OF replaced by SUB's, SBB after", {0xD1, 0xC8, 0x29, 0xD9, 0x19, 0xD6, 0xF4}},
        {"a flag chain over MOV", {0x01, 0xD8, 0x89, 0xC1, 0x31, 0xD1, 0x9C, 0xF4}},
        {"an ADD's flags replaced by SUB's over MOV and NOT",
         {0x01, 0xD8, 0x89, 0xC1, 0xF7, 0xD2, 0x29, 0xD9, 0xF4}},
        {"an ADD's flags read by LAHF before SUB replaces them", {0x01, 0xD8, 0x9F, 0x29, 0xD9, 0xF4}},
        {"an ADD's CF turned by CMC before SUB replaces it", {0x01, 0xD8, 0xF5, 0x29, 0xD9, 0xF4}},
        {"SHL's CF kept over MOV by INC", {0xD1, 0xE0, 0x89, 0xC1, 0x41, 0xF4}},
        {"IMUL's CF and OF replaced by ROR's over MOV", {0x6B, 0xF6, 0x03, 0x89, 0xC7, 0xD1, 0xC8, 0xF4}},
        {"an ADD into a register kept partly by ROR, then PUSHF", {0x03, 0xC3, 0xD1, 0xC8, 0x9C, 0xF4}},
        {"an ADD into a register read by ADC over XCHG", {0x03, 0xC3, 0x87, 0xCA, 0x11, 0xD9, 0xF4}},
    };
    struct tEnd {
        std::array<uint32_t, 8> regs{};
        uint32_t eflags = 0;
        bool operator==(const tEnd&) const = default;
    };
    for (const tFlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        tEnd ends[3];
        for (int run = 0; run < 3; ++run) {
            Boot(&CPU86_CreateI386, run < 2);
            Place(c.code);
            const uint32_t hlt = kOrigin + static_cast<uint32_t>(c.code.size()) - 1;
            // Two passes on the same core: the second one from the kept blocks.
            for (int pass = 0; pass < (run == 0 ? 2 : 1); ++pass) {
                StartAt();
                cpu->EAX = 0x8001, cpu->EBX = 0x8FFF, cpu->ECX = 0x7FFF, cpu->EDX = 0x0F0F;
                cpu->ESI = 3, cpu->EDI = 0;
                cpu->EFLAGS = (cpu->EFLAGS & ~0x8D5u) | 0x11; // CF and AF set before
                RunTo(hlt);
                ASSERT_EQ(cpu->EIP, hlt);
            }
            if (run == 0) {
                ASSERT_FALSE(IsStub(Entry(kOrigin)->Code)) << "the block is kept";
            }
            ends[run] = {{cpu->EAX, cpu->EBX, cpu->ECX, cpu->EDX, cpu->ESP, cpu->EBP, cpu->ESI, cpu->EDI},
                         cpu->EFLAGS};
        }
        EXPECT_EQ(ends[0], ends[2]) << "kept block against one-instruction blocks";
        EXPECT_EQ(ends[1], ends[2]) << "first translation against one-instruction blocks";
    }
}

// Every condition of the short and near Jcc forms against flag sets that
// tell its flags apart: taken, the jump skips an INC on its way to HLT.
// One core runs each program over all flag sets twice: the first run
// translates the block, the others run it kept.
TEST_F(X86Translator, ConditionalJumpsFollowEachConditionInKeptBlocks) {
    constexpr uint32_t kOF = 0x800, kSF = 0x80, kZF = 0x40, kPF = 0x4, kCF = 0x1;
    const uint32_t flagSets[] = {
        0, kOF, kCF, kZF, kSF, kPF, kSF | kOF, kZF | kCF, kOF | kSF | kZF | kPF | kCF};
    const auto holds = [](unsigned cc, uint32_t f) {
        const bool of = (f & kOF) != 0, sf = (f & kSF) != 0, zf = (f & kZF) != 0;
        const bool base[8] = {of, (f & kCF) != 0, zf,       (f & (kCF | kZF)) != 0,
                              sf, (f & kPF) != 0, sf != of, zf || sf != of};
        return base[cc >> 1] != ((cc & 1) != 0);
    };
    for (const bool nearForm : {false, true}) {
        for (unsigned cc = 0; cc < 16; ++cc) {
            std::vector<uint8_t> code =
                nearForm ? std::vector<uint8_t>{0x0F, static_cast<uint8_t>(0x80 | cc), 1, 0}
                         : std::vector<uint8_t>{static_cast<uint8_t>(0x70 | cc), 1};
            code.insert(code.end(), {0x41, 0xF4}); // inc cx; hlt
            const uint32_t hlt = kOrigin + static_cast<uint32_t>(code.size()) - 1;
            Boot(&CPU86_CreateI386);
            Place(code);
            for (int pass = 0; pass < 2; ++pass) {
                for (const uint32_t flags : flagSets) {
                    SCOPED_TRACE(testing::Message() << (nearForm ? "near" : "short") << " condition " << cc
                                                    << " pass " << pass << " flags " << std::hex << flags);
                    StartAt();
                    cpu->ECX = 0;
                    cpu->EFLAGS = (cpu->EFLAGS & ~0x8D5u) | flags;
                    RunTo(hlt);
                    ASSERT_EQ(cpu->EIP, hlt);
                    EXPECT_EQ(cpu->ECX, holds(cc, flags) ? 0u : 1u);
                }
            }
        }
    }
}

struct tPrefixCase {
    const char* name;
    std::vector<uint8_t> code;
    uint32_t eax;
};

TEST_F(X86Translator, PrefixesActOnceAndForOneInstruction) {
    const tPrefixCase cases[] = {
        // 66 66 mov eax, 12345678h: the operand size toggles once.
        {"66 66", {0x66, 0x66, 0xB8, 0x78, 0x56, 0x34, 0x12, 0xF4}, 0x12345678},
        // mov ax, 1234h without a prefix.
        {"none", {0xB8, 0x34, 0x12, 0xF4}, 0xAAAA1234},
        // es: mov ax, [0]; mov ax, [0] again takes DS (base 10h more).
        {"override lasts one instruction",
         {0x26, 0xA1, 0x00, 0x00, 0x89, 0xC1, 0xA1, 0x00, 0x00, 0xF4},
         0xAAAA0202},
        // 67 mov ax, [dword 0]: a 32-bit moffs.
        {"67", {0x67, 0xA1, 0x00, 0x00, 0x00, 0x00, 0xF4}, 0xAAAA0202},
        // lock; inc ax: LOCK changes nothing on one processor.
        {"F0", {0xF0, 0x40, 0xF4}, 0xAAAAAAAB},
    };
    for (const tPrefixCase& c : cases) {
        SCOPED_TRACE(c.name);
        Boot(&CPU86_CreateI386);
        cpu->DS.Base = 0x10;
        Ram()[0x00] = 0x01, Ram()[0x01] = 0x01, Ram()[0x10] = 0x02, Ram()[0x11] = 0x02;
        Place(c.code);
        StartAt();
        cpu->EAX = 0xAAAAAAAA;
        const auto hlt = static_cast<uint32_t>(kOrigin + c.code.size() - 1);
        RunTo(hlt);
        EXPECT_EQ(cpu->EIP, hlt);
        EXPECT_EQ(cpu->EAX, c.eax);
        if (c.code[0] == 0x26) {
            EXPECT_EQ(cpu->ECX & 0xFFFF, 0x0101u) << "ES: took ES";
        }
    }
}

// Prefixes in any order and number before ADD [BX],AX (01 07; with 67h
// ADD [EDI],AX): each applies once, the last segment override decides, and
// LOCK is a prefix like the others, whichever side of it an override
// stands. The bytes the ADD changed show the segment, the offset register
// and the operand size. Every case on each model that has its prefixes, in
// blocks and one instruction a block.
TEST_F(X86Translator, PrefixesApplyInAnyOrderAndNumber) {
    enum tSeg : uint32_t { DS = 0x10000, ES = 0x20000, SS = 0x30000, FS = 0x40000 };
    constexpr uint32_t kBX = 0x100, kEDI = 0x200;
    struct tOrderCase {
        std::vector<uint8_t> prefixes;
        uint32_t base, offset, width;
        bool needs386;
    };
    const tOrderCase cases[] = {
        {{}, DS, kBX, 2, false},
        {{0x26}, ES, kBX, 2, false},
        {{0x26, 0xF0}, ES, kBX, 2, false},
        {{0xF0, 0x26}, ES, kBX, 2, false},
        {{0x26, 0xF0, 0x3E}, DS, kBX, 2, false},
        {{0x3E, 0xF0, 0x26, 0xF0}, ES, kBX, 2, false},
        {{0xF0, 0xF0, 0xF0, 0x36}, SS, kBX, 2, false},
        {{0x26, 0x26, 0xF0, 0x36, 0x2E, 0x26}, ES, kBX, 2, false},
        {{0xF3, 0xF0, 0x26}, ES, kBX, 2, false},
        {{0x26, 0xF2, 0xF0}, ES, kBX, 2, false},
        {{0x26, 0x36, 0x64}, FS, kBX, 2, true},
        {{0x64, 0xF0, 0x3E}, DS, kBX, 2, true},
        {{0x66}, DS, kBX, 4, true},
        {{0x66, 0x66, 0x66}, DS, kBX, 4, true},
        {{0xF0, 0x66, 0x26}, ES, kBX, 4, true},
        {{0x67}, DS, kEDI, 2, true},
        {{0x67, 0x67, 0xF0, 0x66}, DS, kEDI, 4, true},
        {{0x66, 0x67, 0x26, 0xF0, 0x66, 0x67}, ES, kEDI, 4, true},
        {{0xF0, 0x64, 0x67, 0xF3, 0x36, 0x66, 0xF0}, SS, kEDI, 4, true},
    };
    struct tModel {
        const char* name;
        tCPU86State* (*factory)();
        bool is386;
    };
    const tModel models[] = {{"8086", &CPU86_CreateI8086, false},
                             {"286", &CPU86_CreateI286, false},
                             {"386", &CPU86_CreateI386, true},
                             {"Pentium", &CPU86_CreateP5, true}};
    for (const tModel& m : models)
        for (const bool recompile : {true, false})
            for (const tOrderCase& c : cases) {
                if (c.needs386 && !m.is386) continue;
                std::string name = std::string(m.name) + (recompile ? ", in blocks:" : ", one a block:");
                name += HexBytes(c.prefixes);
                SCOPED_TRACE(name);
                Boot(m.factory, recompile);
                cpu->DS.Base = DS, cpu->ES.Base = ES, cpu->SS.Base = SS, cpu->FS.Base = FS;
                for (const uint32_t base : {DS, ES, SS, FS})
                    for (const uint32_t offset : {kBX, kEDI}) std::memset(Ram() + base + offset, 0, 4);
                // inc cx; the prefixes, add [bx], ax; inc dx; hlt
                std::vector<uint8_t> code(c.prefixes);
                code.insert(code.begin(), 0x41);
                code.insert(code.end(), {0x01, 0x07, 0x42, 0xF4});
                Place(code);
                StartAt();
                cpu->EAX = 0x01010101;
                cpu->EBX = kBX, cpu->EDI = kEDI, cpu->ECX = cpu->EDX = 0;
                const auto hlt = static_cast<uint32_t>(kOrigin + code.size() - 1);
                RunTo(hlt);
                EXPECT_EQ(cpu->EIP, hlt);
                EXPECT_EQ(cpu->ECX, 1u);
                EXPECT_EQ(cpu->EDX, 1u) << "the instruction after it runs as itself";
                for (const uint32_t base : {DS, ES, SS, FS})
                    for (const uint32_t offset : {kBX, kEDI})
                        for (uint32_t i = 0; i < 4; ++i) {
                            const bool added = base == c.base && offset == c.offset && i < c.width;
                            EXPECT_EQ(Ram()[base + offset + i], added ? 1 : 0)
                                << "segment " << std::hex << base << ", offset " << offset << ", byte " << i;
                        }
            }
}

// REPE and REPNE in any order among other prefixes before CMPSB: the last
// of F2h and F3h decides, and the segment override (the last) takes the
// source. The destination ES:DI holds "AAAA", DS:SI "AB", ES:SI "AAAA"; CX
// is 4. REPE stops after the second element through DS (CX 2) and runs out
// through ES (CX 0); REPNE stops after the first (CX 3).
TEST_F(X86Translator, TheLastRepeatPrefixAndTheLastOverrideDecideInAnyOrder) {
    constexpr uint32_t kDS = 0x10000, kES = 0x20000, kSI = 0x40, kDI = 0x80;
    struct tRepeatCase {
        std::vector<uint8_t> prefixes;
        uint32_t cx;
        bool needs386;
    };
    const tRepeatCase cases[] = {
        {{0xF3}, 2, false},
        {{0xF2}, 3, false},
        {{0xF2, 0xF3}, 2, false},
        {{0xF3, 0xF2}, 3, false},
        {{0xF3, 0x26}, 0, false},
        {{0x26, 0xF3}, 0, false},
        {{0x26, 0xF2, 0x3E, 0xF3}, 2, false},
        {{0xF3, 0x26, 0xF2, 0xF2}, 3, false},
        {{0x3E, 0xF3, 0x26, 0xF3}, 0, false},
        {{0xF2, 0x66, 0xF3, 0x67, 0x67}, 2, true},
    };
    for (const auto factory : {&CPU86_CreateI8086, &CPU86_CreateI286, &CPU86_CreateI386})
        for (const bool recompile : {true, false})
            for (const tRepeatCase& c : cases) {
                if (c.needs386 && factory != &CPU86_CreateI386) continue;
                std::string name = recompile ? "in blocks:" : "one a block:";
                name += HexBytes(c.prefixes);
                SCOPED_TRACE(name);
                Boot(factory, recompile);
                cpu->DS.Base = kDS, cpu->ES.Base = kES;
                std::memcpy(Ram() + kDS + kSI, "ABBB", 4);
                std::memcpy(Ram() + kES + kSI, "AAAA", 4);
                std::memcpy(Ram() + kES + kDI, "AAAA", 4);
                // the prefixes, cmpsb; hlt
                std::vector<uint8_t> code(c.prefixes);
                code.insert(code.end(), {0xA6, 0xF4});
                Place(code);
                StartAt();
                cpu->ESI = kSI, cpu->EDI = kDI, cpu->ECX = 4;
                cpu->EFLAGS &= ~0x400u; // DF clear: forwards
                const auto hlt = static_cast<uint32_t>(kOrigin + code.size() - 1);
                RunTo(hlt);
                EXPECT_EQ(cpu->EIP, hlt);
                EXPECT_EQ(cpu->ECX, c.cx);
                EXPECT_EQ(cpu->ESI, kSI + 4 - c.cx);
            }
}

TEST_F(X86Translator, TheTakenAndNotTakenJccChargeTheirColumns) {
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "taken" : "not taken");
        Boot(&CPU86_CreateI8086);
        // cmp ax, ax (ZF set); jz/jnz +1; nop; hlt
        Place({0x39, 0xC0, static_cast<uint8_t>(taken ? 0x74 : 0x75), 0x01, 0x90, 0xF4});
        StartAt();
        const int64_t before = cpu->GetCycles();
        cpu->Execute(1);
        const int64_t spent = cpu->GetCycles() - before;
        const auto& cost = CPU86_CycleTable.Cost;
        const int64_t expected = cost[0x39][0] + cost[0x74][1] + (taken ? cost[0x74][0] - cost[0x74][1] : 0);
        EXPECT_EQ(spent, expected);
        EXPECT_EQ(cpu->EIP, taken ? kOrigin + 5 : kOrigin + 4);
    }
}

TEST_F(X86Translator, AWrittenHeadRunsOnceThroughTheRetryStubAndIsKeptTheTimeAfter) {
    Boot(&CPU86_CreateI386);
    // inc ax; hlt
    Place({0x40, 0xF4});
    StartAt();
    RunTo(kOrigin + 1);
    ASSERT_FALSE(IsStub(Entry(kOrigin)->Code));
    // A guest write over the head (mov byte [100h], 48h: dec ax).
    Place({0xC6, 0x06, 0x00, 0x01, 0x48, 0xF4}, 0x200);
    StartAt(0x200);
    RunTo(0x205);
    EXPECT_EQ(Entry(kOrigin)->Code, reinterpret_cast<const void*>(&CodeCache_WrittenStub));
    cpu->EAX = 5;
    StartAt();
    RunTo(kOrigin + 1);
    EXPECT_EQ(cpu->EAX & 0xFFFF, 4u) << "the new byte ran";
    EXPECT_EQ(Entry(kOrigin)->Code, reinterpret_cast<const void*>(&CodeCache_RetryStub));
    StartAt();
    RunTo(kOrigin + 1);
    EXPECT_EQ(cpu->EAX & 0xFFFF, 3u);
    EXPECT_FALSE(IsStub(Entry(kOrigin)->Code)) << "retained the time after";
}

TEST_F(X86Translator, AWriteIntoALaterByteOfTheBlockEndsBuildingThere) {
    Boot(&CPU86_CreateI386);
    // mov byte [10Ah], 40h (inc ax over the NOP); inc bx; nop (written); hlt
    Place({0xC6, 0x06, 0x0A, 0x01, 0x40, 0x43, 0x90, 0x90, 0x90, 0x90, 0x90, 0xF4});
    StartAt();
    cpu->EAX = cpu->EBX = 0;
    RunTo(kOrigin + 11);
    EXPECT_EQ(cpu->EBX & 0xFFFF, 1u);
    EXPECT_EQ(cpu->EAX & 0xFFFF, 1u) << "the written byte ran as written";
    EXPECT_EQ(cpu->EIP, kOrigin + 11);
}

// Length limits: DS: prefixes and MOV AL, 5Ah, then HLT. More than 10 bytes
// raise #GP(0) on the 286, more than 15 from the 386 on, at the first prefix;
// the 8086 runs an instruction of any length. Alone in a run and after an
// instruction of the same run, in blocks and one instruction a block.
TEST_F(X86Translator, AnInstructionPastItsModelsLengthLimitRaisesGp) {
    struct tLengthCase {
        const char* model;
        tCPU86State* (*factory)();
        uint32_t length;
        bool faults;
    };
    const tLengthCase cases[] = {
        {"286", &CPU86_CreateI286, 10, false},    {"286", &CPU86_CreateI286, 11, true},
        {"386", &CPU86_CreateI386, 15, false},    {"386", &CPU86_CreateI386, 16, true},
        {"486", &CPU86_CreateI486, 16, true},     {"Pentium", &CPU86_CreateP5, 15, false},
        {"Pentium", &CPU86_CreateP5, 16, true},   {"8086", &CPU86_CreateI8086, 16, false},
        {"8086", &CPU86_CreateI8086, 258, false},
    };
    // #GP's handler keeps the return offset in SI.
    constexpr uint32_t kHandler = 0x80;
    for (const tLengthCase& c : cases)
        for (const bool recompile : {true, false})
            for (const bool incFirst : {false, true}) {
                SCOPED_TRACE(std::string(c.model) + ", " + std::to_string(c.length) + " bytes" +
                             (recompile ? ", in blocks" : ", one instruction a block") +
                             (incFirst ? ", after INC BX" : ""));
                Boot(c.factory, recompile);
                Place({0x5E, 0xF4}, kHandler);
                Place({kHandler, 0, 0, 0}, 13 * 4);
                std::vector<uint8_t> code;
                if (incFirst) code.push_back(0x43);
                code.insert(code.end(), c.length - 2, 0x3E);
                code.insert(code.end(), {0xB0, 0x5A, 0xF4});
                Place(code);
                StartAt();
                cpu->EAX = cpu->EBX = cpu->ESI = 0;
                const uint32_t at = incFirst ? kOrigin + 1 : kOrigin;
                const auto hlt = static_cast<uint32_t>(kOrigin + code.size() - 1);
                RunTo(c.faults ? kHandler + 1 : hlt);
                EXPECT_EQ(cpu->EBX & 0xFFFF, incFirst ? 1u : 0u) << "INC BX ran once";
                if (c.faults) {
                    EXPECT_EQ(cpu->EIP, kHandler + 1);
                    EXPECT_EQ(cpu->ESI & 0xFFFF, at) << "the return offset is the first prefix's";
                    EXPECT_EQ(cpu->EAX & 0xFF, 0u);
                } else {
                    EXPECT_EQ(cpu->EIP, hlt);
                    EXPECT_EQ(cpu->EAX & 0xFF, 0x5Au);
                }
            }
}

// The 8086 runs an instruction longer than the 255 bytes a run's length can
// say; no run is kept over the wrong bytes: the code after it, rewritten by
// the guest, runs as rewritten.
TEST_F(X86Translator, CodeAfterAnInstructionOfMoreThan255BytesRunsAsTheGuestRewroteIt) {
    for (const bool recompile : {true, false}) {
        SCOPED_TRACE(recompile ? "in blocks" : "one instruction a block");
        Boot(&CPU86_CreateI8086, recompile);
        // 256 DS: and mov al, 41h (258 bytes); mov bl, 42h; hlt
        std::vector<uint8_t> code(256, 0x3E);
        code.insert(code.end(), {0xB0, 0x41, 0xB3, 0x42, 0xF4});
        Place(code);
        const uint32_t hlt = kOrigin + 260;
        const uint32_t blImmediate = kOrigin + 259;
        // Elsewhere: mov byte [blImmediate], 43h; hlt
        Place({0xC6, 0x06, blImmediate & 0xFF, blImmediate >> 8, 0x43, 0xF4}, 0x800);
        StartAt();
        RunTo(hlt);
        EXPECT_EQ(cpu->EAX & 0xFF, 0x41u);
        EXPECT_EQ(cpu->EBX & 0xFF, 0x42u);
        StartAt(0x800);
        RunTo(0x805);
        for (int round = 0; round < 2; ++round) {
            cpu->EAX = cpu->EBX = 0;
            StartAt();
            RunTo(hlt);
            EXPECT_EQ(cpu->EIP, hlt);
            EXPECT_EQ(cpu->EAX & 0xFF, 0x41u);
            EXPECT_EQ(cpu->EBX & 0xFF, 0x43u) << "the rewritten immediate, round " << round;
        }
    }
}

// The 8086 takes a prefix run of tens of KB as one instruction's in pieces
// (none longer than its length field can say), so redundant prefixes of any
// number act as one; a segment that holds nothing but prefixes loops, as the
// chip does, slice after slice, without holding the host in one translation.
TEST_F(X86Translator, The8086RunsPrefixRunsOfAnyLengthAndLoopsInASegmentOfThem) {
    constexpr uint32_t kSegment = 0x2000, kBase = kSegment << 4;
    const auto startInSegment = [this] {
        StartAt();
        cpu->CS.Selector = kSegment;
        cpu->CS.Base = kBase;
        cpu->EIP = 0;
    };
    for (const bool recompile : {true, false}) {
        SCOPED_TRACE(recompile ? "in blocks" : "one instruction a block");
        Boot(&CPU86_CreateI8086, recompile);
        // 40,000 DS: and mov al, 5Ah; hlt
        std::memset(Ram() + kBase, 0x3E, 40000);
        Place({0xB0, 0x5A, 0xF4}, kBase + 40000);
        startInSegment();
        cpu->EAX = 0;
        RunTo(kBase + 40002);
        EXPECT_EQ(cpu->CS.Base + cpu->EIP, kBase + 40002);
        EXPECT_EQ(cpu->EAX & 0xFF, 0x5Au);
        std::memset(Ram() + kBase, 0x3E, 0x10000);
        startInSegment();
        for (int slice = 0; slice < 5; ++slice) cpu->Execute(200000);
        EXPECT_EQ(cpu->CS.Base, kBase);
        EXPECT_EQ(Pending(), -1);
    }
}

// The 8086 cuts a prefix run at kLongestPrefixRun bytes into pieces of
// their own, and the prefixes pass from piece to piece: whatever its
// length, the instruction after them runs with all of them, the last
// override deciding, for every pass of a repeated one. A first prefix, a
// fill prefix repeated, then LODSB and HLT in a segment of their own; DS
// holds "D" bytes, ES "S" bytes.
TEST_F(X86Translator, The8086KeepsEveryPrefixOfARunCutIntoPieces) {
    constexpr uint32_t kCodeSegment = 0x2000, kCode = kCodeSegment << 4, kDS = 0x10000, kES = 0x30000;
    struct tCutCase {
        const char* name;
        std::vector<uint8_t> first;
        uint8_t fill;
        uint32_t fillCount;
        uint32_t count; // CX before
        uint32_t cx, si;
        char loaded;
    };
    const tCutCase cases[] = {
        {"REP, DS: x 7FF0h", {0xF3}, 0x3E, kLongestPrefixRun, 5, 0, 5, 'D'},
        {"ES:, LOCK x 7FF0h", {0x26}, 0xF0, kLongestPrefixRun, 5, 5, 1, 'S'},
        {"ES:, DS: x 7FF0h: the last override", {0x26}, 0x3E, kLongestPrefixRun, 5, 5, 1, 'D'},
        {"REP, ES:, LOCK x FFE0h: cut twice", {0xF3, 0x26}, 0xF0, 2 * kLongestPrefixRun, 5, 0, 5, 'S'},
        {"REP, ES:, LOCK x 7FF0h: many passes", {0xF3, 0x26}, 0xF0, kLongestPrefixRun, 3000, 0, 3000, 'S'},
    };
    for (const bool recompile : {true, false})
        for (const tCutCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (recompile ? ", in blocks" : ", one instruction a block"));
            Boot(&CPU86_CreateI8086, recompile);
            cpu->DS.Base = kDS, cpu->ES.Base = kES;
            std::memset(Ram() + kDS, 'D', 0x1000);
            std::memset(Ram() + kES, 'S', 0x1000);
            std::vector<uint8_t> code(c.first);
            code.insert(code.end(), c.fillCount, c.fill);
            code.insert(code.end(), {0xAC, 0xF4}); // lodsb; hlt
            Place(code, kCode);
            StartAt();
            cpu->CS.Selector = kCodeSegment;
            cpu->CS.Base = kCode;
            cpu->EIP = 0;
            cpu->EAX = cpu->ESI = 0;
            cpu->ECX = c.count;
            const auto hlt = static_cast<uint32_t>(kCode + code.size() - 1);
            RunTo(hlt, 400);
            EXPECT_EQ(cpu->CS.Base + cpu->EIP, hlt);
            EXPECT_EQ(cpu->ECX, c.cx);
            EXPECT_EQ(cpu->ESI, c.si);
            EXPECT_EQ(static_cast<char>(cpu->EAX & 0xFF), c.loaded);
            EXPECT_EQ(Pending(), -1);
        }
}

} // namespace
} // namespace velmoran::x86
