// The flag and system rows of the one-byte map: CLC STC CMC CLD STD, CLI and
// STI with their privilege rule, and HLT.
#include "cpu/x86/CPU86_Rows.h"

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Flags.h"
#include "cpu/x86/CPU86_LazyFlags.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_MemoryEmit.h"
#include "cpu/x86/CPU86_Operands.h"
#include "cpu/x86/CPU86_RoutineState.h"
#include "cpu/x86/CPU86_Shadow.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_XlatState.h"

#include <array>

namespace velmoran::x86::rows {

namespace {

// CLC STC CMC CLD STD: one logic operation on EFLAGS, table-driven.
struct tFlagOp {
    uint8_t opcode;
    uint8_t group; // /n of 81h: 1 OR, 4 AND, 6 XOR
    uint16_t imm;
};
constexpr tFlagOp kFlagOps[] = {
    {0xF5, 6, 0x0001}, {0xF8, 4, 0xFFFE}, {0xF9, 1, 0x0001}, {0xFC, 4, 0xFBFF}, {0xFD, 1, 0x0400},
};

tRow FlagOp(uint16_t index) {
    Xlat86_NoteFlagsTouched();
    for (const tFlagOp& f : kFlagOps)
        if (f.opcode == static_cast<uint8_t>(index))
            EmitOnCell(0x81, false, tWidth::Word, f.group, EflagsCell(), f.imm, 2);
    return tRow::Done;
}

// CLI and STI change IF in real mode, in protected mode at CPL <= IOPL and
// in virtual-8086 mode at IOPL 3. Otherwise the virtual flag VIF stands in
// for IF at CPL 3 with CR4.PVI and in virtual-8086 mode with CR4.VME (STI
// only while no virtual interrupt is pending); else #GP(0).
enum class tIfTarget : uint8_t { IF, VIF, Refused };

tIfTarget InterruptFlagTarget(bool setting) {
    const uint32_t iopl = (cpu->EFLAGS >> 12) & 3;
    bool virtualFlag = false;
    switch (cpu->Mode) {
    case cmReal: return tIfTarget::IF;
    case cmV86:
        if (iopl == 3) return tIfTarget::IF;
        virtualFlag = CPU86_VMEEnabled();
        break;
    default:
        if (cpu->CPL <= iopl) return tIfTarget::IF;
        virtualFlag = cpu->CPL == 3 && CPU86_PVIEnabled();
        break;
    }
    if (virtualFlag && !(setting && (cpu->EFLAGS & kFlagVIP) != 0)) return tIfTarget::VIF;
    return tIfTarget::Refused;
}

extern "C" void CPU86_Cli() noexcept {
    switch (InterruptFlagTarget(false)) {
    case tIfTarget::IF: cpu->EFLAGS &= ~kFlagIF; break;
    case tIfTarget::VIF: cpu->EFLAGS &= ~kFlagVIF; break;
    case tIfTarget::Refused: CPU86_RaiseGP(0); break;
    }
}

extern "C" void CPU86_Sti() noexcept {
    switch (InterruptFlagTarget(true)) {
    case tIfTarget::IF:
        // The instruction after STI still runs before an interrupt is taken.
        if ((cpu->EFLAGS & kFlagIF) == 0) CPU86_SetIntShadow();
        cpu->EFLAGS |= kFlagIF;
        break;
    case tIfTarget::VIF: cpu->EFLAGS |= kFlagVIF; break;
    case tIfTarget::Refused: CPU86_RaiseGP(0); break;
    }
}

tRow Cli(uint16_t) {
    Xlat86_EmitHelperCall(&CPU86_Cli);
    Xlat86_EmitFaultCheck();
    return tRow::Done;
}

tRow Sti(uint16_t) {
    Xlat86_BlockContinues = false;
    Xlat86_EmitFpuOff();
    Xlat86_EmitHelperCall(&CPU86_Sti);
    Xlat86_EmitFaultCheck();
    return tRow::Done;
}

extern "C" void CPU86_Halt() noexcept {
    // Outside real mode only ring 0 may halt.
    if (cpu->Mode != cmReal && cpu->CPL > 0) {
        CPU86_RaiseGP(0);
        return;
    }
    // The rest of the slice passes halted; the loop comes back to the HLT,
    // and an interrupt delivered meanwhile steps over it.
    cells->Remaining = 0;
}

tRow Hlt(uint16_t) {
    Xlat86_BlockContinues = false;
    Xlat86_EmitFpuOff();
    Xlat86_EmitHelperCall(&CPU86_Halt);
    Xlat86_EmitFaultCheck();
    Xlat86_EmitEntryAdjust();
    // In 16-bit code a HLT at FFFFh ends at 0: back on it means FFFFh again.
    if ((cpu->CS.Flags & dfBig) == 0)
        EmitOpAbs(0x2581, 2, LowAddress(&cpu->EIP), 4, 0xFFFF); // and dword [eip], 0FFFFh
    return tRow::Done;
}

constexpr tRowRange kRows[] = {
    {0xF4, 0xF4, 1, &Hlt}, {0xF5, 0xF5, 1, &FlagOp}, {0xF8, 0xF9, 1, &FlagOp},
    {0xFA, 0xFA, 1, &Cli}, {0xFB, 0xFB, 1, &Sti},    {0xFC, 0xFD, 1, &FlagOp},
};

} // namespace

std::span<const tRowRange> SystemRows() { return kRows; }

} // namespace velmoran::x86::rows
