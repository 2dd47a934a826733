// The control and debug registers as instructions change them: MOV to CR0
// to CR4, LMSW, CLTS, and the privilege rule of every MOV to or from a
// control or debug register. A CR0 write switches between real and
// protected mode and turns paging on or off. Called from translated code
// with the operand in CPU86_OpTemp; each does nothing while an exception is
// pending.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// #GP(0) in protected mode with CPL > 0 and in virtual-8086 mode.
void CPU86_MovCRCheck() noexcept;

// MOV CRn, r32 with the dword in CPU86_OpTemp. A CR4 bit the model lacks
// gives #GP(0).
void CPU86_WriteCR0() noexcept;
void CPU86_WriteCR1() noexcept;
void CPU86_WriteCR2() noexcept;
void CPU86_WriteCR3() noexcept;
void CPU86_WriteCR4() noexcept;
// LMSW with the word in CPU86_OpTemp: bits 1 to 3 of CR0 (0 to 3 in real
// mode, so it cannot leave protected mode).
void CPU86_LMSW() noexcept;
// CLTS: CR0.TS := 0.
void CPU86_Clts() noexcept;

// The FPU availability flags after CR0 changed.
void CPU86_RefreshFpuFlags();

} // namespace velmoran::x86
