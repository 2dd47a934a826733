// Two rows the 286 added with a register and a memory or immediate operand:
// BOUND, which checks a signed index against a pair of bounds in memory, and
// IMUL with an immediate factor.
#include "cpu/x86/CPU86_Rows.h"

#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_LazyFlags.h"
#include "cpu/x86/CPU86_MemoryEmit.h"
#include "cpu/x86/CPU86_NearTransfers.h"
#include "cpu/x86/CPU86_RoutineState.h"
#include "cpu/x86/CPU86_Thunks.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_XlatState.h"

#include <cstring>

namespace velmoran::x86 {

// The bounds are CPU86_OpTemp's first two words or dwords; the index comes
// in EAX. #BR when the index lies outside them.
extern "C" void CPU86_Bound16(uint32_t index) noexcept {
    if (CPU86_FaultPending()) return;
    int16_t bounds[2];
    std::memcpy(bounds, cells->OpTemp, sizeof bounds);
    const auto i = static_cast<int16_t>(index);
    if (i < bounds[0] || i > bounds[1]) CPU86_RaiseBR();
}

extern "C" void CPU86_Bound32(uint32_t index) noexcept {
    if (CPU86_FaultPending()) return;
    const auto i = static_cast<int32_t>(index);
    if (i < static_cast<int32_t>(cells->OpTemp[0]) || i > static_cast<int32_t>(cells->OpTemp[1]))
        CPU86_RaiseBR();
}

namespace rows {

namespace {

constexpr uint32_t kImulFlags = 0x801; // OF CF

tRow Bound(uint16_t) {
    if (!Xlat86_Need286()) return tRow::Done;
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !Xlat86_DecodeModRM(modrm)) return tRow::Done;
    if (Xlat86_OperandKind == okRegister) {
        CPU86_RaiseUD();
        return tRow::Done;
    }
    const bool wide = CPU86_OperandSize32 != 0;
    if (wide)
        Xlat86_EmitReadQword();
    else
        Xlat86_EmitOperandRead(4, tOperandRead::Plain);
    Xlat86_EmitFaultCheck();
    Xlat86_RegOp32(modrm, false);
    EmitMovEaxMem32(Xlat86_RegOperand);
    EmitCallRel(HelperVeneer(wide ? &CPU86_Bound32 : &CPU86_Bound16, tHelperKind::Registers));
    Xlat86_EmitFaultCheck();
    return tRow::Done;
}

// 69h, 6Bh: IMUL reg, r/m, imm through the host's own IMUL on the cells;
// only OF and CF merge, the flags the host defines for it.
tRow ImulImm(uint16_t index) {
    if (!Xlat86_Need286()) return tRow::Done;
    const tWidth w = SizedWidth();
    const bool imm8 = (index & 0xFF) == 0x6B;
    uint8_t modrm = 0;
    uint32_t imm = 0;
    if (!FetchModRM(modrm) || !DecodeRm(w, modrm, tOperandRead::Plain)) return tRow::Done;
    if (!(imm8 ? Xlat86_FetchImm8(imm) : FetchImm(w, imm))) return tRow::Done;
    SelectReg(w, modrm, false);
    EmitOnCell(imm8 ? 0x6B : 0x69, false, w, 0, Xlat86_RmOperand, imm, imm8 ? 1 : ImmBytes(w));
    StoreAcc(w, Xlat86_RegOperand); // moves no host flag: the merge comes last
    Xlat86_EmitMergeFlags(kImulFlags);
    return tRow::Done;
}

constexpr tRowRange kRows[] = {
    {0x62, 0x62, 1, &Bound},
    {0x69, 0x69, 1, &ImulImm},
    {0x6B, 0x6B, 1, &ImulImm},
};

} // namespace

std::span<const tRowRange> BoundImulRows() { return kRows; }

} // namespace rows

} // namespace velmoran::x86
