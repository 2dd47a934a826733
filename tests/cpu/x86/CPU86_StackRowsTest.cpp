// The stack, call, frame, flag and adjust rows through the real loop: a
// nasm-assembled routine runs to HLT on the 8086 and 386 models, translated
// and again from its retained blocks, and hand-placed instructions show how
// each row faults (ESP and EBP as before, nothing pushed).
#include "cpu/x86/CPU86_FlagsRoutines.h"
#include "cpu/x86/CPU86_Operands.h"
#include "cpu/x86/CPU86_Stack.h"
#include "cpu/x86/CPU86_Translator.h"
#include "support/X86RoutineFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace velmoran::x86 {
namespace {

// x86 exception vector numbers, compared with what Pending() returns. -1 stands for no fault
// there, so the divide error's 0 stays distinct from it.
constexpr int32_t kDE = 0, kUD = 6, kSS = 12, kGP = 13;

// Shared by the routine test and the hand-placed cases. Both helpers act on the booted machine, so
// a case calls Boot first, then lowers limits or writes words, and then runs.
class X86StackRows : public test::X86RealModeMachine {
protected:
    // A segment limit below the real-mode 64 KB, for the faulting cases.
    static void Limit(tCPU86SegReg& seg, uint32_t limit) {
        seg.Limit = limit;
        EncodeDescriptor(seg);
        DecodeDescriptor(seg);
    }
    // Stores low byte first, as the x86 reads it. The address is linear and does not wrap, so a
    // word at FFFFh would put its high byte at 10000h.
    void SetWord(uint32_t at, uint16_t v) { Ram()[at] = static_cast<uint8_t>(v), Ram()[at + 1] = v >> 8; }
};

// Addresses in stack_routines.asm.
constexpr uint32_t kHlt = 0x1F6;
// kData and kModel are the same address because the results begin with the model word. Some names
// cover several words: kRegs holds seven, up to kPushImm, and kFrame2 holds three, up to kFrameBp.
// kEndSp is the highest address, which the image size check relies on.
constexpr uint32_t kData = 0x800, kModel = 0x800, kPopped = 0x802, kPushSp = 0x806, kPushCs = 0x808,
                   kPopMem = 0x80A, kFact = 0x80C, kAdd2 = 0x80E, kCarry = 0x810, kBcd = 0x812, kRegs = 0x81C,
                   kPushImm = 0x82A, kImuls = 0x82E, kFrame0 = 0x832, kFrame2 = 0x834, kFrameBp = 0x83A,
                   kEndSp = 0x83C;

class X86StackRoutine : public test::X86OnEachModel<X86StackRows> {
protected:
    // Called after each of the two runs, so it must only read memory. The expected values are the
    // same for both runs.
    void CheckResults() {
        const bool is8086 = GetParam().factory == &CPU86_CreateI8086;
        EXPECT_EQ(Word(kModel), is8086 ? 0x7000 : 0x0000) << "PUSHF/POPF";
        EXPECT_EQ(Word(kPopped), 0x2222);
        EXPECT_EQ(Word(kPopped + 2), 0x1111);
        EXPECT_EQ(Word(kPushSp), 0) << "PUSH SP pushes SP from before the push";
        EXPECT_EQ(Word(kPushCs), 0);
        EXPECT_EQ(Word(kPopMem), 0x4455);
        EXPECT_EQ(Word(kFact), 21) << "nested CALL/RET";
        EXPECT_EQ(Word(kAdd2), 42);
        EXPECT_EQ(Word(kCarry), 0xFFFF) << "POPF restores CF";
        EXPECT_EQ(Ram()[kBcd], 0x83) << "DAA";
        EXPECT_EQ(Ram()[kBcd + 1], 0x38) << "DAS";
        EXPECT_EQ(Word(kBcd + 2), 0x0107) << "AAA";
        EXPECT_EQ(Word(kBcd + 4), 0x0008) << "AAS";
        // AAM and AAD convert between two forms of one number: 0603h holds the decimal digits of
        // 63, and 003Fh is 63 itself.
        EXPECT_EQ(Word(kBcd + 6), 0x0603) << "AAM";
        EXPECT_EQ(Word(kBcd + 8), 0x003F) << "AAD";
        // The 8086 lacks PUSHA, POPA, PUSH immediate, three-operand IMUL, ENTER and LEAVE, so
        // these results are checked on the later model only.
        if (!is8086) {
            // There is no 5 because the fifth word PUSHA stores is SP, which POPA discards.
            const uint16_t regs[] = {1, 2, 3, 4, 6, 7, 8};
            for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(Word(kRegs + 2 * i), regs[i]) << "POPA register " << i;
            EXPECT_EQ(Word(kPushImm), 0xFFFE);
            EXPECT_EQ(Word(kPushImm + 2), 0x1234);
            // IMUL keeps the low 16 bits. 1234h * 3 is 369Ch and fits; 1234h * -1000 does not, and
            // its low word is E4E0h.
            EXPECT_EQ(Word(kImuls), 0x369C);
            EXPECT_EQ(Word(kImuls + 2), static_cast<uint16_t>(0x1234 * -1000));
            EXPECT_EQ(Word(kFrame0), 4) << "ENTER 4,0 reserves the local";
            EXPECT_EQ(Word(kFrame2), 0xBEEF) << "ENTER 2,2 copies the enclosing frame's word";
            EXPECT_EQ(Word(kFrame2 + 2), 0) << "and pushes its own frame pointer";
            // 6 is two bytes each for the copied word, the frame's own pointer and the local.
            EXPECT_EQ(Word(kFrame2 + 4), 6);
            EXPECT_EQ(Word(kFrameBp), 0x7000) << "LEAVE restores BP";
        }
        EXPECT_EQ(Word(kEndSp), 0x8000);
    }
};

TEST_P(X86StackRoutine, RunsToHaltAndAgainFromTheRetainedBlocks) {
    BootModel();
    const std::vector<uint8_t> image = test::LoadX86Image(VELMORAN_X86_STACK_ROUTINES_IMAGE);
    // RAM from kData on is restored from this image between the runs, so the image must reach the
    // last result.
    ASSERT_GT(image.size(), kEndSp - kOrigin);
    const auto runs = RunRoutineTwice(
        image, kHlt, [this] { CheckResults(); }, [&] { RestoreImage(image, kData); });
    // Some blocks may be translated again in the second run; the test asks only for fewer than in
    // the first.
    EXPECT_LT(runs.againTranslations, runs.firstTranslations) << "blocks ran as retained";
}

INSTANTIATE_TEST_SUITE_P(Models, X86StackRoutine, ::testing::ValuesIn(test::kX86RoutineModels),
                         test::X86RoutineModelName);

// From SP 6 three pushes fit, at 4, 2 and 0, before the fourth faults. ESP must return to 6 and
// EIP stay on the instruction, so that it can be restarted whole.
TEST_F(X86StackRows, PushaFaultingMidwayRestoresEsp) {
    Boot(&CPU86_CreateI386);
    Limit(cpu->SS, 0x0FFF);
    Place({0x60, 0xF4}); // pusha: the fourth push wraps to FFFEh, past the limit
    StartAt(kOrigin, 0x0006);
    TranslateOnce();
    EXPECT_EQ(Pending(), kSS);
    EXPECT_EQ(cpu->ESP, 0x0006u);
    EXPECT_EQ(cpu->EIP, kOrigin);
    ClearPending();
}

TEST_F(X86StackRows, PopaFaultingMidwayRestoresEsp) {
    Boot(&CPU86_CreateI386);
    Limit(cpu->SS, 0x0FFF);
    Place({0x61, 0xF4}); // popa: the pops run past the limit
    // The words at 0FF8h to 0FFEh lie within the limit, the last ending exactly on 0FFFh; the
    // fifth, at 1000h, is outside.
    StartAt(kOrigin, 0x0FF8);
    TranslateOnce();
    EXPECT_EQ(Pending(), kSS);
    EXPECT_EQ(cpu->ESP, 0x0FF8u);
    ClearPending();
}

// The pop reads 7000h and moves ESP to 7002h before the destination is computed, so the word goes
// to 7006h. With the old ESP it would land at 7004h, which must stay zero.
TEST_F(X86StackRows, PopToEspRelativeMemoryUsesTheIncrementedEsp) {
    Boot(&CPU86_CreateI386);
    Place({0x67, 0x8F, 0x44, 0x24, 0x04, 0xF4}); // pop word [esp+4]
    SetWord(0x7000, 0xABCD);
    StartAt(kOrigin, 0x7000);
    RunTo(kOrigin + 5);
    EXPECT_EQ(cpu->ESP, 0x7002u);
    EXPECT_EQ(Word(0x7006), 0xABCD);
    EXPECT_EQ(Word(0x7004), 0);
}

// The popped word replaces SP after the increment; otherwise SP would end at 7002h.
TEST_F(X86StackRows, PopSpKeepsThePoppedValue) {
    Boot(&CPU86_CreateI8086);
    Place({0x5C, 0xF4}); // pop sp
    SetWord(0x7000, 0x1234);
    StartAt(kOrigin, 0x7000);
    RunTo(kOrigin + 1);
    EXPECT_EQ(cpu->ESP & 0xFFFF, 0x1234u);
}

// The target is 100h + 3 + 1000h = 1103h, above the limit of 0FFFh. It has to be checked before
// the push, or the word at 1FFEh and ESP would already have changed.
TEST_F(X86StackRows, CallBeyondTheCsLimitRaisesGpAndPushesNothing) {
    Boot(&CPU86_CreateI386);
    Limit(cpu->CS, 0x0FFF);
    Place({0xE8, 0x00, 0x10, 0xF4}); // call 1103h
    StartAt(kOrigin, 0x2000);
    TranslateOnce();
    EXPECT_EQ(Pending(), kGP);
    EXPECT_EQ(cpu->ESP, 0x2000u);
    EXPECT_EQ(Word(0x1FFE), 0) << "nothing pushed";
    EXPECT_EQ(cpu->EIP, kOrigin);
    ClearPending();
}

// The return address comes from FFFCh, which leaves SP at FFFEh; releasing 4 more gives 10002h,
// cut to 0002h without a fault.
TEST_F(X86StackRows, RetReleasingPastTheStackTopWrapsSpInRealMode) {
    Boot(&CPU86_CreateI386);
    Place({0xC2, 0x04, 0x00}); // ret 4
    SetWord(0xFFFC, 0x0200);
    StartAt(kOrigin, 0xFFFC);
    TranslateOnce();
    EXPECT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->ESP, 0x0002u) << "FFFEh + 4";
    EXPECT_EQ(cpu->EIP, 0x0200u);
}

TEST_F(X86StackRows, RetWhoseReturnAddressLiesPastTheStackTopRaisesSs) {
    Boot(&CPU86_CreateI386);
    Place({0xC2, 0x04, 0x00}); // ret 4
    StartAt(kOrigin, 0xFFFF);  // the word would straddle the segment's end
    TranslateOnce();
    EXPECT_EQ(Pending(), kSS);
    EXPECT_EQ(cpu->ESP, 0xFFFFu);
    EXPECT_EQ(cpu->EIP, kOrigin);
    ClearPending();
}

struct tEnterCase {
    const char* name;
    uint8_t level;
    uint32_t esp;
    int32_t pending;
    uint32_t espAfter, ebpAfter;
    // Pairs of address and expected word; empty when the case faults.
    std::vector<std::pair<uint32_t, uint16_t>> stack; // words pushed
};

// At level 2, BP goes to 0FFEh, the enclosing frame's word to 0FFCh and the new frame pointer,
// 0FFEh, to 0FFAh; 8 bytes of locals then leave SP at 0FF2h. At level 0 only BP is pushed, so SP
// is 0FFEh - 8 = 0FF6h.
TEST_F(X86StackRows, EnterPushesEbpTheCopiedFramePointersAndItsOwn) {
    const tEnterCase cases[] = {
        {"ENTER 8,0 pushes only BP", 0, 0x1000, -1, 0x0FF6, 0x0FFE, {{0x0FFE, 0x2000}}},
        {"ENTER 8,2 pushes BP, one copy and the new frame",
         2,
         0x1000,
         -1,
         0x0FF2,
         0x0FFE,
         {{0x0FFE, 0x2000}, {0x0FFC, 0x3333}, {0x0FFA, 0x0FFE}}},
        {"ENTER 8,0 without room faults and leaves SP and BP", 0, 0x0006, kSS, 0x0006, 0x2000, {}},
    };
    for (const tEnterCase& c : cases) {
        SCOPED_TRACE(c.name);
        Boot(&CPU86_CreateI386);
        Place({0xC8, 0x08, 0x00, c.level, 0xF4});
        // This is the word at EBP - 2, where ENTER finds the enclosing frame pointer to copy at
        // level 2.
        SetWord(0x1FFE, 0x3333);
        StartAt(kOrigin, c.esp);
        cpu->EBP = 0x2000;
        TranslateOnce();
        EXPECT_EQ(Pending(), c.pending);
        EXPECT_EQ(cpu->ESP, c.espAfter);
        EXPECT_EQ(cpu->EBP, c.ebpAfter);
        for (const auto& [at, value] : c.stack) EXPECT_EQ(Word(at), value) << std::hex << at;
        ClearPending();
    }
}

TEST_F(X86StackRows, AamZeroRaisesDeBeforeItRuns) {
    Boot(&CPU86_CreateI8086);
    Place({0xB8, 0x34, 0x12, 0xD4, 0x00, 0xF4}); // mov ax, 1234h; aam 0
    StartAt();
    // The MOV writes only AX, so the upper half is cleared for the full EAX comparison below.
    cpu->EAX = 0;
    const uint32_t flags = cpu->EFLAGS;
    TranslateOnce();
    EXPECT_EQ(Pending(), kDE);
    // The three-byte MOV has completed; EIP rests on the AAM itself.
    EXPECT_EQ(cpu->EIP, kOrigin + 3);
    EXPECT_EQ(cpu->EAX, 0x1234u);
    EXPECT_EQ(cpu->EFLAGS, flags);
    ClearPending();
}

// SALC fills AL from the carry. STC sets it, so 1200h becomes 12FFh on the 386, while the P5
// raises #UD and leaves EAX alone.
TEST_F(X86StackRows, SalcIsInvalidOnThePentiumClassModel) {
    for (const bool p5 : {false, true}) {
        SCOPED_TRACE(p5 ? "P5" : "386");
        Boot(p5 ? &CPU86_CreateP5 : &CPU86_CreateI386);
        Place({0xF9, 0xD6, 0xF4}); // stc; salc
        StartAt();
        cpu->EAX = 0x1200;
        TranslateOnce();
        EXPECT_EQ(Pending(), p5 ? kUD : -1);
        EXPECT_EQ(cpu->EAX, p5 ? 0x1200u : 0x12FFu);
        ClearPending();
    }
}

TEST_F(X86StackRows, PopfAtCpl3WithIopl0NeverChangesIfOrIopl) {
    for (const uint32_t size32 : {0u, 1u}) {
        SCOPED_TRACE(size32 != 0 ? "dword" : "word");
        Boot(&CPU86_CreateI386);
        cpu->Mode = cmProtected;
        cpu->CPL = 3;
        cpu->EFLAGS = 0x0202; // IF set, IOPL 0
        cpu->ESP = 0x1000;
        cells->OpTemp[0] = 0x3000 | 0x0001; // IOPL 3, IF clear, CF set
        // The push must have the width the pop will use, or ESP would not come back to 1000h.
        size32 != 0 ? CPU86_PushDword() : CPU86_PushWord();
        CPU86_PopFlags(size32);
        EXPECT_EQ(Pending(), -1);
        // The mask covers IOPL, IF and CF: of the popped 3001h only the carry may get through.
        EXPECT_EQ(cpu->EFLAGS & 0x3201, 0x0201u) << "IF and IOPL kept, CF popped";
        EXPECT_EQ(cpu->ESP, 0x1000u);
        cpu->Mode = cmReal;
        cpu->CPL = 0;
    }
}

TEST_F(X86StackRows, PushfInV86WithVmeShowsIopl3AndTheVirtualIf) {
    Boot(&CPU86_CreateP5);
    cpu->Mode = cmV86;
    // CR4 bit 0 is VME. With it, PUSHF works in V86 mode below IOPL 3 and shows VIF in the place
    // of IF; without it, the same instruction raises #GP.
    cpu->CR4 = 1;
    cpu->EFLAGS = 0x80002 | 0x20000; // VIF and VM set, IF clear, IOPL 0
    cpu->ESP = 0x1000;
    CPU86_PushFlags(0);
    EXPECT_EQ(Pending(), -1);
    EXPECT_EQ(Word(0x0FFE) & 0x3200, 0x3200) << "IOPL 3 and IF from VIF";
    cpu->CR4 = 0;
    CPU86_PushFlags(0);
    EXPECT_EQ(Pending(), kGP) << "without VME";
    ClearPending();
    cpu->Mode = cmReal;
}

} // namespace
} // namespace velmoran::x86
