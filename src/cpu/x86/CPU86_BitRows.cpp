// The bit rows of the two-byte map: BT, BTS, BTR, BTC with a register or an
// immediate bit offset (0F A3, AB, B3, BB and the 0F BA group), BSF and BSR,
// SHLD and SHRD, and BSWAP.
#include "cpu/x86/CPU86_Rows.h"

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_BitOffset.h"
#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_CycleTables.h"
#include "cpu/x86/CPU86_DoubleShift.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_LazyFlags.h"
#include "cpu/x86/CPU86_Operands.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_XlatState.h"

namespace velmoran::x86::rows {

namespace {

constexpr uint32_t kFlagCF = 0x1, kFlagZF = 0x40;

// The bit operation by its number in the 0F BA group (4 BT .. 7 BTC), the
// same order as its register form's opcode bits 4..3 (A3 BT, AB BTS, B3 BTR,
// BB BTC).
constexpr unsigned kBitTest = 4;
constexpr uint8_t kBitOpcode[4] = {0xA3, 0xAB, 0xB3, 0xBB};

// The bit operation on the operand's cell with CF merged (the one flag the
// host's BT* define; OF SF AF PF are undefined there); a changed memory
// operand is written back first (its flags wait for the write-back).
void FinishBitOp(unsigned op, tWidth w) {
    if (op == kBitTest) {
        Xlat86_EmitMergeFlags(kFlagCF);
        return;
    }
    Xlat86_EmitMergeFlagsDeferred(kFlagCF);
    StoreOperand(w);
    Xlat86_CommitDeferredFlags(kFlagCF);
}

tRow BitTestReg(uint16_t index) { // 0F A3, AB, B3, BB
    const unsigned op = kBitTest + ((index >> 3) & 3);
    const tWidth w = SizedWidth();
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !Xlat86_DecodeModRM(modrm)) return tRow::Done;
    SelectReg(w, modrm, true);
    if (Xlat86_OperandKind != okRegister) {
        // The signed bit offset may reach words (dwords) beyond the operand,
        // below it too: move the operand there, then read it.
        EmitMovMem32Eax(OpTempCell());
        Xlat86_EmitHelperCall(w == tWidth::Word ? &CPU86_BitOffset16 : &CPU86_BitOffset32);
        if (CPU86_AddressSize32 == 0) EmitAndMem32Imm32(LowAddress(&cells->OperandOfs), 0xFFFF);
        Xlat86_EmitOperandRead(Bytes(w), op == kBitTest ? tOperandRead::Plain : tOperandRead::Update);
        LoadAcc(w, Xlat86_RegOperand);
    }
    // The host's BT on memory would reach past the cell as well: keep only
    // the offset within the operand.
    if (w == tWidth::Word)
        EmitAndAxImm16(0xF);
    else
        EmitAndEaxImm8(0x1F);
    EmitOnCell0F(kBitOpcode[op - kBitTest], w, 0, Xlat86_RmOperand);
    FinishBitOp(op, w);
    return tRow::Done;
}

tRow BitTestImm(uint16_t) { // 0F BA /4../7
    const tWidth w = SizedWidth();
    uint8_t modrm = 0;
    if (!FetchModRM(modrm)) return tRow::Done;
    const unsigned op = (modrm >> 3) & 7;
    Xlat86_CycleIndex = static_cast<uint16_t>(kCycleGroupBase + gv0FBA + op);
    if (op < kBitTest) {
        CPU86_RaiseUD();
        return tRow::Done;
    }
    uint32_t imm = 0;
    if (!DecodeRm(w, modrm, op == kBitTest ? tOperandRead::Plain : tOperandRead::Update) ||
        !Xlat86_FetchImm8(imm))
        return tRow::Done;
    // An immediate offset stays within the operand, on the host as here.
    EmitOnCell0F(0xBA, w, op, Xlat86_RmOperand, imm, 1);
    FinishBitOp(op, w);
    return tRow::Done;
}

tRow BitScan(uint16_t index) { // 0F BC BSF, BD BSR
    const tWidth w = SizedWidth();
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !DecodeRm(w, modrm, tOperandRead::Plain)) return tRow::Done;
    SelectReg(w, modrm, true);
    EmitOnCell0F(static_cast<uint8_t>(index), w, 0, Xlat86_RmOperand);
    // A zero source sets ZF and leaves the destination as it was, whatever
    // the host leaves in its register. ZF is the one flag the host defines
    // (CF OF SF AF PF are undefined), the only one merged.
    tEmitLabel zero;
    zero.Jump(ecEqual);
    StoreAcc(w, Xlat86_RegOperand);
    zero.Bind();
    Xlat86_EmitMergeFlags(kFlagZF);
    return tRow::Done;
}

// A copy of the Width-wide Source cell into Destination.
void CopyCell(tWidth w, uint32_t destination, uint32_t source) {
    if (w == tWidth::Word)
        EmitCopyMem16(destination, source);
    else
        EmitCopyMem32(destination, source);
}

// The operands go to the routine in OpTemp (destination, source, count);
// the result comes back there and the flags in the deferred copy, which is
// committed after the write-back.
tRow DoubleShift(uint16_t index) { // 0F A4 A5 SHLD, AC AD SHRD
    const tWidth w = SizedWidth();
    const bool byCL = (index & 1) != 0;
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !DecodeRm(w, modrm, tOperandRead::Update)) return tRow::Done;
    uint32_t count = 0;
    if (!byCL && !Xlat86_FetchImm8(count)) return tRow::Done;
    SelectReg(w, modrm, false);
    const uint32_t temp = OpTempCell(), cell = Xlat86_RmOperand;
    if (cell != temp) CopyCell(w, temp, cell);
    CopyCell(w, temp + 4, Xlat86_RegOperand);
    if (byCL)
        EmitCopyMem8(temp + 8, Xlat86_Reg8Cell(1));
    else
        EmitMovMem32Imm32(temp + 8, count);
    using tShift = void (*)() noexcept;
    static constexpr tShift kRoutines[2][2] = {{&CPU86_ShiftLeftDouble16, &CPU86_ShiftLeftDouble32},
                                               {&CPU86_ShiftRightDouble16, &CPU86_ShiftRightDouble32}};
    Xlat86_EmitHelperCall(kRoutines[(index >> 3) & 1][w == tWidth::Dword ? 1 : 0]);
    if (cell != temp) CopyCell(w, cell, temp);
    StoreOperand(w);
    EmitCopyMem32(EflagsCell(), LowAddress(&cells->DeferredFlags));
    return tRow::Done;
}

tRow Bswap(uint16_t index) { // 0F C8-CF
    if (!Xlat86_Need486()) return tRow::Done;
    const uint32_t cell = Xlat86_Reg32Cell(index & 7);
    if (CPU86_OperandSize32 != 0) {
        EmitMovEaxMem32(cell);
        EmitBswapEax();
        EmitMovMem32Eax(cell);
    } else {
        // Undefined on the silicon; here the same on every host.
        EmitMovMem16Imm16(cell, 0);
    }
    if ((index & 7) == 4) Xlat86_EmitSetIntShadow();
    return tRow::Done;
}

constexpr tRowRange kRows[] = {
    {0xA3, 0xBB, 8, &BitTestReg},  {0xBA, 0xBA, 1, &BitTestImm},  {0xBC, 0xBD, 1, &BitScan},
    {0xA4, 0xA5, 1, &DoubleShift}, {0xAC, 0xAD, 1, &DoubleShift}, {0xC8, 0xCF, 1, &Bswap},
};

} // namespace

std::span<const tRowRange> BitRows() { return kRows; }

} // namespace velmoran::x86::rows
