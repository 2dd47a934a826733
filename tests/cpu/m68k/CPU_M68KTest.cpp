// The 68000 core's foundation on a 16 MB test host: the record after Init,
// the status register and its stack exchange, the big-endian accessors and
// their byte callbacks, the execution loop's charges, the exception frame
// and the interrupt handshake with its mask, and the effective addresses.

#include "cpu/m68k/CPU_M68K.h"
#include "M68KTestHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

using namespace velmoran;

namespace {

// Code, handler and the stack that runs down from 0x8000 lie apart from one another and from the
// low addresses where the vectors are stored (vector number times 4), so building a frame does not
// overwrite the instruction under test.
constexpr uint32_t kCode = 0x1000;
constexpr uint32_t kHandler = 0x2000;
constexpr uint16_t kNop = 0x4E71;

class M68KTest : public ::testing::Test {
protected:
    test::M68KTestHost host;
    tCPUM68kState* cpu = host.cpu;

    // Several tests set neither the stack nor SR themselves. They count on this call leaving A7 at
    // 0x8000, SR at 0x2700 and the vectors they use pointing at kHandler, which is why frames are
    // looked for at 0x8000 - 6.
    void SetUp() override { host.PrepareForInstructionTests(kHandler); }

    // Runs the one instruction at kCode; answers the slice's cycles.
    int32_t Run(std::initializer_list<uint16_t> code) {
        // A budget of 1 is spent by the first instruction, so Execute stops after it. Registers
        // and the host's logs carry over from call to call; a test that loops must reset what it
        // checks.
        host.PutWords(kCode, code);
        cpu->PC = kCode;
        cpu->Execute(1);
        return cpu->SliceCycles;
    }
};

// --- Record and status register ------------------------------------------------------------------

TEST_F(M68KTest, InitStartsInSupervisorModeWithEverythingClear) {
    // Dirties the registers, PC and the cycle total first, so that the zeros below are the work of
    // Init and not of a fresh record.
    cpu->D[3] = 7;
    cpu->A[7] = 0x1234;
    cpu->PC = 0x500;
    cpu->Execute(9);
    cpu->Init();
    EXPECT_EQ(cpu->SR, 0x2700);
    EXPECT_EQ(cpu->PC, 0u);
    EXPECT_EQ(cpu->A[7], 0u);
    EXPECT_EQ(cpu->OtherSP, 0u);
    EXPECT_EQ(cpu->D[3], 0u);
    EXPECT_EQ(cpu->GetCycles(), 0);
    EXPECT_EQ(cpu->Name.view(), "M68000");
    EXPECT_EQ(cpu->AddressMask, 0xFFFFFFu);
    EXPECT_EQ(cpu->Frequency, 1'000'000u);
    EXPECT_TRUE(M68k_IsCore(cpu));
    EXPECT_EQ(M68k_Holder().Context(), cpu);
}

TEST_F(M68KTest, StatusRegisterKeepsItsMaskAndCrossingSExchangesTheStacks) {
    // The surviving bits are T 0x8000, S 0x2000, the mask 0x0700 and the CCR 0x001F, together
    // 0xA71F.
    M68k_SetSR(0xFFFF);
    EXPECT_EQ(cpu->SR, 0xA71F) << "bits outside T, S, the mask and the CCR stay 0";
    // While S is set, A7 is the supervisor stack and OtherSP the user stack. Both are loaded after
    // S is known to be set, so the next write, which clears S, must swap them.
    cpu->A[7] = 0x4000;
    cpu->OtherSP = 0x8000;
    M68k_SetSR(0x0000);
    EXPECT_EQ(cpu->A[7], 0x8000u) << "user mode: the USP in A7";
    EXPECT_EQ(cpu->OtherSP, 0x4000u);
    M68k_SetSR(0x001F);
    EXPECT_EQ(cpu->A[7], 0x8000u) << "the same S bit exchanges nothing";
    M68k_SetSR(0x2000);
    EXPECT_EQ(cpu->A[7], 0x4000u);
    EXPECT_EQ(cpu->OtherSP, 0x8000u);
}

// --- Accessors ------------------------------------------------------------------------------------

struct tAccessCase {
    const char* name;
    uint16_t opcode; // reads its operand at (A0)
    uint32_t a0;
    std::vector<uint32_t> callbacks; // the byte callbacks after the opcode fetch
};

// Pages are 0x400 bytes. An access inside one page reads published memory directly and leaves no
// callback, so the opcode fetch at kCode adds nothing to the list. A long at 0x33FD ends at
// 0x3400, in the next page, and therefore arrives as four single bytes. At 0xFFFFFE the third
// byte's address is cut to 24 bits and becomes 0.
TEST_F(M68KTest, WordsAndLongsSplitIntoByteCallbacksOnlyAcrossAPage) {
    const tAccessCase cases[] = {
        {"word at page offset 3FF", 0x3010 /* MOVE.W (A0),D0 */, 0x33FF, {0x33FF, 0x3400}},
        {"long at page offset 3FD", 0x2010 /* MOVE.L (A0),D0 */, 0x33FD, {0x33FD, 0x33FE, 0x33FF, 0x3400}},
        {"long at page offset 3FF", 0x2010, 0x33FF, {0x33FF, 0x3400, 0x3401, 0x3402}},
        {"odd word inside a page", 0x3010, 0x3101, {}},
        {"long at the top wraps", 0x2010, 0xFFFFFE, {0xFFFFFE, 0xFFFFFF, 0x000000, 0x000001}},
    };
    for (const tAccessCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.PutLong(c.a0, 0x11223344);
        host.PutWords(kCode, {c.opcode});
        cpu->A[0] = c.a0;
        cpu->PC = kCode;
        host.reads.clear();
        cpu->Execute(1);
        EXPECT_EQ(host.reads, c.callbacks);
        // A word move leaves the upper half of D0 from the case before, so it is masked off; for a
        // long the upper half is compared instead. Both hold 0x1122, the first two bytes stored at
        // a0.
        EXPECT_EQ(cpu->D[0] >> (c.opcode == 0x3010 ? 0 : 16) & 0xFFFF, 0x1122u) << "high byte first";
    }
}

TEST_F(M68KTest, UnpublishedMemoryIsReadHighByteFirstThroughTheCallbacks) {
    // With memory unpublished, even accesses inside a page go through the callbacks, which makes
    // the whole fetch order visible.
    test::M68KTestHost unpublished(false);
    // PrepareForInstructionTests is not called for this second host, so the interrupt check is
    // turned off by hand before the instruction runs.
    unpublished.cpu->IRQCheck = kCpuFalse;
    unpublished.PutWords(0xFFFFFE, {0x2039}); // MOVE.L (abs).L,D0: the long after it wraps to 0
    unpublished.PutWords(0, {0x0000, 0x0100});
    unpublished.PutLong(0x100, 0xCAFEF00D);
    unpublished.cpu->PC = 0xFFFFFE;
    unpublished.cpu->Execute(1);
    EXPECT_EQ(unpublished.cpu->D[0], 0xCAFEF00Du);
    EXPECT_EQ(unpublished.cpu->PC, 4u);
    // Two opcode bytes and four address bytes come first; the operand bytes read from 0x100 follow
    // them and are left out of the comparison.
    const std::vector<uint32_t> fetched(unpublished.reads.begin(), unpublished.reads.begin() + 6);
    EXPECT_EQ(fetched, (std::vector<uint32_t>{0xFFFFFE, 0xFFFFFF, 0, 1, 2, 3}));
}

// --- The loop -------------------------------------------------------------------------------------

TEST_F(M68KTest, EveryInstructionCostsThreeCyclesAndTheLastMayOverrun) {
    for (uint32_t a = kCode; a < kCode + 64; a += 2) host.PutWords(a, {kNop});
    cpu->PC = kCode;
    // The budget is tested between instructions: after three NOPs 9 cycles are used, still below
    // 10, so a fourth runs and the slice ends at 12.
    cpu->Execute(10);
    EXPECT_EQ(cpu->SliceCycles, 12);
    EXPECT_EQ(cpu->PC, kCode + 8) << "four NOPs";
    // SliceCycles starts again for each slice and the earlier overrun of 2 is not deducted, while
    // GetCycles keeps the sum, 12 + 3 = 15.
    cpu->Execute(1);
    EXPECT_EQ(cpu->SliceCycles, 3);
    EXPECT_EQ(cpu->GetCycles(), 15);
}

struct tIllegalCase {
    uint16_t opcode;
    uint16_t vector;
};

// The frame takes 6 bytes: SR at the new A7 (0x7FFA) and the return address 2 above it (0x7FFC).
// For these vectors that address is the refused word itself, not the one after it. A vector's
// handler address is stored at four times its number, so vector 10 is read from 0x28.
TEST_F(M68KTest, UnclaimedWordsRaiseTheirVectorWithTheirOwnAddressStacked) {
    for (const tIllegalCase& c : {tIllegalCase{0x4E7A, 4}, tIllegalCase{0xA123, 10}, tIllegalCase{0xF000, 11},
                                  tIllegalCase{0x4AFC, 4}}) {
        SCOPED_TRACE(c.opcode);
        cpu->A[7] = 0x8000;
        host.PutWords(kCode + 2, {kNop});
        host.PutLong(c.vector * 4u, kHandler);
        host.entries.clear();
        EXPECT_EQ(Run({c.opcode}), 5) << "the exception ends the slice";
        EXPECT_EQ(host.entries, std::vector<uint16_t>{c.vector});
        EXPECT_EQ(cpu->PC, kHandler);
        EXPECT_EQ(host.Long(0x8000 - 4), kCode) << "the return address";
        EXPECT_EQ(host.Word(0x8000 - 6), 0x2700) << "the SR";
        EXPECT_EQ(cpu->A[7], 0x8000u - 6);
    }
}

TEST_F(M68KTest, AnExceptionFromUserModeBuildsItsFrameOnTheSupervisorStack) {
    // This value is written in supervisor mode; clearing S moves it to OtherSP, and the next write
    // to A7 sets the user stack. The exception must swap back before it pushes, which puts the
    // frame at 0x4000 - 6 = 0x3FFA.
    cpu->A[7] = 0x4000;
    M68k_SetSR(0x0000);
    cpu->A[7] = 0x8000; // the USP
    Run({0x4AFC});
    EXPECT_EQ(host.Word(0x3FFA), 0x0000) << "SR with S clear";
    EXPECT_EQ(host.Long(0x3FFC), kCode);
    EXPECT_EQ(cpu->A[7], 0x3FFAu);
    EXPECT_EQ(cpu->OtherSP, 0x8000u);
    EXPECT_EQ(cpu->SR, 0x2000) << "S set, the mask unchanged";
}

TEST_F(M68KTest, AHookThatTakesTheExceptionLeavesEverythingButPCAndChargesItsCycles) {
    // Returning true means the host has dealt with the exception, so no frame is pushed and no
    // vector is followed. The cycles it reports are added to the usual 5, giving 45.
    host.onSoftInt = [](uint16_t, int32_t& cycles) {
        cycles = 40;
        return true;
    };
    EXPECT_EQ(Run({0xA123}), 45);
    EXPECT_EQ(cpu->PC, kCode + 2) << "just past the line-A word";
    EXPECT_EQ(cpu->A[7], 0x8000u);
}

TEST_F(M68KTest, AMoveToSRInUserModeIsAPrivilegeViolationThatChangesNothing) {
    cpu->A[7] = 0x4000;
    M68k_SetSR(0x0000);
    cpu->A[7] = 0x8000;
    // Had the move been carried out, SR would have become 0x2700. The zero found in the stacked SR
    // shows that the privilege check comes before the write.
    cpu->D[0] = 0x2700;
    Run({0x46C0}); // MOVE D0,SR
    EXPECT_EQ(host.entries, std::vector<uint16_t>{8});
    EXPECT_EQ(host.Long(0x3FFC), kCode) << "the instruction's own address";
    EXPECT_EQ(host.Word(0x3FFA), 0x0000);
}

// --- Interrupts -----------------------------------------------------------------------------------

TEST_F(M68KTest, AnAutovectorAboveTheMaskIsTakenAndRaisesTheMask) {
    // The mask has to come down from 7 first, or level 2 would be held back.
    M68k_SetSR(0x2000);
    // Autovectors are numbered 24 plus the level, so 26 is level 2 and 31 is level 7.
    host.pendingVector = 26; // level 2
    cpu->IRQCheck = kCpuTrue;
    host.PutWords(kCode, {kNop});
    cpu->PC = kCode;
    cpu->Execute(1);
    EXPECT_EQ(host.irqLog, (std::vector<bool>{false, true})) << "asked, then acknowledged";
    EXPECT_EQ(host.Long(0x8000 - 4), kCode);
    EXPECT_EQ(host.Word(0x8000 - 6), 0x2000);
    EXPECT_EQ(cpu->SR & M68K_IntMask, 0x0200);
    // An interrupt is taken before the instruction at kCode, which has not run and becomes the
    // return point. Unlike an exception raised by an instruction, which stops the slice at
    // kHandler, this entry goes on to execute one handler instruction.
    EXPECT_EQ(cpu->PC, kHandler + 2) << "the handler's first instruction runs in the same pass";
}

TEST_F(M68KTest, AMaskedInterruptWaitsAndNoRequestLetsTheInstructionRun) {
    // A level must be strictly above the mask: level 2 under mask 2 is held.
    M68k_SetSR(0x2200);
    host.pendingVector = 26;
    cpu->IRQCheck = kCpuTrue;
    Run({kNop});
    EXPECT_EQ(cpu->PC, kCode + 2);
    EXPECT_EQ(host.irqLog, std::vector<bool>{false}) << "looked at, not acknowledged";
    EXPECT_FALSE(cpu->IRQCheck) << "not asked at every instruction while masked";
    // Because the core stopped asking when it found the request masked, lowering the mask has to
    // raise IRQCheck again; otherwise the waiting interrupt would stay unseen.
    M68k_SetSR(0x2100);
    EXPECT_TRUE(cpu->IRQCheck) << "asked again once the mask drops";
    Run({kNop});
    EXPECT_EQ(host.Word(0x8000 - 6), 0x2100) << "taken under mask 1";
    EXPECT_EQ(cpu->SR & M68K_IntMask, 0x0200);

    // A vector of -1 stands for no request. The NOP at kCode then runs in place of the handler,
    // and the check is dropped until something raises it again.
    host.pendingVector = -1;
    host.irqLog.clear();
    Run({kNop});
    EXPECT_FALSE(cpu->IRQCheck);
    EXPECT_EQ(cpu->PC, kCode + 2);
}

// Vector 64 lies outside the autovectors and has no level to compare, so mask 6 lets it through
// and mask 7 holds it. Level 6 is held by mask 6, while level 7 passes even mask 7. An entry is
// recognised by the 6 bytes it takes from A7, which is why the stack is reset for each case.
TEST_F(M68KTest, LevelSevenCannotBeMaskedAndOtherVectorsWaitOnlyForMaskSeven) {
    struct tCase {
        uint16_t sr;
        int32_t vector;
        bool taken;
    };
    for (const tCase& c : {tCase{0x2700, 31, true}, tCase{0x2700, 64, false}, tCase{0x2600, 64, true},
                           tCase{0x2600, 30, false}}) {
        SCOPED_TRACE(c.vector);
        cpu->A[7] = 0x8000;
        M68k_SetSR(c.sr);
        host.pendingVector = c.vector;
        cpu->IRQCheck = kCpuTrue;
        Run({kNop});
        EXPECT_EQ(cpu->A[7] == 0x8000u - 6, c.taken);
        host.pendingVector = -1;
    }
}

TEST_F(M68KTest, TheNonMaskableRequestEntersLevelSevenOnce) {
    // Vector 31 gets a handler of its own, so PC at 0x3002 shows both that this vector was
    // followed and that its first NOP ran. SR still has mask 7 here, which the request passes.
    host.PutLong(31 * 4, 0x3000);
    host.PutWords(0x3000, {kNop, kNop});
    cpu->NMIRequest = kCpuTrue;
    Run({kNop});
    EXPECT_FALSE(cpu->NMIRequest);
    EXPECT_EQ(host.entries, std::vector<uint16_t>{31});
    EXPECT_EQ(cpu->SR & M68K_IntMask, 0x0700);
    EXPECT_EQ(cpu->PC, 0x3002u);
}

// --- Effective addresses --------------------------------------------------------------------------

struct tAddressCase {
    const char* name;
    std::vector<uint16_t> code; // reads into D0
    uint32_t a0, d1;
    uint32_t address; // where the operand was read
    uint32_t a0After;
};

// In the indexed cases D1 is 0x0001FFFF: as a word it is -1, giving 0x5000 + 2 - 1 = 0x5001, and
// as a long it gives 0x25001. For d16(PC) the base is the extension word at 0x1002, so 0x10 leads
// to 0x1012. The absolute word 0x8000 extends to 0xFFFF8000 and is cut to 24 bits.
TEST_F(M68KTest, EffectiveAddresses) {
    const tAddressCase cases[] = {
        {"MOVE.B (A0)+,D0 steps 1", {0x1018}, 0x5000, 0, 0x5000, 0x5001},
        {"MOVE.B -(A0),D0 steps 1", {0x1020}, 0x5000, 0, 0x4FFF, 0x4FFF},
        {"MOVE.W (A0)+,D0 steps 2", {0x3018}, 0x5000, 0, 0x5000, 0x5002},
        {"d16(A0)", {0x3028, 0xFFFE}, 0x5000, 0, 0x4FFE, 0x5000},
        {"d8(A0,D1.W) takes the word sign-extended", {0x3030, 0x1002}, 0x5000, 0x0001FFFF, 0x5001, 0x5000},
        {"d8(A0,D1.L) takes the whole register", {0x3030, 0x1802}, 0x5000, 0x0001FFFF, 0x25001, 0x5000},
        {"brief word bits 10-8 are ignored", {0x3030, 0x1702}, 0x5000, 0x0001FFFF, 0x5001, 0x5000},
        {"abs.W sign-extends", {0x3038, 0x8000}, 0, 0, 0xFF8000, 0},
        {"d16(PC) counts from the extension word", {0x303A, 0x0010}, 0, 0, kCode + 0x12, 0},
    };
    for (const tAddressCase& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->A[0] = c.a0;
        cpu->D[1] = c.d1;
        cpu->D[0] = 0;
        // The marker sits at the expected address and is wiped at the end of the case, so a later
        // case cannot pass by reading a leftover.
        host.PutWords(c.address, {0xBEEF});
        cpu->PC = kCode;
        for (size_t i = 0; i < c.code.size(); ++i)
            host.PutWords(kCode + 2 * static_cast<uint32_t>(i), {c.code[i]});
        cpu->Execute(1);
        // The top four bits of a MOVE opcode give its size, 1 being a byte; a byte read sees the
        // marker's high half, 0xBE.
        const bool byte = (c.code[0] >> 12) == 1;
        EXPECT_EQ(cpu->D[0], byte ? 0xBEu : 0xBEEFu);
        EXPECT_EQ(cpu->A[0], c.a0After);
        host.PutWords(c.address, {0});
    }
}

// A byte step on A7 is 2 instead of 1, because the stack pointer has to stay on a word boundary.
TEST_F(M68KTest, ByteAccessesThroughA7KeepItEven) {
    cpu->A[7] = 0x6000;
    Run({0x101F}); // MOVE.B (A7)+,D0
    EXPECT_EQ(cpu->A[7], 0x6002u);
    Run({0x1F00}); // MOVE.B D0,-(A7)
    EXPECT_EQ(cpu->A[7], 0x6000u);
}

} // namespace
