// The i8080 core as the framework drives it: the record and its operations,
// cycle counts, the flag rules, memory and port paths, interrupts and small
// programs (assembled from 8080 code with z80asm; the source is beside each).

#include "cpu/i8080/CPU_I8080.h"

#include "support/CpuTestBus.h"

#include <gtest/gtest.h>

#include <ostream>

#include <vector>

namespace velmoran {
namespace {

using test::CpuTestBus;

// Drives the i8080 core through a simulated bus, one instruction or one short slice at a time, and
// compares registers, memory, cycle counts and the bus's logs with expected values. The factory
// hands out the same record again on later calls, so SetUp rewires and resets it before each test.
// Step runs a single instruction; EnableInterrupts and RequestInterrupt prepare an interrupt that
// the next Step can take. Fixtures derived from this one run tables of control transfers and flag
// results, and another runs small programs, once with direct memory and once through callbacks.
class I8080Test : public ::testing::Test {
protected:
    CpuTestBus bus;
    // The record belongs to the factory and is not freed here. A repeated factory call leaves the
    // registers untouched, so values from earlier use stay in it until Init runs.
    tCPUI8080State& cpu = *static_cast<tCPUI8080State*>(I8080_CreateCore());

    void SetUp() override { Wire(true); }

    // With publishRam true the core reaches memory directly; with false it goes through the bus
    // callbacks, and the debug accessors refuse. Init follows attach and puts registers and
    // counters back to their reset values, so a test can call Wire again halfway to start over.
    void Wire(bool publishRam) {
        bus.attach(cpu, publishRam);
        cpu.Init();
    }

    // Runs one instruction (or one interrupt entry) and answers its cycles.
    int Step() {
        // A budget of 1 is used up by whatever runs first, and a started instruction is finished,
        // so exactly one runs. A NOP then reports 4 cycles and a CALL 17, both far over the
        // budget.
        cpu.Execute(1);
        return cpu.SliceCycles;
    }

    // Sets the state directly instead of running EI, so the delay that EI brings is skipped and
    // the very next Step can take an interrupt.
    void EnableInterrupts() {
        cpu.INTE = 0xFF;
        cpu.EIDelay = 0;
    }

    // The bus holds the request, but the core asks for it only while IRQCheck is set. A negative
    // answer clears IRQCheck, so a new request has to set it again.
    void RequestInterrupt(int32_t number, uint32_t address) {
        bus.pendingVector = number;
        bus.pendingAddress = address;
        cpu.IRQCheck = 0xFF;
    }

    // Reads a word with its low byte first, as PUSH stores it. The address must stay below FFFFh,
    // because addr + 1 is computed as an int and does not wrap to 0.
    uint16_t StackWord(uint16_t addr) const {
        return static_cast<uint16_t>(bus.ram[addr] | (bus.ram[addr + 1] << 8));
    }
};

// --- The record -------------------------------------------------------------------------------

TEST_F(I8080Test, FactoryFillsTheHeaderAndInitResets) {
    // Values that differ from the reset state, so that the second factory call below can be seen
    // to leave the registers alone while Init clears them.
    cpu.A = 0x55;
    cpu.PC = 0x1234;
    cpu.TotalCycles = 99;
    tCPUContext* record = I8080_CreateCore();
    // The core exists once: a second call returns the record the fixture already holds.
    EXPECT_EQ(record, &cpu);
    EXPECT_TRUE(I8080_IsCore(record));
    EXPECT_FALSE(I8080_IsCore(nullptr));
    EXPECT_EQ(record->Name.view(), "i8080");
    EXPECT_EQ(record->Frequency, 2'500'000u);
    EXPECT_EQ(record->AddressMask, 0xFFFFu);
    EXPECT_EQ(record->RAMSize, 0u);
    EXPECT_EQ(record->IRQCheck, 0xFF);
    // The sum of the five real flags: 80h + 40h + 10h + 04h + 01h = D5h. The three remaining bits
    // of F are fixed, bit 1 at one and bits 3 and 5 at zero.
    EXPECT_EQ(cpu.FlagMask, 0xD5);
    EXPECT_EQ(cpu.PC, 0x1234) << "the factory does not reset the registers";

    record->Init();
    EXPECT_EQ(cpu.TotalCycles, 0);
    EXPECT_EQ(cpu.A, 0);
    EXPECT_EQ(cpu.PC, 0);
    // Bit 1 reads as set even after reset, when no flag is.
    EXPECT_EQ(cpu.F, 0x02);
    EXPECT_EQ(cpu.INTE, 0) << "the chip comes out of reset with interrupts disabled";
    EXPECT_EQ(record->GetPC(), 0);
}

TEST_F(I8080Test, PairsShareStorageWithTheirHalves) {
    // The first register of a pair is the high half: 1234h puts 12h in B and 34h in C. The
    // accessors return references, so writing H and L below changes HL itself.
    cpu.BC = 0x1234;
    EXPECT_EQ(cpu.B(), 0x12);
    EXPECT_EQ(cpu.C(), 0x34);
    cpu.H() = 0xAB;
    cpu.L() = 0xCD;
    EXPECT_EQ(cpu.HL, 0xABCD);
}

TEST_F(I8080Test, ExecuteReportsTheCyclesItUsed) {
    bus.load(0, {0x00, 0x00, 0x3E, 0x01}); // NOP; NOP; MVI A,1
    cpu.Execute(0);
    EXPECT_EQ(cpu.SliceCycles, 1) << "a run without budget still reports a cycle";
    EXPECT_EQ(cpu.PC, 0);

    // Clears the cycle reported by the empty run, so the totals below count the program alone.
    cpu.Init();
    // The two NOPs use 8 of the 10 cycles. With 2 left the MVI still starts, and it is completed,
    // which gives 15.
    cpu.Execute(10); // 4 + 4 + 7: the last instruction overruns
    EXPECT_EQ(cpu.PC, 4);
    EXPECT_EQ(cpu.SliceCycles, 15);
    EXPECT_EQ(cpu.TotalCycles, 15);
    EXPECT_EQ(cpu.GetCycles(), 15) << "a finished slice is counted once";
    EXPECT_EQ(cpu.Budget, 0);
    EXPECT_EQ(cpu.Remaining, 0);
}

// A port handler that stops the slice: the OUT completes and the slice ends.
TEST_F(I8080Test, StopSliceFromAPortHandlerEndsTheSliceAfterTheInstruction) {
    bus.load(0, {0x3E, 0x42, 0xD3, 0x10, 0x00, 0x00}); // MVI A,42h; OUT 10h; NOP; NOP
    // The handler runs in the middle of the OUT. The 4 it expects back is the same number as the
    // PC checked after the slice.
    bus.onPortWrite = [&](uint32_t, uint8_t) { EXPECT_EQ(cpu.StopSlice(), 4u); };
    cpu.Execute(1000);
    EXPECT_EQ(cpu.PC, 4);
    // 7 for the MVI and 10 for the OUT. The unused part of the 1000 is not counted, and neither
    // NOP runs.
    EXPECT_EQ(cpu.SliceCycles, 17);
    EXPECT_EQ(cpu.TotalCycles, 17);
}

TEST_F(I8080Test, SaveAndLoadStateRoundTrip) {
    // Every field gets a value of its own, so a field that is skipped or swapped with another on
    // the way through the buffer shows up.
    cpu.A = 0x12;
    cpu.F = 0x97;
    cpu.BC = 0x3456;
    cpu.DE = 0x789A;
    cpu.HL = 0xBCDE;
    cpu.SP = 0xF000;
    cpu.PC = 0x0123;
    cpu.INTE = 0xFF;
    cpu.EIDelay = 2;
    cpu.TotalCycles = 123456789;

    uint32_t size = 0;
    // Without a buffer, SaveState only reports through size how many bytes it needs.
    ASSERT_TRUE(cpu.SaveState(nullptr, size));
    std::vector<uint8_t> buffer(size);
    // The count goes in as the space available and comes back as the space left over, so 0 means
    // the reported size was exact.
    uint32_t room = size;
    ASSERT_TRUE(cpu.SaveState(buffer.data(), room));
    EXPECT_EQ(room, 0u);
    EXPECT_EQ(buffer[0], 0) << "version byte";

    // Wipes the registers, so that the values checked next can only have come from the buffer.
    cpu.Init();
    uint32_t left = size;
    ASSERT_TRUE(cpu.LoadState(buffer.data(), left));
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(cpu.A, 0x12);
    EXPECT_EQ(cpu.F, 0x97);
    EXPECT_EQ(cpu.BC, 0x3456);
    EXPECT_EQ(cpu.DE, 0x789A);
    EXPECT_EQ(cpu.HL, 0xBCDE);
    EXPECT_EQ(cpu.SP, 0xF000);
    EXPECT_EQ(cpu.PC, 0x0123);
    EXPECT_EQ(cpu.INTE, 0xFF);
    EXPECT_EQ(cpu.EIDelay, 2);
    EXPECT_EQ(cpu.TotalCycles, 123456789);

    // A foreign version or a short buffer is refused and changes nothing.
    cpu.Init();
    std::vector<uint8_t> foreign = buffer;
    // SaveState wrote version 0, so 1 is enough to make the buffer foreign although its size and
    // other bytes are right.
    foreign[0] = 1;
    left = size;
    EXPECT_FALSE(cpu.LoadState(foreign.data(), left));
    // One byte short of the full record is the closest miss, and it must be refused before a
    // single register is written.
    left = size - 1;
    EXPECT_FALSE(cpu.LoadState(buffer.data(), left));
    EXPECT_EQ(cpu.A, 0);
    EXPECT_EQ(cpu.PC, 0);
    // Saving follows the same rule as loading: a buffer that is one byte too small is refused.
    room = size - 1;
    EXPECT_FALSE(cpu.SaveState(buffer.data(), room));
}

TEST_F(I8080Test, DebugAccessUsesTheDebugReadAndTheMemorySize) {
    // Takes the place of the bus's read routine so the debug argument of each read can be
    // recorded, while the data still comes from the bus's memory.
    struct DebugRecorder {
        std::vector<bool> debugFlags;
        CpuTestBus* bus;
        bool Read(uint32_t addr, uint8_t& value, bool debug) {
            debugFlags.push_back(debug);
            value = bus->ram[addr & 0xFFFF];
            return true;
        }
    } recorder{{}, &bus};
    // The delegate keeps a pointer to the local recorder, so it may be called only while the
    // recorder is alive.
    cpu.ReadByteEx = tMethod<bool(uint32_t, uint8_t&, bool)>::bind<&DebugRecorder::Read>(&recorder);
    bus.ram[0xFFFF] = 0xA5;

    uint8_t value = 0;
    // The last argument decides what happens to an address beyond the memory. With true, 1FFFFh
    // wraps to FFFFh and is read; with false the call fails and the value becomes FFh.
    EXPECT_TRUE(cpu.DebugReadByte(0x1FFFF, value, true));
    EXPECT_EQ(value, 0xA5);
    // A single read took place, and it was marked as a debugger read, which lets a handler answer
    // without side effects.
    EXPECT_EQ(recorder.debugFlags, std::vector<bool>{true});
    EXPECT_FALSE(cpu.DebugReadByte(0x1FFFF, value, false));
    EXPECT_EQ(value, 0xFF);

    // Writes treat the address in the same way: 10010h lands at 0010h when wrapping is allowed and
    // is refused otherwise.
    EXPECT_TRUE(cpu.DebugWriteByte(0x10010, 0x5A, true));
    EXPECT_EQ(bus.ram[0x0010], 0x5A);
    EXPECT_FALSE(cpu.DebugWriteByte(0x10010, 0x00, false));

    uint32_t addr = 0x12345;
    // The address is changed in place by cutting it to 16 bits, so 12345h becomes 2345h.
    EXPECT_TRUE(cpu.TranslateAddress(addr));
    EXPECT_EQ(addr, 0x2345u);

    Wire(false); // memory not yet sized: no debug access at all
    EXPECT_FALSE(cpu.DebugReadByte(0x0000, value, true));
    EXPECT_EQ(value, 0xFF);
    EXPECT_FALSE(cpu.DebugWriteByte(0x0000, 0x00, true));
}

// --- Cycle counts and control transfers -----------------------------------------------------------

struct TransferCase {
    // Also becomes part of the test's name, so it has to be unique in the table and consist of
    // letters, digits and underscores.
    const char* name;
    std::vector<uint8_t> code; // at 0100h, with SP = 0200h holding 0345h
    // F before the step; this is what makes a condition hold or fail.
    uint8_t flags;
    int cycles;
    // PC and SP expected after the step. A call lowers SP from 0200h to 01FEh, a return raises it
    // to 0202h, and a jump leaves it alone.
    uint16_t pc;
    uint16_t sp;
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

// The base fixture already derives from ::testing::Test, so the parameter is added through the
// interface class rather than TestWithParam.
class I8080TransferTest : public I8080Test, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(I8080TransferTest, CyclesAndTarget) {
    const TransferCase& c = GetParam();
    for (size_t i = 0; i < c.code.size(); ++i) bus.ram[0x0100 + i] = c.code[i];
    // The return address 0345h, low byte first, waiting for the cases that pop it.
    bus.load(0x0200, {0x45, 0x03});
    cpu.PC = 0x0100;
    cpu.SP = 0x0200;
    cpu.F = c.flags;
    EXPECT_EQ(Step(), c.cycles);
    EXPECT_EQ(cpu.PC, c.pc);
    EXPECT_EQ(cpu.SP, c.sp);
    // An SP of 01FEh means that a word was pushed, which must be the address behind the
    // instruction: 0103h for a three-byte CALL, 0101h for the one-byte RST.
    if (c.sp == 0x01FE) {
        EXPECT_EQ(StackWord(0x01FE), 0x0100 + c.code.size()) << "returns after the instruction";
    }
}

// Complete F values, each with bit 1 set: kZ is 40h + 02h, kM is 80h + 02h. kNZ has no flag set at
// all, so it also satisfies the NC, PO and P conditions and serves the unconditional opcodes.
constexpr uint8_t kZ = 0x42, kNZ = 0x02, kC = 0x03, kPE = 0x06, kM = 0x82;

// Conditional calls cost 11 or 17 cycles and returns 5 or 11, depending on the condition, while
// jumps cost 10 either way. RST 5 goes to 5 * 8 = 28h. HLT leaves PC on itself.
INSTANTIATE_TEST_SUITE_P(
    Opcodes, I8080TransferTest,
    ::testing::Values(TransferCase{"JNZ_not_taken", {0xC2, 0x34, 0x12}, kZ, 10, 0x0103, 0x0200},
                      TransferCase{"JNZ_taken", {0xC2, 0x34, 0x12}, kNZ, 10, 0x1234, 0x0200},
                      TransferCase{"JC_taken", {0xDA, 0x34, 0x12}, kC, 10, 0x1234, 0x0200},
                      TransferCase{"JPE_taken", {0xEA, 0x34, 0x12}, kPE, 10, 0x1234, 0x0200},
                      TransferCase{"JM_not_taken", {0xFA, 0x34, 0x12}, kNZ, 10, 0x0103, 0x0200},
                      TransferCase{"CNZ_not_taken", {0xC4, 0x34, 0x12}, kZ, 11, 0x0103, 0x0200},
                      TransferCase{"CNZ_taken", {0xC4, 0x34, 0x12}, kNZ, 17, 0x1234, 0x01FE},
                      TransferCase{"CM_taken", {0xFC, 0x34, 0x12}, kM, 17, 0x1234, 0x01FE},
                      TransferCase{"RNZ_not_taken", {0xC0}, kZ, 5, 0x0101, 0x0200},
                      TransferCase{"RNZ_taken", {0xC0}, kNZ, 11, 0x0345, 0x0202},
                      TransferCase{"RPO_taken", {0xE0}, kNZ, 11, 0x0345, 0x0202},
                      TransferCase{"CALL", {0xCD, 0x34, 0x12}, kNZ, 17, 0x1234, 0x01FE},
                      TransferCase{"RET", {0xC9}, kNZ, 10, 0x0345, 0x0202},
                      TransferCase{"JMP", {0xC3, 0x34, 0x12}, kNZ, 10, 0x1234, 0x0200},
                      TransferCase{"RST_5", {0xEF}, kNZ, 11, 0x0028, 0x01FE},
                      TransferCase{"HLT_stays_on_itself", {0x76}, kNZ, 7, 0x0100, 0x0200},
                      TransferCase{"undocumented_08_NOP", {0x08}, kNZ, 4, 0x0101, 0x0200},
                      TransferCase{"undocumented_CB_JMP", {0xCB, 0x34, 0x12}, kNZ, 10, 0x1234, 0x0200},
                      TransferCase{"undocumented_D9_RET", {0xD9}, kNZ, 10, 0x0345, 0x0202},
                      TransferCase{"undocumented_DD_CALL", {0xDD, 0x34, 0x12}, kNZ, 17, 0x1234, 0x01FE},
                      TransferCase{"undocumented_FD_CALL", {0xFD, 0x34, 0x12}, kNZ, 17, 0x1234, 0x01FE}),
    [](const auto& test) { return std::string(test.param.name); });

// The table holds the count of a conditional call or return that is not taken; the extra 6 cycles
// of a taken one are added at run time. Conditions are therefore made to fail here.
TEST_F(I8080Test, EveryOpcodeChargesItsTableCount) {
    // Conditional calls and returns are charged here with their condition
    // failing: all flags clear fails Z, C, PE and M; all set fails the others.
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        // The opcode before may have halted the core, enabled interrupts or changed registers, so
        // each one starts from a reset.
        Wire(true);
        // Earlier opcodes may also have written to memory. Clearing it gives each instruction zero
        // operands.
        bus.ram.fill(0);
        bus.ram[0x0100] = static_cast<uint8_t>(opcode);
        cpu.PC = 0x0100;
        cpu.SP = 0x0200;
        // Matches the eight conditional returns (C0h, C8h to F8h) and the eight conditional calls
        // (C4h, CCh to FCh). Conditional jumps need no special care, as their count does not
        // depend on the condition.
        const bool conditional = (opcode & 0xC7) == 0xC0 || (opcode & 0xC7) == 0xC4;
        // Bit 3 tells the two senses of a condition apart: RNZ (C0h) has it clear and RZ (C8h) has
        // it set.
        const bool wantsSet = (opcode >> 3) & 1;
        // RNZ runs with D7h, where Z is set, and RZ with 02h, where it is clear. Neither returns,
        // so both cost the plain 5 cycles.
        cpu.F = conditional && !wantsSet ? 0xD7 : 0x02;
        EXPECT_EQ(Step(), I8080CycleTable[opcode]) << "opcode " << std::hex << opcode;
    }
}

// The opcode is at FFFEh, the low target byte at FFFFh and the high one at 0000h. PC has to wrap
// between operand bytes, and the pushed return address is then 0001h.
TEST_F(I8080Test, CallFetchWrapsAtTheEndOfMemory) {
    bus.load(0xFFFE, {0xCD, 0x34});
    bus.ram[0x0000] = 0x12;
    cpu.PC = 0xFFFE;
    cpu.SP = 0x8000;
    EXPECT_EQ(Step(), 17);
    EXPECT_EQ(cpu.PC, 0x1234);
    EXPECT_EQ(StackWord(0x7FFE), 0x0001);
}

TEST_F(I8080Test, StackAndExchangeInstructions) {
    // LXI SP,0300h; LXI H,1122h; LXI D,3344h; PUSH H; XCHG; XTHL; POP B; SPHL; PCHL
    bus.load(0, {0x31, 0x00, 0x03, 0x21, 0x22, 0x11, 0x11, 0x44, 0x33, 0xE5, 0xEB, 0xE3, 0xC1, 0xF9, 0xE9});
    // Runs up to and including POP B. The push leaves 1122h on the stack, XCHG turns HL into 3344h
    // and DE into 1122h, XTHL swaps HL with the stack word, and POP B fetches 3344h.
    for (int i = 0; i < 7; ++i) Step();
    EXPECT_EQ(cpu.DE, 0x1122) << "XCHG";
    EXPECT_EQ(cpu.HL, 0x1122) << "XTHL took the pushed word";
    EXPECT_EQ(cpu.BC, 0x3344) << "and left HL in its place";
    EXPECT_EQ(cpu.SP, 0x0300);
    // SPHL copies HL to SP and the PCHL after it copies HL to PC, so both end at 1122h.
    EXPECT_EQ(Step(), 5);
    EXPECT_EQ(cpu.SP, 0x1122);
    EXPECT_EQ(Step(), 5);
    EXPECT_EQ(cpu.PC, 0x1122);
}

TEST_F(I8080Test, LoadsAndStores) {
    // LXI B,0400h; MVI A,77h; STAX B; LXI H,0ABCDh; SHLD 0401h; LDA 0402h;
    // MVI M,5Ah (at ABCDh); LHLD 0400h; LDAX D (DE=0); MOV E,A; MOV M,E (HL=CD77h)
    bus.load(0, {0x01, 0x00, 0x04, 0x3E, 0x77, 0x02, 0x21, 0xCD, 0xAB, 0x22, 0x01, 0x04,
                 0x3A, 0x02, 0x04, 0x36, 0x5A, 0x2A, 0x00, 0x04, 0x1A, 0x5F, 0x73});
    // The budget is the exact sum of the first six instructions, so the slice stops right after
    // the LDA and their stores can be checked before later code runs.
    cpu.Execute(10 + 7 + 7 + 10 + 16 + 13);
    EXPECT_EQ(bus.ram[0x0400], 0x77);
    EXPECT_EQ(bus.ram[0x0401], 0xCD);
    EXPECT_EQ(bus.ram[0x0402], 0xAB);
    EXPECT_EQ(cpu.A, 0xAB);
    cpu.Execute(10 + 16 + 7 + 5 + 7);
    EXPECT_EQ(bus.ram[0xABCD], 0x5A);
    // LHLD 0400h combines 77h, left by the STAX, with CDh, the low byte stored by the SHLD.
    EXPECT_EQ(cpu.HL, 0xCD77);
    // Address 0 holds the opcode of the LXI B that began the program, which is 01h. MOV E,A and
    // MOV M,E then carry this byte to CD77h.
    EXPECT_EQ(cpu.A, 0x01) << "LDAX D read address 0";
    EXPECT_EQ(bus.ram[0xCD77], 0x01);
}

// --- Flags ------------------------------------------------------------------------------------

struct FlagCase {
    const char* name;
    std::vector<uint8_t> code; // runs with B = operand, HL = 0300h holding the operand
    uint8_t a;
    // Goes both to B and to the byte at 0300h, so register and memory forms can use one table.
    // Immediate forms carry their operand in the code and leave this at 0.
    uint8_t operand;
    // F before the instruction. Several cases start with carry or AC set, to show whether the
    // instruction keeps, uses or clears it.
    uint8_t f;
    uint8_t expectA;
    // The whole F byte is compared, including the fixed bits, so a case with no flag left expects
    // 02h and not 0.
    uint8_t expectF;
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class I8080FlagTest : public I8080Test, public ::testing::WithParamInterface<FlagCase> {};

// Runs one instruction and checks A and all of F. For example, 10h - 01h is added as 10h + FEh +
// 1: the low nibbles give Fh without a carry, so AC ends clear, and 0Fh has an even number of
// ones, which makes F 06h.
TEST_P(I8080FlagTest, ResultAndFlags) {
    const FlagCase& c = GetParam();
    for (size_t i = 0; i < c.code.size(); ++i) bus.ram[i] = c.code[i];
    cpu.A = c.a;
    cpu.B() = c.operand;
    cpu.HL = 0x0300;
    bus.ram[0x0300] = c.operand;
    cpu.F = c.f;
    Step();
    // Compares leave A as it was, so they expect the starting value. INR M changes memory instead,
    // and its result shows in F: 7Fh + 1 = 80h sets S and AC and keeps the carry, giving 93h.
    EXPECT_EQ(cpu.A, c.expectA);
    EXPECT_EQ(cpu.F, c.expectF) << std::hex << "F " << int(cpu.F) << " want " << int(c.expectF);
}

// F: S=80 Z=40 AC=10 P=04 C=01, bit 1 always set.
INSTANTIATE_TEST_SUITE_P(
    Rules, I8080FlagTest,
    ::testing::Values(FlagCase{"ADD_half_carry", {0x80}, 0x0F, 0x01, 0x02, 0x10, 0x12},
                      FlagCase{"ADD_carry_zero", {0x80}, 0x80, 0x80, 0x02, 0x00, 0x47},
                      FlagCase{"ADC_adds_carry", {0x88}, 0x12, 0x34, 0x03, 0x47, 0x06},
                      FlagCase{"SUB_no_half_borrow_clears_AC", {0x90}, 0x10, 0x01, 0x02, 0x0F, 0x06},
                      FlagCase{"SUB_to_zero_sets_AC", {0x90}, 0x3C, 0x3C, 0x03, 0x00, 0x56},
                      FlagCase{"SUB_borrow", {0x90}, 0x01, 0x02, 0x02, 0xFF, 0x87},
                      FlagCase{"SBB_borrow_in", {0x98}, 0x00, 0x00, 0x03, 0xFF, 0x87},
                      FlagCase{"SBB_without_borrow", {0x98}, 0x05, 0x03, 0x02, 0x02, 0x12},
                      FlagCase{"SUI", {0xD6, 0x01}, 0x10, 0x00, 0x02, 0x0F, 0x06},
                      FlagCase{"SBI", {0xDE, 0x01}, 0x10, 0x00, 0x03, 0x0E, 0x02},
                      FlagCase{"CMP_equal_keeps_A", {0xB8}, 0x42, 0x42, 0x02, 0x42, 0x56},
                      FlagCase{"CMP_below", {0xBE}, 0x05, 0x0A, 0x02, 0x05, 0x83},
                      FlagCase{"CPI", {0xFE, 0x40}, 0x41, 0x00, 0x03, 0x41, 0x12},
                      FlagCase{"ANA_AC_from_bit_3_of_or", {0xA0}, 0x08, 0x01, 0x03, 0x00, 0x56},
                      FlagCase{"ANI_0E_on_06_sets_AC", {0xE6, 0x0E}, 0x06, 0x00, 0x03, 0x06, 0x16},
                      FlagCase{"ANI_without_bit_3", {0xE6, 0xF0}, 0x36, 0x00, 0x03, 0x30, 0x06},
                      FlagCase{"XRA_self", {0xAF}, 0x5A, 0x00, 0x13, 0x00, 0x46},
                      FlagCase{"ORA_memory", {0xB6}, 0x80, 0x01, 0x13, 0x81, 0x86},
                      FlagCase{"INR_FF", {0x3C}, 0xFF, 0x00, 0x03, 0x00, 0x57},
                      FlagCase{"INR_M_keeps_carry", {0x34}, 0x00, 0x7F, 0x03, 0x00, 0x93},
                      FlagCase{"DCR_00_clears_AC", {0x3D}, 0x00, 0x00, 0x12, 0xFF, 0x86},
                      FlagCase{"DCR_10", {0x3D}, 0x10, 0x00, 0x03, 0x0F, 0x07},
                      FlagCase{"DCR_01", {0x3D}, 0x01, 0x00, 0x02, 0x00, 0x56},
                      FlagCase{"DAA_9A", {0x27}, 0x9A, 0x00, 0x02, 0x00, 0x57},
                      FlagCase{"DAA_03_with_AC", {0x27}, 0x03, 0x00, 0x12, 0x09, 0x06},
                      FlagCase{"DAA_0F", {0x27}, 0x0F, 0x00, 0x02, 0x15, 0x12},
                      FlagCase{"DAA_carry_kept", {0x27}, 0x00, 0x00, 0x03, 0x60, 0x07},
                      FlagCase{"RLC", {0x07}, 0x81, 0x00, 0xD6, 0x03, 0xD7},
                      FlagCase{"RRC", {0x0F}, 0x01, 0x00, 0x02, 0x80, 0x03},
                      FlagCase{"RAL_through_carry", {0x17}, 0x80, 0x00, 0x03, 0x01, 0x03},
                      FlagCase{"RAR_through_carry", {0x1F}, 0x01, 0x00, 0x03, 0x80, 0x03},
                      FlagCase{"CMA_no_flags", {0x2F}, 0x0F, 0x00, 0x02, 0xF0, 0x02},
                      FlagCase{"STC", {0x37}, 0x00, 0x00, 0x02, 0x00, 0x03},
                      FlagCase{"CMC", {0x3F}, 0x00, 0x00, 0xD7, 0x00, 0xD6}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(I8080Test, DadSetsOnlyCarry) {
    bus.load(0, {0x09, 0x29}); // DAD B; DAD H
    // 8001h + 8000h is 10001h, so HL becomes 0001h with a carry out. The DAD H that follows
    // doubles it to 0002h and clears the carry again.
    cpu.HL = 0x8001;
    cpu.BC = 0x8000;
    // S, Z, AC and P are set and C is clear, so any change DAD makes to the first four would be
    // seen.
    cpu.F = 0xD6;
    EXPECT_EQ(Step(), 10);
    EXPECT_EQ(cpu.HL, 0x0001);
    EXPECT_EQ(cpu.F, 0xD7);
    Step();
    EXPECT_EQ(cpu.HL, 0x0002);
    EXPECT_EQ(cpu.F, 0xD6);
}

TEST_F(I8080Test, PushAndPopPsw) {
    bus.load(0, {0x31, 0x00, 0x04, 0xF5, 0xC1, 0x01, 0xFF, 0x12, 0xC5, 0xF1, 0xF5});
    cpu.Execute(10 + 11); // LXI SP,0400h; PUSH PSW right after reset
    // A is the high byte and F the low one, so after reset the pushed word is 0002h.
    EXPECT_EQ(StackWord(0x03FE), 0x0002);
    cpu.Execute(10 + 10 + 11 + 10); // POP B; LXI B,12FFh; PUSH B; POP PSW
    EXPECT_EQ(cpu.A, 0x12);
    // The popped flag byte is FFh. FlagMask keeps D5h of it and the fixed bit adds 02h, which
    // gives D7h.
    EXPECT_EQ(cpu.F, 0xD7) << "bits 5 and 3 stay clear, bit 1 stays set";
    Step();
    // A second PUSH PSW stores the cleaned F, not the FFh that was popped.
    EXPECT_EQ(StackWord(0x03FE), 0x12D7);
}

// Every arithmetic result and flag against a reference that adds nibble by
// nibble, as the chip does: subtraction adds the complement and the inverted
// borrow, and its carry out is the inverse of the borrow.
TEST_F(I8080Test, ArithmeticMatchesANibbleAdder) {
    struct Op {
        uint8_t opcode;
        bool subtract, withCarry, storesResult;
    };
    // ADD, ADC, SUB, SBB and CMP, each with B as operand. CMP computes the same flags as SUB but
    // must leave A alone.
    const Op ops[] = {{0x80, false, false, true},
                      {0x88, false, true, true},
                      {0x90, true, false, true},
                      {0x98, true, true, true},
                      {0xB8, true, false, false}};
    for (const Op& op : ops) {
        bus.ram[0] = op.opcode;
        for (unsigned a = 0; a < 256; ++a) {
            for (unsigned b = 0; b < 256; ++b) {
                // Both carry values are tried for the opcodes that ignore the carry too, which
                // proves that they do ignore it.
                for (unsigned carry = 0; carry < 2; ++carry) {
                    const unsigned operand = op.subtract ? (~b & 0xFF) : b;
                    unsigned carryIn = op.withCarry ? carry : 0;
                    // SUB starts with 1, since a - b equals a + ~b + 1. SBB with the carry set
                    // starts with 0 and so takes away one more.
                    if (op.subtract) carryIn ^= 1;
                    const unsigned low = (a & 0xF) + (operand & 0xF) + carryIn;
                    // Bit 4 of the low sum is both the AC flag and the carry into the high nibble.
                    // For 10h - 01h, low is 0 + Eh + 1 = Fh and high is 1 + Fh + 0 = 10h, so the
                    // result is 0Fh with a carry out.
                    const unsigned high = (a >> 4) + (operand >> 4) + (low >> 4);
                    const uint8_t r = static_cast<uint8_t>(((high & 0xF) << 4) | (low & 0xF));
                    const bool carryOut = (high >> 4) != 0;
                    int ones = 0;
                    for (unsigned bit = 0; bit < 8; ++bit) ones += (r >> bit) & 1;
                    // Builds F from its parts: P is set for an even number of ones, and C is the
                    // carry out for additions but its inverse for subtractions. In the example the
                    // carry out means no borrow, so C stays clear.
                    const uint8_t want = static_cast<uint8_t>(
                        (r & 0x80) | (r == 0 ? 0x40 : 0) | ((low >> 4) ? 0x10 : 0) |
                        (ones % 2 == 0 ? 0x04 : 0) | 0x02 | ((carryOut != op.subtract) ? 0x01 : 0));

                    // The single instruction at address 0 moved PC to 1, so it is put back for
                    // every combination.
                    cpu.PC = 0;
                    cpu.A = static_cast<uint8_t>(a);
                    cpu.B() = static_cast<uint8_t>(b);
                    cpu.F = static_cast<uint8_t>(0x02 | carry);
                    Step();
                    // ASSERT ends the test at the first mismatch; with over 650,000 steps, EXPECT
                    // could flood the log with failures.
                    ASSERT_EQ(cpu.A, op.storesResult ? r : a)
                        << std::hex << "op " << int(op.opcode) << " a " << a << " b " << b << " c " << carry;
                    ASSERT_EQ(cpu.F, want)
                        << std::hex << "op " << int(op.opcode) << " a " << a << " b " << b << " c " << carry;
                }
            }
        }
    }
}

// --- Memory and ports -------------------------------------------------------------------------

TEST_F(I8080Test, DirectRamMakesNoCallbacksAndHandledPagesDo) {
    bus.load(0, {0x21, 0x00, 0x04, 0x36, 0x99, 0x7E, 0x2A, 0xFF,
                 0x03}); // LXI H,0400h; MVI M,99h; MOV A,M; LHLD 03FFh
    // The last byte of page 0. The LHLD reads it and then 0400h, the first byte of page 1, so one
    // word access crosses from a direct page to a handled one.
    bus.ram[0x03FF] = 0x34;
    cpu.Execute(10 + 10 + 7);
    EXPECT_EQ(bus.byteCallbacks, 0);
    EXPECT_EQ(cpu.A, 0x99);

    // Pages are 400h bytes long, so index 1 covers 0400h. The flags are changed between two
    // slices, and the next slice must already obey them.
    bus.pageFlags[1] = pfRead | pfWrite | pfReadHandler; // page 0400h-07FFh reads through the bus
    cpu.Execute(16);
    // 34h came directly from 03FFh and 99h through the callback from 0400h, where the MVI had
    // stored it.
    EXPECT_EQ(cpu.HL, 0x9934);
    EXPECT_EQ(bus.byteCallbacks, 1) << "only the byte on the handled page took the callback";
}

TEST_F(I8080Test, WordAccessWrapsAtTheEndOfMemory) {
    bus.load(0, {0x2A, 0xFF, 0xFF, 0x22, 0xFF, 0xFF}); // LHLD FFFFh; SHLD FFFFh
    // The low byte of the word. The high byte is 2Ah, the opcode of the LHLD itself at address 0.
    bus.ram[0xFFFF] = 0x34;
    cpu.Execute(16);
    EXPECT_EQ(cpu.HL, 0x2A34) << "the high byte comes from address 0";
    cpu.HL = 0xBEEF;
    cpu.Execute(16);
    EXPECT_EQ(bus.ram[0xFFFF], 0xEF);
    // The SHLD overwrites the first opcode, which does no harm here because PC is already past it.
    EXPECT_EQ(bus.ram[0x0000], 0xBE);
}

TEST_F(I8080Test, PortsTakeTheEightBitNumber) {
    bus.load(0, {0x3E, 0x5A, 0xD3, 0xFE, 0xDB, 0x80}); // MVI A,5Ah; OUT FEh; IN 80h
    // What the bus answers when port 80h is read.
    bus.portInputs[0x80] = 0xC3;
    EXPECT_EQ(Step(), 7);
    EXPECT_EQ(Step(), 10);
    EXPECT_EQ(Step(), 10);
    EXPECT_EQ(cpu.A, 0xC3);
    // ASSERT, because the entries are indexed right below and a shorter log must end the test
    // first.
    ASSERT_EQ(bus.portLog.size(), 2u);
    // The whole logged number is compared, so anything the core passed above bit 7 would fail the
    // test.
    EXPECT_EQ(bus.portLog[0].port, 0xFEu);
    EXPECT_EQ(bus.portLog[0].value, 0x5A);
    EXPECT_TRUE(bus.portLog[0].write);
    EXPECT_EQ(bus.portLog[1].port, 0x80u);
    EXPECT_FALSE(bus.portLog[1].write);
}

// --- Interrupts -------------------------------------------------------------------------------

TEST_F(I8080Test, InterruptJumpsToTheAddressTheBusSupplies) {
    bus.load(0x0100, {0x00});
    cpu.PC = 0x0100;
    cpu.SP = 0x0400;
    EnableInterrupts();
    RequestInterrupt(3, 0x0018);
    // Entering the interrupt is a step of its own: its 7 cycles use up the budget, and the NOP at
    // 0100h does not run.
    EXPECT_EQ(Step(), 7);
    EXPECT_EQ(cpu.PC, 0x0018);
    EXPECT_EQ(cpu.SP, 0x03FE);
    EXPECT_EQ(StackWord(0x03FE), 0x0100);
    // Entry disables further interrupts, so the handler has to run EI before another one can be
    // taken.
    EXPECT_EQ(cpu.INTE, 0);
    EXPECT_EQ(bus.irqLog, (std::vector<bool>{false, true})) << "look, enter, then acknowledge";
}

TEST_F(I8080Test, NoInterruptIsLookedForWhileDisabledOrNonePending) {
    bus.load(0, {0x00, 0x00, 0x00});
    // A request is waiting and IRQCheck is set, but with INTE at 0 the bus is not even asked.
    RequestInterrupt(0, 0x0038);
    Step(); // after reset INTE is 0
    EXPECT_TRUE(bus.irqLog.empty());
    EXPECT_EQ(cpu.PC, 1);

    // Withdraws the request while IRQCheck is still set, so once interrupts are enabled the core
    // asks and gets a negative answer.
    bus.pendingVector = -1;
    EnableInterrupts();
    Step();
    Step();
    // Two steps ran but the log holds a single entry, because the second step found IRQCheck
    // already cleared.
    EXPECT_EQ(bus.irqLog, std::vector<bool>{false}) << "a negative answer clears IRQCheck";
    EXPECT_EQ(cpu.IRQCheck, 0);
}

TEST_F(I8080Test, ThreeInstructionsRunAfterEiBeforeAnInterrupt) {
    bus.load(0, {0xFB, 0x00, 0x00, 0x00, 0x00});
    cpu.SP = 0x0400;
    // Pending before EI runs, so nothing but the delay can hold the interrupt back.
    RequestInterrupt(7, 0x0038);
    // The EI and the three NOPs behind it, at 4 cycles each. The fifth step is the interrupt
    // entry, and it pushes 0004h, the address of the NOP still to come.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Step(), 4);
    EXPECT_EQ(cpu.PC, 4);
    EXPECT_EQ(Step(), 7);
    EXPECT_EQ(cpu.PC, 0x0038);
    EXPECT_EQ(StackWord(0x03FE), 0x0004);
}

TEST_F(I8080Test, InterruptStepsPastHltOnlyWhenHalted) {
    bus.load(0x0100, {0x76});
    cpu.PC = 0x0100;
    cpu.SP = 0x0400;
    EnableInterrupts();
    // The first step executes the HLT and the second repeats it; both cost 7 cycles and leave PC
    // on the instruction.
    EXPECT_EQ(Step(), 7);
    EXPECT_EQ(Step(), 7);
    EXPECT_EQ(cpu.PC, 0x0100) << "the HLT repeats";
    RequestInterrupt(1, 0x0008);
    Step();
    EXPECT_EQ(StackWord(0x03FE), 0x0101) << "returns after the HLT";

    // Jumped onto a HLT that has not run yet: the interrupt returns to it.
    cpu.PC = 0x0100;
    cpu.SP = 0x0400;
    // The entry above cleared INTE, so interrupts have to be enabled again for the second half.
    EnableInterrupts();
    RequestInterrupt(1, 0x0008);
    Step();
    EXPECT_EQ(StackWord(0x03FE), 0x0100);
}

TEST_F(I8080Test, InterruptIsTakenWhenTheCodeAtPcIsUnreadable) {
    struct Unreadable {
        // Has the plain form of the delegate's routine, with the object pointer as first argument,
        // so it can be assigned directly without binding an object.
        static bool Read(void*, uint32_t, uint8_t&, bool) { return false; }
    };
    cpu.ReadByteEx.routine = &Unreadable::Read;
    cpu.PC = 0x0100;
    cpu.SP = 0x0400;
    EnableInterrupts();
    RequestInterrupt(2, 0x0010);
    // The interrupt is looked for before the opcode is fetched, so the failing read does not get
    // in the way.
    EXPECT_EQ(Step(), 7);
    EXPECT_EQ(cpu.PC, 0x0010);
    EXPECT_EQ(bus.irqLog, (std::vector<bool>{false, true}));
}

TEST_F(I8080Test, SoftInterruptHookThatHandlesPushesNothing) {
    std::vector<uint16_t> hookNumbers;
    // Returning true tells the core that the interrupt has been dealt with. The core then skips
    // the push, the jump and the clearing of INTE, and adds the cycles set here to its own.
    bus.onSoftInt = [&](uint16_t n, uint32_t param, int32_t& cycles) {
        hookNumbers.push_back(n);
        EXPECT_EQ(param, 0u);
        cycles = 100;
        return true;
    };
    cpu.PC = 0x0100;
    cpu.SP = 0x0400;
    EnableInterrupts();
    RequestInterrupt(9, 0x0038);
    // 7 for the entry plus 100 from the hook.
    EXPECT_EQ(Step(), 107);
    EXPECT_EQ(cpu.PC, 0x0100);
    EXPECT_EQ(cpu.SP, 0x0400);
    EXPECT_EQ(cpu.INTE, 0xFF);
    EXPECT_EQ(bus.irqLog, (std::vector<bool>{false, true})) << "still acknowledged";

    bus.ram[0x0100] = 0xDF; // RST 3
    // The first request is used up, so this step runs the RST although interrupts are still
    // enabled. It costs 11 + 100 cycles, and PC just moves on to the next instruction.
    EXPECT_EQ(Step(), 111);
    EXPECT_EQ(cpu.PC, 0x0101);
    EXPECT_EQ(cpu.SP, 0x0400);
    // A hardware interrupt passes the number the bus supplied, here 9, while RST n passes FFF0h +
    // n, so the hook can tell the two apart.
    EXPECT_EQ(hookNumbers, (std::vector<uint16_t>{9, 0xFFF3}));
}

TEST_F(I8080Test, HookThatDeclinesStillChargesItsTime) {
    bus.onSoftInt = [](uint16_t, uint32_t, int32_t& cycles) {
        cycles = 20;
        return false;
    };
    cpu.PC = 0x0100;
    cpu.SP = 0x0400;
    EnableInterrupts();
    RequestInterrupt(0, 0x0038);
    // 7 + 20 cycles. Since the hook returned false, the normal entry still takes place and PC goes
    // to the supplied address.
    EXPECT_EQ(Step(), 27);
    EXPECT_EQ(cpu.PC, 0x0038);
}

TEST_F(I8080Test, NmiRequestOnlyCostsTime) {
    bus.load(0, {0x00});
    // The step uses up the request and costs 7 cycles, but nothing is pushed and PC stays, so the
    // NOP runs in the step after it.
    cpu.NMIRequest = 0xFF;
    EXPECT_EQ(Step(), 7);
    EXPECT_EQ(cpu.NMIRequest, 0);
    EXPECT_EQ(cpu.PC, 0);
    EXPECT_EQ(cpu.SP, 0);
    EXPECT_EQ(Step(), 4);
}

// --- Programs ---------------------------------------------------------------------------------

struct Segment {
    // Where the first byte goes. The bytes must fit below the end of memory, as the index used for
    // loading does not wrap.
    uint16_t address;
    std::vector<uint8_t> bytes;
};

// Runs until the CPU halts with interrupts disabled, or a cycle limit.
class I8080ProgramTest : public I8080Test, public ::testing::WithParamInterface<bool> {
protected:
    // The parameter chooses between direct RAM and callbacks, so each program must give the same
    // results on both memory paths.
    void SetUp() override { Wire(GetParam()); }

    void Load(const std::vector<Segment>& segments) {
        for (const Segment& s : segments)
            for (size_t i = 0; i < s.bytes.size(); ++i) bus.ram[s.address + i] = s.bytes[i];
    }

    // A halt with interrupts disabled is final, as no interrupt can end it. The limit stops
    // runaway code and is checked only between slices, so the total may pass it by part of a
    // slice.
    void RunToHalt(int64_t limit = 100000) {
        while (!(cpu.Halted && cpu.INTE == 0) && cpu.TotalCycles < limit) cpu.Execute(100);
        // Inside a helper, ASSERT leaves only the helper; the checks in the calling test still
        // run.
        ASSERT_TRUE(cpu.Halted) << "program did not finish";
    }
};

TEST_P(I8080ProgramTest, SortsAndSumsInBcd) {
    // outer: LXI H,0200h / MVI B,7 / MVI C,0
    // inner: MOV A,M / INX H / CMP M / JC noswap / JZ noswap
    //        MOV D,M / MOV M,A / DCX H / MOV M,D / INX H / INR C
    // noswap: DCR B / JNZ inner / MOV A,C / ORA A / JNZ outer
    //        LXI H,0200h / MVI B,8 / XRA A
    // sum:   ADD M / DAA / INX H / DCR B / JNZ sum / STA 0210h / HLT
    Load({{0x0000, {0x31, 0x00, 0x04, 0x21, 0x00, 0x02, 0x06, 0x07, 0x0e, 0x00, 0x7e, 0x23, 0xbe,
                    0xda, 0x19, 0x00, 0xca, 0x19, 0x00, 0x56, 0x77, 0x2b, 0x72, 0x23, 0x0c, 0x05,
                    0xc2, 0x0a, 0x00, 0x79, 0xb7, 0xc2, 0x03, 0x00, 0x21, 0x00, 0x02, 0x06, 0x08,
                    0xaf, 0x86, 0x27, 0x23, 0x05, 0xc2, 0x28, 0x00, 0x32, 0x10, 0x02, 0x76}},
          {0x0200, {0x12, 0x05, 0x31, 0x09, 0x20, 0x07, 0x03, 0x11}}});
    // C counts the swaps of a pass of 7 comparisons over 8 bytes, and the passes repeat until one
    // makes none. The sum then adds the sorted bytes, with DAA after each ADD to keep it decimal.
    RunToHalt();
    const std::vector<uint8_t> sorted(bus.ram.begin() + 0x200, bus.ram.begin() + 0x208);
    EXPECT_EQ(sorted, (std::vector<uint8_t>{0x03, 0x05, 0x07, 0x09, 0x11, 0x12, 0x20, 0x31}));
    EXPECT_EQ(bus.ram[0x0210], 0x98) << "12+5+31+9+20+7+3+11 in BCD";
    // Ties the results to the memory path: there are no callbacks in the direct run and some in
    // the other, so neither run can quietly use the wrong path.
    EXPECT_EQ(bus.byteCallbacks == 0, GetParam());
}

TEST_P(I8080ProgramTest, MultipliesInASubroutine) {
    // LXI SP,0400h / LXI B,0BEEFh / LXI D,1234h / MVI A,0Bh / CALL mul8 / SHLD 0300h
    // LXI D,00FFh / MVI A,0FFh / CALL mul8 / SHLD 0302h / HLT
    // mul8: PUSH B / LXI H,0 / MVI B,8
    // next: DAD H / RAL / JNC skip / DAD D
    // skip: DCR B / JNZ next / POP B / RET
    Load({{0x0000,
           {0x31, 0x00, 0x04, 0x01, 0xef, 0xbe, 0x11, 0x34, 0x12, 0x3e, 0x0b, 0xcd, 0x1d, 0x00, 0x22, 0x00,
            0x03, 0x11, 0xff, 0x00, 0x3e, 0xff, 0xcd, 0x1d, 0x00, 0x22, 0x02, 0x03, 0x76, 0xc5, 0x21, 0x00,
            0x00, 0x06, 0x08, 0x29, 0x17, 0xd2, 0x29, 0x00, 0x19, 0x05, 0xc2, 0x23, 0x00, 0xc1, 0xc9}}});
    // mul8 leaves DE * A in HL. For each of 8 bits it doubles HL, moves the top bit of A into the
    // carry with RAL, and adds DE if that bit was 1.
    RunToHalt();
    EXPECT_EQ(StackWord(0x0300), 0xC83C) << "1234h * 0Bh";
    EXPECT_EQ(StackWord(0x0302), 0xFE01) << "FFh * FFh";
    // The subroutine counts in B, so BC keeps its value only through the PUSH B and POP B around
    // the loop. An SP of 0400h shows that all pushes and pops were matched.
    EXPECT_EQ(cpu.BC, 0xBEEF);
    EXPECT_EQ(cpu.SP, 0x0400);
}

TEST_P(I8080ProgramTest, CountsInterruptsWhileHalted) {
    //        JMP start
    // 0038h: PUSH PSW / PUSH H / LXI H,0300h / INR M / POP H / POP PSW / EI / RET
    // start: LXI SP,0400h / EI
    // wait:  HLT / LDA 0300h / CPI 3 / JNZ wait / OUT 1 / DI / HLT
    Load({{0x0000, {0xc3, 0x42, 0x00}},
          {0x0038, {0xf5, 0xe5, 0x21, 0x00, 0x03, 0x34, 0xe1, 0xf1, 0xfb, 0xc9, 0x31, 0x00, 0x04, 0xfb,
                    0x76, 0x3a, 0x00, 0x03, 0xfe, 0x03, 0xc2, 0x46, 0x00, 0xd3, 0x01, 0xf3, 0x76}}});
    int interrupts = 0;
    while (!(cpu.Halted && cpu.INTE == 0) && cpu.TotalCycles < 100000) {
        cpu.Execute(50);
        // A new request is made only when the program waits in HLT with interrupts enabled and the
        // bus has none left, so each request matches one wake-up and one INR M.
        if (cpu.Halted && cpu.INTE && bus.pendingVector < 0) {
            RequestInterrupt(7, 0x0038);
            ++interrupts;
        }
    }
    EXPECT_EQ(interrupts, 3);
    EXPECT_EQ(bus.ram[0x0300], 3);
    ASSERT_EQ(bus.portLog.size(), 1u);
    EXPECT_EQ(bus.portLog[0].port, 1u);
    // The program leaves its loop once the counter reads 3, and it is this value in A that the OUT
    // sends.
    EXPECT_EQ(bus.portLog[0].value, 3);
    // The last HLT follows a DI, so INTE is 0 and the loop above ends.
    EXPECT_EQ(cpu.PC, 0x0052) << "halted on the final HLT";
}

// Runs every program twice, with false as Callbacks and with true as DirectRam.
INSTANTIATE_TEST_SUITE_P(Memory, I8080ProgramTest, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "DirectRam" : "Callbacks"; });

} // namespace
} // namespace velmoran
