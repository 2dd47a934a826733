#include "cpu/pdp11/CPU_PDP.h"

#include "cpu/pdp11/CPU_PDP_Core.h"
#include "cpu/pdp11/CPU_PDP_Trace.h"

namespace velmoran {
namespace pdp11 {

tCPUPDPState cpu;

void Execute(int32_t cycles); // CPU_PDP_Exec.cpp

namespace {

constexpr uint16_t kResetPSW = 0x00E0; // priority 7, condition codes clear
constexpr uint32_t kPSWMask = 0x00FF;
constexpr uint16_t kWAIT = 0000001;

void Reset() {
    for (uint16_t& r : cpu.R) r = 0;
    PDP_SetPSW(kResetPSW);
    cpu.IRQCheck = kCpuTrue;
    cpu.Budget = cpu.Remaining = 0;
    cpu.NMIRequest = kCpuFalse;
}

void Init() {
    cpu.TotalCycles = 0;
    cpu.SliceCycles = 0;
    Reset();
}

// The word at PC as a debugger sees it; false when either byte cannot be read.
bool PeekWordAtPC(uint16_t& word) {
    if (!cpu.ReadByteEx) return false;
    uint8_t lo = 0;
    uint8_t hi = 0;
    const uint16_t pc = cpu.R[kPDPPC];
    if (!cpu.ReadByteEx(pc, lo, true) || !cpu.ReadByteEx(static_cast<uint16_t>(pc + 1), hi, true))
        return false;
    word = static_cast<uint16_t>(lo | (hi << 8));
    return true;
}

// Pushes PSW and PC (stepped by Skip) and loads PC and PSW from the vector at
// 4 x Index. A failing access leaves SP and PC as they were.
bool Enter(uint32_t index, uint16_t skip) {
    const uint16_t sp = cpu.R[kPDPSP];
    const uint16_t pc = cpu.R[kPDPPC];
    const auto vector = static_cast<uint16_t>(index * 4);
    uint16_t newPC = 0;
    uint16_t newPSW = 0;
    if (!Push<tMemoryAccess>(cpu.PSW) || !Push<tMemoryAccess>(static_cast<uint16_t>(pc + skip)) ||
        !tMemoryAccess::ReadWord(vector, newPC) ||
        !tMemoryAccess::ReadWord(static_cast<uint16_t>(vector + 2), newPSW)) {
        cpu.R[kPDPSP] = sp;
        cpu.R[kPDPPC] = pc;
        return false;
    }
    PDP_SetPSW(newPSW);
    cpu.R[kPDPPC] = newPC;
    return true;
}

} // namespace

int32_t Trap(uint8_t index, uint8_t param) {
    int32_t cycles = 0;
    if (cpuCallSoftInt(cpu, index, param, cycles)) return cycles;
    Enter(index, 0);
    return 0;
}

int32_t Interrupt(int32_t index) {
    int32_t cycles = 0;
    if (cpuCallSoftInt(cpu, static_cast<uint16_t>(index), 0, cycles)) return cycles;
    // An unreadable word is no WAIT: the interrupt is taken all the same.
    uint16_t word = 0;
    const uint16_t skip = PeekWordAtPC(word) && word == kWAIT ? 2 : 0;
    Enter(static_cast<uint32_t>(index), skip);
    return 0;
}

} // namespace pdp11

using pdp11::cpu;

void PDP_SetPSW(uint16_t value) {
    const auto mask = static_cast<uint16_t>(cpu.PSWMask);
    cpu.PSW = static_cast<uint16_t>((cpu.PSW & ~mask) | (value & mask));
}

void PDP_SetPC(uint16_t pc) {
    pdp11::tCore::StopSlice();
    cpu.R[kPDPPC] = pc;
}

tCPU_Object& PDP_Holder() {
    static tCPU_Object holder(&cpu);
    return holder;
}

bool PDP_IsCore(const tCPUContext* context) { return context == &cpu; }

tCPUPDPState* PDP_CreateCore() {
    using namespace pdp11;
    tCPUPDPState& core =
        tCore::Fill({.Init = Init, .Reset = Reset, .Execute = Execute, .Disassemble = PDP_Disassemble});
    core.CoreID = 0;
    core.Frequency = 1'000'000;
    core.Name.assign("PDP-11");
    core.AddressMask = 0xFFFF;
    core.RecompileBlocks = kCpuTrue;
    core.PSWMask = kPSWMask;
    core.PSW = kResetPSW;
    return &core;
}

} // namespace velmoran
