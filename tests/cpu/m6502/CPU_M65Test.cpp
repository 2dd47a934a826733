/*
 * Checks an emulated 6502 core by running short machine-code snippets against a RAM-backed test
 * bus and comparing registers, flags, memory and cycle counts. A fixture creates the core,
 * attaches the bus and points the reset vector at 0x0200. Most tests then set registers directly,
 * place code in bus RAM and execute one instruction with a budget of one cycle. Interrupt, slice
 * and lock-up tests call Execute with their own budgets and read the bus's log of IRQ queries.
 * Arithmetic is compared over large input ranges with reference calculations written here, and the
 * last test runs a prebuilt program image until it traps.
 */
#include "cpu/m6502/CPU_M65.h"

#include "support/CpuTestBus.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace velmoran;
using velmoran::test::CpuTestBus;

namespace {

// Bit 5 of the status register, 0x20. M65_SetP(0) still leaves it set, so the expected P values
// here include it.
constexpr uint8_t kUnused = M65_U;

// GoogleTest builds a new fixture for each test, so RAM, the IRQ log and pending vectors start
// fresh on a new bus. Helpers such as M65_SetPC take no core argument; they act on the core that
// M65_CreateCore returned.
class M65Test : public ::testing::Test {
protected:
    void SetUp() override {
        cpu = M65_CreateCore();
        bus.attach(*cpu);
        cpu->Init();
        // The vector is stored low byte first, giving 0x0200. Writing it after Init is early
        // enough because the core reads it at the first Execute, not during reset.
        bus.load(0xFFFC, {0x00, 0x02});
    }

    // Runs the one instruction at `pc` and answers its cycles.
    int32_t step(uint16_t pc) {
        // Setting PC also cancels a pending reset-vector fetch, so the first step of a test starts
        // at `pc` and not at 0x0200.
        M65_SetPC(pc);
        // A budget of one cycle is used up by whichever instruction comes first, and that
        // instruction still completes. An accepted interrupt counts as that one step, which the
        // NMI test uses.
        cpu->Execute(1);
        return cpu->SliceCycles;
    }

    // Writes the code into RAM first, then steps it. Registers and flags are left as the caller
    // set them, so a test prepares A, X, Y and P before the call.
    int32_t run(uint16_t at, std::initializer_list<uint8_t> code) {
        bus.load(at, code);
        return step(at);
    }

    // S points at the next free byte, so depth 1 is the byte pushed last. With S at 0xFA, depth 3
    // reads 0x01FD; the cast to a byte wraps the index inside page 1, so S = 0xFF with depth 1
    // reads 0x0100.
    uint8_t stack(int depth) const { return bus.ram[0x0100 + static_cast<uint8_t>(cpu->S + depth)]; }

    // The fixture does not delete this pointer; M65_Holder().Context() hands out the same one.
    tCPUM65State* cpu = nullptr;
    CpuTestBus bus;
};

// --- Record operations and entries ---------------------------------------------------------------

TEST_F(M65Test, FactoryFillsTheHeader) {
    EXPECT_EQ(cpu->CoreID, 0);
    EXPECT_EQ(cpu->Frequency, 1'000'000u);
    EXPECT_EQ(cpu->Name.view(), "M6502");
    EXPECT_EQ(cpu->AddressMask, 0xFFFFu);
    EXPECT_EQ(cpu->RecompileBlocks, 0xFF);
    // 0xDF is all bits of a byte except 0x20, the bit that stays set in P.
    EXPECT_EQ(cpu->PWriteMask, 0xDFu);
    EXPECT_TRUE(M65_IsCore(cpu));
    // A plain context that is not this core, so M65_IsCore has to tell them apart and not just
    // accept a non-null pointer.
    tCPUContext other;
    EXPECT_FALSE(M65_IsCore(&other));
    EXPECT_EQ(M65_Holder().Context(), cpu);
    EXPECT_EQ(cpu->Reserved4(), 0u);
}

TEST_F(M65Test, SetPKeepsBit5AndMirrorsI) {
    M65_SetP(0x00);
    EXPECT_EQ(cpu->P, kUnused);
    EXPECT_EQ(cpu->IRQEnabled, 0xFF);
    M65_SetP(0xFF);
    EXPECT_EQ(cpu->P, 0xFF);
    EXPECT_EQ(cpu->IRQEnabled, 0);
}

TEST_F(M65Test, ResetDisablesInterruptsAndWaitsForTheVector) {
    cpu->A = cpu->X = cpu->Y = 0x55;
    // Differs from the vector's 0x0200, so a Reset that loaded PC at once would be noticed below.
    cpu->PC = 0x1234;
    cpu->NMIRequest = 0xFF;
    cpu->Reset();
    EXPECT_EQ(cpu->A, 0);
    EXPECT_EQ(cpu->X, 0);
    EXPECT_EQ(cpu->Y, 0);
    EXPECT_EQ(cpu->S, 0xFD);
    EXPECT_EQ(cpu->P, kUnused | M65_I | M65_Z);
    EXPECT_EQ(cpu->IRQEnabled, 0);
    EXPECT_EQ(cpu->IRQCheck, 0xFF);
    EXPECT_EQ(cpu->NMIRequest, 0);
    EXPECT_EQ(cpu->GetPC(), 0x1234) << "PC waits for the first Execute";

    bus.load(0x0200, {0xEA});
    cpu->Execute(1);
    EXPECT_EQ(cpu->PC, 0x0201) << "the first instruction came from the reset vector";
}

// An explicit PC replaces the pending vector fetch: PC ends at 0x0401, one past the NOP, not at
// 0x0201. The fixture's step() depends on this.
TEST_F(M65Test, PCSetAfterResetWinsOverTheVector) {
    bus.load(0x0400, {0xEA});
    M65_SetPC(0x0400);
    cpu->Execute(1);
    EXPECT_EQ(cpu->PC, 0x0401);
}

TEST_F(M65Test, SliceAccounting) {
    bus.load(0x0200, {0xAD, 0x00, 0x10, 0xEA});
    // With no budget the vector is still taken, so PC becomes 0x0200, but no instruction runs.
    cpu->Execute(0);
    EXPECT_EQ(cpu->SliceCycles, 1) << "an empty slice still reports one cycle";
    EXPECT_EQ(cpu->PC, 0x0200);

    // Drops what the empty slice may have added, so the total below counts the LDA alone.
    cpu->TotalCycles = 0;
    cpu->Execute(1);
    // LDA absolute takes 4 cycles against a budget of 1. The overrun is reported in full, and the
    // NOP behind it is not started.
    EXPECT_EQ(cpu->SliceCycles, 4) << "the last instruction completes past the budget";
    EXPECT_EQ(cpu->TotalCycles, 4);
}

// BRK at 0x1000 pushes 0x1002, high byte first, then the status. The pushed copy still has D and
// adds B, while the live P loses D and gains I, so the push must come before the flag changes.
TEST_F(M65Test, BrkPushesTheAddressAfterItsSignatureAndBSet) {
    bus.load(0xFFFE, {0x00, 0x30});
    cpu->P = kUnused | M65_D | M65_C;
    EXPECT_EQ(run(0x1000, {0x00, 0xEA}), 7);
    EXPECT_EQ(cpu->PC, 0x3000);
    EXPECT_EQ(stack(3), 0x10);
    EXPECT_EQ(stack(2), 0x02);
    EXPECT_EQ(stack(1), kUnused | M65_B | M65_D | M65_C);
    EXPECT_EQ(cpu->P, kUnused | M65_I | M65_C) << "I set and D cleared on entry";
    EXPECT_EQ(cpu->IRQEnabled, 0);
}

TEST_F(M65Test, IrqHandshakePeeksEntersThenAcknowledges) {
    bus.load(0xFFFE, {0x00, 0x30});
    bus.load(0x0200, {0xEA});
    M65_SetP(kUnused);
    bus.pendingVector = 3;
    cpu->Execute(1);
    // The bus is asked twice for one interrupt: first with false, then with true once the core
    // takes it. A single entry in the log would mean the second call was lost.
    EXPECT_EQ(bus.irqLog, (std::vector<bool>{false, true}));
    EXPECT_EQ(cpu->PC, 0x3000) << "entered before the opcode at 0200 was fetched";
    EXPECT_EQ(stack(3), 0x02);
    EXPECT_EQ(stack(2), 0x00);
    EXPECT_EQ(stack(1), kUnused) << "the pushed status has B clear";
    // Interrupt entry costs 7 cycles and uses up the budget of 1, so the handler at 0x3000 has not
    // begun.
    EXPECT_EQ(cpu->SliceCycles, 7);
    EXPECT_EQ(cpu->IRQEnabled, 0);
}

TEST_F(M65Test, CliLetsAPendingIrqInAtTheNextInstruction) {
    bus.load(0xFFFE, {0x00, 0x30});
    bus.load(0x0200, {0x58, 0xEA});
    bus.pendingVector = 2;
    cpu->Execute(3);
    EXPECT_EQ(cpu->PC, 0x3000);
    EXPECT_EQ(stack(2), 0x01) << "the IRQ returns to the instruction after CLI";
    EXPECT_EQ(cpu->SliceCycles, 2 + 7);
}

TEST_F(M65Test, NothingPendingClearsIRQCheckAndStopsPolling) {
    bus.load(0x0200, {0xEA, 0xEA, 0xEA});
    M65_SetP(kUnused);
    // Three NOPs of 2 cycles fill the slice exactly. The first poll finds nothing and clears
    // IRQCheck, so the other two run without another query and the log holds one entry.
    cpu->Execute(6);
    EXPECT_EQ(bus.irqLog.size(), 1u);
    EXPECT_EQ(cpu->IRQCheck, 0);
    EXPECT_EQ(cpu->PC, 0x0203);
}

TEST_F(M65Test, MaskedIrqIsNotAskedFor) {
    bus.load(0x0200, {0xEA});
    bus.pendingVector = 1;
    cpu->Execute(1);
    EXPECT_TRUE(bus.irqLog.empty());
    EXPECT_EQ(cpu->PC, 0x0201);
}

TEST_F(M65Test, NmiComesFirstEvenWithIMasked) {
    bus.load(0xFFFA, {0x00, 0x40});
    bus.load(0xFFFE, {0x00, 0x30});
    bus.load(0x0200, {0xEA});
    for (const bool iSet : {false, true}) {
        SCOPED_TRACE(iSet ? "I set" : "I clear");
        bus.irqLog.clear();
        // Each entry pushes three bytes, so S is put back before every pass.
        cpu->S = 0xFD;
        M65_SetP(iSet ? kUnused | M65_I : kUnused);
        bus.pendingVector = 1;
        // Taking the NMI resets the request to 0, so each pass has to raise it again.
        cpu->NMIRequest = 0xFF;
        EXPECT_EQ(step(0x0200), 7);
        // 0x4000 comes from the vector at FFFA; landing on 0x3000 would mean the IRQ vector at
        // FFFE was used.
        EXPECT_EQ(cpu->PC, 0x4000);
        EXPECT_EQ(cpu->NMIRequest, 0);
        EXPECT_TRUE(bus.irqLog.empty()) << "the pending IRQ waits";
        EXPECT_EQ(stack(1) & M65_B, 0);
    }
}

TEST_F(M65Test, ScriptHookTakesOverAnIrq) {
    bus.load(0x0200, {0xEA});
    M65_SetP(kUnused);
    bus.pendingVector = 5;
    // Returning true tells the core that the hook handled the interrupt, and `cycles` carries back
    // the time to charge for it.
    bus.onSoftInt = [](uint16_t n, uint32_t, int32_t& cycles) {
        cycles = 100;
        return n == 5;
    };
    cpu->Execute(1);
    EXPECT_EQ(cpu->PC, 0x0200) << "no hardware entry";
    EXPECT_EQ(cpu->S, 0xFD);
    // The hook's 100 cycles are added to the usual 7 for entry. PC and S stay put, yet the bus
    // still gets its second call with true, as for a normal IRQ.
    EXPECT_EQ(cpu->SliceCycles, 107);
    EXPECT_EQ(bus.irqLog, (std::vector<bool>{false, true}));
}

TEST_F(M65Test, RtiRestoresStatusAndPC) {
    bus.load(0x0200, {0x40});
    cpu->S = 0xFA;
    // RTI pulls status, PC low and PC high from 0x01FB to 0x01FD. Unlike RTS it adds nothing to
    // the address, so PC is exactly 0x1234.
    bus.load(0x01FB, {0xC3, 0x34, 0x12});
    EXPECT_EQ(step(0x0200), 6);
    EXPECT_EQ(cpu->PC, 0x1234);
    EXPECT_EQ(cpu->P, 0xC3 | kUnused);
    EXPECT_EQ(cpu->IRQEnabled, 0xFF);
}

// StopSlice from a memory handler inside Execute ends the slice after the
// current instruction.
struct StoppingWriter {
    CpuTestBus* bus;
    tCPUContext* cpu;
    // Stores the byte as plain RAM would, then requests the stop while the storing instruction is
    // still in progress.
    void write(uint32_t addr, uint8_t value) {
        bus->ram[addr & 0xFFFF] = value;
        cpu->StopSlice();
    }
};

TEST_F(M65Test, StopSliceInsideExecuteEndsAfterTheInstruction) {
    // Lives on the test's stack, and the core keeps its address in WriteByte, so it must stay in
    // scope until Execute returns.
    StoppingWriter writer{&bus, cpu};
    cpu->WriteByte = tMethod<void(uint32_t, uint8_t)>::bind<&StoppingWriter::write>(&writer);
    // Binding WriteByte is not enough by itself: the flag on the page holding 0x4000 routes stores
    // there to the handler instead of straight into RAM.
    bus.pageFlags[0x4000 >> kPageShift] |= pfWriteHandler;
    bus.load(0x0200, {0xA9, 0x01, 0x8D, 0x00, 0x40, 0xEA, 0xEA});
    cpu->Execute(100);
    // LDA immediate takes 2 cycles and STA absolute 4. The two NOPs never run, although 94 cycles
    // of the budget were left.
    EXPECT_EQ(cpu->SliceCycles, 6);
    EXPECT_EQ(cpu->PC, 0x0205);
    EXPECT_EQ(bus.ram[0x4000], 0x01);
    EXPECT_EQ(cpu->Budget, 0);
    EXPECT_EQ(cpu->Remaining, 0);
}

TEST_F(M65Test, SaveAndLoadStateRoundTripEveryField) {
    uint32_t size = 0;
    // A null buffer asks only for the size needed, which comes back in `size`.
    ASSERT_TRUE(cpu->SaveState(nullptr, size));
    EXPECT_EQ(size, 28u);

    cpu->A = 0x11;
    cpu->X = 0x22;
    cpu->Y = 0x33;
    cpu->S = 0x44;
    cpu->PC = 0x5566;
    cpu->P = 0x00E7;
    cpu->IRQEnabled = 0xFF;
    cpu->IRQDelay = 2;
    cpu->ResetPending = 0;
    std::array<uint8_t, 28> buffer{};
    size = buffer.size();
    ASSERT_TRUE(cpu->SaveState(buffer.data(), size));
    // On success `size` comes back as 0: the 28 bytes offered were all used.
    EXPECT_EQ(size, 0u);
    // Byte 0 is the version, followed by A, X, Y and S. PC is at 5 and 6, low byte first (66 55
    // for 0x5566), P at 7 and 8, IRQEnabled at 9, IRQDelay at 10, and PWriteMask starts at 11.
    // Moving a field breaks this comparison and also the loading of states saved earlier.
    const std::array<uint8_t, 28> expected = {0,    0x11, 0x22, 0x33, 0x44, 0x66, 0x55, 0xE7, 0x00, 0xFF,
                                              0x02, 0xDF, 0,    0,    0,    0,    0,    0,    0,    0,
                                              0,    0,    0,    0,    0,    0,    0,    0x00};
    EXPECT_EQ(buffer, expected);

    cpu->Reset();
    // Zeroed by hand so that the 0xDF expected below can only come from the buffer.
    cpu->PWriteMask = 0;
    size = buffer.size();
    ASSERT_TRUE(cpu->LoadState(buffer.data(), size));
    EXPECT_EQ(cpu->A, 0x11);
    EXPECT_EQ(cpu->X, 0x22);
    EXPECT_EQ(cpu->Y, 0x33);
    EXPECT_EQ(cpu->S, 0x44);
    EXPECT_EQ(cpu->PC, 0x5566);
    EXPECT_EQ(cpu->P, 0x00E7);
    EXPECT_EQ(cpu->IRQEnabled, 0xFF);
    EXPECT_EQ(cpu->IRQDelay, 2);
    EXPECT_EQ(cpu->PWriteMask, 0xDFu);
    EXPECT_EQ(cpu->ResetPending, 0);

    // Byte 0 is checked on load, and a value other than the 0 that SaveState writes, here 1, is
    // refused.
    buffer[0] = 1;
    size = buffer.size();
    EXPECT_FALSE(cpu->LoadState(buffer.data(), size)) << "unknown version";
    buffer[0] = 0;
    size = 27;
    EXPECT_FALSE(cpu->LoadState(buffer.data(), size)) << "short buffer";
    size = 27;
    EXPECT_FALSE(cpu->SaveState(buffer.data(), size)) << "short buffer";
}

// The last argument decides what happens to an address beyond 16 bits. With true it is reduced, so
// 0x10000 reaches byte 0; with false the access fails and a read yields 0xFF. TranslateAddress
// makes the same reduction in place, turning 0x12345 into 0x2345.
TEST_F(M65Test, DebugAccessStaysWithinRam) {
    bus.ram[0x0000] = 0x5A;
    uint8_t value = 0;
    EXPECT_TRUE(cpu->DebugReadByte(0x10000, value, true));
    EXPECT_EQ(value, 0x5A);
    EXPECT_FALSE(cpu->DebugReadByte(0x10000, value, false));
    EXPECT_EQ(value, 0xFF);
    EXPECT_TRUE(cpu->DebugWriteByte(0x10001, 0x77, true));
    EXPECT_EQ(bus.ram[0x0001], 0x77);
    EXPECT_FALSE(cpu->DebugWriteByte(0x10001, 0x66, false));
    uint32_t addr = 0x12345;
    EXPECT_TRUE(cpu->TranslateAddress(addr));
    EXPECT_EQ(addr, 0x2345u);
}

TEST_F(M65Test, RunsThroughCallbacksWhenNoRamIsPublished) {
    // Attaching again with false publishes no RAM pointer, so opcode fetches, data and stack
    // accesses must all go through the bus callbacks.
    bus.attach(*cpu, false);
    // Sum 1..10 into $10 with a loop, a subroutine and the stack.
    bus.load(0x0200, {0xA2, 0x0A,       // LDX #10
                      0xA9, 0x00,       // LDA #0
                      0x20, 0x20, 0x02, // loop: JSR add
                      0xCA,             // DEX
                      0xD0, 0xFA,       // BNE loop
                      0x85, 0x10,       // STA $10
                      0x4C, 0x0C, 0x02});
    bus.load(0x0220, {0x86, 0x11, 0x18, 0x65, 0x11, 0x60}); // add: STX $11; CLC; ADC $11; RTS
    M65_SetPC(0x0200);
    // The program needs about 256 cycles and then spins on the JMP at 0x020C, so the 500 cycles
    // are ample and PC is certain at the end.
    cpu->Execute(500);
    // The loop adds 10 + 9 + ... + 1 = 55. DEX runs after the subroutine returns, so BNE tests its
    // result and not the flags left by ADC.
    EXPECT_EQ(bus.ram[0x10], 55);
    EXPECT_EQ(cpu->PC, 0x020C);
    EXPECT_GT(bus.byteCallbacks, 0);
}

// --- Addressing and timing -----------------------------------------------------------------------

struct LoadCase {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t x, y;
    // Address and value pairs written to RAM before the step; they hold pointers, the operand and
    // sometimes a decoy.
    std::vector<std::pair<uint16_t, uint8_t>> memory;
    uint8_t expectedA;
    int32_t cycles;
};

TEST_F(M65Test, AddressingModesReadTheRightByteInTheTableCycles) {
    // The zero-page case adds 0x80 + 0x90 = 0x110 and must read 0x10; the 0x99 at 0x0110 catches a
    // missing wrap. Cycle counts are those of the core's own table: LDA $10F0,Y crosses a page and
    // still costs 4, ORA $1000,X costs 5 without crossing, and only ($20),Y pays extra for the
    // crossing, 6 against 5.
    const LoadCase cases[] = {
        {"LDA ($20),Y carries into 1310",
         {0xB1, 0x20},
         0,
         0x20,
         {{0x20, 0xF0}, {0x21, 0x12}, {0x1310, 0x5A}},
         0x5A,
         6},
        {"LDA ($FF),Y wraps the pointer",
         {0xB1, 0xFF},
         0,
         1,
         {{0xFF, 0x00}, {0x00, 0x30}, {0x3001, 0x77}},
         0x77,
         5},
        {"LDA ($10,X)", {0xA1, 0x10}, 4, 0, {{0x14, 0x00}, {0x15, 0x40}, {0x4000, 0x44}}, 0x44, 6},
        {"LDA ($FE,X) wraps in page zero",
         {0xA1, 0xFE},
         1,
         0,
         {{0xFF, 0x00}, {0x00, 0x41}, {0x4100, 0x45}},
         0x45,
         6},
        {"LDA $80,X wraps in page zero", {0xB5, 0x80}, 0x90, 0, {{0x0010, 0x11}, {0x0110, 0x99}}, 0x11, 4},
        {"LDA $FFF0,X wraps the address space", {0xBD, 0xF0, 0xFF}, 0x20, 0, {{0x0010, 0x22}}, 0x22, 4},
        {"LDA $1000,X costs 4", {0xBD, 0x00, 0x10}, 0, 0, {{0x1000, 0x33}}, 0x33, 4},
        {"ORA $1000,X costs 5", {0x1D, 0x00, 0x10}, 0, 0, {{0x1000, 0x34}}, 0x34, 5},
        {"LDA $10F0,Y across a page costs 4", {0xB9, 0xF0, 0x10}, 0, 0x20, {{0x1110, 0x35}}, 0x35, 4},
        {"LDA $30", {0xA5, 0x30}, 0, 0, {{0x0030, 0x36}}, 0x36, 3},
        {"LDA $3000", {0xAD, 0x00, 0x30}, 0, 0, {{0x3000, 0x37}}, 0x37, 4},
        {"LDA #$38", {0xA9, 0x38}, 0, 0, {}, 0x38, 2},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's pointers and decoys. It also erases the reset vector, hence
        // the reload that follows.
        bus.ram.fill(0);
        bus.load(0xFFFC, {0x00, 0x02});
        std::copy(c.code.begin(), c.code.end(), bus.ram.begin() + 0x0200);
        for (auto [addr, value] : c.memory) bus.ram[addr] = value;
        // Starting from zero shows that the value was really loaded, and lets the ORA case expect
        // its operand unchanged.
        cpu->A = 0;
        cpu->X = c.x;
        cpu->Y = c.y;
        EXPECT_EQ(step(0x0200), c.cycles);
        EXPECT_EQ(cpu->A, c.expectedA);
        // PC must advance by the full instruction length, which catches a mode that reads too few
        // or too many operand bytes.
        EXPECT_EQ(cpu->PC, 0x0200 + c.code.size());
    }
}

// The pointer's low byte comes from 0x10FF and its high byte from 0x1000, the start of the same
// page. The 0x56 at 0x1100 is a decoy: carrying into the next page would give 0x5634.
TEST_F(M65Test, JmpIndirectDoesNotCarryIntoThePointerHighByte) {
    bus.load(0x10FF, {0x34});
    bus.load(0x1000, {0x12});
    bus.load(0x1100, {0x56});
    EXPECT_EQ(run(0x0200, {0x6C, 0xFF, 0x10}), 5);
    EXPECT_EQ(cpu->PC, 0x1234);
}

TEST_F(M65Test, BranchCostsOneMoreWhenTakenWhateverThePage) {
    struct Case {
        const char* name;
        uint16_t at;
        uint8_t opcode, offset, p;
        uint16_t pc;
        int32_t cycles;
    };
    // The target is the address after the two-byte branch plus the signed offset: 0x02F0 + 2 +
    // 0x20 = 0x0312, and offset 0x80 gives 0x0202 - 128 = 0x0182. Both land in another page and
    // still cost 3.
    const Case cases[] = {
        {"BNE taken", 0x0200, 0xD0, 0x10, kUnused, 0x0212, 3},
        {"BNE taken across a page", 0x02F0, 0xD0, 0x20, kUnused, 0x0312, 3},
        {"BNE taken backwards onto itself", 0x0200, 0xD0, 0xFE, kUnused, 0x0200, 3},
        {"BNE not taken", 0x0200, 0xD0, 0x10, kUnused | M65_Z, 0x0202, 2},
        {"BPL on N clear", 0x0200, 0x10, 0x04, kUnused, 0x0206, 3},
        {"BMI on N clear", 0x0200, 0x30, 0x04, kUnused, 0x0202, 2},
        {"BVS on V set", 0x0200, 0x70, 0x04, kUnused | M65_V, 0x0206, 3},
        {"BVC on V set", 0x0200, 0x50, 0x04, kUnused | M65_V, 0x0202, 2},
        {"BCC on C clear", 0x0200, 0x90, 0x80, kUnused, 0x0182, 3},
        {"BCS on C set", 0x0200, 0xB0, 0x04, kUnused | M65_C, 0x0206, 3},
        {"BEQ on Z set", 0x0200, 0xF0, 0x04, kUnused | M65_Z, 0x0206, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->P = c.p;
        EXPECT_EQ(run(c.at, {c.opcode, c.offset}), c.cycles);
        EXPECT_EQ(cpu->PC, c.pc);
    }
}

// --- Operations ----------------------------------------------------------------------------------

TEST_F(M65Test, CompareAndBitSetFlagsWithoutChangingA) {
    cpu->A = 0x10;
    // Z and C start set so that the compare has to clear them: 0x10 - 0x20 borrows and leaves
    // 0xF0. V is set because CMP must not touch it.
    cpu->P = kUnused | M65_Z | M65_C | M65_V;
    run(0x0200, {0xC9, 0x20});
    EXPECT_EQ(cpu->P, kUnused | M65_N | M65_V) << "C clear, N set, Z clear, V kept";

    cpu->A = 0x3F;
    cpu->P = kUnused;
    bus.ram[0x10] = 0xC0;
    run(0x0200, {0x24, 0x10});
    // BIT copies bits 7 and 6 of the operand to N and V, while Z comes from A & operand: 0x3F &
    // 0xC0 is 0.
    EXPECT_EQ(cpu->P, kUnused | M65_N | M65_V | M65_Z);
    EXPECT_EQ(cpu->A, 0x3F);

    cpu->X = 0x40;
    run(0x0200, {0xE0, 0x40});
    // Masked because V is still set from the BIT above; CPX leaves it alone.
    EXPECT_EQ(cpu->P & (M65_Z | M65_C | M65_N), M65_Z | M65_C);
}

TEST_F(M65Test, StatusThroughTheStack) {
    cpu->S = 0xF0;
    bus.ram[0x01F1] = 0x00;
    run(0x0200, {0x28});
    // 0x30 is bit 5 (0x20) plus B (0x10). PLP moves S to 0xF1, and the PHP below writes back to
    // that same byte, replacing the 0x00.
    EXPECT_EQ(cpu->P, 0x30) << "PLP of 00 keeps bit 5 and sets B";
    EXPECT_EQ(cpu->IRQEnabled, 0xFF);
    run(0x0200, {0x08});
    EXPECT_EQ(bus.ram[0x01F1], 0x30) << "PHP pushes what PLP pulled, B and bit 5 set";
    EXPECT_EQ(cpu->S, 0xF0);
}

TEST_F(M65Test, TxsLeavesFlagsTsxSetsThem) {
    cpu->P = kUnused;
    // Zero is the telling value: a transfer that set flags would turn Z on, which TXS must not do
    // and TSX must.
    cpu->X = 0x00;
    run(0x0200, {0x9A});
    EXPECT_EQ(cpu->S, 0x00);
    EXPECT_EQ(cpu->P, kUnused);
    run(0x0200, {0xBA});
    EXPECT_EQ(cpu->P, kUnused | M65_Z);
}

// JSR at 0x0300 pushes 0x0302, high byte first, and RTS adds one to reach 0x0303. The two must
// agree on that offset, or each return lands one byte off.
TEST_F(M65Test, JsrPushesTheLastOperandByteAndRtsReturnsPastIt) {
    cpu->S = 0xFF;
    EXPECT_EQ(run(0x0300, {0x20, 0x00, 0x40}), 6);
    EXPECT_EQ(cpu->PC, 0x4000);
    EXPECT_EQ(bus.ram[0x01FF], 0x03);
    EXPECT_EQ(bus.ram[0x01FE], 0x02);
    EXPECT_EQ(run(0x4000, {0x60}), 6);
    EXPECT_EQ(cpu->PC, 0x0303);
    EXPECT_EQ(cpu->S, 0xFF);
}

TEST_F(M65Test, ShiftsAndIncrementsReadModifyWrite) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t before, carryIn, after;
        bool carryOut;
        int32_t cycles;
    };
    // ROR turns 0x02 into 0x01 and brings the old carry in at bit 7, giving 0x81 with C clear. INC
    // and DEC must leave C alone: INC wraps 0xFF to 0 with C still clear, and DEC starts and ends
    // with C set.
    const Case cases[] = {
        {"ASL $10", {0x06, 0x10}, 0x81, 0, 0x02, true, 5},
        {"LSR $1000", {0x4E, 0x00, 0x10}, 0x01, 0, 0x00, true, 6},
        {"ROL $10 with C", {0x26, 0x10}, 0x40, 1, 0x81, false, 5},
        {"ROR $10,X with C", {0x76, 0x10}, 0x02, 1, 0x81, false, 6},
        {"INC $1000,X wraps", {0xFE, 0x00, 0x10}, 0xFF, 0, 0x00, false, 7},
        {"DEC $10", {0xC6, 0x10}, 0x00, 1, 0xFF, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->X = 0;
        // C is bit 0 of P, so a carryIn of 0 or 1 can be combined directly.
        cpu->P = kUnused | c.carryIn;
        // Three-byte cases are absolute and use 0x1000, two-byte ones zero page and 0x10. This
        // holds only while X is 0 and the table sticks to those two addresses.
        const uint16_t target = c.code.size() == 3 ? 0x1000 : 0x10;
        bus.ram[target] = c.before;
        std::copy(c.code.begin(), c.code.end(), bus.ram.begin() + 0x0200);
        EXPECT_EQ(step(0x0200), c.cycles);
        EXPECT_EQ(bus.ram[target], c.after);
        EXPECT_EQ((cpu->P & M65_C) != 0, c.carryOut);
        EXPECT_EQ((cpu->P & M65_Z) != 0, c.after == 0);
        EXPECT_EQ((cpu->P & M65_N) != 0, (c.after & 0x80) != 0);
    }
}

// --- Arithmetic ----------------------------------------------------------------------------------

// The NMOS decimal adder as Bruce Clark's "Decimal Mode" tutorial describes it
// (sequence 1), written independently of the core.
std::pair<uint8_t, bool> referenceDecimalAdc(int a, int b, int carry) {
    int low = (a & 0x0F) + (b & 0x0F) + carry;
    // A low digit sum above 9 is corrected by 6 and always carries exactly 0x10 upward, even for
    // non-decimal digits: F + F + 1 = 0x1F becomes 0x15.
    if (low >= 0x0A) low = ((low + 0x06) & 0x0F) + 0x10;
    int sum = (a & 0xF0) + (b & 0xF0) + low;
    // Corrects the high digit in the same way. For 99 + 01 the low step gives 0x10, the sum is
    // 0xA0, and adding 0x60 makes 0x100: result 00 with carry.
    if (sum >= 0xA0) sum += 0x60;
    return {static_cast<uint8_t>(sum), sum >= 0x100};
}

// Clark's sequence 3 for the NMOS decimal subtract; C is the binary borrow.
std::pair<uint8_t, bool> referenceDecimalSbc(int a, int b, int carry) {
    int low = (a & 0x0F) - (b & 0x0F) + carry - 1;
    // For 00 - 01 with carry 1, low is -1; (-1 - 6) & 0x0F is 9, less 0x10 gives -7. Subtracting
    // 0x60 below makes -103, which as a byte is 0x99.
    if (low < 0) low = ((low - 0x06) & 0x0F) - 0x10;
    int difference = (a & 0xF0) - (b & 0xF0) + low;
    if (difference < 0) difference -= 0x60;
    return {static_cast<uint8_t>(difference), a - b - (1 - carry) >= 0};
}

TEST_F(M65Test, DecimalAdcMatchesTheNmosChipForEveryInput) {
    // The instruction is loaded once; the loop rewrites only its operand at 0x0201.
    bus.load(0x0200, {0x69, 0x00});
    // N and V start set and Z clear, and the expected P keeps them so whatever the sum, even when
    // the result is 00. Only C may change in decimal mode.
    const uint8_t kept = M65_N | M65_V; // N, V and Z stay as they were
    int mismatches = 0;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            for (int carry = 0; carry < 2; ++carry) {
                bus.ram[0x0201] = static_cast<uint8_t>(b);
                cpu->A = static_cast<uint8_t>(a);
                cpu->P = kUnused | M65_D | kept | carry;
                step(0x0200);
                const auto [result, carryOut] = referenceDecimalAdc(a, b, carry);
                const uint16_t expectedP = kUnused | M65_D | kept | (carryOut ? M65_C : 0);
                if (cpu->A != result || cpu->P != expectedP) {
                    // All 131072 combinations are run and counted, but only the first five
                    // mismatches are printed, so a broken adder doesn't flood the log.
                    if (++mismatches <= 5)
                        ADD_FAILURE()
                            << std::hex << a << " + " << b << " + " << carry << " gave A=" << int(cpu->A)
                            << " P=" << cpu->P << ", want A=" << int(result) << " P=" << expectedP;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(M65Test, DecimalSbcMatchesTheNmosChipForValidBcd) {
    bus.load(0x0200, {0xE9, 0x00});
    // Adding 7 after a low digit of 9 jumps to the next ten, from 0x09 to 0x10, so the low digit
    // stays within 0 to 9. The high digit runs on through F, giving 160 values per operand.
    for (int a = 0; a < 0x100; a += (a & 0x0F) == 9 ? 7 : 1) {
        for (int b = 0; b < 0x100; b += (b & 0x0F) == 9 ? 7 : 1) {
            for (int carry = 0; carry < 2; ++carry) {
                bus.ram[0x0201] = static_cast<uint8_t>(b);
                cpu->A = static_cast<uint8_t>(a);
                cpu->P = kUnused | M65_D | carry;
                step(0x0200);
                const auto [result, carryOut] = referenceDecimalSbc(a, b, carry);
                ASSERT_EQ(cpu->A, result) << std::hex << a << " - " << b << " - borrow " << 1 - carry;
                ASSERT_EQ((cpu->P & M65_C) != 0, carryOut) << std::hex << a << " - " << b;
                // P starts with N, V and Z clear, so this proves that the decimal subtraction sets
                // none of them.
                ASSERT_EQ(cpu->P & ~M65_C, kUnused | M65_D);
            }
        }
    }
}

TEST_F(M65Test, BinaryAdcAndSbcFlagsForEveryInput) {
    for (const bool subtract : {false, true}) {
        bus.load(0x0200, {static_cast<uint8_t>(subtract ? 0xE9 : 0x69), 0x00});
        for (int a = 0; a < 256; ++a) {
            for (int b = 0; b < 256; ++b) {
                for (int carry = 0; carry < 2; ++carry) {
                    bus.ram[0x0201] = static_cast<uint8_t>(b);
                    cpu->A = static_cast<uint8_t>(a);
                    // D is left clear, which selects binary arithmetic. For SBC a carry of 1 means
                    // no borrow.
                    cpu->P = kUnused | carry;
                    step(0x0200);
                    const int unsignedResult = subtract ? a - b - (1 - carry) : a + b + carry;
                    // The same bytes read as signed numbers; V is set when this result leaves -128
                    // to 127. For ADC 0x7F + 0x01 gives 128, so V is set, while the unsigned 0x80
                    // fits in a byte and C stays clear.
                    const int signedResult =
                        subtract ? int8_t(a) - int8_t(b) - (1 - carry) : int8_t(a) + int8_t(b) + carry;
                    const uint8_t result = static_cast<uint8_t>(unsignedResult);
                    const bool carryOut = subtract ? unsignedResult >= 0 : unsignedResult > 0xFF;
                    // N is bit 7, so it can be taken straight from the result byte.
                    const uint16_t expectedP = kUnused | (result & 0x80) | (result == 0 ? M65_Z : 0) |
                                               (signedResult < -128 || signedResult > 127 ? M65_V : 0) |
                                               (carryOut ? M65_C : 0);
                    ASSERT_EQ(cpu->A, result)
                        << (subtract ? "SBC " : "ADC ") << a << ", " << b << ", " << carry;
                    ASSERT_EQ(cpu->P, expectedP)
                        << (subtract ? "SBC " : "ADC ") << a << ", " << b << ", " << carry;
                }
            }
        }
    }
}

TEST_F(M65Test, DecimalExamplesAndTheVariantWithoutDecimalMode) {
    struct Case {
        const char* name;
        int32_t coreID;
        uint8_t opcode, a, m, p;
        uint8_t result;
        uint16_t p_after;
    };
    const uint8_t D = M65_D;
    // With CoreID 1 the D flag stays in P but no longer affects the arithmetic: 09 + 01 gives 0x0A
    // and 00 - 01 gives 0xFF. N, V and Z then follow the binary result, whereas with CoreID 0 they
    // keep their earlier values.
    const Case cases[] = {
        {"09 + 01", 0, 0x69, 0x09, 0x01, kUnused | D, 0x10, kUnused | D},
        {"99 + 01", 0, 0x69, 0x99, 0x01, kUnused | D, 0x00, kUnused | D | M65_C},
        {"50 + 50", 0, 0x69, 0x50, 0x50, kUnused | D, 0x00, kUnused | D | M65_C},
        {"50 + 50 keeps N, V, Z", 0, 0x69, 0x50, 0x50, kUnused | D | M65_N | M65_Z, 0x00,
         kUnused | D | M65_N | M65_Z | M65_C},
        {"00 - 01", 0, 0xE9, 0x00, 0x01, kUnused | D | M65_C, 0x99, kUnused | D},
        {"variant 1: 09 + 01 is binary", 1, 0x69, 0x09, 0x01, kUnused | D, 0x0A, kUnused | D},
        {"variant 1: 7F + 01 overflows", 1, 0x69, 0x7F, 0x01, kUnused | D, 0x80, kUnused | D | M65_N | M65_V},
        {"variant 1: 00 - 01 borrows", 1, 0xE9, 0x00, 0x01, kUnused | D | M65_C, 0xFF, kUnused | D | M65_N},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Switching the variant on the live core takes effect at the next instruction, with no
        // reset between cases.
        cpu->CoreID = c.coreID;
        cpu->A = c.a;
        cpu->P = c.p;
        run(0x0200, {c.opcode, c.m});
        EXPECT_EQ(cpu->A, c.result);
        EXPECT_EQ(cpu->P, c.p_after);
    }
}

// --- Undocumented opcodes ------------------------------------------------------------------------

TEST_F(M65Test, UndocumentedOpcodesGiveTheChipsResults) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t a, x, y, p;
        std::vector<std::pair<uint16_t, uint8_t>> memory; // before
        uint8_t aAfter, xAfter;
        uint16_t pAfter;
        // Cases without a store use {0, 0}. RAM is cleared before each case, so the pair then
        // checks that address 0 is still 0.
        std::pair<uint16_t, uint8_t> written; // address and value after
        int32_t cycles;
    };
    const uint8_t U = kUnused, N = M65_N, V = M65_V, Z = M65_Z, C = M65_C;
    // RRA rotates 0x02 with carry into 0x81, then adds it to 0x10 with the new carry of 0, giving
    // 0x91. ISC raises 0x0F to 0x10 and subtracts it from 0x20. SBX computes (0xF3 & 0x0F) - 2 = 1
    // and sets C for no borrow. SHX stores X & (0x10 + 1) = 0x11. ARR from 0x80 yields 0x40, where
    // bit 6 gives C, and bits 6 and 5 differ, so V is set.
    const Case cases[] = {
        {"LAX $10", {0xA7, 0x10}, 0, 0, 0, U, {{0x10, 0x80}}, 0x80, 0x80, U | N, {0x10, 0x80}, 3},
        {"LAX ($20),Y pays the page cross",
         {0xB3, 0x20},
         1,
         1,
         0x20,
         U,
         {{0x20, 0xF0}, {0x21, 0x12}},
         0,
         0,
         U | Z,
         {0x1310, 0},
         6},
        {"LAX $1000,Y", {0xBF, 0x00, 0x10}, 0, 0, 0, U, {{0x1000, 0x41}}, 0x41, 0x41, U, {0x1000, 0x41}, 4},
        {"SAX $10", {0x87, 0x10}, 0xF0, 0x3C, 0, U | N, {}, 0xF0, 0x3C, U | N, {0x10, 0x30}, 3},
        {"SAX ($10,X)",
         {0x83, 0x10},
         0xFF,
         0x02,
         0,
         U,
         {{0x12, 0x00}, {0x13, 0x30}},
         0xFF,
         0x02,
         U,
         {0x3000, 0x02},
         6},
        {"DCP $10 equal", {0xC7, 0x10}, 0x40, 0, 0, U, {{0x10, 0x41}}, 0x40, 0, U | Z | C, {0x10, 0x40}, 5},
        {"DCP $1000 wraps",
         {0xCF, 0x00, 0x10},
         0x7F,
         0,
         0,
         U | C,
         {{0x1000, 0x00}},
         0x7F,
         0,
         U | N,
         {0x1000, 0xFF},
         6},
        {"ISC $10", {0xE7, 0x10}, 0x20, 0, 0, U | C, {{0x10, 0x0F}}, 0x10, 0, U | C, {0x10, 0x10}, 5},
        {"ISC $10 to zero",
         {0xE7, 0x10},
         0x00,
         0,
         0,
         U | C,
         {{0x10, 0xFF}},
         0x00,
         0,
         U | Z | C,
         {0x10, 0x00},
         5},
        {"ISC $10 overflows",
         {0xE7, 0x10},
         0x80,
         0,
         0,
         U | C,
         {{0x10, 0x00}},
         0x7F,
         0,
         U | V | C,
         {0x10, 0x01},
         5},
        {"SLO $10", {0x07, 0x10}, 0x02, 0, 0, U, {{0x10, 0x81}}, 0x02, 0, U | C, {0x10, 0x02}, 5},
        {"RLA $10", {0x27, 0x10}, 0xFF, 0, 0, U | C, {{0x10, 0x81}}, 0x03, 0, U | C, {0x10, 0x03}, 5},
        {"SRE $10", {0x47, 0x10}, 0x01, 0, 0, U, {{0x10, 0x03}}, 0x00, 0, U | Z | C, {0x10, 0x01}, 5},
        {"RRA $10", {0x67, 0x10}, 0x10, 0, 0, U | C, {{0x10, 0x02}}, 0x91, 0, U | N, {0x10, 0x81}, 5},
        {"ANC #$80", {0x0B, 0x80}, 0xFF, 0, 0, U, {}, 0x80, 0, U | N | C, {0, 0}, 2},
        {"ALR #$03", {0x4B, 0x03}, 0xFF, 0, 0, U, {}, 0x01, 0, U | C, {0, 0}, 2},
        {"ARR #$FF with C", {0x6B, 0xFF}, 0xFF, 0, 0, U | C, {}, 0xFF, 0, U | N | C, {0, 0}, 2},
        {"ARR #$FF from 80", {0x6B, 0xFF}, 0x80, 0, 0, U, {}, 0x40, 0, U | V | C, {0, 0}, 2},
        {"SBX #$02", {0xCB, 0x02}, 0xF3, 0x0F, 0, U, {}, 0xF3, 0x01, U | C, {0, 0}, 2},
        {"SBC #$01 at EB", {0xEB, 0x01}, 0x05, 0, 0, U | C, {}, 0x04, 0, U | C, {0, 0}, 2},
        {"SHX $1000,Y", {0x9E, 0x00, 0x10}, 0, 0xFF, 2, U, {}, 0, 0xFF, U, {0x1002, 0x11}, 5},
        {"NOP 1A", {0x1A}, 0x12, 0x34, 0, U | N, {}, 0x12, 0x34, U | N, {0, 0}, 2},
        {"NOP $1000 skips two bytes", {0x0C, 0x00, 0x10}, 0, 0, 0, U, {}, 0, 0, U, {0, 0}, 4},
        {"NOP #$12", {0x80, 0x12}, 0, 0, 0, U, {}, 0, 0, U, {0, 0}, 2},
        {"NOP $10,X", {0x14, 0x10}, 0, 0, 0, U, {}, 0, 0, U, {0, 0}, 4},
        {"NOP $1000,X", {0x1C, 0x00, 0x10}, 0, 0, 0, U, {}, 0, 0, U, {0, 0}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Some cases rely on cleared memory: LAX ($20),Y reads an untouched 0x1310 and must
        // replace the 1 in both A and X with 0.
        bus.ram.fill(0);
        for (auto [addr, value] : c.memory) bus.ram[addr] = value;
        std::copy(c.code.begin(), c.code.end(), bus.ram.begin() + 0x0200);
        cpu->A = c.a;
        cpu->X = c.x;
        cpu->Y = c.y;
        cpu->P = c.p;
        EXPECT_EQ(step(0x0200), c.cycles);
        EXPECT_EQ(cpu->A, c.aAfter);
        EXPECT_EQ(cpu->X, c.xAfter);
        EXPECT_EQ(cpu->P, c.pAfter);
        EXPECT_EQ(bus.ram[c.written.first], c.written.second);
        // For the NOPs this is the main check: they change no register, but must skip their
        // operand bytes.
        EXPECT_EQ(cpu->PC, 0x0200 + c.code.size());
    }
}

TEST_F(M65Test, JamHaltsTheCpuUntilReset) {
    bus.load(0x0200, {0xEA, 0x02, 0xEA});
    cpu->Execute(100);
    EXPECT_EQ(cpu->PC, 0x0201) << "PC stays on the JAM opcode";
    // The NOP and the JAM cost 2 cycles each; the other 96 are given up.
    EXPECT_EQ(cpu->SliceCycles, 4) << "the slice ended at the JAM";
    EXPECT_EQ(cpu->Jammed, 0xFF);
    EXPECT_STREQ(cpu->FaultText, "M6502 halted: JAM opcode $02 at $0201");
    // Without this the check below could not tell a leftover fault from a newly raised one.
    cpuClearFault(*cpu); // as the computer does once it has shown the fault

    cpu->NMIRequest = 0xFF;
    cpu->Execute(50);
    EXPECT_EQ(cpu->PC, 0x0201) << "a locked chip takes no interrupt";
    // While jammed the core runs nothing, yet reports the whole budget as used, so callers that
    // count cycles keep moving.
    EXPECT_EQ(cpu->SliceCycles, 50) << "time passes";
    EXPECT_FALSE(cpuHasFault(*cpu)) << "the lock-up is reported once";

    uint32_t size = 28;
    std::array<uint8_t, 28> buffer{};
    ASSERT_TRUE(cpu->SaveState(buffer.data(), size));
    // Clears the lock-up first, so the flag seen after LoadState must have come from the buffer.
    cpu->Reset();
    EXPECT_EQ(cpu->Jammed, 0);
    size = 28;
    ASSERT_TRUE(cpu->LoadState(buffer.data(), size));
    EXPECT_EQ(cpu->Jammed, 0xFF) << "the lock-up survives a saved state";
    EXPECT_EQ(cpu->JamOpcode, 0x02);
    EXPECT_EQ(cpu->PC, 0x0201);
}

// --- A program assembled with ca65 at build time ---------------------------------------------------

std::map<std::string, uint16_t> readLabels(const std::string& file) {
    std::map<std::string, uint16_t> labels;
    // A missing file leaves the stream failed and the map empty, which the caller's label check
    // turns into a test failure.
    std::ifstream in(file);
    std::string al, address, name;
    // Reads three words at a time, such as "al 000800 .success", and not line by line, so an entry
    // with more or fewer words would shift those after it.
    while (in >> al >> address >> name) {
        if (al != "al" || name.empty()) continue;
        // Drops the first character of the name, the dot in the example, and parses the address as
        // hex, giving labels["success"] = 0x0800. Only the low 16 bits are kept.
        labels[name.substr(1)] = static_cast<uint16_t>(std::stoul(address, nullptr, 16));
    }
    return labels;
}

TEST_F(M65Test, AssembledSelfTestRunsToItsSuccessTrap) {
    std::ifstream image(VELMORAN_M65_SELFTEST_IMAGE, std::ios::binary);
    // Stream-buffer iterators deliver raw bytes without skipping whitespace, which a binary image
    // needs. An unreadable file gives an empty vector and fails the size check.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(image), {}};
    const auto labels = readLabels(VELMORAN_M65_SELFTEST_LABELS);
    ASSERT_EQ(bytes.size(), 0x10000u - 0x0800u);
    // Checked before use because labels.at() below throws if a name is absent.
    ASSERT_TRUE(labels.count("success") && labels.count("fail") && labels.count("check"));
    // The 0xF800 bytes fill 0x0800 through 0xFFFF, so the image also brings its own vectors and
    // replaces the fixture's reset vector.
    std::copy(bytes.begin(), bytes.end(), bus.ram.begin() + 0x0800);

    // Makes the next Execute fetch its start address from the image's vector.
    cpu->Reset();
    // Run until the program jumps to itself.
    for (int slice = 0; slice < 1000; ++slice) {
        cpu->Execute(10000);
        const uint16_t pc = cpu->PC;
        // Looks for a JMP (0x4C) whose operand, low byte first, equals its own address. Once the
        // program sits on one, PC is the same after every slice, so checking between slices is
        // enough. The casts wrap the operand addresses at 0xFFFF.
        if (bus.ram[pc] == 0x4C && bus.ram[uint16_t(pc + 1)] == (pc & 0xFF) &&
            bus.ram[uint16_t(pc + 2)] == pc >> 8)
            break;
    }
    // A trap other than success, or a run that hit the slice limit, ends with a different PC. The
    // message then prints the byte at `check` to show how far the program got.
    EXPECT_EQ(cpu->PC, labels.at("success")) << "failed check " << int(bus.ram[labels.at("check")]);
}

} // namespace
