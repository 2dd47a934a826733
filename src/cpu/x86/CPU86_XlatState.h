// What the block translator tells the run time about the instruction it is
// translating: where it began, whether the run it builds goes on, and what
// kind of operand the instruction writes. The aborts and the flag merges
// read these; the translator alone writes them.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// The EIP at which the translator began the current instruction.
extern uint32_t Xlat86_InstrStartEIP;
// False once an abort ends the run being built after the current instruction.
extern bool Xlat86_BlockContinues;

// Set by an instruction that loads SS: the single-step trap of a one-
// instruction run is held until the instruction after it, so that the
// stack switch SS and (E)SP make together is not split by a #DB.
extern bool Xlat86_HoldTrap;

// The destination of the instruction being translated: a register (flags
// merge at once) or memory (flags wait for the write-back).
// okBothColumns: a branch charged from both cycle columns (the taken path
// pays the difference).
enum tXlatOperandKind : uint8_t { okRegister = 0, okMemory = 1, okBothColumns = 2 };
extern tXlatOperandKind Xlat86_OperandKind;

} // namespace velmoran::x86
