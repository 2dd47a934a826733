// The test core is what later framework tests trust to behave like a real
// core, so its own instructions, timing and record operations are checked here.
#include "support/TestCore.h"

#include "machine/EmuMemory.h"
#include "support/CpuTestBus.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

using namespace velmoran;
using namespace velmoran::test;

namespace {

// The core in a small machine: the global memory for RAM, the CPU test bus for
// ports and interrupts.
struct TestCoreMachine : ::testing::Test {
    // Declared as a fixture member because the bus has to outlive the running test body: the core
    // calls into it during every slice that touches a port or looks for an interrupt.
    CpuTestBus bus;
    tCPUContext* cpu = nullptr;

    // The order matters. A freshly created core has no memory wiring, which the factory test at
    // the end checks, so bus and memory are attached only after creation. Init comes last, when
    // the core is wired and the 64 KiB of RAM exist.
    void SetUp() override {
        PhisMemory.Clear();
        cpu = TestCore_CreateCore();
        bus.attach(*cpu);
        PhisMemory.AttachTo(*cpu);
        CurrentCPU = cpu;
        PhisMemory.SetSize(0x10000);
        cpu->Init();
    }
    // CurrentCPU and PhisMemory are globals that outlive the fixture, so both are reset here to
    // keep one test's wiring and contents out of the next. The core is not deleted, as the fixture
    // does not own it.
    void TearDown() override {
        CurrentCPU = nullptr;
        PhisMemory.Clear();
    }

    // Writes straight into the RAM array, so page readers are not involved. The 16-bit address
    // wraps from FFFF to 0000.
    void load(uint16_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) PhisMemory.GetRAM()[address++] = b;
    }
    // Runs one slice as the run loop does and answers the cycles it used.
    int32_t run(int32_t budget) {
        cpu->Execute(budget);
        // Execute leaves the cycles used in SliceCycles, and the caller takes them and clears the
        // field. TotalCycles is kept apart and goes on growing across slices.
        const int32_t used = cpu->SliceCycles;
        cpu->SliceCycles = 0;
        return used;
    }
    tTestCoreState& regs() { return TestCore_State(); }
};

} // namespace

struct ProgramCase {
    const char* name;
    std::vector<uint8_t> code;   // at 0000
    std::vector<uint8_t> called; // at 0100
    // Serves as both the budget and the expected result, so it must be the exact sum of the
    // instruction times.
    int32_t cycles;              // up to and including the HALT
    uint8_t a;
    // One past the HALT, since PC has already moved on when the core halts.
    uint16_t pc;
    uint16_t sp;
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

class TestCorePrograms : public TestCoreMachine, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(TestCorePrograms, RunsToHaltWithTheTabledCycles) {
    const ProgramCase& c = GetParam();
    std::copy(c.code.begin(), c.code.end(), PhisMemory.GetRAM());
    std::copy(c.called.begin(), c.called.end(), PhisMemory.GetRAM() + 0x100);
    // Input for the In case; the value at 4000 below serves LoadFromMemory. The other programs
    // touch neither.
    bus.portInputs[0x20] = 0x99;
    PhisMemory.GetRAM()[0x4000] = 0x44;

    // The budget is exact on purpose: with more, the halted core would idle on in steps of 4
    // cycles and the count would no longer match.
    EXPECT_EQ(run(c.cycles), c.cycles);
    EXPECT_TRUE(regs().Halted);
    EXPECT_EQ(regs().A, c.a);
    EXPECT_EQ(regs().PC, c.pc);
    EXPECT_EQ(regs().SP, c.sp);
    EXPECT_EQ(cpu->GetCycles(), c.cycles);
}

// In CallAndReturn the CALL fills 0000 to 0002 and pushes 0003, the routine at 0100 loads 7, and
// RET leads to the HALT at 0003, so PC ends at 4 and SP is back at 0 after 17 + 7 + 10 + 7 = 41
// cycles. In Jump, 3 bytes of JP and 13 of padding put the HALT at 0010.
INSTANTIATE_TEST_SUITE_P(
    Instructions, TestCorePrograms,
    ::testing::Values(ProgramCase{"Nop", {tcNOP, tcHALT}, {}, 4 + 7, 0, 2, 0},
                      ProgramCase{"LoadImmediate", {tcLD_A_n, 0x42, tcHALT}, {}, 7 + 7, 0x42, 3, 0},
                      ProgramCase{"LoadFromMemory", {tcLD_A_mem, 0x00, 0x40, tcHALT}, {}, 13 + 7, 0x44, 4, 0},
                      ProgramCase{"In", {tcIN, 0x20, tcHALT}, {}, 10 + 7, 0x99, 3, 0},
                      ProgramCase{"Jump",
                                  {tcJP, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, tcHALT},
                                  {},
                                  10 + 7,
                                  0,
                                  0x11,
                                  0},
                      ProgramCase{"CallAndReturn",
                                  {tcCALL, 0x00, 0x01, tcHALT},
                                  {tcLD_A_n, 0x07, tcRET},
                                  17 + 7 + 10 + 7,
                                  0x07,
                                  4,
                                  0},
                      ProgramCase{"UndefinedOpcodeIsANop", {0x01, tcHALT}, {}, 4 + 7, 0, 2, 0}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(TestCoreMachine, StoreAndOutReachMemoryAndPorts) {
    load(0, {tcLD_A_n, 0x5A, tcST_A, 0x34, 0x12, tcOUT, 0x10, tcCALL, 0x00, 0x02, tcHALT});
    load(0x200, {tcHALT});
    // The budget ends with the HALT at 0200, so the call never returns and its return address can
    // be inspected. SP starts at 0 and wraps to FFFE on the push; the CALL sits at 0007 to 0009,
    // which makes the return address 000A.
    run(7 + 13 + 10 + 17 + 7);
    EXPECT_EQ(PhisMemory.GetRAM()[0x1234], 0x5A);
    ASSERT_EQ(bus.portLog.size(), 1u);
    EXPECT_EQ(bus.portLog[0].port, 0x10u);
    EXPECT_EQ(bus.portLog[0].value, 0x5A);
    EXPECT_TRUE(bus.portLog[0].write);
    EXPECT_EQ(regs().SP, 0xFFFE);
    EXPECT_EQ(PhisMemory.GetRAM()[0xFFFE], 0x0A) << "return address, low byte first";
    EXPECT_EQ(PhisMemory.GetRAM()[0xFFFF], 0x00);
}

TEST_F(TestCoreMachine, SliceReportsItsOverrunAndCountsTotals) {
    load(0, {tcLD_A_n, 1, tcLD_A_n, 2, tcHALT});
    // After the first load 7 of 8 cycles are used, so a second load still starts and brings the
    // slice to 14.
    EXPECT_EQ(run(8), 14) << "the last instruction may overrun the budget";
    EXPECT_EQ(cpu->TotalCycles, 14);
    EXPECT_EQ(run(0), 1) << "an empty budget still reports progress";
    EXPECT_EQ(run(10), 7 + 4) << "HALT, then idling 4 cycles at a time";
    // The sum of the three slices: 14 + 1 + 11.
    EXPECT_EQ(cpu->TotalCycles, 26);
}

TEST_F(TestCoreMachine, ChipsSeeTheRunningSliceAndCanStopIt) {
    load(0, {tcNOP, tcOUT, 0x10, tcNOP, tcNOP, tcHALT});
    std::vector<int64_t> seen;
    bus.onPortWrite = [&](uint32_t, uint8_t) {
        // Read from inside the OUT, whose own 10 cycles are not yet counted, so only the NOP's 4
        // show.
        seen.push_back(cpu->GetCycles());
        cpu->StopSlice();
    };
    EXPECT_EQ(run(1000), 4 + 10) << "the slice ends after the instruction that stopped it";
    EXPECT_EQ(seen, (std::vector<int64_t>{4})) << "cycles of the running slice so far";
    EXPECT_EQ(regs().PC, 3);
}

TEST_F(TestCoreMachine, EnabledInterruptCallsTheSuppliedAddressAndAcknowledges) {
    load(0, {tcEI, tcHALT});
    load(0x38, {tcLD_A_n, 0x77, tcHALT});
    // The third term is one idle step after the HALT. It makes no second peek, because the first
    // one found nothing and left IRQCheck at 0.
    run(4 + 7 + 4);
    ASSERT_TRUE(regs().Halted);
    EXPECT_EQ(cpu->IRQCheck, 0) << "nothing was pending";
    EXPECT_EQ(bus.irqLog, (std::vector<bool>{false}));

    bus.pendingVector = 5;
    bus.pendingAddress = 0x38;
    // The core cleared this after its fruitless peek and must be told to look again, or the new
    // vector would go unnoticed.
    cpu->IRQCheck = 0xFF;
    run(kTestCoreIrqCycles + 7 + 7);
    EXPECT_EQ(bus.irqLog, (std::vector<bool>{false, false, true})) << "peek, enter, then acknowledge";
    EXPECT_EQ(regs().A, 0x77);
    // Entering the handler disables interrupts.
    EXPECT_FALSE(regs().IE);
    EXPECT_EQ(regs().SP, 0xFFFE);
    EXPECT_EQ(PhisMemory.GetRAM()[0xFFFE], 2) << "returns behind the HALT";
}

TEST_F(TestCoreMachine, DisabledOrHookedInterruptsDoNotEnterTheHandler) {
    load(0, {tcDI, tcNOP, tcEI, tcNOP, tcHALT});
    bus.pendingVector = 3;
    bus.pendingAddress = 0x100;
    int hooked = 0;
    // Returning true tells the core that the hook has dealt with the interrupt, so it charges the
    // 20 cycles set here and goes on without a call.
    bus.onSoftInt = [&](uint16_t n, uint32_t, int32_t& cycles) {
        EXPECT_EQ(n, 3);
        ++hooked;
        cycles = 20;
        return true;
    };
    // Covers DI and the first NOP only, with the interrupt already pending.
    EXPECT_EQ(run(8), 8);
    EXPECT_TRUE(bus.irqLog.empty()) << "interrupts stay pending while disabled";
    // The interrupt is taken directly after EI, without waiting for another instruction. EI and
    // the hook use up the 24 cycles, so PC stays at 3, on the second NOP.
    EXPECT_EQ(run(4 + 20), 4 + 20);
    EXPECT_EQ(hooked, 1);
    EXPECT_EQ(bus.irqLog, (std::vector<bool>{false, true}));
    EXPECT_EQ(regs().SP, 0) << "a hooked interrupt pushes nothing";
    EXPECT_EQ(regs().PC, 3);
}

struct DisasmCase {
    std::vector<uint8_t> code;
    const char* text;
    const char* bytes;
    int32_t length;
    uint8_t flags;
    const char* cycles;
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const DisasmCase& c, std::ostream* os) { *os << c.text; }

class TestCoreDisassembly : public TestCoreMachine, public ::testing::WithParamInterface<DisasmCase> {};

TEST_P(TestCoreDisassembly, ShowsTheInstructionAndItsBytes) {
    const DisasmCase& c = GetParam();
    std::copy(c.code.begin(), c.code.end(), PhisMemory.GetRAM() + 0xFFFE);
    std::copy(c.code.begin(), c.code.end(), PhisMemory.GetRAM() + 0x100);
    // The unused outputs start with junk, so the check for empty strings below proves that the
    // core clears them.
    std::string text, bytes, explain = "x", flagsText = "x", operand = "x", cycles;
    uint8_t flags = 0xFF;
    EXPECT_EQ(cpu->Disassemble(0x100, text, bytes, explain, flagsText, operand, cycles, flags), c.length);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(cycles, c.cycles);
    EXPECT_EQ(explain + flagsText + operand, "");
    EXPECT_TRUE(bus.portLog.empty());
}

// Operands are stored low byte first, so 34 12 reads as $1234. JP, RET and FAULT are flagged as
// not continuing with the next instruction, CALL as call-like. An unknown opcode such as DD
// becomes a one-byte DB line with the 4 cycles of a NOP.
INSTANTIATE_TEST_SUITE_P(
    Opcodes, TestCoreDisassembly,
    ::testing::Values(DisasmCase{{tcNOP}, "NOP", "00", 1, 0, "4"},
                      DisasmCase{{tcLD_A_n, 0x0F}, "LD A,$0F", "3E 0F", 2, 0, "7"},
                      DisasmCase{{tcST_A, 0x34, 0x12}, "LD ($1234),A", "32 34 12", 3, 0, "13"},
                      DisasmCase{{tcLD_A_mem, 0xCD, 0xAB}, "LD A,($ABCD)", "3A CD AB", 3, 0, "13"},
                      DisasmCase{{tcOUT, 0x10}, "OUT ($10),A", "D3 10", 2, 0, "10"},
                      DisasmCase{{tcIN, 0xFE}, "IN A,($FE)", "DB FE", 2, 0, "10"},
                      DisasmCase{{tcJP, 0x00, 0x80}, "JP $8000", "C3 00 80", 3, kDisasmNoReturn, "10"},
                      DisasmCase{{tcCALL, 0x38, 0x00}, "CALL $0038", "CD 38 00", 3, kDisasmCallLike, "17"},
                      DisasmCase{{tcRET}, "RET", "C9", 1, kDisasmNoReturn, "10"},
                      DisasmCase{{tcHALT}, "HALT", "76", 1, 0, "7"},
                      DisasmCase{{tcEI}, "EI", "FB", 1, 0, "4"}, DisasmCase{{tcDI}, "DI", "F3", 1, 0, "4"},
                      DisasmCase{{tcFAULT}, "FAULT", "ED", 1, kDisasmNoReturn, "4"},
                      DisasmCase{{0xDD}, "DB $DD", "DD", 1, 0, "4"}));

TEST_F(TestCoreMachine, DisassemblyReadsWithoutDisturbingHandlers) {
    struct Chip {
        int reads = 0;
        bool read(uint32_t, uint8_t& value) {
            ++reads;
            value = tcRET;
            return true;
        }
    } chip;
    // Its own peek: a disassembly reads through peeks only.
    const auto reader = tPhisMemoryReader::bind<&Chip::read>(&chip);
    // The same counting function serves as reader and as peek, so an access through either one
    // shows up in the count.
    PhisMemory.SetPageReader(0, reader, reader);
    std::string text, bytes, explain, flagsText, operand, cycles;
    uint8_t flags = 0;
    // 10000 masks to 0000, inside the page that the chip answers. RET has no operands, hence a
    // single read.
    cpu->Disassemble(0x10000, text, bytes, explain, flagsText, operand, cycles, flags);
    EXPECT_EQ(text, "RET") << "the address is masked like the core's own";
    EXPECT_EQ(chip.reads, 1) << "each byte is read once";
}

TEST_F(TestCoreMachine, AFaultEndsTheSliceWithPcOnTheOpcode) {
    load(0, {tcNOP, tcFAULT, tcNOP});
    // The NOP and the fault take 4 cycles each, and the rest of the budget is left unspent.
    EXPECT_EQ(run(1000), 4 + 4);
    EXPECT_TRUE(cpuHasFault(*cpu));
    EXPECT_STREQ(cpu->FaultText, "TestCore fault at $0001");
    EXPECT_EQ(regs().PC, 1);
}

TEST_F(TestCoreMachine, DebugReadsMaskOnlyWhenTranslating) {
    PhisMemory.Clear();
    // Twice the core's 64 KiB address space, so that 12345 and its masked form 2345 are different
    // cells, each with its own marker.
    PhisMemory.SetSize(0x20000);
    PhisMemory.GetRAM()[0x12345] = 0x11;
    PhisMemory.GetRAM()[0x2345] = 0x22;
    uint8_t value = 0;
    EXPECT_TRUE(cpu->DebugReadByte(0x12345, value, false));
    EXPECT_EQ(value, 0x11);
    EXPECT_TRUE(cpu->DebugReadByte(0x12345, value, true));
    EXPECT_EQ(value, 0x22);
    // Beyond the end of memory the read fails, yet value is still set, to FF.
    EXPECT_FALSE(cpu->DebugReadByte(0x30000, value, false));
    EXPECT_EQ(value, 0xFF);
}

TEST(TestCoreFactory, FillsTheRecordAndForgetsPreviousWiring) {
    tCPUContext* cpu = TestCore_CreateCore();
    PhisMemory.AttachTo(*cpu);
    // Dirties the record so that the second creation has something to reset.
    cpu->RAMSize = 100;
    cpu = TestCore_CreateCore();
    EXPECT_TRUE(TestCore_IsCore(cpu));
    EXPECT_FALSE(cpu->ReadByte);
    EXPECT_EQ(cpu->RAMBase, nullptr);
    EXPECT_EQ(cpu->RAMSize, 0u);
    EXPECT_EQ(cpu->IRQCheck, 0xFF);
    EXPECT_EQ(cpu->AddressMask, 0xFFFFu);
    EXPECT_EQ(cpu->Name.view(), "TestCore");
    EXPECT_TRUE(cpu->Init && cpu->Reset && cpu->Execute && cpu->StopSlice && cpu->Disassemble &&
                cpu->DebugReadByte && cpu->InvalidateCode && cpu->GetCycles && cpu->GetPC);
}
