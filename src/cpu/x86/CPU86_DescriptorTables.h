// The descriptor-table and selector instructions: LLDT and LTR load LDTR
// and TR, SLDT and STR read them, LAR LSL VERR VERW probe a selector and
// answer in ZF, ARPL raises a selector's RPL. Translated code calls them
// with their operands in CPU86_OpTemp.
#pragma once

namespace velmoran::x86 {

// Selector in CPU86_OpTemp's low word. False: a fault is pending.
bool CPU86_LLDT() noexcept;
bool CPU86_LTR() noexcept;
// The selector of LDTR or TR into CPU86_OpTemp (zero-extended).
void CPU86_SLDT() noexcept;
void CPU86_STR() noexcept;
// Selector in CPU86_OpTemp's first word; ZF 1 with the access rights
// (LAR) or the limit (LSL) in its second dword, else ZF 0 and the second
// dword as it was.
void CPU86_LAR() noexcept;
void CPU86_LSL() noexcept;
// Selector in CPU86_OpTemp's low word; ZF := readable or writable at the
// current level.
void CPU86_VERR() noexcept;
void CPU86_VERW() noexcept;
// Destination selector in CPU86_OpTemp's first word, source in its second:
// ZF 1 and the destination's RPL raised to the source's, or ZF 0.
void CPU86_Arpl() noexcept;

} // namespace velmoran::x86
