// The data-movement rows of the one-byte map: MOV in its forms, LEA, XCHG,
// CBW/CWD, XLAT, LAHF/SAHF and NOP.
#include "cpu/x86/CPU86_Rows.h"

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Flags.h"
#include "cpu/x86/CPU86_LazyFlags.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_MemoryEmit.h"
#include "cpu/x86/CPU86_Operands.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_XlatState.h"

#include <array>

namespace velmoran::x86::rows {

namespace {

tRow MovRmReg(uint16_t index) { // 88h, 89h
    const tWidth w = PairWidth(index);
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !DecodeRm(w, modrm, tOperandRead::None)) return tRow::Done;
    SelectReg(w, modrm, true);
    StoreAcc(w, Xlat86_RmOperand);
    StoreOperand(w);
    return tRow::Done;
}

tRow MovRegRm(uint16_t index) { // 8Ah, 8Bh
    const tWidth w = PairWidth(index);
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !DecodeRm(w, modrm, tOperandRead::Plain)) return tRow::Done;
    SelectReg(w, modrm, false);
    LoadAcc(w, Xlat86_RmOperand);
    StoreAcc(w, Xlat86_RegOperand);
    return tRow::Done;
}

tRow MovRmImm(uint16_t index) { // C6h, C7h
    const tWidth w = PairWidth(index);
    uint8_t modrm = 0;
    uint32_t imm = 0;
    if (!FetchModRM(modrm) || !DecodeRm(w, modrm, tOperandRead::None) || !FetchImm(w, imm)) return tRow::Done;
    EmitOnCell(0xC6, true, w, 0, Xlat86_RmOperand, imm, ImmBytes(w));
    StoreOperand(w);
    return tRow::Done;
}

tRow MovRegImm(uint16_t index) { // B0h-BFh
    const bool byte = (index & 8) == 0;
    const tWidth w = byte ? tWidth::Byte : SizedWidth();
    uint32_t imm = 0;
    if (!FetchImm(w, imm)) return tRow::Done;
    const uint32_t cell = byte ? Xlat86_Reg8Cell(index & 7) : Xlat86_Reg32Cell(index & 7);
    EmitOnCell(0xC6, true, w, 0, cell, imm, ImmBytes(w));
    if (!byte && (index & 7) == 4) Xlat86_EmitSetIntShadow();
    return tRow::Done;
}

tRow MovMoffs(uint16_t index) { // A0h-A3h
    const tWidth w = PairWidth(index);
    uint32_t offset = 0;
    if (CPU86_AddressSize32 != 0) {
        if (!Xlat86_FetchImm32(offset)) return tRow::Done;
    } else {
        if (!Xlat86_FetchImm16(offset)) return tRow::Done;
        offset &= 0xFFFF;
    }
    Xlat86_DirectOffset(offset);
    const uint32_t acc = Xlat86_Reg32Cell(0);
    if ((index & 2) == 0) {
        Xlat86_EmitOperandRead(Bytes(w), tOperandRead::Plain);
        LoadAcc(w, OpTempCell());
        StoreAcc(w, acc);
    } else {
        LoadAcc(w, acc);
        StoreAcc(w, OpTempCell());
        StoreOperand(w);
    }
    return tRow::Done;
}

tRow Lea(uint16_t) { // 8Dh
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !Xlat86_DecodeModRM(modrm)) return tRow::Done;
    if (Xlat86_OperandKind == okRegister) {
        CPU86_RaiseUD();
        return tRow::Done;
    }
    Xlat86_RegOp32(modrm, false);
    EmitMovEaxMem32(LowAddress(&cells->OperandOfs));
    StoreAcc(SizedWidth(), Xlat86_RegOperand);
    return tRow::Done;
}

tRow XchgRm(uint16_t index) { // 86h, 87h
    const tWidth w = PairWidth(index);
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !DecodeRm(w, modrm, tOperandRead::Update)) return tRow::Done;
    SelectReg(w, modrm, true);
    EmitOnCell(0x86, true, w, 0, Xlat86_RmOperand);
    if (Xlat86_OperandKind != okRegister) {
        // The write-back may fault: the register changes only after it.
        EmitMovMem32Eax(LowAddress(&cells->OpTemp2));
        StoreOperand(w);
        Xlat86_EmitFaultCheck();
        EmitMovEaxMem32(LowAddress(&cells->OpTemp2));
    }
    StoreAcc(w, Xlat86_RegOperand);
    return tRow::Done;
}

tRow XchgAcc(uint16_t index) { // 91h-97h
    const tWidth w = SizedWidth();
    const uint32_t acc = Xlat86_Reg32Cell(0);
    EmitMovEaxMem32(acc);
    EmitOnCell(0x86, true, w, 0, Xlat86_Reg32Cell(index & 7));
    EmitMovMem32Eax(acc);
    if ((index & 7) == 4) Xlat86_EmitSetIntShadow();
    return tRow::Done;
}

tRow Nop(uint16_t) {
    EmitNop();
    return tRow::Done;
}

tRow ConvertAcc(uint16_t index) { // 98h, 99h: CBW CWD / CWDE CDQ
    const bool word = CPU86_OperandSize32 == 0;
    EmitMovEaxMem32(Xlat86_Reg32Cell(0));
    if (word) EmitByte(0x66);
    EmitByte(static_cast<uint8_t>(index));
    if ((index & 1) == 0) {
        EmitMovMem32Eax(Xlat86_Reg32Cell(0));
    } else if (word) {
        EmitMovMem16Dx(Xlat86_Reg32Cell(2));
    } else {
        EmitMovMem32Edx(Xlat86_Reg32Cell(2));
    }
    return tRow::Done;
}

tRow MovRmSreg(uint16_t) { // 8Ch
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !Xlat86_DecodeModRM(modrm) || !Xlat86_SegRegOp(modrm, true)) return tRow::Done;
    EmitMovMem16Ax(Xlat86_RmOperand);
    if (Xlat86_OperandKind != okRegister)
        Xlat86_EmitStoreWordOperand();
    else if (CPU86_OperandSize32 != 0)
        EmitMovMem16Imm16(Xlat86_RmOperand + 2, 0);
    return tRow::Done;
}

tRow Xlat(uint16_t) { // D7h
    Xlat86_XlatOperand();
    Xlat86_EmitOperandRead(1, tOperandRead::Plain);
    EmitMovAlMem8(OpTempCell());
    EmitMovMem8Al(Xlat86_Reg8Cell(0));
    return tRow::Done;
}

// SAHF writes SF ZF AF PF CF from AH; bit 1 and the other flags stay.
tRow Sahf(uint16_t) {
    Xlat86_NoteFlagsTouched();
    EmitMovAlMem8(Xlat86_Reg8Cell(4));
    EmitAndAlImm8(0xD5);
    EmitMovAhMem8(EflagsCell());
    EmitAndAhImm8(0x2A);
    EmitOrAhAl();
    EmitMovMem8Ah(EflagsCell());
    return tRow::Done;
}

tRow Lahf(uint16_t) {
    Xlat86_NoteFlagsTouched();
    EmitMovAlMem8(EflagsCell());
    EmitMovMem8Al(Xlat86_Reg8Cell(4));
    return tRow::Done;
}

constexpr tRowRange kRows[] = {
    {0x86, 0x87, 1, &XchgRm},    {0x88, 0x89, 1, &MovRmReg},   {0x8A, 0x8B, 1, &MovRegRm},
    {0x8C, 0x8C, 1, &MovRmSreg}, {0x8D, 0x8D, 1, &Lea},        {0x90, 0x90, 1, &Nop},
    {0x91, 0x97, 1, &XchgAcc},   {0x98, 0x99, 1, &ConvertAcc}, {0x9E, 0x9E, 1, &Sahf},
    {0x9F, 0x9F, 1, &Lahf},      {0xA0, 0xA3, 1, &MovMoffs},   {0xB0, 0xBF, 1, &MovRegImm},
    {0xC6, 0xC7, 1, &MovRmImm},  {0xD7, 0xD7, 1, &Xlat},
};

} // namespace

std::span<const tRowRange> MoveRows() { return kRows; }

} // namespace velmoran::x86::rows
