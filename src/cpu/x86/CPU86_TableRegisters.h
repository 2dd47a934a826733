// LGDT and LIDT at run time: the limit is CPU86_OpTemp's first word, the
// base its second dword (already cut to 24 bits for a 16-bit operand size).
#pragma once

namespace velmoran::x86 {

void CPU86_Lgdt() noexcept;
void CPU86_Lidt() noexcept;

} // namespace velmoran::x86
