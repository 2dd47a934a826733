// Far JMP, far CALL, far RET and IRET: the run-time routines the translator
// calls for them. They change CS:EIP (and for IRET the flags), keep the
// cache cursor in step, and report every failure through the fault queue
// with the stack pointer as it was.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// Operands in CPU86_OpTemp: JMP and CALL take the offset in its first dword
// and the selector in its second; RETF takes its release count in the third
// word. The fourth dword is the operand size: non-zero for 32 bits.
extern "C" void CPU86_FarJump() noexcept;
extern "C" void CPU86_FarCall() noexcept;
extern "C" void CPU86_FarReturn() noexcept;
extern "C" void CPU86_IRet() noexcept;

// Where the translator stores the operand size for these routines.
constexpr unsigned kFarOperandSizeTemp = 3;

} // namespace velmoran::x86
