// Memory operands wider than a dword: 6-byte far pointers and table-register
// images, 8-byte and 10-byte values. They exist only in memory, so a
// register form of such an instruction is invalid.
#pragma once

#include "cpu/x86/CPU86_Operands.h"

#include <cstdint>

namespace velmoran::x86 {

// #UD (and False) when the operand decoded last is a register.
bool Xlat86_NeedMemOperand();

// Decode; for a memory operand, with Read Plain, the read of 6, 8 or 10
// bytes into OpTemp (a wide operand has no read for update). A register
// operand selects its cell as any decode does: the caller gates it.
bool Xlat86_ModRM6(uint8_t modrm, tOperandRead read);
bool Xlat86_ModRM8Bytes(uint8_t modrm, tOperandRead read);
bool Xlat86_ModRM10Bytes(uint8_t modrm, tOperandRead read);

// The write-back of OpTemp's 6, 8 or 10 bytes (nothing for a register).
void Xlat86_EmitStore6Operand();
void Xlat86_EmitStore8Operand();
void Xlat86_EmitStore10Operand();

} // namespace velmoran::x86
