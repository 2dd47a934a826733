// Ending the running run early: after the current instruction (a StopSlice,
// a write into the running run's code, a remapping from a handler), or
// before it (a guest fault: the instruction did not happen).
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// The EIP of the current instruction's first byte: where the translator
// began it while translating, else EIP less the length the instruction
// stored as it started (a 16-bit EIP wraps within its low word).
uint32_t CurrentInstructionStart();

// Inside a run's execution, turns the NOP patch slot of the current
// instruction into RET, so the run returns to the loop after it. Outside a
// run (between slices) the slot belongs to another run and is left alone.
void EndRunAfterInstruction();

// The current instruction completes and its run ends after it; the run and
// the current entry go back to the translate stub, and the loop looks CS:EIP
// up again.
void AbortBlock();

// The current instruction did not happen: EIP goes back to its start, the
// run ends before it (after its code, which leaves at its next fault test),
// and the run is translated again when next reached.
void AbortInstruction();

} // namespace velmoran::x86
