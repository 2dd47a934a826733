// The arithmetic rows of the two-byte map: MOVZX and MOVSX, IMUL reg, r/m,
// and the 486's CMPXCHG and XADD.
#include "cpu/x86/CPU86_Rows.h"

#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_LazyFlags.h"
#include "cpu/x86/CPU86_Operands.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_XlatState.h"

namespace velmoran::x86::rows {

namespace {

constexpr uint32_t kMulFlags = 0x801; // OF CF

// 0F B6 B7 MOVZX, BE BF MOVSX: a byte (even) or word (odd) source widened
// into the accumulator; a 16-bit destination keeps its upper half.
tRow Extend(uint16_t index) {
    const tWidth source = (index & 1) == 0 ? tWidth::Byte : tWidth::Word;
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !DecodeRm(source, modrm, tOperandRead::Plain)) return tRow::Done;
    const tWidth w = SizedWidth();
    SelectReg(w, modrm, false);
    EmitOnCell0F(static_cast<uint8_t>(index), w, 0, Xlat86_RmOperand);
    StoreAcc(w, Xlat86_RegOperand);
    return tRow::Done;
}

// Only OF and CF merge: the host leaves SF ZF AF PF of IMUL undefined.
tRow Imul(uint16_t) { // 0F AF
    const tWidth w = SizedWidth();
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !DecodeRm(w, modrm, tOperandRead::Plain)) return tRow::Done;
    SelectReg(w, modrm, true);
    EmitOnCell0F(0xAF, w, 0, Xlat86_RmOperand);
    StoreAcc(w, Xlat86_RegOperand); // moves no host flag: the merge comes last
    Xlat86_EmitMergeFlags(kMulFlags);
    return tRow::Done;
}

// The accumulator a memory form hands on after its write-back: kept in
// OpTemp2 while the write-back's routine runs.
void StoreAfterWriteBack(tWidth w, uint32_t accCell) {
    EmitMovMem32Eax(LowAddress(&cells->OpTemp2));
    StoreOperand(w);
    Xlat86_CommitDeferredFlags(kArithFlags);
    EmitMovEaxMem32(LowAddress(&cells->OpTemp2));
    StoreAcc(w, accCell);
}

// 0F B0 B1: compare the accumulator with r/m; equal: r/m := reg, else the
// accumulator := r/m. The host's CMPXCHG on the cell, with the source in DL.
tRow Cmpxchg(uint16_t index) {
    if (!Xlat86_Need486()) return tRow::Done;
    const tWidth w = PairWidth(index);
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !DecodeRm(w, modrm, tOperandRead::Update)) return tRow::Done;
    SelectReg(w, modrm, false);
    EmitOnCell(0x8A, true, w, 2, Xlat86_RegOperand); // mov dl/dx/edx, [reg]
    const uint32_t acc = Xlat86_Reg32Cell(0);
    LoadAcc(w, acc);
    EmitOnCell0F(static_cast<uint8_t>(index), w, 2, Xlat86_RmOperand);
    Xlat86_EmitMergeFlagsDeferred(kArithFlags);
    if (Xlat86_OperandKind != okRegister)
        StoreAfterWriteBack(w, acc);
    else if (Xlat86_RmOperand != acc)
        StoreAcc(w, acc); // (the accumulator compared with itself is always equal: r/m is the result)
    return tRow::Done;
}

// 0F C0 C1: r/m := r/m + reg, reg := the old r/m.
tRow Xadd(uint16_t index) {
    if (!Xlat86_Need486()) return tRow::Done;
    const tWidth w = PairWidth(index);
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !DecodeRm(w, modrm, tOperandRead::Update)) return tRow::Done;
    SelectReg(w, modrm, true);
    EmitOnCell0F(static_cast<uint8_t>(index), w, 0, Xlat86_RmOperand);
    Xlat86_EmitMergeFlagsDeferred(kArithFlags);
    if (Xlat86_OperandKind != okRegister)
        StoreAfterWriteBack(w, Xlat86_RegOperand);
    else if (Xlat86_RmOperand != Xlat86_RegOperand)
        StoreAcc(w, Xlat86_RegOperand); // (one register both ways ends as the sum)
    return tRow::Done;
}

constexpr tRowRange kRows[] = {
    {0xAF, 0xAF, 1, &Imul},   {0xB0, 0xB1, 1, &Cmpxchg}, {0xB6, 0xB7, 1, &Extend},
    {0xBE, 0xBF, 1, &Extend}, {0xC0, 0xC1, 1, &Xadd},
};

} // namespace

std::span<const tRowRange> ExtendedAluRows() { return kRows; }

} // namespace velmoran::x86::rows
