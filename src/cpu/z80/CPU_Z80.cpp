// The Z80's record operations and its interrupt entries: NMI, the maskable
// interrupt in modes 0, 1 and 2, and the restarts they share with RST.

#include "cpu/z80/CPU_Z80_ASM.h"
#include "cpu/z80/CPU_Z80_Core.h"

namespace velmoran {
namespace z80 {

tCPUZ80State Z80;

namespace {

// Cuts the running slice to the cycles used so far; safe inside Execute, where
// the loop then ends after the current instruction.
uint32_t Z80_StopSlice() {
    Z80.Budget -= Z80.Remaining;
    Z80.Remaining = 0;
    return Z80.PC;
}

// The acknowledge cycle of an interrupt is an M1 cycle and counts in R.
void CountAcknowledge() { Z80.R = static_cast<uint8_t>((Z80.R & 0x80) | ((Z80.R + 1) & 0x7F)); }

// The pushed return address of an interrupt taken while halted lies after the HALT.
void LeaveHalt() {
    if (Z80.Halted) {
        Z80.PC = static_cast<uint16_t>(Z80.PC + 1);
        Z80.Halted = 0;
    }
}

int32_t Z80_Nmi() {
    CountAcknowledge();
    LeaveHalt();
    Z80_Push(Z80.PC);
    Z80.NMIRequest = 0;
    Z80.IFF1 = 0; // IFF2 keeps the state RETN restores
    Z80.PC = 0x0066;
    return 11;
}

// In mode 0 the device puts an instruction on the bus; only the one-byte
// restarts (C7 + 8n) can be run from there.
bool IsRestart(uint8_t opcode) { return (opcode & 0xC7) == 0xC7; }

// Answers false when the entry cannot be made; the interrupt then stays unacknowledged.
bool Z80_Irq(int32_t number, uint32_t vector, int32_t& cycles) {
    cycles = 0;
    if (cpuCallSoftInt(Z80, static_cast<uint16_t>(number), 0, cycles)) {
        cycles += Z80.IM == 1 ? 13 : 19;
        return true;
    }
    const uint8_t busByte = static_cast<uint8_t>(vector);
    if (Z80.IM != 1 && Z80.IM != 2 && !IsRestart(busByte)) {
        Z80.Error = kZ80ErrorIM0;
        return false;
    }
    CountAcknowledge();
    LeaveHalt();
    if (Z80.IM == 1) {
        Z80_Push(Z80.PC);
        Z80.PC = 0x0038;
        cycles += 13;
    } else if (Z80.IM == 2) {
        Z80_Push(Z80.PC);
        Z80.PC = Z80_ReadWord(static_cast<uint16_t>(Z80.I << 8 | busByte));
        cycles += 19;
    } else {
        cycles += Z80_Rst((busByte >> 3) & 7) + 11;
    }
    Z80.IFF1 = Z80.IFF2 = 0;
    return true;
}

} // namespace

int32_t Z80_Rst(int n) {
    int32_t cycles = 0;
    if (!cpuCallSoftInt(Z80, static_cast<uint16_t>(0xFFF0 + n), 0, cycles)) {
        Z80_Push(Z80.PC);
        Z80.PC = static_cast<uint16_t>(n * 8);
    }
    return cycles;
}

tBoundary ServiceInterrupts() {
    if (Z80.NMIRequest) {
        Z80.Remaining -= Z80_Nmi();
        return tBoundary::InterruptTaken;
    }
    if (!(Z80.IRQCheck && Z80.IFF1)) return tBoundary::Fetch;
    // EI holds interrupts off for a few boundaries, counted only where one could be taken.
    if (Z80.EIDelay != 0) {
        --Z80.EIDelay;
        return tBoundary::Fetch;
    }
    uint32_t vector = 0;
    const int32_t number = cpuPeekIRQ(Z80, vector);
    if (number < 0) return tBoundary::Fetch;
    int32_t cycles = 0;
    if (!Z80_Irq(number, vector, cycles)) {
        Z80_StopSlice();
        return tBoundary::EndSlice;
    }
    cpuAcknowledgeIRQ(Z80);
    Z80.Remaining -= cycles;
    return tBoundary::InterruptTaken;
}

namespace {

void Z80_Reset() {
    Z80.A = Z80.F = 0;
    Z80.BC.w = Z80.DE.w = Z80.HL.w = 0;
    Z80.PC = Z80.SP = 0;
    Z80.IX.w = Z80.IY.w = 0;
    Z80.R = Z80.I = 0;
    Z80.AltA = Z80.AltF = 0;
    Z80.AltBC.w = Z80.AltDE.w = Z80.AltHL.w = 0;
    Z80.IFF1 = Z80.IFF2 = 0;
    Z80.EIDelay = 0;
    Z80.IM = 0;
    Z80.Budget = Z80.Remaining = 0;
    Z80.Halted = 0;
    Z80.Error = nullptr;
    Z80.IRQCheck = 0xFF;
    Z80.NMIRequest = 0;
}

void Z80_Init() {
    Z80.TotalCycles = 0;
    Z80.SliceCycles = 0;
    Z80_Reset();
}

uint32_t Z80_Reserved() { return 0; }

// The console disassembles at PC whatever address it asks for, reading
// through the debug path so that no device sees the reads.
int32_t Z80_DisassembleOp(uint32_t, std::string& text, std::string& bytes, std::string& explain,
                          std::string& flagsText, std::string& operand, std::string& cycles, uint8_t& flags) {
    cpuClearDisasmTexts(text, bytes, explain, flagsText, operand, cycles);
    flags = 0;
    return Z80Asm_Disassemble(Z80Asm_DebugReader(Z80), Z80.PC, text, flags);
}

bool Z80_SaveState(void*, uint32_t& size) {
    size = 0;
    return false;
}

bool Z80_LoadState(const void*, uint32_t& size) {
    size = 0;
    return false;
}

// The debugger sees memory only below RAMSize, always through the callbacks.
bool Z80_DebugReadByte(uint32_t address, uint8_t& value, bool translate) {
    if (translate) address &= Z80.AddressMask;
    if (address >= Z80.RAMSize) {
        value = 0xFF;
        return false;
    }
    value = Z80.ReadByte(address);
    return true;
}

bool Z80_DebugWriteByte(uint32_t address, uint8_t value, bool translate) {
    if (translate) address &= Z80.AddressMask;
    if (address >= Z80.RAMSize) return false;
    Z80.WriteByte(address, value);
    return true;
}

bool Z80_TranslateAddress(uint32_t& address) {
    address &= Z80.AddressMask;
    return true;
}

void Z80_InvalidateCode(int32_t) {}

// TotalCycles already holds every finished slice; only the running one is added.
int64_t Z80_GetCycles() { return Z80.TotalCycles + (Z80.Budget - Z80.Remaining); }

int64_t Z80_GetPC() { return Z80.PC; }

} // namespace
} // namespace z80

tCPUZ80State* Z80_CreateCore() {
    tCPUZ80State& core = z80::Z80;
    core.Init = z80::Z80_Init;
    core.Reset = z80::Z80_Reset;
    core.Execute = z80::Z80_Execute;
    core.StopSlice = z80::Z80_StopSlice;
    core.Reserved4 = z80::Z80_Reserved;
    core.Disassemble = z80::Z80_DisassembleOp;
    core.SaveState = z80::Z80_SaveState;
    core.LoadState = z80::Z80_LoadState;
    core.Reserved8 = z80::Z80_Reserved;
    core.Reserved9 = z80::Z80_Reserved;
    core.DebugReadByte = z80::Z80_DebugReadByte;
    core.DebugWriteByte = z80::Z80_DebugWriteByte;
    core.TranslateAddress = z80::Z80_TranslateAddress;
    core.InvalidateCode = z80::Z80_InvalidateCode;
    core.GetCycles = z80::Z80_GetCycles;
    core.GetPC = z80::Z80_GetPC;

    core.CoreID = 0;
    core.Frequency = 2'500'000;
    core.Name.assign("Z80");
    core.AddressMask = 0xFFFF;
    core.RAMBase = nullptr;
    core.RAMSize = 0;
    core.PageFlags = nullptr;
    core.TotalCycles = 0;
    core.SliceCycles = 0;
    core.IRQCheck = 0xFF;
    core.RecompileBlocks = 0;
    return &core;
}

bool Z80_IsCore(const tCPUContext* context) { return context == &z80::Z80; }

void Z80_SetPC(uint16_t pc) {
    z80::Z80.PC = pc;
    z80::Z80.Halted = 0;
}

} // namespace velmoran
