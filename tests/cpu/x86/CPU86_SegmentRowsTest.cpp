// The segment rows through the real loop in real mode: a nasm-assembled
// routine of MOV Sreg, POP Sreg, LDS and LES run to HLT on the 8086 and 386
// models, translated and then from the retained blocks, and the
// single-step trap held over an SS load.
#include "cpu/x86/CPU86_Translator.h"
#include "support/X86RoutineFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace velmoran::x86 {
namespace {

using X86SegmentRows = test::X86RealModeMachine;

// Addresses in segment_routines.asm.
constexpr uint32_t kHlt = 0x1F0, kResults = 0x860;
constexpr uint32_t kViaDS = 0x860, kViaES = 0x862, kViaPopES = 0x864, kSpAfterPopES = 0x866, kViaLDS = 0x868,
                   kViaLES = 0x86A, kSpAfterPopSS = 0x86C;

class X86SegmentRoutines : public test::X86OnEachModel<X86SegmentRows> {
protected:
    void CheckResults() {
        EXPECT_EQ(Word(kViaDS), 0x1111) << "MOV DS, AX";
        EXPECT_EQ(Word(kViaES), 0x2222) << "MOV ES, [mem]";
        EXPECT_EQ(Word(kViaPopES), 0x3333) << "POP ES";
        EXPECT_EQ(Word(kSpAfterPopES), 0x084A) << "POP ES moves SP by 2";
        EXPECT_EQ(Word(kViaLDS), 0x4444) << "LDS";
        EXPECT_EQ(Word(kViaLES), 0x5A5A) << "LES";
        EXPECT_EQ(Word(kSpAfterPopSS), 0x084E) << "POP DS, POP SS";
        for (const tCPU86SegReg* seg : {&cpu->DS, &cpu->ES, &cpu->SS}) {
            EXPECT_EQ(seg->Selector, 0);
            EXPECT_EQ(seg->Base, 0u);
        }
    }
};

TEST_P(X86SegmentRoutines, RunToHaltAndAgainFromTheRetainedBlocks) {
    BootModel();
    const std::vector<uint8_t> image = test::LoadX86Image(VELMORAN_X86_SEGMENT_ROUTINES_IMAGE);
    ASSERT_GT(image.size(), kSpAfterPopSS - kOrigin);
    const auto runs = RunRoutineTwice(
        image, kHlt, [this] { CheckResults(); }, [this] { std::memset(Ram() + kResults, 0, 14); });
    EXPECT_LT(runs.againTranslations, runs.firstTranslations) << "the blocks ran as retained";
}

INSTANTIATE_TEST_SUITE_P(Models, X86SegmentRoutines, ::testing::ValuesIn(test::kX86RoutineModels),
                         test::X86RoutineModelName);

// Single-stepping: the trap after an instruction that loads SS waits for
// the instruction after it, so that the stack switch is not split. The #DB
// handler is a HLT; the IP it receives shows where the trap was taken.
TEST_F(X86SegmentRows, AnSsLoadHoldsTheSingleStepTrapForOneInstruction) {
    constexpr uint32_t kHandler = 0x300;
    const struct {
        const char* name;
        std::vector<uint8_t> code; // then NOP NOP
        uint16_t trappedAfter;
    } cases[] = {
        {"POP SS", {0x17}, 0x102},
        {"MOV SS, AX", {0x8E, 0xD0}, 0x103},
        {"POP ES traps at once", {0x07}, 0x101},
        {"MOV ES, AX traps at once", {0x8E, 0xC0}, 0x102},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Boot(&CPU86_CreateI8086);
        Ram()[4] = kHandler & 0xFF, Ram()[5] = kHandler >> 8, Ram()[6] = Ram()[7] = 0; // vector 1
        Ram()[kHandler] = 0xF4;
        std::vector<uint8_t> code = c.code;
        code.insert(code.end(), {0x90, 0x90, 0xF4});
        Place(code);
        StartAt();
        cpu->EAX = 0;
        cpu->EFLAGS |= 0x100;
        RunTo(kHandler);
        ASSERT_EQ(cpu->EIP, kHandler);
        EXPECT_EQ(Word(cpu->ESP & 0xFFFF), c.trappedAfter) << "the IP pushed by the trap";
    }
}

} // namespace
} // namespace velmoran::x86
