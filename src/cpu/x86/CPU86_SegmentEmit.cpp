#include "cpu/x86/CPU86_SegmentEmit.h"

#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Flags.h"
#include "cpu/x86/CPU86_MemoryEmit.h"
#include "cpu/x86/CPU86_Operands.h"
#include "cpu/x86/CPU86_SegmentLoads.h"
#include "cpu/x86/CPU86_Stack.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_XlatState.h"

namespace velmoran::x86 {

namespace {

constexpr unsigned kSS = 2;

uint32_t OpTempCell() { return Xlat86_CellOf(cells->OpTemp); }

// An SS load under single-stepping: the run ends after it, the trap waits
// for the next instruction, and the code after it is translated afresh.
// CPU86_LoadSS sets the interrupt shadow at run time: as after every
// setter, the run ends after the load, so the loop sees the shadow before
// the instruction it covers.
void EndRunAfterStackLoad() { Xlat86_BlockContinues = false; }

void HoldTrapAfterStackLoad() {
    if ((cpu->EFLAGS & kFlagTF) == 0) return;
    Xlat86_BlockContinues = false;
    Xlat86_HoldTrap = true;
    CPU86_RequestRetranslate();
}

} // namespace

bool Xlat86_NeedProtMode() {
    if (cpu->Mode == cmProtected) return true;
    CPU86_RaiseUD();
    return false;
}

bool Xlat86_MovSregDispatch(uint8_t modrm) {
    const unsigned n = (modrm >> 3) & 7;
    const tSegmentLoader loader = CPU86_SegmentLoader(n);
    if (loader == nullptr) {
        CPU86_RaiseUD();
        return false;
    }
    Xlat86_EmitHelperCall(loader);
    if (n == kSS) {
        Xlat86_EmitFaultCheck();
        Xlat86_EmitSetIntShadow();
        HoldTrapAfterStackLoad();
    }
    return true;
}

void Xlat86_EmitPopSegment(unsigned n) {
    const bool dword = CPU86_OperandSize32 != 0;
    if (dword)
        Xlat86_EmitPopDword(0);
    else
        Xlat86_EmitPopWord(0);
    Xlat86_EmitHelperCall(CPU86_SegmentLoader(n));
    Xlat86_EmitFaultCheck();
    if (dword)
        Xlat86_EmitPopAdjustDword();
    else
        Xlat86_EmitPopAdjustWord();
    if (n == kSS) {
        EndRunAfterStackLoad();
        HoldTrapAfterStackLoad();
    }
}

bool Xlat86_EmitFarPointerLoad(uint8_t modrm, unsigned n) {
    if (!Xlat86_DecodeModRM(modrm)) return false;
    if (Xlat86_OperandKind == okRegister) {
        CPU86_RaiseUD();
        return false;
    }
    const uint32_t temp = OpTempCell(), offset = Xlat86_CellOf(&cells->OpTemp2);
    const bool dword = CPU86_OperandSize32 != 0;
    // Offset into OpTemp2, selector into OpTemp: the loader takes it there.
    if (dword) {
        Xlat86_EmitRead6Bytes();
        Xlat86_EmitFaultCheck();
        EmitCopyMem32(offset, temp);
        EmitMovzxEaxMem16(temp + 4);
    } else {
        Xlat86_EmitOperandRead(4, tOperandRead::Plain);
        EmitMovEaxMem32(temp);
        EmitMovMem32Eax(offset);
        EmitShrEaxImm8(16);
    }
    EmitMovMem32Eax(temp);
    Xlat86_EmitHelperCall(CPU86_SegmentLoader(n));
    Xlat86_EmitFaultCheck();
    // The register changes only once the load succeeded.
    Xlat86_RegOp32(modrm, false);
    if (dword)
        EmitCopyMem32(Xlat86_RegOperand, offset);
    else
        EmitCopyMem16(Xlat86_RegOperand, offset);
    if (n == kSS) EndRunAfterStackLoad();
    return true;
}

} // namespace velmoran::x86
