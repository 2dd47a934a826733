// The Z80 core as the framework drives it: T-states of the instructions whose
// timing the core decides itself, the interrupt machinery, flag rules, the
// slice accounting, memory and port access, and the record's operations.

#include "cpu/z80/CPU_Z80.h"
#include "support/CpuTestBus.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <string>
#include <vector>

namespace velmoran {
namespace {

// Drives the Z80 core through Execute on a test bus and checks what it leaves in registers, RAM,
// cycle counts and the bus logs. SetUp gives a test a fresh core and bus; the test then places
// code, sets registers and mostly advances with Step, which runs one instruction or interrupt
// entry. Two derived fixtures run tables of timing and flag cases the same way. Interrupt tests
// set the request on the bus and IRQCheck on the core together, because the core asks the bus only
// while IRQCheck is set.
class Z80Test : public ::testing::Test {
protected:
    void SetUp() override { Start(true); }

    // Can be called again inside a test to start over, which drops RAM and logs. The bus is
    // replaced before attach, so the core is tied to the new state. With publishRam false, memory
    // accesses go through the byte callbacks and can be counted.
    void Start(bool publishRam) {
        cpu = Z80_CreateCore();
        bus = test::CpuTestBus();
        bus.attach(*cpu, publishRam);
        cpu->Init();
    }

    // Runs one instruction or one interrupt entry; answers its T-states.
    int Step() {
        // An instruction that has started runs to its end, so a budget of 1 T-state gives exactly
        // one, even a CALL of 17.
        cpu->Execute(1);
        const int cycles = cpu->SliceCycles;
        cpu->SliceCycles = 0;
        return cycles;
    }

    uint16_t StackWord(uint16_t address) const {
        // Low byte first; the cast wraps the second address, so a word at FFFF takes its high byte
        // from 0000.
        return static_cast<uint16_t>(bus.ram[address] | bus.ram[static_cast<uint16_t>(address + 1)] << 8);
    }

    // Raises a maskable interrupt with `busByte` on the data bus.
    void RaiseIRQ(uint8_t busByte, int number = 0) {
        bus.pendingVector = number;
        bus.pendingAddress = busByte;
        // Without this the core would not ask the bus, and the pending request would go unnoticed.
        cpu->IRQCheck = 0xFF;
    }

    // Sets the flip-flops directly instead of running EI, so no EI delay applies and the next Step
    // can take an interrupt.
    void EnableInterrupts(int mode) {
        cpu->IFF1 = cpu->IFF2 = 0xFF;
        cpu->IM = static_cast<uint8_t>(mode);
    }

    tCPUZ80State* cpu = nullptr;
    test::CpuTestBus bus;
};

// --- T-states ------------------------------------------------------------------------------------------

struct TimingCase {
    const char* name;
    std::vector<uint8_t> code; // placed at 0
    std::function<void(tCPUZ80State&)> setup;
    std::vector<int> steps; // T-states of each step
    uint16_t pcAfter;
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class Z80TimingTest : public Z80Test, public ::testing::WithParamInterface<TimingCase> {};

// The number of entries in steps decides how many times the core runs. Code goes to 0, where PC
// starts; SP points at zeroed RAM, which is why a taken RET lands on 0000.
TEST_P(Z80TimingTest, ChargesEachStep) {
    const TimingCase& row = GetParam();
    for (size_t i = 0; i < row.code.size(); ++i) bus.ram[i] = row.code[i];
    cpu->SP = 0x8000;
    if (row.setup) row.setup(*cpu);
    for (size_t i = 0; i < row.steps.size(); ++i) EXPECT_EQ(Step(), row.steps[i]) << "step " << i;
    EXPECT_EQ(cpu->PC, row.pcAfter);
}

// The conditional rows all test NZ, so Z set means not taken and Z clear means taken.
void ZeroSet(tCPUZ80State& c) { c.F = kZ80FlagZ; }
void ZeroClear(tCPUZ80State& c) { c.F = 0; }

// Relative jumps count from the byte after the instruction: JR with 05 at address 0 gives 2 + 5 =
// 0007. FE is -2, so DJNZ jumps to itself, and B = 3 costs 13, 13 and then 8 when B reaches 0.
const TimingCase kTimingCases[] = {
    {"JrNzNotTaken", {0x20, 0x05}, ZeroSet, {7}, 0x0002},
    {"JrNzTaken", {0x20, 0x05}, ZeroClear, {12}, 0x0007},
    {"CallNzNotTaken", {0xC4, 0x34, 0x12}, ZeroSet, {10}, 0x0003},
    {"CallNzTaken", {0xC4, 0x34, 0x12}, ZeroClear, {17}, 0x1234},
    {"RetNzNotTaken", {0xC0}, ZeroSet, {5}, 0x0001},
    {"RetNzTaken", {0xC0}, ZeroClear, {11}, 0x0000},
    {"DjnzLastRound", {0x10, 0xFE}, [](tCPUZ80State& c) { c.B() = 1; }, {8}, 0x0002},
    {"DjnzLoops", {0x10, 0xFE}, [](tCPUZ80State& c) { c.B() = 3; }, {13, 13, 8}, 0x0002},
    {"LdirThreeBytes",
     {0xED, 0xB0},
     [](tCPUZ80State& c) {
         // Every repetition is a step of its own: BC goes 3, 2, 1, 0, costing 21 T-states while it
         // is not yet 0 and 16 on the last byte.
         c.HL.w = 0x4000;
         c.DE.w = 0x5000;
         c.BC.w = 3;
     },
     {21, 21, 16},
     0x0002},
    {"CpirMatchAtSecondByte",
     {0xED, 0xB1},
     [](tCPUZ80State& c) {
         c.HL.w = 0x0000; // the ED itself, then B1 matches
         // BC is larger than needed: it is still 3 after the second compare, so the match and not
         // the count ends the loop.
         c.BC.w = 5;
         c.A = 0xB1;
     },
     {21, 16},
     0x0002},
    {"IgnoredPrefixThenNop", {0xDD, 0x00}, nullptr, {4, 4}, 0x0002},
    {"DoublePrefixThenLdIx", {0xDD, 0xDD, 0x21, 0x34, 0x12}, nullptr, {4, 14}, 0x0005},
    {"LdIxNn", {0xDD, 0x21, 0x34, 0x12}, nullptr, {14}, 0x0004},
    {"LdIyDisplacementN", {0xFD, 0x36, 0x05, 0xAA}, nullptr, {19}, 0x0004},
    {"IncIndexHalf", {0xDD, 0x24}, nullptr, {9}, 0x0002},
    {"IndexedRotate", {0xDD, 0xCB, 0x05, 0x06}, nullptr, {23}, 0x0004},
    {"IndexedBit", {0xDD, 0xCB, 0x05, 0x46}, nullptr, {20}, 0x0004},
    {"CbRegister", {0xCB, 0x00}, nullptr, {8}, 0x0002},
    {"CbMemory", {0xCB, 0x06}, nullptr, {15}, 0x0002},
    {"CbBitMemory", {0xCB, 0x46}, nullptr, {12}, 0x0002},
    {"EdUndefined", {0xED, 0x00}, nullptr, {8}, 0x0002},
    {"EdNegMirror", {0xED, 0x4C}, nullptr, {8}, 0x0002},
    {"HaltRepeats", {0x76}, nullptr, {4, 4, 4}, 0x0000},
    {"Rst", {0xDF}, nullptr, {11}, 0x0018},
    {"ExSpHl", {0xE3}, nullptr, {19}, 0x0001},
};

// GoogleTest needs the names from this generator to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, Z80TimingTest, ::testing::ValuesIn(kTimingCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Z80Test, LdirClearsParityOverflowWhenDone) {
    bus.load(0, {0xED, 0xB0});
    bus.load(0x4000, {1, 2, 3});
    cpu->HL.w = 0x4000;
    cpu->DE.w = 0x5000;
    cpu->BC.w = 3;
    Step();
    // P/V tells whether BC is still nonzero after the decrement: 3 to 2 sets it, and the two
    // further steps bring BC to 0 and clear it.
    EXPECT_TRUE(cpu->F & kZ80FlagPV);
    Step();
    Step();
    EXPECT_FALSE(cpu->F & kZ80FlagPV);
    EXPECT_EQ(cpu->BC.w, 0);
    EXPECT_EQ(bus.ram[0x5002], 3);
}

TEST_F(Z80Test, NotTakenBranchesReadNoOperand) {
    Start(false);                                      // every access through the callbacks
    bus.load(0, {0xC4, 0x34, 0x12, 0xCA, 0x34, 0x12}); // CALL NZ,1234; JP Z,1234
    cpu->F = kZ80FlagZ;
    EXPECT_EQ(Step(), 10);
    // The one callback is the opcode fetch. PC still skips the two operand bytes, so the next step
    // fetches at 3 and the total becomes 2.
    EXPECT_EQ(bus.byteCallbacks, 1);
    cpu->F = 0;
    EXPECT_EQ(Step(), 10);
    EXPECT_EQ(bus.byteCallbacks, 2);
    EXPECT_EQ(cpu->PC, 6);
}

TEST_F(Z80Test, BudgetOfZeroRunsNothing) {
    cpu->Execute(0);
    // A slice that runs nothing reports 1 T-state, not 0.
    EXPECT_EQ(cpu->SliceCycles, 1);
    EXPECT_EQ(cpu->PC, 0);
}

TEST_F(Z80Test, LastInstructionMayOverrunTheBudget) {
    bus.load(0, {0x00, 0xC3, 0x00, 0x00}); // NOP; JP 0
    cpu->Execute(10);
    EXPECT_EQ(cpu->SliceCycles, 4 + 10); // the JP starts with 6 left
    EXPECT_EQ(cpu->TotalCycles, 14);
    EXPECT_EQ(cpu->PC, 0);
}

// --- Interrupts ----------------------------------------------------------------------------------------

TEST_F(Z80Test, EiHoldsTheInterruptForThreeInstructions) {
    bus.load(0, {0xFB, 0x00, 0x00, 0x00, 0x00});
    cpu->IM = 1;
    cpu->SP = 0x8000;
    // Raised before EI has run, so the request is already waiting when interrupts become enabled.
    RaiseIRQ(0xFF);
    EXPECT_EQ(Step(), 4); // EI
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Step(), 4) << "instruction " << i;
    EXPECT_EQ(cpu->PC, 4);
    EXPECT_EQ(Step(), 13);
    EXPECT_EQ(cpu->PC, 0x0038);
    EXPECT_EQ(StackWord(cpu->SP), 4);
    // False records a query and true an acknowledge. A single false means the bus was not asked
    // while EI held the interrupt back.
    EXPECT_EQ(bus.irqLog, (std::vector<bool>{false, true}));
}

TEST_F(Z80Test, Mode2JumpsThroughTheVectorTable) {
    EnableInterrupts(2);
    cpu->I = 0x80;
    cpu->PC = 0x1000;
    cpu->SP = 0x8000;
    bus.load(0x80FE, {0x34, 0x12});
    RaiseIRQ(0xFE);
    EXPECT_EQ(Step(), 19);
    EXPECT_EQ(cpu->PC, 0x1234);
    EXPECT_EQ(StackWord(cpu->SP), 0x1000);
    EXPECT_EQ(cpu->IFF1, 0);
    EXPECT_EQ(cpu->IFF2, 0);
}

TEST_F(Z80Test, Mode0RunsTheRestartOnTheBus) {
    EnableInterrupts(0);
    cpu->PC = 0x1000;
    cpu->SP = 0x8000;
    // The restart address is bits 3 to 5 of the opcode: D7h & 38h = 10h.
    RaiseIRQ(0xD7); // RST 10h
    EXPECT_EQ(Step(), 11);
    EXPECT_EQ(cpu->PC, 0x0010);
    EXPECT_EQ(StackWord(cpu->SP), 0x1000);
    EXPECT_EQ(cpu->IFF1, 0);
    EXPECT_FALSE(cpuHasFault(*cpu));
}

TEST_F(Z80Test, Mode0WithAnotherByteIsReportedNotRun) {
    EnableInterrupts(0);
    cpu->PC = 0x1000;
    cpu->SP = 0x8000;
    RaiseIRQ(0x00);
    // A budget of 100 leaves room for many instructions, so the unchanged PC shows that the fault
    // ended the slice and did not merely use it up.
    cpu->Execute(100);
    EXPECT_STREQ(cpu->FaultText, kZ80ErrorIM0);
    EXPECT_EQ(cpu->SliceCycles, 1); // nothing ran
    EXPECT_EQ(cpu->PC, 0x1000);
    EXPECT_EQ(cpu->SP, 0x8000);
    EXPECT_EQ(bus.irqLog, (std::vector<bool>{false})); // never acknowledged
}

TEST_F(Z80Test, NmiKeepsIff2AndIgnoresTheEiDelay) {
    bus.load(0, {0xFB, 0x00});
    cpu->SP = 0x8000;
    Step(); // EI
    cpu->NMIRequest = 0xFF;
    EXPECT_EQ(Step(), 11);
    EXPECT_EQ(cpu->PC, 0x0066);
    EXPECT_EQ(StackWord(cpu->SP), 1);
    EXPECT_EQ(cpu->IFF1, 0);
    // IFF2 keeps the state from before the NMI, which RETN later copies back to IFF1.
    EXPECT_EQ(cpu->IFF2, 0xFF);
    EXPECT_EQ(cpu->NMIRequest, 0);
}

TEST_F(Z80Test, NmiComesFirstAndTheIrqWaitsForRetn) {
    EnableInterrupts(1);
    cpu->PC = 0x1000;
    cpu->SP = 0x8000;
    bus.load(0x0066, {0xED, 0x45}); // RETN
    bus.load(0x1000, {0x00});
    RaiseIRQ(0xFF);
    cpu->NMIRequest = 0xFF;
    EXPECT_EQ(Step(), 11);
    EXPECT_EQ(cpu->PC, 0x0066);
    EXPECT_EQ(Step(), 14); // RETN runs: IFF1 is clear, so the IRQ waits
    EXPECT_EQ(cpu->PC, 0x1000);
    // RETN restored IFF1 from IFF2, so the waiting IRQ is taken in the next step, before the NOP
    // at 1000 runs.
    EXPECT_EQ(cpu->IFF1, 0xFF);
    EXPECT_EQ(Step(), 13);
    EXPECT_EQ(cpu->PC, 0x0038);
}

TEST_F(Z80Test, InterruptStepsPastAnExecutedHalt) {
    EnableInterrupts(1);
    cpu->PC = 0x0010;
    cpu->SP = 0x8000;
    bus.load(0x0010, {0x76});
    EXPECT_EQ(Step(), 4);
    EXPECT_EQ(Step(), 4);
    EXPECT_EQ(cpu->PC, 0x0010);
    RaiseIRQ(0xFF);
    EXPECT_EQ(Step(), 13);
    // PC stayed on the HALT at 0010 while it repeated. The entry pushes the address after it, or
    // the handler would return into the same HALT.
    EXPECT_EQ(StackWord(cpu->SP), 0x0011);
    EXPECT_EQ(cpu->Halted, 0);
}

TEST_F(Z80Test, HaltThatHasNotRunIsNotSkipped) {
    EnableInterrupts(1);
    cpu->PC = 0x0010;
    cpu->SP = 0x8000;
    bus.load(0x0010, {0x76});
    RaiseIRQ(0xFF);
    EXPECT_EQ(Step(), 13);
    // Same code as in the test before, but the IRQ arrives first. The return address stays on the
    // HALT so that it runs afterwards; the core must go by Halted, not by the opcode at PC.
    EXPECT_EQ(StackWord(cpu->SP), 0x0010);
}

TEST_F(Z80Test, NoPendingInterruptStopsThePolling) {
    EnableInterrupts(1);
    cpu->IRQCheck = 0xFF;
    // The first step asks the bus, finds nothing and clears IRQCheck; the second does not ask
    // again, so the log holds one entry.
    Step();
    Step();
    EXPECT_EQ(cpu->IRQCheck, 0);
    EXPECT_EQ(bus.irqLog.size(), 1u);
}

TEST_F(Z80Test, HandledSoftInterruptLeavesTheStackAlone) {
    EnableInterrupts(1);
    cpu->PC = 0x1000;
    cpu->SP = 0x8000;
    std::vector<uint16_t> numbers;
    // Returning true takes the interrupt over: the handler's 100 T-states are added to the entry's
    // 13, nothing is pushed and IFF1 stays set, but the bus still gets its acknowledge.
    bus.onSoftInt = [&](uint16_t n, uint32_t, int32_t& cycles) {
        numbers.push_back(n);
        cycles = 100;
        return true;
    };
    RaiseIRQ(0xFF, 5);
    EXPECT_EQ(Step(), 100 + 13);
    EXPECT_EQ(numbers, (std::vector<uint16_t>{5}));
    EXPECT_EQ(cpu->PC, 0x1000);
    EXPECT_EQ(cpu->SP, 0x8000);
    EXPECT_EQ(cpu->IFF1, 0xFF);
    EXPECT_EQ(bus.irqLog, (std::vector<bool>{false, true}));
}

TEST_F(Z80Test, HandledRestartPushesNothing) {
    bus.load(0, {0xEF}); // RST 28h
    cpu->SP = 0x8000;
    // RST 28h reaches the handler as number FFF5. Once handled, PC just moves on to 1, and the 7
    // T-states come on top of the 11 of the RST.
    bus.onSoftInt = [](uint16_t n, uint32_t, int32_t& cycles) {
        cycles = 7;
        return n == 0xFFF5;
    };
    EXPECT_EQ(Step(), 11 + 7);
    EXPECT_EQ(cpu->PC, 1);
    EXPECT_EQ(cpu->SP, 0x8000);
}

// --- Flags ---------------------------------------------------------------------------------------------

struct FlagCase {
    const char* name;
    std::vector<uint8_t> code;
    std::function<void(tCPUZ80State&)> setup;
    uint8_t a;
    uint8_t f;
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class Z80FlagTest : public Z80Test, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(Z80FlagTest, GivesTheResultAndFlags) {
    const FlagCase& row = GetParam();
    for (size_t i = 0; i < row.code.size(); ++i) bus.ram[i] = row.code[i];
    // Called without a check, unlike in the timing table, so a row here must have a setup: an
    // empty std::function would throw.
    row.setup(*cpu);
    Step();
    EXPECT_EQ(cpu->A, row.a);
    // F is compared whole, bits 5 and 3 included. AddOverflow, for one, enters with both set and
    // expects both clear.
    EXPECT_EQ(cpu->F, row.f) << std::hex << "F is " << int(cpu->F) << ", expected " << int(row.f);
}

constexpr uint8_t S = kZ80FlagS, Z = kZ80FlagZ, H = kZ80FlagH, PV = kZ80FlagPV, N = kZ80FlagN, C = kZ80FlagC;
constexpr uint8_t Bits53 = kZ80FlagY | kZ80FlagX;

// Captures by value, because the table keeps the lambda after this call has returned.
auto AF(uint8_t a, uint8_t f) {
    return [a, f](tCPUZ80State& c) {
        c.A = a;
        c.F = f;
    };
}

// DAA on 9Ah adds 66h and wraps to 00 with carry; on 3Ch only the low digit is above 9, so adding
// 06h gives 42h. P/V is parity there, but signed overflow in the arithmetic rows, as with 7Fh + 1
// = 80h. SRA turns 81h into C0h and puts the lost bit 0 in carry.
const FlagCase kFlagCases[] = {
    {"DaaOn9A", {0x27}, AF(0x9A, 0), 0x00, Z | H | PV | C},
    {"DaaAfterAdd", {0x27}, AF(0x3C, 0), 0x42, H | PV},
    {"NegOf80", {0xED, 0x44}, AF(0x80, 0), 0x80, S | PV | N | C},
    {"NegOf0", {0xED, 0x44}, AF(0x00, 0), 0x00, Z | N},
    {"ScfKeepsBits53", {0x37}, AF(0x12, Bits53 | H | N), 0x12, Bits53 | C},
    {"CplKeepsBits53", {0x2F}, AF(0x0F, Bits53 | C), 0xF0, Bits53 | H | N | C},
    {"CcfMovesCarryIntoH", {0x3F}, AF(0x12, Bits53 | C), 0x12, H},
    {"AddOverflow", {0xC6, 0x01}, AF(0x7F, Bits53), 0x80, S | H | PV},
    {"SubHalfBorrow", {0xD6, 0x01}, AF(0x10, 0), 0x0F, H | N},
    {"CompareKeepsA", {0xFE, 0x02}, AF(0x01, 0), 0x01, S | H | N | C},
    {"XorSelf", {0xAF}, AF(0x5A, C), 0x00, Z | PV},
    {"IncWraps", {0x3C}, AF(0xFF, C), 0x00, Z | H | C},
    {"DecOverflow", {0x3D}, AF(0x80, 0), 0x7F, H | PV | N},
    {"BitKeepsSignWhenSet", {0xCB, 0x5F}, AF(0x08, S | C), 0x08, S | H | C},
    {"BitSevenSetsSign", {0xCB, 0x7F}, AF(0x80, 0), 0x80, S | H},
    {"BitZeroOfZero", {0xCB, 0x47}, AF(0x00, S), 0x00, Z | PV | H},
    {"SllShiftsInOne", {0xCB, 0x37}, AF(0x80, 0), 0x01, C},
    {"SraKeepsSign", {0xCB, 0x2F}, AF(0x81, 0), 0xC0, S | PV | C},
    {"LdAIShowsIff2",
     {0xED, 0x57},
     [](tCPUZ80State& c) {
         c.I = 0x80;
         c.IFF2 = 0xFF;
         c.F = C;
     },
     0x80,
     S | PV | C},
};

INSTANTIATE_TEST_SUITE_P(Table, Z80FlagTest, ::testing::ValuesIn(kFlagCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Z80Test, SbcHlWithCarry) {
    bus.load(0, {0xED, 0x52}); // SBC HL,DE
    // HL and DE are still 0, so this computes 0 - 0 - 1: the carry alone makes the result FFFF and
    // the borrow.
    cpu->F = C;
    EXPECT_EQ(Step(), 15);
    EXPECT_EQ(cpu->HL.w, 0xFFFF);
    EXPECT_EQ(cpu->F, S | H | N | C);
}

TEST_F(Z80Test, AddHlKeepsSignZeroAndParity) {
    bus.load(0, {0x09}); // ADD HL,BC
    cpu->HL.w = 0x0FFF;
    cpu->BC.w = 1;
    // S, Z and P/V go in set and must come out set, although 1000h is neither zero nor negative.
    // Only H, from the carry out of bit 11, and N change.
    cpu->F = S | Z | PV | N;
    Step();
    EXPECT_EQ(cpu->HL.w, 0x1000);
    EXPECT_EQ(cpu->F, S | Z | PV | H);
}

// --- R, index registers and ED oddities --------------------------------------------------------------------

TEST_F(Z80Test, RefreshCountsEveryOpcodeFetchAndKeepsBit7) {
    bus.load(0, {0xED, 0x4F, 0x00, 0xDD, 0x00, 0xED, 0x5F}); // LD R,A; NOP; DD; NOP; LD A,R
    cpu->A = 0xFE;
    Step();
    EXPECT_EQ(cpu->R, 0xFE);
    Step();
    EXPECT_EQ(cpu->R, 0xFF);
    // The DD prefix counts as a fetch too: R goes from FF to 80, then the NOP makes it 81. LD A,R
    // fetches ED and 5F before it reads R, hence 83.
    Step();
    Step();
    EXPECT_EQ(cpu->R, 0x81); // the low seven bits wrap, bit 7 stays
    Step();
    EXPECT_EQ(cpu->A, 0x83);
}

TEST_F(Z80Test, IndexedLoadsUsePlainHAndL) {
    // With a memory operand the prefix replaces only (HL); H and L stay the plain registers.
    // Displacements are signed: FEh is -2, so the store goes to 3FFE.
    bus.load(0, {0xDD, 0x66, 0x01, 0xDD, 0x75, 0xFE}); // LD H,(IX+1); LD (IX-2),L
    cpu->IX.w = 0x4000;
    cpu->L() = 0x77;
    bus.ram[0x4001] = 0x99;
    Step();
    Step();
    EXPECT_EQ(cpu->H(), 0x99);
    EXPECT_EQ(cpu->IX.w, 0x4000);
    EXPECT_EQ(bus.ram[0x3FFE], 0x77);
}

TEST_F(Z80Test, IndexedRotateCopiesIntoRegister) {
    bus.load(0, {0xFD, 0xCB, 0x05, 0x00}); // RLC (IY+5),B
    cpu->IY.w = 0x4000;
    bus.ram[0x4005] = 0x81;
    Step();
    // 81h rotated left gives 02h with bit 7 coming round into bit 0, so 03h, written to memory and
    // to B alike.
    EXPECT_EQ(bus.ram[0x4005], 0x03);
    EXPECT_EQ(cpu->B(), 0x03);
}

TEST_F(Z80Test, EdMirrorsRunWhatTheChipRuns) {
    bus.load(0, {0xED, 0x7E, 0xED, 0x66, 0xED, 0x77, 0xED, 0x5D}); // IM 2; IM 0; no-op; RETN
    cpu->SP = 0x8000;
    bus.load(0x8000, {0x00, 0x20});
    // Set on its own, so that IFF1 reading FF at the end comes from RETN copying IFF2. The RETN
    // also pops 2000 from the word loaded at SP.
    cpu->IFF2 = 0xFF;
    Step();
    EXPECT_EQ(cpu->IM, 2);
    Step();
    EXPECT_EQ(cpu->IM, 0);
    EXPECT_EQ(Step(), 8);
    EXPECT_EQ(cpu->PC, 6);
    EXPECT_EQ(Step(), 14);
    EXPECT_EQ(cpu->PC, 0x2000);
    EXPECT_EQ(cpu->IFF1, 0xFF);
}

// --- Ports -------------------------------------------------------------------------------------------------

TEST_F(Z80Test, PortNumbersCarryTheHighByte) {
    bus.load(0, {0xDB, 0xFE, 0x3E, 0x34, 0xD3, 0x10}); // IN A,(FE); LD A,34; OUT (10),A
    cpu->A = 0x12;
    // IN A,(n) and OUT (n),A put A on the upper half of the port number: 12h and FEh give 12FE,
    // later 34h and 10h give 3410.
    bus.portInputs[0x12FE] = 0x5A;
    Step();
    EXPECT_EQ(cpu->A, 0x5A);
    Step();
    Step();
    ASSERT_EQ(bus.portLog.size(), 2u);
    EXPECT_EQ(bus.portLog[0].port, 0x12FEu);
    EXPECT_EQ(bus.portLog[1].port, 0x3410u);
    EXPECT_EQ(bus.portLog[1].value, 0x34);
}

TEST_F(Z80Test, OtirPutsTheDecrementedBOnThePort) {
    bus.load(0, {0xED, 0xB3});
    bus.load(0x4000, {0xAA, 0xBB});
    cpu->HL.w = 0x4000;
    // B counts 2 bytes and is lowered before it goes out as the high port byte, so the ports are
    // 0142 and 0042, never 0242.
    cpu->BC.w = 0x0242;
    EXPECT_EQ(Step(), 21);
    EXPECT_EQ(Step(), 16);
    ASSERT_EQ(bus.portLog.size(), 2u);
    EXPECT_EQ(bus.portLog[0].port, 0x0142u);
    EXPECT_EQ(bus.portLog[0].value, 0xAA);
    EXPECT_EQ(bus.portLog[1].port, 0x0042u);
    EXPECT_EQ(cpu->B(), 0);
    EXPECT_TRUE(cpu->F & Z);
}

TEST_F(Z80Test, IniReadsWithBBeforeTheDecrement) {
    bus.load(0, {0xED, 0xA2});
    cpu->HL.w = 0x4000;
    cpu->BC.w = 0x0542;
    // INI is the other way round from OTIR: the port is read with B still 5, then B drops to 4.
    bus.portInputs[0x0542] = 0x77;
    Step();
    EXPECT_EQ(bus.ram[0x4000], 0x77);
    EXPECT_EQ(cpu->B(), 4);
    EXPECT_FALSE(cpu->F & Z);
}

// --- Slice accounting --------------------------------------------------------------------------------------

TEST_F(Z80Test, StopSliceFromAPortHandlerEndsAfterThatOut) {
    bus.load(0, {0x00, 0xD3, 0x10, 0x00, 0x00});
    int64_t cyclesSeen = -1;
    bus.onPortWrite = [&](uint32_t, uint8_t) {
        // Reads 15 inside the handler, 4 for the NOP and 11 for the OUT, so the OUT is charged
        // before its port write happens.
        cyclesSeen = cpu->GetCycles();
        cpu->StopSlice();
    };
    cpu->Execute(1000);
    EXPECT_EQ(cpu->SliceCycles, 4 + 11);
    EXPECT_EQ(cpu->PC, 3);
    EXPECT_EQ(cyclesSeen, 15);
    EXPECT_EQ(cpu->GetCycles(), 15); // counted once, though SliceCycles still holds the slice
}

TEST_F(Z80Test, StopSliceOutsideExecuteOnlyAnswersPC) {
    cpu->PC = 0x1234;
    EXPECT_EQ(cpu->StopSlice(), 0x1234u);
    // No slice is running, so the call must leave both counters at 0 and not disturb the next
    // Execute.
    EXPECT_EQ(cpu->Budget, 0);
    EXPECT_EQ(cpu->Remaining, 0);
}

// --- Memory
// --------------------------------------------------------------------------------------------------

TEST_F(Z80Test, WordAcrossAPageReachesTheSecondPageHandler) {
    // Pages are 400h bytes. The word at 07FF has its low byte on page 1, read directly, and its
    // high byte on page 2, so each word access makes one callback; testing only the first page
    // would miss the handler.
    bus.pageFlags[2] |= pfReadHandler | pfWriteHandler; // 0800-0BFF
    bus.load(0, {0x2A, 0xFF, 0x07, 0x22, 0xFF, 0x07});  // LD HL,(07FF); LD (07FF),HL
    bus.load(0x07FF, {0x34, 0x12});
    Step();
    EXPECT_EQ(cpu->HL.w, 0x1234);
    EXPECT_EQ(bus.byteCallbacks, 1);
    Step();
    EXPECT_EQ(bus.byteCallbacks, 2);
}

TEST_F(Z80Test, WordAtTheEndOfRamGoesThroughTheCallback) {
    // RAM now ends at 7FFF, so the word's low byte is the last direct one and the byte at 8000 has
    // to come through the callback.
    cpu->RAMSize = 0x8000;
    bus.load(0, {0x2A, 0xFF, 0x7F});
    bus.load(0x7FFF, {0x34, 0x12});
    Step();
    EXPECT_EQ(cpu->HL.w, 0x1234);
    EXPECT_EQ(bus.byteCallbacks, 1);
}

TEST_F(Z80Test, WordAtFFFFWrapsToZero) {
    bus.load(0, {0x2A, 0xFF, 0xFF});
    bus.ram[0xFFFF] = 0x34;
    Step();
    EXPECT_EQ(cpu->HL.w, 0x2A34); // the high byte is the opcode at 0000
}

TEST_F(Z80Test, CallAtTheTopWrapsItsOperandAndReturnAddress) {
    // The CALL spans the wrap: opcode at FFFE, low operand byte at FFFF, high one at 0000. FFFE +
    // 3 wraps to the return address 0001.
    cpu->PC = 0xFFFE;
    cpu->SP = 0x8000;
    bus.load(0xFFFE, {0xCD, 0x34});
    bus.ram[0] = 0x12;
    EXPECT_EQ(Step(), 17);
    EXPECT_EQ(cpu->PC, 0x1234);
    EXPECT_EQ(StackWord(cpu->SP), 0x0001);
}

TEST_F(Z80Test, PushAfterResetAndPopAf) {
    bus.load(0, {0xF5, 0xF1});
    cpu->SP = 0x8000;
    bus.ram[0x7FFE] = 0xAA; // overwritten by the push
    Step();
    EXPECT_EQ(StackWord(0x7FFE), 0x0000);
    // F is the low byte of the popped word and A the high one; F takes all eight bits, bits 5 and
    // 3 included.
    bus.load(0x7FFE, {0xFF, 0x12});
    Step();
    EXPECT_EQ(cpu->A, 0x12);
    EXPECT_EQ(cpu->F, 0xFF);
}

// --- The record
// -----------------------------------------------------------------------------------------------

TEST_F(Z80Test, FactoryFillsTheHeader) {
    EXPECT_TRUE(Z80_IsCore(cpu));
    EXPECT_EQ(cpu->Name.view(), "Z80");
    EXPECT_EQ(cpu->Frequency, 2'500'000u);
    EXPECT_EQ(cpu->AddressMask, 0xFFFFu);
    EXPECT_EQ(cpu->IRQCheck, 0xFF);
    tCPUContext other;
    EXPECT_FALSE(Z80_IsCore(&other));
}

TEST_F(Z80Test, ResetClearsRegistersAndDisablesInterrupts) {
    cpu->PC = 0x1234;
    cpu->IFF1 = cpu->IFF2 = 0xFF;
    cpu->IM = 2;
    cpu->Halted = kCpuTrue;
    // A request that outlived the reset would send the core to 0066 instead of starting at 0000.
    cpu->NMIRequest = 0xFF;
    cpu->Reset();
    EXPECT_EQ(cpu->PC, 0);
    EXPECT_EQ(cpu->IFF1, 0);
    EXPECT_EQ(cpu->IM, 0);
    EXPECT_EQ(cpu->Halted, 0);
    EXPECT_EQ(cpu->NMIRequest, 0);
}

TEST_F(Z80Test, SetPCDropsAPendingHalt) {
    bus.load(0, {0x76});
    Step();
    ASSERT_EQ(cpu->Halted, kCpuTrue);
    Z80_SetPC(0x0100);
    // If Halted stayed set, the next interrupt would push 0101 instead of 0100 and skip an
    // instruction that never ran.
    EXPECT_EQ(cpu->Halted, 0);
    EXPECT_EQ(cpu->GetPC(), 0x0100);
}

TEST_F(Z80Test, DebugAccessStaysBelowRamSize) {
    bus.ram[0xFFFF] = 0x5A;
    uint8_t value = 0;
    // The last argument chooses masking: true folds 1FFFF to FFFF, false refuses the address and
    // hands back FF.
    EXPECT_TRUE(cpu->DebugReadByte(0x1FFFF, value, true));
    EXPECT_EQ(value, 0x5A);
    EXPECT_FALSE(cpu->DebugReadByte(0x1FFFF, value, false));
    EXPECT_EQ(value, 0xFF);
    EXPECT_TRUE(cpu->DebugWriteByte(0x10, 0x77, false));
    EXPECT_EQ(bus.ram[0x10], 0x77);
    // Masked, this address would be 0010; unmasked, it lies past RAM and is refused.
    EXPECT_FALSE(cpu->DebugWriteByte(0x10010, 0x77, false));
}

TEST_F(Z80Test, DisassemblesAtPcThroughTheDebugPath) {
    bus.load(0x0100, {0xCD, 0x00, 0x10}); // CALL 1000h
    cpu->PC = 0x0100;
    // The strings start as "x" so that finding them empty afterwards proves the call cleared them.
    std::string text, bytes = "x", explain = "x", flagsText = "x", operand = "x", cycles = "x";
    uint8_t flags = 0;
    const int callbacksBefore = bus.byteCallbacks;
    EXPECT_EQ(cpu->Disassemble(0x4000, text, bytes, explain, flagsText, operand, cycles, flags), 3)
        << "the address asked for is ignored: the Z80 lists the instruction at PC";
    EXPECT_EQ(text, "CALL 0x1000");
    EXPECT_EQ(flags & kDisasmCallLike, kDisasmCallLike);
    EXPECT_TRUE(explain.empty() && flagsText.empty() && operand.empty() && cycles.empty());
    EXPECT_EQ(bus.byteCallbacks, callbacksBefore) << "reads go through ReadByteEx, not the CPU's path";
}

} // namespace
} // namespace velmoran
