// The host code translated instructions use to reach guest memory: for byte,
// word and dword reads and dword writes an inline probe of the fast page
// cache that touches RAM directly on a hit, and otherwise (and for every
// other access) a call tail to the access routine. The code tests no result:
// a routine that fails turns the NOP after its CALL into RET, ending the run.
#pragma once

#include "cpu/x86/CPU86_State.h"

#include <cstdint>

namespace velmoran::x86 {

// Seg: the segment register, or nullptr to take it at run time from
// cells->OperandSeg. OffsetCell: the low address of the offset (a word for
// the *16 forms, a dword for the *32 forms). ValueCell: the low address of
// the value read, or of the value to write (its low byte or word for the
// narrower writes).
void Xlat86_EmitReadByte16(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell);
void Xlat86_EmitReadByte32(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell);
void Xlat86_EmitWriteByte16(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell);
void Xlat86_EmitWriteByte32(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell);
void Xlat86_EmitReadByteForUpdate(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell);

void Xlat86_EmitReadWord16(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell);
void Xlat86_EmitReadWord32(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell);
void Xlat86_EmitWriteWord16(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell);
void Xlat86_EmitWriteWord32(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell);
void Xlat86_EmitReadWordForUpdate(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell);

void Xlat86_EmitReadDword16(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell);
void Xlat86_EmitReadDword32(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell);
void Xlat86_EmitWriteDword16(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell);
void Xlat86_EmitWriteDword32(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell);
void Xlat86_EmitReadDwordForUpdate(const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell);

// The operand at OperandSeg:OperandOfs, to or from OpTemp.
void Xlat86_EmitRead6Bytes();
void Xlat86_EmitWrite6Bytes();
void Xlat86_EmitReadQword();
void Xlat86_EmitWriteQword();
void Xlat86_EmitRead10Bytes();
void Xlat86_EmitWrite10Bytes();
// That the operand at OperandSeg:OperandOfs takes a write of Bytes (2, 4, 8
// or 10): the run ends there, with the fault raised, when it would not.
void Xlat86_EmitCheckWrite(unsigned bytes);

} // namespace velmoran::x86
