// DIV and IDIV run here rather than as host instructions: a divisor of 0 or
// a quotient that does not fit the destination is the guest's #DE, never a
// host signal. The translator copies the divisor into CPU86_OpTemp and calls
// the routine of the operand's width.
#pragma once

namespace velmoran::x86 {

// AX / byte, DX:AX / word, EDX:EAX / dword: the quotient into AL, AX or EAX
// and the remainder into AH, DX or EDX. On #DE nothing changes; the answer
// is then False.
bool CPU86_Div8() noexcept;
bool CPU86_Div16() noexcept;
bool CPU86_Div32() noexcept;
// Signed: the quotient truncates toward zero, the remainder takes the
// dividend's sign; a quotient outside -2^(n-1) .. 2^(n-1)-1 is #DE.
bool CPU86_IDiv8() noexcept;
bool CPU86_IDiv16() noexcept;
bool CPU86_IDiv32() noexcept;

} // namespace velmoran::x86
