// What the block translator tells the run time about the instruction it is
// translating: where it began, whether the run it builds goes on, and what
// kind of operand the instruction writes. The aborts and the flag merges
// read these; the translator alone writes them.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// The EIP at which the translator began the current instruction.
extern uint32_t Xlat86_InstrStartEIP;
// The bytes the current instruction has fetched so far (the code fetches
// count them), and how many it may fetch: from the 286 on a longer
// instruction raises #GP(0) (more than 10 bytes on the 286, more than 15 from
// the 386 on); the 8086 sets no limit, nor does a fetch outside a translation.
extern uint32_t Xlat86_InstrLength;
extern uint32_t Xlat86_InstrLimit;
constexpr uint32_t kNoLengthLimit = 0xFFFFFFFF;
// The longest prefix run the 8086 model takes as one instruction's: with the
// longest body after it, the length still fits the 15 bits a run's
// instruction info holds. A longer run (only the 8086 has no length limit) is
// cut there, each piece run as an instruction of its own that hands its
// prefixes to the next (CPU86_Prefixes.h); a segment that is all prefixes
// then loops, as the chip does, through the run loop.
constexpr uint32_t kLongestPrefixRun = 0x7FF0;
// False once an abort ends the run being built after the current instruction.
extern bool Xlat86_BlockContinues;
// The run being built holds one instruction so far (its epilogue tells
// whether a setter there ran in a shadow, CPU86_Shadow.h).
extern bool Xlat86_RunHasOneInstruction;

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
