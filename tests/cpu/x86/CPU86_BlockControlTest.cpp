// Block control: the bytes of every span other units patch or count on, read
// with their displacements decoded to the cells they name; the same spans run
// on real cells; and hand-built runs with their epilogues run through the
// cache and the loop, chaining or returning as the state asks.
#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_Chaining.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Flags.h"
#include "cpu/x86/CPU86_Thunks.h"
#include "cpu/x86/CPU86_XlatState.h"
#include "support/X86CodeMatch.h"
#include "support/X86Fixture.h"
#include "support/X86StandInRun.h"

#include <functional>
#include <map>

using namespace velmoran;
using namespace velmoran::x86;
using velmoran::test::MatchCode;
using velmoran::test::X86Core;
using velmoran::test::X86Snippet;

namespace {

uint64_t Veneer(void (*f)() noexcept) { return HelperVeneer(f, tHelperKind::NoArguments); }

// The table is rebuilt on each call because its addresses come through the cpu and cells pointers.
// In the patterns, @ marks a displacement to be decoded to a target and = a value that stands in
// the code itself.
test::tCodeNames Names() {
    return {
        {"Pending", LowAddress(&cells->PendingVector)},
        {"Exit", Xlat86_ExitStub()},
        {"Remaining", LowAddress(&cells->Remaining)},
        {"OpTemp2", LowAddress(&cells->OpTemp[2])},
        {"ESP", LowAddress(&cpu->ESP)},
        {"ECX", LowAddress(&cpu->ECX)},
        {"EIP", LowAddress(&cpu->EIP)},
        {"EFLAGS", LowAddress(&cpu->EFLAGS)},
        {"IntShadow", LowAddress(&cpu->IntShadow)},
        {"IRQCheck", LowAddress(&cpu->IRQCheck)},
        {"FpuUnavailable", LowAddress(&cells->FpuUnavailable)},
        {"FpuWaitUnavailable", LowAddress(&cells->FpuWaitUnavailable)},
        {"FpuLoaded", LowAddress(&cells->FpuLoaded)},
        {"FPUImage", LowAddress(cpu->FPUImage)},
        {"CurIndex", LowAddress(&cells->CurIndex)},
        {"CurEntry", LowAddress(&cells->CurEntry)},
        {"CurPage", LowAddress(&cells->CurPage)},
        {"PageSize", cells->PageSize},
        {"Entries", offsetof(tCPU_Cache, Entries)},
        {"Code", offsetof(tCPU_CacheEntry, Code)},
        {"RaiseNM", HelperVeneer(&CPU86_RaiseNM, tHelperKind::NoArguments)},
        {"CheckProtMode", Veneer(&CPU86_CheckProtMode)},
        {"CheckCPL0", Veneer(&CPU86_CheckCPL0)},
        {"CheckNotRealCPL0", Veneer(&CPU86_CheckNotRealCPL0)},
        {"CheckProtCPL0", Veneer(&CPU86_CheckProtCPL0)},
    };
}

struct tSpanCase {
    const char* name;
    void (*emit)();
    const char* expected;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const tSpanCase& c, std::ostream* out) { *out << c.name; }

class Spans : public ::testing::TestWithParam<tSpanCase> {
protected:
    // Declared before the snippet, so the core is constructed first and destroyed last.
    X86Core core_;
    X86Snippet snippet_;
};

TEST_P(Spans, AreWrittenByteForByte) {
    GetParam().emit();
    const std::vector<uint8_t> bytes = snippet_.Bytes();
    // MatchCode gives an empty string when the bytes fit, so on a mismatch the failure message
    // shows its answer beside the pattern.
    EXPECT_EQ(MatchCode(snippet_.Start(), bytes.size(), GetParam().expected, Names()), "")
        << GetParam().expected;
}

// TEST of the pending cell with FFFFFE00h. Values 0 to 511 have none of these bits and set ZF,
// which means an event must end the run. For example, 13 gives zero and leaves, while -1, no
// event, gives nonzero and goes on. It is a macro so that the compiler can join it to the
// neighbouring string literals.
#define FAULT_TEST "F7 05 @Pending 00 FE FF FF"

// In the epilogue pattern the new index and remaining cycles stay in registers until the last
// early return is passed, so a run that returns leaves CurIndex and Remaining as they were. Cycles
// are read at offset 10h of the entry and the length at 16h. The shift by 5 turns an index into an
// offset over 32-byte entries. Each 01 after a short jump skips the one-byte RET.
INSTANTIATE_TEST_SUITE_P(
    BlockControl, Spans,
    ::testing::Values(
        tSpanCase{"ExitJmp", &Xlat86_EmitExitJmp, "E9 @Exit"},
        tSpanCase{"ExitJe", &Xlat86_EmitExitJe, "0F 84 @Exit"},
        tSpanCase{"ExitJne", &Xlat86_EmitExitJne, "0F 85 @Exit"},
        tSpanCase{"CycleCharge", &Xlat86_EmitCycleCharge, "81 2D @Remaining 00 00 00 00"},
        tSpanCase{"FaultCheck", &Xlat86_EmitFaultCheck, FAULT_TEST " | 0F 84 @Exit"},
        // The JNE skips exactly the 17 bytes of the ESP restore and the exit.
        tSpanCase{"FaultCheckRestoreESP", &Xlat86_EmitFaultCheckRestoreESP,
                  FAULT_TEST " | 75 11 | 8B 35 @OpTemp2 | 89 35 @ESP | E9 @Exit"},
        tSpanCase{"EntryAdjust", &Xlat86_EmitEntryAdjust,
                  "81 2D @CurIndex 00 00 00 00 | 81 2D @EIP 00 00 00 00"},
        tSpanCase{"RepeatWhileCX", &Xlat86_EmitRepeatWhileCX,
                  FAULT_TEST " | 0F 84 @Exit | 66 81 3D @ECX 00 00 | 0F 84 @Exit"
                             " | 81 2D @CurIndex 00 00 00 00 | 81 2D @EIP 00 00 00 00"},
        tSpanCase{"RepeatWhileECX", &Xlat86_EmitRepeatWhileECX,
                  FAULT_TEST " | 0F 84 @Exit | 81 3D @ECX 00 00 00 00 | 0F 84 @Exit"
                             " | 81 2D @CurIndex 00 00 00 00 | 81 2D @EIP 00 00 00 00"},
        tSpanCase{"FPUCheck", &Xlat86_EmitFPUCheck, "80 3D @FpuUnavailable 00 | 74 06 | E8 @RaiseNM | C3"},
        tSpanCase{"FPUCheckWait", &Xlat86_EmitFPUCheckWait,
                  "80 3D @FpuWaitUnavailable 00 | 74 06 | E8 @RaiseNM | C3"},
        tSpanCase{"LoadGuestFPU", &Xlat86_EmitLoadGuestFPU,
                  "F6 05 @FpuLoaded FF | 75 0E | BE =FPUImage | C6 05 @FpuLoaded FF | DD 26"},
        tSpanCase{"SetIntShadow", &Xlat86_EmitSetIntShadow, "80 0D @IntShadow 80"},
        // The step into the next run: SETAE (a shadow any instruction of a
        // longer run set holds), SETE after a run of one instruction (only
        // one set without a spent shadow before it holds).
        tSpanCase{"SpendShadow",
                  [] {
                      // The flag is shared by all emitters, so the case sets it itself instead of
                      // relying on what ran before.
                      Xlat86_RunHasOneInstruction = false;
                      Xlat86_EmitSpendShadow();
                  },
                  "80 3D @IntShadow 80 | 0F 93 05 @IntShadow"},
        tSpanCase{"SpendShadowAfterOneInstruction",
                  [] {
                      Xlat86_RunHasOneInstruction = true;
                      Xlat86_EmitSpendShadow();
                      // Cleared again, because BlockEpilogue expects the SETAE form and would get
                      // SETE if the flag stayed set.
                      Xlat86_RunHasOneInstruction = false;
                  },
                  "80 3D @IntShadow 80 | 0F 94 05 @IntShadow"},
        tSpanCase{"RequireProtMode", &Xlat86_EmitRequireProtMode,
                  "E8 @CheckProtMode | " FAULT_TEST " | 0F 84 @Exit"},
        tSpanCase{"RequireCPL0", &Xlat86_EmitRequireCPL0, "E8 @CheckCPL0 | " FAULT_TEST " | 0F 84 @Exit"},
        tSpanCase{"RequireNotRealCPL0", &Xlat86_EmitRequireNotRealCPL0,
                  "E8 @CheckNotRealCPL0 | " FAULT_TEST " | 0F 84 @Exit"},
        tSpanCase{"RequireProtCPL0", &Xlat86_EmitRequireProtCPL0,
                  "E8 @CheckProtCPL0 | " FAULT_TEST " | 0F 84 @Exit"},
        tSpanCase{"CondLess", &Xlat86_EmitCondLess,
                  "F6 05 @EFLAGS 80 | 0F 95 C0 | 66 F7 05 @EFLAGS 00 08 | 0F 95 C2 | 3A D0"},
        // The JNE skips exactly the 7-byte ZF test.
        tSpanCase{"CondLessEqual", &Xlat86_EmitCondLessEqual,
                  "F6 05 @EFLAGS 80 | 0F 95 C0 | 66 F7 05 @EFLAGS 00 08 | 0F 95 C2 | 3A D0 | 75 07"
                  " | F6 05 @EFLAGS 40"},
        // The plain form, the one chaining off writes (the chained form's
        // slots are tried by running them, below).
        tSpanCase{"BlockEpilogue",
                  [] {
                      // Chaining is a global switch that decides which epilogue is written. The
                      // old setting is saved and put back so that other tests keep the form they
                      // expect.
                      const bool chaining = CPU86_ChainingOn();
                      CPU86_SetChaining(false);
                      Xlat86_EmitBlockEpilogue();
                      CPU86_SetChaining(chaining);
                  },
                  "80 3D @IRQCheck 00 | 74 01 | C3"
                  " | 83 3D @Pending 00 | 7C 01 | C3"
                  " | 48 8B 15 @CurEntry | 0F B7 42 10"
                  " | 8B 1D @Remaining | 29 C3 | 83 FB 00 | 7F 01 | C3"
                  " | 80 3D @IntShadow 80 | 0F 93 05 @IntShadow"
                  " | 89 D9 | 0F B6 42 16"
                  " | 8B 1D @CurIndex | 01 C3 | 81 FB =PageSize | 72 01 | C3"
                  " | 89 1D @CurIndex | 89 0D @Remaining"
                  " | 48 8B 15 @CurPage | 48 8B 82 =Entries | 48 C1 E3 05 | 48 01 C3"
                  " | 48 89 1D @CurEntry | 48 8B 83 =Code | FF E0"}),
    [](const ::testing::TestParamInfo<tSpanCase>& param) { return std::string(param.param.name); });

// ---- Completing an instruction ----------------------------------------------------------------

class BlockControl : public ::testing::Test {
protected:
    X86Core core_;
    X86Snippet snippet_;
};

TEST_F(BlockControl, CompletingAnInstructionFillsItsSitesOrTurnsTheChargeIntoNops) {
    Xlat86_BeginRun();
    Xlat86_EmitCycleCharge();
    Xlat86_EmitEntryAdjust();
    // Length 3 goes into both adjust sites, while zero cycles turn the ten-byte subtraction into
    // ten NOPs.
    Xlat86_CompleteInstruction(3, 0);
    EXPECT_EQ(
        MatchCode(snippet_.Start(), snippet_.Bytes().size(),
                  "90 90 90 90 90 90 90 90 90 90 | 81 2D @CurIndex 03 00 00 00 | 81 2D @EIP 03 00 00 00",
                  Names()),
        "");
    snippet_.Begin();
    Xlat86_EmitCycleCharge();
    // 17 cycles appear as the immediate 11h. BeginRun is not called again, so this also relies on
    // the first completion having emptied its lists.
    Xlat86_CompleteInstruction(2, 17);
    EXPECT_EQ(MatchCode(snippet_.Start(), snippet_.Bytes().size(), "81 2D @Remaining 11 00 00 00", Names()),
              "");
    // The lists were emptied: a later completion touches nothing written before.
    Xlat86_CompleteInstruction(9, 0);
    // Byte 6 is the low byte of the immediate, after two opcode bytes and four of displacement. A
    // site still listed would have been turned into NOPs by the zero charge.
    EXPECT_EQ(snippet_.Bytes()[6], 0x11);
}

// ---- The spans at run time --------------------------------------------------------------------

struct tFlagsCase {
    // Bit 80h is the sign, 800h the overflow and 40h the zero flag. Less means that sign and
    // overflow differ, and lessEqual also accepts zero.
    uint32_t eflags;
    bool less, lessEqual;
};

TEST_F(BlockControl, TheConditionsFollowSignOverflowAndZero) {
    const tFlagsCase cases[] = {
        {0x000, false, false}, {0x080, true, true}, {0x800, true, true}, {0x880, false, false},
        {0x040, false, true},  {0x0C0, true, true}, {0x840, true, true}, {0x8C0, false, true},
    };
    uint8_t* less = snippet_.Start();
    Xlat86_EmitCondLess();
    // The condition spans leave their answer in the host's flags as not-equal, so SETNE must come
    // straight after. For 880h both SETNEs inside the span give 1, the compare finds them equal,
    // and the result is 0.
    EmitSetneMem8(LowAddress(&cells->OpTemp[0]));
    EmitRet();
    snippet_.Begin();
    uint8_t* lessEqual = snippet_.Start();
    // When sign and overflow differ, the jump skips the zero test with not-equal still standing.
    // Otherwise the test of bit 40h decides, so 8C0h is not less but is less or equal.
    Xlat86_EmitCondLessEqual();
    EmitSetneMem8(LowAddress(&cells->OpTemp[0]));
    EmitRet();
    for (const tFlagsCase& c : cases) {
        // Bit 1 of EFLAGS is always set on x86, so the value stays a legal one.
        cpu->EFLAGS = 2 | c.eflags;
        x86_enter(less);
        // SETNE writes a single byte, so the rest of the cell is masked off.
        EXPECT_EQ(cells->OpTemp[0] & 0xFF, c.less ? 1u : 0u) << std::hex << c.eflags;
        x86_enter(lessEqual);
        EXPECT_EQ(cells->OpTemp[0] & 0xFF, c.lessEqual ? 1u : 0u) << std::hex << c.eflags;
    }
}

TEST_F(BlockControl, AFaultCheckRestoresTheSavedESPOnlyWhenAnExceptionIsPending) {
    Xlat86_BeginRun();
    Xlat86_EmitFaultCheckRestoreESP();
    EmitMovMem32Imm32(LowAddress(&cells->OpTemp[1]), 1); // reached without an exception
    EmitRet();
    // The saved ESP is 1FFAh and the current one 2000h, so the final value tells whether the
    // restore ran. A retranslate request passes the check like no event at all, because the
    // instruction has to finish. A break is treated like a fault.
    const struct {
        int32_t pending;
        uint32_t esp;
        uint32_t reached;
    } cases[] = {{-1, 0x2000, 1}, {kRetranslateEvent, 0x2000, 1}, {13, 0x1FFA, 0}, {kBreakEvent, 0x1FFA, 0}};
    for (const auto& c : cases) {
        cells->PendingVector = c.pending;
        cells->OpTemp[1] = 0;
        cells->OpTemp[2] = 0x1FFA;
        cpu->ESP = 0x2000;
        snippet_.Run();
        EXPECT_EQ(cpu->ESP, c.esp) << c.pending;
        EXPECT_EQ(cells->OpTemp[1], c.reached) << c.pending;
    }
    // The last case leaves kBreakEvent in the cell, so it is set back to no event.
    cells->PendingVector = -1;
}

TEST_F(BlockControl, TheFPUCheckRaisesNMAndLeaves) {
    cpu->Mode = cmProtected;
    // This span leaves by its own RET instead of an exit site, so no run has to be begun. The
    // short jump of 6 skips the five-byte call and that RET.
    Xlat86_EmitFPUCheck();
    EmitMovMem32Imm32(LowAddress(&cells->OpTemp[1]), 1);
    EmitRet();
    cells->FpuUnavailable = 0;
    snippet_.Run();
    EXPECT_EQ(cells->OpTemp[1], 1u);
    EXPECT_EQ(cells->PendingVector, -1);
    cells->OpTemp[1] = 0;
    cells->FpuUnavailable = 0xFF;
    snippet_.Run();
    EXPECT_EQ(cells->OpTemp[1], 0u);
    EXPECT_EQ(cells->PendingVector, 7);
}

TEST_F(BlockControl, ThePrivilegeChecksQueueUDOrGP) {
    // A vector of -1 means that the check passes, 6 is #UD and 13 is #GP. The mode is judged
    // before the privilege level: RequireProtCPL0 in V86 mode gives 6 even at CPL 0, and protected
    // mode at CPL 1 gives 13.
    const struct {
        void (*emit)();
        tCPU86Mode mode;
        uint8_t cpl;
        int32_t vector;
    } cases[] = {
        {&Xlat86_EmitRequireProtMode, cmProtected, 3, -1},
        {&Xlat86_EmitRequireProtMode, cmV86, 3, 6},
        {&Xlat86_EmitRequireCPL0, cmReal, 0, -1},
        {&Xlat86_EmitRequireCPL0, cmV86, 3, 13},
        {&Xlat86_EmitRequireNotRealCPL0, cmReal, 0, 6},
        {&Xlat86_EmitRequireNotRealCPL0, cmV86, 3, 13},
        {&Xlat86_EmitRequireNotRealCPL0, cmProtected, 0, -1},
        {&Xlat86_EmitRequireProtCPL0, cmV86, 0, 6},
        {&Xlat86_EmitRequireProtCPL0, cmProtected, 1, 13},
        {&Xlat86_EmitRequireProtCPL0, cmProtected, 0, -1},
    };
    for (const auto& c : cases) {
        snippet_.Begin();
        Xlat86_BeginRun();
        c.emit();
        EmitMovMem32Imm32(LowAddress(&cells->OpTemp[1]), 1);
        EmitRet();
        // Empties the queue for each case. An event left by the case before would make the fault
        // check leave even where this case should pass.
        CPU86_InitFaultQueue(kFaultCapacity);
        cpu->Mode = c.mode;
        cpu->CPL = c.cpl;
        cells->OpTemp[1] = 0;
        snippet_.Run();
        EXPECT_EQ(cells->PendingVector, c.vector);
        EXPECT_EQ(cells->OpTemp[1], c.vector < 0 ? 1u : 0u) << "left at the fault check";
    }
}

TEST_F(BlockControl, AnExitReturnsWhileTheRunIsBuiltAndReachesTheEpilogueOncePatched) {
    // An exit, then code that must not run.
    Xlat86_BeginRun();
    // Until it is patched, the jump leads to the shared exit stub, which returns to whoever
    // entered the code. Emitting it also records the site for PatchExits.
    Xlat86_EmitExitJmp();
    EmitMovMem32Imm32(LowAddress(&cells->OpTemp[1]), 1);
    EmitRet();
    cells->OpTemp[1] = 0;
    snippet_.Run();
    EXPECT_EQ(cells->OpTemp[1], 0u) << "the exit stub returned to the caller";
    EXPECT_EQ(Xlat86_ExitSiteCount(), 1);
    const uint8_t* epilogue = Xlat86_EmitBlockEpilogue();
    Xlat86_PatchExits(epilogue);
    const std::vector<uint8_t> bytes = snippet_.Bytes();
    int32_t rel = 0;
    std::memcpy(&rel, bytes.data() + 1, 4);
    // The 32-bit offset follows the E9 byte and counts from the end of the five-byte jump, hence
    // start + 5 + rel.
    EXPECT_EQ(snippet_.Start() + 5 + rel, epilogue);
    // In the epilogue it charges the current entry's cycles.
    static tCPU_CacheEntry* entries =
        static_cast<tCPU_CacheEntry*>(ArenaAllocate(sizeof(tCPU_CacheEntry) * 8, 32));
    // Page and entries are static, so they are allocated from the arena once even if the test is
    // repeated in one process.
    static tCPU_Cache* page = ArenaNew<tCPU_Cache>();
    page->Entries = entries;
    entries[0].Cycles = 5;
    entries[0].Length = 4;
    // The target code is placed after the epilogue and stores 2, where the skipped code would
    // store 1, so the cell tells which of them was reached.
    uint8_t* next = EmitCursor;
    EmitMovMem32Imm32(LowAddress(&cells->OpTemp[1]), 2);
    EmitRet();
    // The current index is 0 and the run's length is 4, so the epilogue has to continue at entry
    // 4.
    entries[4].Code = next;
    tCPU_Cache* savedPage = cells->CurPage;
    cells->CurPage = page;
    cells->CurEntry = &entries[0];
    cells->CurIndex = 0;
    cells->Remaining = 100;
    cpu->IRQCheck = 0;
    snippet_.Run();
    // The entry costs 5 of the 100 cycles. The 95 left are above zero, so the epilogue charges
    // them and goes on.
    EXPECT_EQ(cells->Remaining, 95);
    EXPECT_EQ(cells->CurIndex, 4u);
    EXPECT_EQ(cells->CurEntry, &entries[4]);
    EXPECT_EQ(cells->OpTemp[1], 2u) << "chained into the next entry's code";
    // Gives back the real page and forces a lookup, since index 4 belonged to the hand-built page.
    cells->CurPage = savedPage;
    cells->CurIndex = kForceLookup;
}

// ---- Runs in the cache ------------------------------------------------------------------------

// A stand-in translator as in the cache's tests, with the run end of a real
// run: the run executes once as it is translated (ending in a RET), then
// gets its epilogue and its exits patched to it.
struct tRunPlan {
    // An address without a plan gets these defaults, a four-byte run that costs three cycles. Runs
    // from 0x100 on therefore start at 0x100, 0x104, 0x108 and so on.
    uint8_t length = 4;
    uint16_t cycles = 3;
    // Emits extra code between the log call and the EIP update. It is given the run's start so
    // that it can compute offsets from there.
    std::function<void(uint8_t* runStart)> body;
};

std::map<uint32_t, tRunPlan> plans;
std::vector<uint32_t> executed;

// Called first in each run, before EIP is advanced, so it records the run's own address.
extern "C" void LogRun() noexcept { executed.push_back(cpu->EIP); }

// Builds the run for the current entry at the page's next free host byte. The code executes once
// under a temporary RET, then the epilogue is written, the exits are patched to it and the run is
// filed with its cycles and length. During that first execution the exits still lead to the stub,
// so a run that stops early returns here and not into an epilogue that does not exist yet.
void Translate() {
    tCPU_Cache& page = *cells->CurPage;
    tCPU_CacheEntry& head = *cells->CurEntry;
    const uint32_t addr = page.GuestBase + head.Index;
    const tRunPlan plan = plans.count(addr) != 0 ? plans[addr] : tRunPlan{};
    uint8_t* start = page.HostBase + page.HostUsed;
    EmitAt(start, CodeCache_WriteDelta());
    Xlat86_BeginRun();
    Xlat86_InstrStartEIP = cpu->EIP;
    EmitCallRel(HelperVeneer(&LogRun, tHelperKind::NoArguments));
    if (plan.body) plan.body(start);
    EmitAddMem32Imm32(LowAddress(&cpu->EIP), plan.length);
    uint8_t* end = EmitCursor;
    EmitRet();
    x86_enter(start);
    // Moves the cursor back onto the temporary RET, so the epilogue overwrites it. Otherwise the
    // finished run would return there and never chain.
    EmitCursor = end;
    Xlat86_PatchExits(Xlat86_EmitBlockEpilogue());
    test::FileStandInRun(page, head, start, plan.cycles, plan.length);
}

class Runs : public ::testing::Test {
protected:
    void SetUp() override {
        // Plans and log are globals shared by the tests, so each test starts by emptying them.
        plans.clear();
        executed.clear();
        CPU86_SetTranslator(&Translate);
    }
    // Translates the runs from Addr on for Cycles, then puts the current
    // entry back at Addr, as the loop leaves it before a call.
    void TranslateFrom(uint32_t addr, int32_t cycles) {
        // With three-cycle runs a budget of 12 covers four of them, 0x100 to 0x10C. Translating
        // also executes each run, so the log is cleared at the end to leave only what the test
        // itself causes.
        core_.StartAt(addr);
        core_.cpu->Execute(cycles);
        PositionAt(addr);
        executed.clear();
    }
    void PositionAt(uint32_t addr) {
        core_.StartAt(addr);
        // The lookup settles the page and index from EIP. The entry pointer is then set from them
        // by hand, because CallOnce and the epilogue both start from it.
        CodeCache_Lookup();
        cells->CurEntry = &cells->CurPage->Entries[cells->CurIndex];
    }
    // One call of the current entry's code, as one step of the loop makes it.
    void CallOnce(int32_t remaining) {
        // Bypasses the loop, so nothing is charged or delivered afterwards and the cells show
        // exactly what the epilogue left.
        cells->Remaining = remaining;
        x86_enter(cells->CurEntry->Code);
    }

    X86Core core_;
};

TEST_F(Runs, ChainThroughTheEpilogueWhileNoInterruptCheckIsAsked) {
    TranslateFrom(0x100, 12);
    core_.cpu->IRQCheck = 0;
    // The remainder goes 10, 7, 4, 1. The fourth run would bring it to -2, so it returns without
    // charging.
    CallOnce(10);
    EXPECT_EQ(executed, (std::vector<uint32_t>{0x100, 0x104, 0x108, 0x10C})) << "one call, four runs";
    EXPECT_EQ(cells->Remaining, 1) << "the last run is left for the loop to charge";
    EXPECT_EQ(cells->CurIndex, 0x10Cu);
    EXPECT_EQ(cells->CurEntry, CodeCache_EntryAt(0x10C));
}

TEST_F(Runs, ReturnAtEveryRunEndWhileAnInterruptCheckIsAsked) {
    TranslateFrom(0x100, 12);
    core_.cpu->IRQCheck = kCpuTrue;
    // IF has to be set here, because with IF clear the chained epilogue passes over the interrupt
    // check.
    core_.cpu->EFLAGS |= kFlagIF;
    CallOnce(10);
    EXPECT_EQ(executed, (std::vector<uint32_t>{0x100}));
    EXPECT_EQ(cells->Remaining, 10) << "uncharged: the loop charges";
    EXPECT_EQ(cells->CurIndex, 0x100u);
}

// With IF clear the loop does nothing with an interrupt check: the plain
// epilogue returns all the same, the chained one goes on.
TEST_F(Runs, WithIFClearAnInterruptCheckEndsOnlyThePlainRun) {
    for (bool chaining : {false, true}) {
        SCOPED_TRACE(chaining ? "chained" : "plain");
        const bool was = CPU86_ChainingOn();
        CPU86_SetChaining(chaining);
        // The epilogue's form is fixed when a run is translated, so runs from the earlier pass
        // must be dropped for the new setting to have any effect.
        core_.cpu->InvalidateCode(-1);
        TranslateFrom(0x100, 12);
        // Restored before the checks, as the setting is needed only while translating.
        CPU86_SetChaining(was);
        core_.cpu->IRQCheck = kCpuTrue;
        core_.cpu->EFLAGS &= ~kFlagIF;
        CallOnce(10);
        EXPECT_EQ(executed.size(), chaining ? 4u : 1u);
    }
}

TEST_F(Runs, ReturnWhileAnEventIsPending) {
    TranslateFrom(0x100, 12);
    core_.cpu->IRQCheck = 0;
    // Queued after the translation and followed by a direct call, so the epilogue meets the event
    // before the loop can deal with it.
    CPU86_QueueBreak(false);
    CallOnce(10);
    EXPECT_EQ(executed, (std::vector<uint32_t>{0x100}));
}

TEST_F(Runs, ARunWhoseCyclesEqualTheRemainderReturnsUncharged) {
    TranslateFrom(0x100, 12);
    core_.cpu->IRQCheck = 0;
    // Three cycles minus three leaves zero, and the epilogue goes on only above zero. With four,
    // one cycle is left, so 0x104 runs as well and returns there.
    CallOnce(3);
    EXPECT_EQ(executed, (std::vector<uint32_t>{0x100}));
    EXPECT_EQ(cells->Remaining, 3);
    CallOnce(4);
    EXPECT_EQ(executed.size(), 3u) << "one cycle more and it chains once";
}

TEST_F(Runs, ARunWhoseNextEntryLiesInAnotherPageReturnsToTheLoop) {
    // The next index would be 0x3FC + 4 = 0x400, which is no longer below the page size. The
    // epilogue can only index entries of the current page, so it returns before storing anything.
    TranslateFrom(0x3FC, 1);
    core_.cpu->IRQCheck = 0;
    CallOnce(100);
    EXPECT_EQ(executed, (std::vector<uint32_t>{0x3FC}));
    EXPECT_EQ(cells->CurIndex, 0x3FCu);
    EXPECT_EQ(cells->Remaining, 100);
}

TEST_F(Runs, TheLoopChargesTheRunThatReturnedNotTheOneItCalled) {
    // The three runs have different costs, so the total shows which entry was charged last.
    plans[0x100] = {4, 2, nullptr};
    plans[0x104] = {2, 5, nullptr};
    plans[0x106] = {3, 3, nullptr};
    TranslateFrom(0x100, 9); // returns at every run end: IRQCheck is set after Reset
    core_.cpu->IRQCheck = 0;
    core_.cpu->Execute(9);
    EXPECT_EQ(executed, (std::vector<uint32_t>{0x100, 0x104, 0x106}));
    // The epilogues charge 2 and 5, leaving 2 of the 9 cycles. The run at 0x106 returns and the
    // loop adds its 3, which makes 10. Charging the run it called would give only 9.
    EXPECT_EQ(core_.cpu->SliceCycles, 10);
    EXPECT_EQ(core_.cpu->EIP, 0x109u);
    EXPECT_EQ(cells->CurIndex, 0x109u) << "the position follows EIP";
}

TEST_F(Runs, ChainingIntoUntranslatedCodeTranslatesItOnTheWay) {
    core_.cpu->IRQCheck = 0;
    core_.StartAt(0x100);
    // Nothing is translated beforehand. Three runs use 9 of the 10 cycles, so a fourth is still
    // started and the slice ends at 12.
    core_.cpu->Execute(10);
    EXPECT_EQ(executed, (std::vector<uint32_t>{0x100, 0x104, 0x108, 0x10C}));
    EXPECT_EQ(core_.cpu->SliceCycles, 12);
    EXPECT_EQ(core_.cpu->EIP, 0x110u);
}

// A two-instruction run whose first instruction calls Helper and tests the
// pending event; each instruction stores its InstrInfo (length 2 and the
// offset of its NOP slot) and the second counts its executions in OpTemp[3].
bool armed = false;

void EmitTwoInstructions(uint8_t* start, void (*helper)() noexcept) {
    for (int i = 0; i < 2; ++i) {
        uint8_t* info = EmitCursor;
        // The offset of the NOP slot is not known yet, so a zero is stored for now and replaced
        // once the instruction has been emitted.
        EmitMovMem32Imm32(LowAddress(&cells->InstrInfo), 0);
        // EIP moves on before the helper is called, so a callback sees the address of the next
        // instruction.
        EmitAddMem32Imm32(LowAddress(&cpu->EIP), 2);
        if (i == 0) {
            EmitCallRel(HelperVeneer(helper, tHelperKind::NoArguments));
            Xlat86_EmitFaultCheck();
        } else {
            EmitAddMem32Imm32(LowAddress(&cells->OpTemp[3]), 1);
        }
        const auto slot = static_cast<uint32_t>(EmitCursor - start);
        // The low half holds the length, 2, and the high half the slot's offset from the run's
        // start.
        const uint32_t value = (slot << 16) | 2;
        // The immediate of the store begins six bytes in, after two opcode bytes and a four-byte
        // displacement.
        std::memcpy(EmitWritable(info + 6), &value, 4);
        EmitNop();
    }
    // Takes back the 4 that the two instructions added, because Translate adds the whole length at
    // the run's end. A run that stops after its first instruction never gets here and keeps EIP at
    // 0x102.
    EmitAddMem32Imm32(LowAddress(&cpu->EIP), static_cast<uint32_t>(-4));
}

void RaiseGPWhenArmed() noexcept {
    // Quiet unless armed, since translating a run also executes it and the fault would otherwise
    // come too early.
    if (armed) CPU86_RaiseGP(0);
}

void RetranslateWhenArmed() noexcept {
    if (armed) CPU86_RequestRetranslate();
}

// Keeps the address StopSlice returned, so that the test can check it after the loop has ended.
uint32_t stoppedAt = 0;
void StopWhenArmed() noexcept {
    if (armed) stoppedAt = cpu->StopSlice();
}

class ArmedRuns : public Runs {
protected:
    // Translates the run at 0x100 unarmed, then arms its helper.
    void Prepare(void (*helper)() noexcept) {
        // The lambda in the plan has no captures and reads the helper from this static. The
        // assignment is separate because a static's initializer runs only once and would keep the
        // first test's helper.
        static void (*current)() noexcept = nullptr;
        current = helper;
        plans[0x100].body = [](uint8_t* start) { EmitTwoInstructions(start, current); };
        armed = false;
        // Three cycles cover just the run at 0x100.
        TranslateFrom(0x100, 3);
        // The translating pass has already counted the second instruction once, so the counter
        // starts again from zero.
        cells->OpTemp[3] = 0;
        armed = true;
    }
    void TearDown() override { armed = false; }
};

TEST_F(ArmedRuns, AFaultAbortsItsInstructionAndIsDeliveredBetweenRuns) {
    // Vector 13 lies at 13 * 4 = 52 in the real-mode table. Its bytes, low first, give offset
    // 0300h and then segment 0.
    core_.bus.load(13 * 4, {0x00, 0x03, 0x00, 0x00}); // #GP leads to 0000:0300h
    Prepare(&RaiseGPWhenArmed);
    core_.cpu->ESP = 0x1000;
    core_.cpu->IRQCheck = 0;
    // The delivery costs what an INT costs; the handler's run follows.
    core_.cpu->Execute(4 + CPU86_CycleTable.Cost[0xCD][0]);
    EXPECT_EQ(cells->OpTemp[3], 0u) << "the second instruction never ran";
    ASSERT_EQ(executed.size(), 2u);
    EXPECT_EQ(executed[0], 0x100u);
    EXPECT_EQ(executed[1], 0x300u) << "delivered through the vector table";
    // Delivery pushes FLAGS, CS and IP, six bytes from 0x1000 down, so the IP lies at 0xFFA.
    EXPECT_EQ(core_.bus.ram[0xFFA] | (core_.bus.ram[0xFFB] << 8), 0x100) << "the faulting instruction's IP";
    // The faulting run's entry points to the translate stub again, so the next visit to 0x100
    // builds a new run.
    EXPECT_EQ(CodeCache_EntryAt(0x100)->Code, reinterpret_cast<const void*>(&CodeCache_TranslateStub));
}

TEST_F(ArmedRuns, AFaultOnAFullQueueStillAbortsItsInstruction) {
    Prepare(&RaiseGPWhenArmed);
    // These three fill the queue, and the #GP raised by the run is the fourth event. It must still
    // stop the instruction, and it also leaves a shutdown to be taken.
    for (int32_t v : {13, 12, 11}) CPU86_QueueFault(v, 0, false);
    // Queued before the run: the loop would deliver them first, so the run
    // is called directly, as the loop's step calls it.
    PositionAt(0x100);
    CallOnce(4);
    EXPECT_EQ(cells->OpTemp[3], 0u) << "the second instruction never ran";
    EXPECT_EQ(core_.cpu->EIP, 0x100u);
    EXPECT_EQ(CPU86_FaultCount(), 4u);
    EXPECT_TRUE(CPU86_TakeShutdown());
}

TEST_F(ArmedRuns, ARetranslateRequestEndsTheRunAfterItsInstructionAndTranslatesFromThere) {
    Prepare(&RetranslateWhenArmed);
    core_.cpu->IRQCheck = 0;
    // The interrupted run costs 3, so a budget of 4 leaves one cycle to start the run at 0x102.
    core_.cpu->Execute(4);
    EXPECT_EQ(executed, (std::vector<uint32_t>{0x100, 0x102})) << "the second instruction begins a new run";
    // The run at 0x102 has no plan and so gets no body, which is why the counter stays at zero.
    EXPECT_EQ(cells->OpTemp[3], 0u);
    EXPECT_EQ(cells->PendingVector, -1);
    EXPECT_EQ(CodeCache_EntryAt(0x100)->Code, reinterpret_cast<const void*>(&CodeCache_TranslateStub));
    // An entry that is its own head begins a run instead of lying inside one.
    EXPECT_EQ(CodeCache_EntryAt(0x102)->Head, CodeCache_EntryAt(0x102));
}

TEST_F(ArmedRuns, StopSliceFromACallbackEndsTheLoopAfterTheInstruction) {
    Prepare(&StopWhenArmed);
    core_.cpu->IRQCheck = 0;
    core_.cpu->Execute(100);
    EXPECT_EQ(stoppedAt, 0x102u) << "CS base + EIP of the next instruction";
    EXPECT_EQ(core_.cpu->EIP, 0x102u);
    EXPECT_EQ(cells->OpTemp[3], 0u);
    EXPECT_EQ(executed.size(), 1u) << "the loop ended after that instruction";
    // The whole run's three cycles are charged, although only its first instruction was executed.
    EXPECT_EQ(core_.cpu->SliceCycles, 3);
}

TEST_F(ArmedRuns, StopSliceBetweenSlicesPatchesNothing) {
    Prepare(&StopWhenArmed);
    // The helper must stay quiet, as the test calls StopSlice itself with no run under way.
    armed = false;
    PositionAt(0x100);
    const uint8_t* code = static_cast<const uint8_t*>(cells->CurEntry->Code);
    cells->InstrInfo = 0;
    // The first instruction's InstrInfo (after the 5-byte log call) names its NOP slot.
    std::memcpy(&cells->InstrInfo, code + 5 + 6, 4);
    // InstrInfo now names a real slot, just as it would after a run had ended. A StopSlice that
    // trusted it outside a run would overwrite this NOP.
    const uint32_t slot = cells->InstrInfo >> 16;
    // Makes sure that the offset really leads to the NOP, since the later check would prove
    // nothing at a wrong address.
    ASSERT_EQ(code[slot], 0x90);
    EXPECT_EQ(core_.cpu->StopSlice(), 0x100u);
    EXPECT_EQ(code[slot], 0x90) << "outside a run the slot belongs to no running code";
    EXPECT_EQ(CodeCache_EntryAt(0x100)->Code, reinterpret_cast<const void*>(&CodeCache_TranslateStub));
}

} // namespace
