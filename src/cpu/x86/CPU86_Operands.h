// Operand decoding for the translator: the register cells a ModRM field
// names, and the effective address of a memory operand turned into host code
// that leaves its segment and offset in the operand cells. Register numbers
// and address forms go through tables, never one case per register.
#pragma once

#include "cpu/x86/CPU86_State.h"

#include <cstdint>

namespace velmoran::x86 {

// Operand and address size of the instruction being translated (0 or 0FFh),
// and whether a 66h prefix toggled the operand size.
extern uint8_t CPU86_OperandSize32;
extern uint8_t CPU86_AddressSize32;
extern uint8_t CPU86_OperandSizePrefix;

// The cells the last decode selected: the r/m operand (a register field, or
// the operand temp for memory), the reg-field operand, and the displacement.
extern uint32_t Xlat86_RmOperand;
extern uint32_t Xlat86_RegOperand;
extern int32_t Xlat86_Displacement;
// EA cycles the last decode added (the translator charges them to the head).
extern uint32_t Xlat86_EACycles;

// Host address of a guest register field by encoding number: 8-bit (AL CL DL
// BL AH CH DH BH), 16/32-bit (the low address of the dword), segment (the
// selector word, ES CS SS DS FS GS).
uint32_t Xlat86_Reg8Cell(unsigned n);
uint32_t Xlat86_Reg32Cell(unsigned n);
tCPU86SegReg* Xlat86_SegReg(unsigned n);
uint32_t Xlat86_CellOf(const void* p);

// The reg-field selectors: store the cell in Xlat86_RegOperand and, with
// Load, emit MOV AL/AX/EAX, [cell]. SegRegOp raises #UD for 6 and 7.
void Xlat86_RegOp8(uint8_t modrm, bool load);
void Xlat86_RegOp16(uint8_t modrm, bool load);
void Xlat86_RegOp32(uint8_t modrm, bool load);
bool Xlat86_SegRegOp(uint8_t modrm, bool load);

// The ModRM decoders: a register operand selects its cell; a memory operand
// fetches its SIB and displacement, emits the address into OperandSeg and
// OperandOfs and selects OpTemp. False after a failed fetch (queued).
bool Xlat86_DecodeModRMByte(uint8_t modrm);
bool Xlat86_DecodeModRM(uint8_t modrm);

// Operand fetch: decode, then for a memory operand the read into OpTemp
// that Read asks for.
enum class tOperandRead : uint8_t { None, Plain, Update };
bool Xlat86_ModRMByte(uint8_t modrm, tOperandRead read);
bool Xlat86_ModRMWord(uint8_t modrm, tOperandRead read);
bool Xlat86_ModRMDword(uint8_t modrm, tOperandRead read);
// Word or dword by the operand size.
bool Xlat86_ModRMSized(uint8_t modrm, tOperandRead read);

// The write-back of OpTemp to the memory operand (nothing for a register).
void Xlat86_EmitStoreByteOperand();
void Xlat86_EmitStoreWordOperand();
void Xlat86_EmitStoreDwordOperand();
void Xlat86_EmitStoreSizedOperand();

// The moffs operand of A0h-A3h (no EA cycles) and the XLAT table operand.
void Xlat86_DirectOffset(uint32_t offset);
void Xlat86_XlatOperand();

// Reads of the current memory operand into OpTemp, by width.
void Xlat86_EmitOperandRead(unsigned bytes, tOperandRead read);

// The address emitters. Seg: the segment register; Base, Index: register
// cells or 0 for none.
void Xlat86_EmitEA16(tCPU86SegReg* seg, uint32_t base, uint32_t index, int32_t disp);
void Xlat86_EmitEA32(tCPU86SegReg* seg, uint32_t base, uint32_t index, int32_t disp, unsigned scale);

// A block begins: OperandSeg holds no known segment.
void Xlat86_ResetOperandSeg();
// OperandSeg := Seg at run time, emitted only when it holds another one.
void Xlat86_EmitSegmentStore(tCPU86SegReg* seg);

} // namespace velmoran::x86
