// The segment rows of the two-byte (0Fh) map: group 6 (SLDT STR LLDT LTR
// VERR VERW), LAR and LSL, PUSH and POP FS/GS, and LSS LFS LGS. The 0Fh
// table applies this family over its own rows.
#include "cpu/x86/CPU86_Rows.h"

#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_DescriptorTables.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_LazyFlags.h"
#include "cpu/x86/CPU86_Operands.h"
#include "cpu/x86/CPU86_SegmentEmit.h"
#include "cpu/x86/CPU86_Stack.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_XlatState.h"

namespace velmoran::x86::rows {

namespace {

constexpr unsigned kSS = 2, kFS = 4, kGS = 5;
// Group instructions take their cycles from 100h + the group's variant + reg.
constexpr uint16_t kGroup6Cycles = 0x168;

// The selector operand of LLDT LTR VERR VERW into CPU86_OpTemp.
bool ReadSelector(uint8_t modrm) {
    if (!Xlat86_ModRMWord(modrm, tOperandRead::Plain)) return false;
    if (Xlat86_OperandKind == okRegister) EmitCopyMem16(OpTempCell(), Xlat86_RmOperand);
    return true;
}

void StoreSystemSelector(uint8_t modrm, bool taskRegister) { // SLDT, STR
    if (!Xlat86_NeedProtMode()) return;
    Xlat86_EmitRequireProtMode();
    if (!Xlat86_DecodeModRM(modrm)) return;
    Xlat86_EmitHelperCall(taskRegister ? &CPU86_STR : &CPU86_SLDT);
    Xlat86_EmitFaultCheck();
    if (Xlat86_OperandKind != okRegister)
        Xlat86_EmitStoreWordOperand();
    else if (taskRegister && CPU86_OperandSize32 != 0)
        EmitCopyMem32(Xlat86_RmOperand, OpTempCell());
    else
        EmitCopyMem16(Xlat86_RmOperand, OpTempCell());
}

void LoadSystemSelector(uint8_t modrm, bool (*load)() noexcept) { // LLDT, LTR
    Xlat86_EmitRequireProtCPL0();
    if (ReadSelector(modrm)) Xlat86_EmitHelperCall(load);
}

void Verify(uint8_t modrm, void (*verify)() noexcept) { // VERR, VERW
    if (!ReadSelector(modrm)) return;
    Xlat86_NoteFlagsKept();
    Xlat86_EmitHelperCall(verify);
    Xlat86_NoteFlagsKept();
}

tRow Group6(uint16_t) { // 0F 00
    uint8_t modrm = 0;
    if (!Xlat86_Need286() || !FetchModRM(modrm)) return tRow::Done;
    const unsigned reg = (modrm >> 3) & 7;
    Xlat86_CycleIndex = static_cast<uint16_t>(kGroup6Cycles + reg);
    switch (reg) {
    case 0: StoreSystemSelector(modrm, false); break;
    case 1: StoreSystemSelector(modrm, true); break;
    case 2: LoadSystemSelector(modrm, &CPU86_LLDT); break;
    case 3: LoadSystemSelector(modrm, &CPU86_LTR); break;
    case 4: Verify(modrm, &CPU86_VERR); break;
    case 5: Verify(modrm, &CPU86_VERW); break;
    default: CPU86_RaiseUD(); break;
    }
    return tRow::Done;
}

// LAR, LSL: the destination register rides in CPU86_OpTemp's second dword,
// so a refused selector (ZF 0) writes back the value it had.
tRow ProbeSelector(uint16_t index) { // 0F 02, 0F 03
    uint8_t modrm = 0;
    if (!Xlat86_Need286() || !Xlat86_NeedProtMode()) return tRow::Done;
    Xlat86_EmitRequireProtMode();
    if (!FetchModRM(modrm) || !ReadSelector(modrm)) return tRow::Done;
    Xlat86_RegOp32(modrm, false);
    const uint32_t result = OpTempCell() + 4;
    const bool dword = CPU86_OperandSize32 != 0;
    if (dword)
        EmitCopyMem32(result, Xlat86_RegOperand);
    else
        EmitCopyMem16(result, Xlat86_RegOperand);
    Xlat86_NoteFlagsKept();
    Xlat86_EmitHelperCall((index & 0xFF) == 0x02 ? &CPU86_LAR : &CPU86_LSL);
    Xlat86_EmitFaultCheck();
    Xlat86_NoteFlagsKept();
    if (dword)
        EmitCopyMem32(Xlat86_RegOperand, result);
    else
        EmitCopyMem16(Xlat86_RegOperand, result);
    return tRow::Done;
}

unsigned FsOrGs(uint16_t index) { return (index & 8) != 0 ? kGS : kFS; }

tRow PushFsGs(uint16_t index) { // 0F A0, 0F A8
    const uint32_t selector = Xlat86_CellOf(&Xlat86_SegReg(FsOrGs(index))->Selector);
    if (CPU86_OperandSize32 == 0) {
        Xlat86_EmitPushWord(selector);
        return tRow::Done;
    }
    EmitMovzxEaxMem16(selector);
    EmitMovMem32Eax(OpTempCell());
    Xlat86_EmitPushDword(OpTempCell());
    return tRow::Done;
}

tRow PopFsGs(uint16_t index) { // 0F A1, 0F A9
    Xlat86_EmitPopSegment(FsOrGs(index));
    return tRow::Done;
}

tRow LoadFarPointer(uint16_t index) { // 0F B2 LSS, B4 LFS, B5 LGS
    const uint8_t second = static_cast<uint8_t>(index);
    const unsigned target = second == 0xB2 ? kSS : second == 0xB4 ? kFS : kGS;
    uint8_t modrm = 0;
    if (FetchModRM(modrm)) Xlat86_EmitFarPointerLoad(modrm, target);
    return tRow::Done;
}

constexpr tRowRange kRows[] = {
    {0x00, 0x00, 1, &Group6},  {0x02, 0x03, 1, &ProbeSelector},  {0xA0, 0xA8, 8, &PushFsGs},
    {0xA1, 0xA9, 8, &PopFsGs}, {0xB2, 0xB2, 1, &LoadFarPointer}, {0xB4, 0xB5, 1, &LoadFarPointer},
};

} // namespace

std::span<const tRowRange> SegmentRows0F() { return kRows; }

} // namespace velmoran::x86::rows
