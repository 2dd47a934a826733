// The one way a whole EFLAGS image is written at run time: the model's
// writable bits change, and what follows from TF and AC is set up at once.
// Entering or leaving virtual-8086 mode through VM is not done here yet:
// POPF keeps VM as it was.
#pragma once

namespace velmoran::x86 {

// The image is CPU86_OpTemp's first dword. True when written.
bool CPU86_WriteEFLAGS() noexcept;

} // namespace velmoran::x86
