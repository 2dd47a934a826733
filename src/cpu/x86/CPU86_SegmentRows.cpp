// The segment rows of the one-byte map: MOV Sreg, r/m, POP ES/SS/DS, LES
// and LDS, and ARPL. The loads themselves are the segment loaders'.
#include "cpu/x86/CPU86_Rows.h"

#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_DescriptorTables.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_LazyFlags.h"
#include "cpu/x86/CPU86_Operands.h"
#include "cpu/x86/CPU86_SegmentEmit.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_XlatState.h"

namespace velmoran::x86::rows {

namespace {

tRow MovSreg(uint16_t) { // 8Eh
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !Xlat86_ModRMWord(modrm, tOperandRead::Plain) || !Xlat86_SegRegOp(modrm, false))
        return tRow::Done;
    if (Xlat86_OperandKind == okRegister) EmitCopyMem16(OpTempCell(), Xlat86_RmOperand);
    Xlat86_MovSregDispatch(modrm);
    return tRow::Done;
}

tRow PopSreg(uint16_t index) { // 07h ES, 17h SS, 1Fh DS: the register number is opcode bits 3-4
    Xlat86_EmitPopSegment((index >> 3) & 3);
    return tRow::Done;
}

tRow LoadFarPointer(uint16_t index) { // C4h LES, C5h LDS
    uint8_t modrm = 0;
    if (FetchModRM(modrm)) Xlat86_EmitFarPointerLoad(modrm, (index & 1) != 0 ? 3 : 0);
    return tRow::Done;
}

tRow Arpl(uint16_t) { // 63h
    if (!Xlat86_Need286() || !Xlat86_NeedProtMode()) return tRow::Done;
    Xlat86_EmitRequireProtMode();
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !Xlat86_ModRMWord(modrm, tOperandRead::Update)) return tRow::Done;
    Xlat86_EmitFaultCheck();
    const bool inRegister = Xlat86_OperandKind == okRegister;
    if (inRegister) EmitCopyMem16(OpTempCell(), Xlat86_RmOperand);
    Xlat86_RegOp16(modrm, false);
    EmitCopyMem16(OpTempCell() + 2, Xlat86_RegOperand);
    Xlat86_NoteFlagsKept();
    Xlat86_EmitHelperCall(&CPU86_Arpl);
    Xlat86_NoteFlagsKept();
    Xlat86_EmitFaultCheck();
    if (inRegister)
        EmitCopyMem16(Xlat86_RmOperand, OpTempCell());
    else
        Xlat86_EmitStoreWordOperand();
    return tRow::Done;
}

constexpr tRowRange kRows[] = {
    {0x07, 0x07, 1, &PopSreg}, {0x17, 0x1F, 8, &PopSreg},        {0x63, 0x63, 1, &Arpl},
    {0x8E, 0x8E, 1, &MovSreg}, {0xC4, 0xC5, 1, &LoadFarPointer},
};

} // namespace

std::span<const tRowRange> SegmentRows() { return kRows; }

} // namespace velmoran::x86::rows
