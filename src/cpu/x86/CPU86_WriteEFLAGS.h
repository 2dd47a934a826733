// The one way a whole EFLAGS image is written at run time: the model's
// writable bits change, and what follows from them is set up at once. Outside
// real mode a change of VM enters or leaves virtual-8086 mode (IRET, the task
// switch, interrupt delivery); POPF keeps VM as it was before calling this.
#pragma once

namespace velmoran::x86 {

// The image is CPU86_OpTemp's first dword. True when written; False when a
// break on the mode change stopped the machine first (EFLAGS unchanged).
bool CPU86_WriteEFLAGS() noexcept;

} // namespace velmoran::x86
