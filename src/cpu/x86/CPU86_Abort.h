// Ending the running run early: after the current instruction (a StopSlice,
// a write into the running run's code, a remapping from a handler). The
// fault queue's aborts build on these.
#pragma once

namespace velmoran::x86 {

// Inside a run's execution, turns the NOP patch slot of the current
// instruction into RET, so the run returns to the loop after it. Outside a
// run (between slices) the slot belongs to another run and is left alone.
void EndRunAfterInstruction();

// The current instruction completes and its run ends after it; the run and
// the current entry go back to the translate stub, and the loop looks CS:EIP
// up again.
void AbortBlock();

} // namespace velmoran::x86
