// Near CALL, RET and the taken path of every near branch: the run-time
// routines that check the target against the CS limit, move the stack and
// step the code cache's cursor to the target's entry when it can.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// NewEip in EAX: #GP(0) beyond the CS limit, else EIP := NewEip.
extern "C" void CPU86_NearBranch(uint32_t newEip) noexcept;
// The target in CPU86_OpTemp; the return address (EIP) pushed as a word or,
// with Size32, a dword. #GP(0) beyond the CS limit pushes nothing.
extern "C" void CPU86_NearCall(uint32_t size32) noexcept;
// The bytes to release after the return address in CPU86_OpTemp's first
// word. A fault leaves ESP as it was.
extern "C" void CPU86_NearReturn(uint32_t size32) noexcept;

// Translation time: a CALL of a routine that takes Value in EAX (the
// operand size, a target).
void Xlat86_EmitCallWithEax(const void* routine, uint32_t value);
template <typename R, typename... A>
void Xlat86_EmitCallWithEax(R (*routine)(A...) noexcept, uint32_t value) {
    Xlat86_EmitCallWithEax(reinterpret_cast<const void*>(routine), value);
}

} // namespace velmoran::x86
