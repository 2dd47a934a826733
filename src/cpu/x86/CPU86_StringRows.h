// The string instructions MOVS, CMPS, STOS, LODS and SCAS: the run-time
// batch routines of their repeated forms and the tails that repeat an
// instruction through the run loop. The rows themselves are a family of the
// one-byte map (CPU86_Rows.h); the port strings reuse the tails.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

enum class tStringOp : uint8_t { Movs, Stos, Lods };

// Elements of one pass of a batched REP: every element the rest of the
// slice pays for at P cycles each, and one more (a single one under TF),
// at most Count. A cost of 0 counts as 1; a budget already spent still
// gets one element, so a pass always moves on.
uint32_t CPU86_RepBatchSize(uint32_t count, int32_t remaining, uint32_t p, bool trap);

// One pass of REP MOVS, STOS or LODS with N-byte elements and 32-bit (or
// 16-bit) addresses: charges the batch up front from the current entry's
// repeat cycles, does it, and refunds what a fault left undone. The count
// register then counts the elements not done and SI/DI point at the first.
template <tStringOp Op, unsigned N, bool Address32>
void CPU86_RepBatch() noexcept;

// The tails of one pass of a per-element REP (after the element): charge P;
// with CheckFault leave when an exception is pending; decrement (E)CX and
// leave at 0; REPE leaves when ZF is clear, REPNE when it is set; else step
// back onto the instruction.
void Xlat86_EmitRepLoop16(bool checkFault);
void Xlat86_EmitRepLoop32(bool checkFault);
void Xlat86_EmitRepELoop16(bool checkFault);
void Xlat86_EmitRepELoop32(bool checkFault);
void Xlat86_EmitRepNELoop16(bool checkFault);
void Xlat86_EmitRepNELoop32(bool checkFault);

} // namespace velmoran::x86
