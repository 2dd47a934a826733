// The Z80's record operations and its interrupt entries: NMI, the maskable
// interrupt in modes 0, 1 and 2, and the restarts they share with RST.

#include "cpu/z80/CPU_Z80_ASM.h"
#include "cpu/z80/CPU_Z80_Core.h"

namespace velmoran {
namespace z80 {

tCPUZ80State cpu;

namespace {

// The acknowledge cycle of an interrupt is an M1 cycle and counts in R.
void CountAcknowledge() { cpu.R = static_cast<uint8_t>((cpu.R & 0x80) | ((cpu.R + 1) & 0x7F)); }

// The pushed return address of an interrupt taken while halted lies after the HALT.
void LeaveHalt() {
    if (cpu.Halted) {
        cpu.PC = static_cast<uint16_t>(cpu.PC + 1);
        cpu.Halted = kCpuFalse;
    }
}

int32_t Nmi() {
    CountAcknowledge();
    LeaveHalt();
    tSlice::Enter(0x0066);
    cpu.NMIRequest = kCpuFalse;
    cpu.IFF1 = 0; // IFF2 keeps the state RETN restores
    return 11;
}

// In mode 0 the device puts an instruction on the bus; only the one-byte
// restarts (C7 + 8n) can be run from there.
bool IsRestart(uint8_t opcode) { return (opcode & 0xC7) == 0xC7; }

// Answers false when the entry cannot be made; the interrupt then stays unacknowledged.
bool Irq(int32_t number, uint32_t vector, int32_t& cycles) {
    cycles = 0;
    if (cpuCallSoftInt(cpu, static_cast<uint16_t>(number), 0, cycles)) {
        cycles += cpu.IM == 1 ? 13 : 19;
        return true;
    }
    const uint8_t busByte = static_cast<uint8_t>(vector);
    if (cpu.IM != 1 && cpu.IM != 2 && !IsRestart(busByte)) return false;
    CountAcknowledge();
    LeaveHalt();
    if (cpu.IM == 1) {
        tSlice::Enter(0x0038);
        cycles += 13;
    } else if (cpu.IM == 2) {
        tSlice::EnterThrough(static_cast<uint16_t>(cpu.I << 8 | busByte));
        cycles += 19;
    } else {
        cycles += Rst((busByte >> 3) & 7) + 11;
    }
    cpu.IFF1 = cpu.IFF2 = 0;
    return true;
}

} // namespace

int32_t Rst(int n) {
    int32_t cycles = 0;
    if (!cpuCallSoftInt(cpu, static_cast<uint16_t>(0xFFF0 + n), 0, cycles)) {
        tSlice::Enter(static_cast<uint16_t>(n * 8));
    }
    return cycles;
}

tBoundary ServiceInterrupts() {
    if (cpu.NMIRequest) {
        cpu.Remaining -= Nmi();
        return tBoundary::InterruptTaken;
    }
    if (!(cpu.IRQCheck && cpu.IFF1)) return tBoundary::Fetch;
    // EI holds interrupts off for a few boundaries, counted only where one could be taken.
    if (cpu.EIDelay != 0) {
        --cpu.EIDelay;
        return tBoundary::Fetch;
    }
    uint32_t vector = 0;
    const int32_t number = cpuPeekIRQ(cpu, vector);
    if (number < 0) return tBoundary::Fetch;
    int32_t cycles = 0;
    if (!Irq(number, vector, cycles)) {
        cpuRaiseFault(cpu, kZ80ErrorIM0); // also ends the slice
        return tBoundary::EndSlice;
    }
    cpuAcknowledgeIRQ(cpu);
    cpu.Remaining -= cycles;
    return tBoundary::InterruptTaken;
}

namespace {

void Reset() {
    cpu.A = cpu.F = 0;
    cpu.BC.w = cpu.DE.w = cpu.HL.w = 0;
    cpu.PC = cpu.SP = 0;
    cpu.IX.w = cpu.IY.w = 0;
    cpu.R = cpu.I = 0;
    cpu.AltA = cpu.AltF = 0;
    cpu.AltBC.w = cpu.AltDE.w = cpu.AltHL.w = 0;
    cpu.IFF1 = cpu.IFF2 = 0;
    cpu.EIDelay = 0;
    cpu.IM = 0;
    cpu.Budget = cpu.Remaining = 0;
    cpu.Halted = kCpuFalse;
    cpu.IRQCheck = kCpuTrue;
    cpu.NMIRequest = kCpuFalse;
}

void Init() {
    cpu.TotalCycles = 0;
    cpu.SliceCycles = 0;
    Reset();
}

// The console disassembles at PC whatever address it asks for, reading
// through the debug path so that no device sees the reads.
int32_t Disassemble(uint32_t, std::string& text, std::string& bytes, std::string& explain,
                    std::string& flagsText, std::string& operand, std::string& cycles, uint8_t& flags) {
    cpuClearDisasmTexts(text, bytes, explain, flagsText, operand, cycles);
    flags = 0;
    return Z80Asm_Disassemble(Z80Asm_DebugReader(cpu), cpu.PC, text, flags);
}

} // namespace
} // namespace z80

tCPUZ80State* Z80_CreateCore() {
    using namespace z80;
    tCPUZ80State& core =
        tCore::Fill({.Init = Init, .Reset = Reset, .Execute = Execute, .Disassemble = Disassemble});
    core.CoreID = 0;
    core.Frequency = 2'500'000;
    core.Name.assign("Z80");
    core.AddressMask = 0xFFFF;
    core.RecompileBlocks = kCpuFalse;
    return &core;
}

bool Z80_IsCore(const tCPUContext* context) { return context == &z80::cpu; }

void Z80_SetPC(uint16_t pc) {
    z80::cpu.PC = pc;
    z80::cpu.Halted = kCpuFalse;
}

} // namespace velmoran
