// SHLD and SHRD run here rather than as the host's own instructions: the
// host leaves their OF undefined for counts above 1, and their result and
// every flag undefined for a word operand shifted by more than 16. Here each
// is one bit at a time, as for the other shifts, so every host gives the
// same result and flags.
//
// In: CPU86_OpTemp holds the destination (first dword), the source register
// (second) and the count (low five bits of the third). Out: the result in
// the first dword, and EFLAGS with the new OF SF ZF PF CF in
// CPU86_DeferredFlags (EFLAGS itself as it was for a count of 0); the
// emitted code commits it after the write-back. AF stays as it was.
#pragma once

namespace velmoran::x86 {

void CPU86_ShiftLeftDouble16() noexcept;
void CPU86_ShiftLeftDouble32() noexcept;
void CPU86_ShiftRightDouble16() noexcept;
void CPU86_ShiftRightDouble32() noexcept;

} // namespace velmoran::x86
