// Translation time: the host code the segment rows of the one-byte and
// two-byte maps share. MOV Sreg's tail, POP Sreg, and the far-pointer loads
// LES LDS LSS LFS LGS all hand a selector in CPU86_OpTemp to a segment
// loader and leave the block when it refuses.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// #UD (and False) unless the processor is in protected mode now; translated
// code checks again at run time (Xlat86_EmitRequireProtMode).
bool Xlat86_NeedProtMode();

// MOV Sreg, r/m's tail: the selector is in CPU86_OpTemp already; the loader
// of the reg field's register is called. CS and 6, 7 raise #UD (False).
bool Xlat86_MovSregDispatch(uint8_t modrm);

// POP Sreg into segment register N (ES 0 .. GS 5) at the operand size: the
// top of the stack is peeked and loaded, and only a load that succeeded
// moves the stack pointer.
void Xlat86_EmitPopSegment(unsigned n);

// LES LDS LSS LFS LGS: the memory operand's offset and selector; the
// selector loads register N, then the offset lands in the reg field's
// register. A register operand raises #UD (False).
bool Xlat86_EmitFarPointerLoad(uint8_t modrm, unsigned n);

} // namespace velmoran::x86
