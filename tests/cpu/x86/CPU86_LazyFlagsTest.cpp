// Guest flags through the host flags: a guest operation run as the host
// instruction plus the merge leaves the EFLAGS the guest expects, on every
// model; the load puts guest flags into the host flags exactly.
#include "cpu/x86/CPU86_LazyFlags.h"
#include "cpu/x86/CPU86_XlatState.h"
#include "support/X86CodeMatch.h"
#include "support/X86Fixture.h"

#include <array>
#include <functional>

using namespace velmoran;
using namespace velmoran::x86;
using velmoran::test::X86Core;
using velmoran::test::X86Snippet;

namespace {

constexpr uint32_t kArithmetic = 0x8D5; // OF SF ZF AF PF CF
constexpr uint32_t kLogic = 0x8C5;      // AF is undefined after a logic operation

struct tOperationCase {
    const char* name;
    uint32_t eax, edx;
    std::function<void()> operation; // on EAX (and EDX)
    uint32_t mask;
    uint32_t result, flags; // EAX and the flags the guest expects
};

const tOperationCase kOperations[] = {
    {"AddOverflowsIntoTheSign", 0x7FFFFFFF, 0, [] { EmitAddEaxImm32(1); }, kArithmetic, 0x80000000, 0x894},
    {"AddCarriesOutToZero", 0xFFFFFFFF, 0, [] { EmitAddEaxImm32(1); }, kArithmetic, 0, 0x055},
    {"SubBorrows", 1, 2, [] { EmitSubEaxEdx(); }, kArithmetic, 0xFFFFFFFF, 0x095},
    {"AndClearsCarryAndOverflow", 0x12345678, 0, [] { EmitAndEaxImm32(0x0F0F0F0F); }, kLogic, 0x02040608, 0},
    {"OnlyTheCarryOfAnAdd", 0xFFFFFFFF, 0, [] { EmitAddEaxImm32(2); }, 0x1, 1, 0x1},
};

using tFactory = tCPU86State* (*)();
const struct {
    const char* name;
    tFactory factory;
} kModels[] = {{"i8086", &CPU86_CreateI8086},
               {"i286", &CPU86_CreateI286},
               {"i386", &CPU86_CreateI386},
               {"i486", &CPU86_CreateI486},
               {"P5", &CPU86_CreateP5}};

// Runs EAX := a, EDX := b, the operation and the merge; EAX is stored after.
uint32_t RunMerged(X86Snippet& snippet, const tOperationCase& c, void (*merge)(uint32_t)) {
    snippet.Begin();
    EmitMovEaxImm32(c.eax);
    EmitByte(0xBA), EmitDword(c.edx); // mov edx, imm32
    c.operation();
    merge(c.mask);
    EmitMovMem32Eax(LowAddress(&cells->OpTemp[0]));
    EmitRet();
    snippet.Run();
    return cells->OpTemp[0];
}

TEST(LazyFlags, AGuestOperationAndItsMergeGiveTheGuestsFlagsOnEveryModel) {
    for (const auto& model : kModels) {
        X86Core core(model.factory);
        X86Snippet snippet;
        // Every flag set beforehand, DF and IF too: only the operation's own
        // flags may change.
        const uint32_t before = core.cpu->EFLAGS | (0x0FD5 & core.cpu->EFlagsMask);
        for (const tOperationCase& c : kOperations) {
            core.cpu->EFLAGS = before;
            EXPECT_EQ(RunMerged(snippet, c, &Xlat86_EmitMergeFlags), c.result) << model.name << " " << c.name;
            EXPECT_EQ(core.cpu->EFLAGS, (before & ~c.mask) | c.flags) << model.name << " " << c.name;
        }
    }
}

TEST(LazyFlags, AMaskOutsideTheModelsFlagsEmitsNothing) {
    const struct {
        uint32_t mask;
        bool emitted[5]; // 8086, 286, 386, 486, P5
    } cases[] = {
        {0x40000, {false, false, false, true, true}},   // AC
        {0x4000, {false, false, true, true, true}},     // NT (the 8086 and 286 keep it out of their mask)
        {0x200000, {false, false, false, false, true}}, // ID
        {0, {false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        for (int m = 0; m < 5; ++m) {
            X86Core core(kModels[m].factory);
            X86Snippet snippet;
            Xlat86_EmitMergeFlags(c.mask);
            EXPECT_EQ(!snippet.Bytes().empty(), c.emitted[m]) << kModels[m].name << " " << std::hex << c.mask;
        }
    }
}

// The six arithmetic flags of Bits 0..63 (CF PF AF ZF SF OF, one bit each).
uint32_t FlagsOf(uint32_t bits) {
    uint32_t flags = 0;
    for (int i = 0; i < 6; ++i)
        if ((bits >> i) & 1) flags |= uint32_t{1} << std::array{0, 2, 4, 6, 7, 11}[i];
    return flags;
}

TEST(LazyFlags, LoadingTheFlagsRestoresEachOfThemExactly) {
    X86Core core;
    X86Snippet snippet;
    for (uint32_t mask : {kArithmetic, 0x0D5u, 0x1u}) {
        snippet.Begin();
        EmitMovEaxImm32(0xCAFEF00D);
        Xlat86_EmitLoadFlags(mask);
        EmitMovMem32Eax(LowAddress(&cells->OpTemp[1]));
        EmitByte(0x9C), EmitByte(0x58); // pushfq; pop rax
        EmitMovMem32Eax(LowAddress(&cells->OpTemp[0]));
        EmitRet();
        for (uint32_t bits = 0; bits < 64; ++bits) {
            const uint32_t flags = FlagsOf(bits);
            core.cpu->EFLAGS = 2 | flags;
            snippet.Run();
            EXPECT_EQ(cells->OpTemp[0] & mask, flags & mask) << std::hex << mask << " " << flags;
            EXPECT_EQ(cells->OpTemp[1], 0xCAFEF00Du) << "EAX kept";
        }
    }
}

TEST(LazyFlags, MergingCarriesEachHostFlagExactly) {
    X86Core core; // a 386: its mask holds OF and the low flags
    X86Snippet snippet;
    const uint32_t masks[] = {kArithmetic, kLogic, 0x8D4, 0x801, 0x40, 0x1};
    for (const bool deferred : {false, true}) {
        Xlat86_OperandKind = deferred ? okMemory : okRegister;
        for (const uint32_t mask : masks) {
            for (uint32_t bits = 0; bits < 64; ++bits) {
                const uint32_t flags = FlagsOf(bits);
                snippet.Begin();
                EmitMovEaxImm32(0xCAFEF00D);
                EmitPushImm32(0x202 | flags), EmitByte(0x9D); // push imm32; popfq: the host flags
                Xlat86_EmitMergeFlagsDeferred(mask);
                Xlat86_CommitDeferredFlags(mask);
                EmitMovMem32Eax(LowAddress(&cells->OpTemp[1]));
                EmitRet();
                // The other flags set and clear in turn: only Mask may change.
                for (const uint32_t before : {0x2u, 0xFD7u}) {
                    core.cpu->EFLAGS = before;
                    snippet.Run();
                    EXPECT_EQ(core.cpu->EFLAGS, (before & ~mask) | (flags & mask))
                        << std::hex << mask << " " << flags << (deferred ? " deferred" : "");
                    EXPECT_EQ(cells->OpTemp[1], 0xCAFEF00Du) << "EAX kept";
                }
            }
        }
    }
    Xlat86_OperandKind = okRegister;
}

TEST(LazyFlags, TheTransfersAreWrittenByteForByte) {
    X86Core core; // a 386: its mask holds OF and the low flags
    X86Snippet snippet;
    const test::tCodeNames names = {{"EFLAGS", LowAddress(&core.cpu->EFLAGS)},
                                    {"Deferred", LowAddress(&cells->DeferredFlags)}};
    const struct {
        std::function<void()> emit;
        const char* expected;
    } cases[] = {
        {[] { Xlat86_EmitLoadFlags(1); }, "66 8B 35 @EFLAGS | 66 C1 EE 01"},
        {[] { Xlat86_EmitLoadFlags(0xD5); }, "8B F0 | 8A 25 @EFLAGS | 9E | 89 F0"},
        {[] { Xlat86_EmitLoadFlags(kArithmetic); },
         "8B F0 | 66 8B 05 @EFLAGS | 80 E4 08 | 80 C4 78 | 8A E0 | 9E | 89 F0"},
        {[] { Xlat86_EmitMergeFlags(kArithmetic); }, "8B F0 | 9F | 88 E0 | 0F 90 C4 | C0 E4 03 | 25 D5 08 00 "
                                                     "00 | 8B 3D @EFLAGS | 81 E7 2A F7 FF FF | 09 C7"
                                                     " | 89 3D @EFLAGS | 89 F0"},
        {[] { Xlat86_EmitMergeFlags(0x1); }, "8B F0 | 9F | 88 E0 | 25 01 00 00 00 | 8B 3D @EFLAGS"
                                             " | 81 E7 FE FF FF FF | 09 C7 | 89 3D @EFLAGS | 89 F0"},
        {[] {
             Xlat86_OperandKind = okMemory;
             Xlat86_EmitMergeFlagsDeferred(kArithmetic);
             Xlat86_CommitDeferredFlags(kArithmetic);
             Xlat86_OperandKind = okRegister;
         },
         "8B 3D @EFLAGS | 89 3D @Deferred | 8B F0 | 9F | 88 E0 | 0F 90 C4 | C0 E4 03 | 25 D5 08 00 00"
         " | 81 E7 2A F7 FF FF | 09 C7 | 89 3D @Deferred | 89 F0 | 8B 3D @Deferred | 89 3D @EFLAGS"},
    };
    for (const auto& c : cases) {
        snippet.Begin();
        c.emit();
        EXPECT_EQ(test::MatchCode(snippet.Start(), snippet.Bytes().size(), c.expected, names), "")
            << c.expected;
    }
}

TEST(LazyFlags, AMemoryDestinationCommitsItsFlagsOnlyAfterTheWriteBack) {
    X86Core core;
    X86Snippet snippet;
    const tOperationCase& add = kOperations[1];
    Xlat86_OperandKind = okMemory;
    core.cpu->EFLAGS = 0x202;
    EXPECT_EQ(RunMerged(snippet, add, &Xlat86_EmitMergeFlagsDeferred), 0u);
    EXPECT_EQ(core.cpu->EFLAGS, 0x202u) << "a faulting write-back would leave the run here";
    EXPECT_EQ(cells->DeferredFlags, 0x202u | add.flags);
    snippet.Begin();
    Xlat86_CommitDeferredFlags(add.mask);
    EmitRet();
    snippet.Run();
    EXPECT_EQ(core.cpu->EFLAGS, 0x202u | add.flags);
    // A register destination merges at once and commits nothing.
    Xlat86_OperandKind = okRegister;
    core.cpu->EFLAGS = 0x202;
    RunMerged(snippet, add, &Xlat86_EmitMergeFlagsDeferred);
    EXPECT_EQ(core.cpu->EFLAGS, 0x202u | add.flags);
    snippet.Begin();
    Xlat86_CommitDeferredFlags(add.mask);
    EXPECT_TRUE(snippet.Bytes().empty());
}

} // namespace
