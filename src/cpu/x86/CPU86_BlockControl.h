// Block control: the host code a translated run uses to leave early, test
// the pending event, charge and repeat a repeated instruction, check FPU
// availability and privilege, and end by chaining into the next run or
// returning to the loop (the epilogue). The patch lists hold the sites the
// translator completes once it knows an instruction's length and cycles.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// ---- Patch lists -----------------------------------------------------------------------------
constexpr int kMaxExitSites = 256;
constexpr int kMaxInstructionSites = 8;

// Empties every list (a run begins) or the cycle and length lists (an
// instruction begins).
void Xlat86_BeginRun();
void Xlat86_BeginInstruction();
int Xlat86_ExitSiteCount();
// Every length site := Length; every cycle site := RepeatCycles, or, when
// that is 0, its SUB becomes ten NOPs.
void Xlat86_CompleteInstruction(uint32_t length, uint32_t repeatCycles);
// Points every recorded exit jump at Target (the epilogue's first byte).
void Xlat86_PatchExits(const uint8_t* target);
// The 10-byte SUB DWORD [mem], imm32 whose immediate is at Site becomes NOPs.
void Xlat86_PatchNops(uint8_t* site);

// The target of every exit jump until it is patched: a lone RET, so an exit
// taken while the translator runs a new instruction returns to it.
uint32_t Xlat86_ExitStub();

// ---- Emitters --------------------------------------------------------------------------------
// JMP, JE, JNE rel32 to the exit; the rel32 site is recorded.
void Xlat86_EmitExitJmp();
void Xlat86_EmitExitJe();
void Xlat86_EmitExitJne();
// Leave when an exception (0 to 511) is pending.
void Xlat86_EmitFaultCheck();
// The same, restoring the guest ESP kept in the third operand temp first.
void Xlat86_EmitFaultCheckRestoreESP();
// SUB [Remaining], imm32 (0, a cycle site).
void Xlat86_EmitCycleCharge();
// Steps CurIndex and EIP back by the instruction's length (length sites):
// the loop or the epilogue lands on the same instruction again.
void Xlat86_EmitEntryAdjust();
// After a REP string routine: leave on an exception or a zero count, else
// repeat.
void Xlat86_EmitRepeatWhileCX();
void Xlat86_EmitRepeatWhileECX();
// #NM and leave when the FPU is unavailable (for WAIT: MP and TS).
void Xlat86_EmitFPUCheck();
void Xlat86_EmitFPUCheckWait();
// FRSTOR the guest FPU into the host FPU unless it is there already.
void Xlat86_EmitLoadGuestFPU();
// Sets the interrupt shadow (CPU86_Shadow.h) and ends the run after the
// instruction, so the loop sees it before the instruction it covers.
void Xlat86_EmitSetIntShadow();
// The step into the next run: a shadow that holds is spent on that run's
// first instruction, any other is dropped. Reads Xlat86_RunHasOneInstruction.
void Xlat86_EmitSpendShadow();
// A privilege check called at run time, then the fault check.
void Xlat86_EmitRequireProtMode();
void Xlat86_EmitRequireCPL0();
void Xlat86_EmitRequireNotRealCPL0();
void Xlat86_EmitRequireProtCPL0();
// Host ZF clear exactly when the guest condition holds: SF != OF (less), or
// SF != OF or ZF (less or equal).
void Xlat86_EmitCondLess();
void Xlat86_EmitCondLessEqual();
// The run's end; answers its first byte, the target of the exit jumps.
// With chaining on it has exit slots (CPU86_Chaining.h).
uint8_t* Xlat86_EmitBlockEpilogue();
// The epilogue's last steps, with ECX the budget left after this run's
// charge and EBX the next entry's index: when that index lies outside the
// page, back to the loop (with Indirect, unless the table of indirect
// targets knows the code at CS:EIP, CPU86_IndirectExits.h), else both
// stored and into that entry's code.
void Xlat86_EmitEnterNextEntry(bool indirect = false);

// ---- Run-time checks (called from translated code) -------------------------------------------
void CPU86_CheckProtMode() noexcept;    // #UD unless protected mode
void CPU86_CheckCPL0() noexcept;        // #GP(0) unless CPL 0
void CPU86_CheckNotRealCPL0() noexcept; // #UD in real mode, else #GP(0) unless CPL 0
void CPU86_CheckProtCPL0() noexcept;    // #UD unless protected mode, else #GP(0) unless CPL 0

} // namespace velmoran::x86
