// The near branches of the one-byte map: Jcc, LOOP, JCXZ and JMP.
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

bool FetchRel(bool rel8, int32_t& disp) {
    uint32_t v = 0;
    const bool ok = rel8 ? Xlat86_FetchImm8(v) : Xlat86_FetchImmSized(v);
    disp = static_cast<int32_t>(v);
    return ok;
}

// The taken path: the cycle difference, then the jump.
void TakenJump(int32_t disp) {
    Xlat86_EmitCycleCharge();
    Xlat86_EmitNearJump(disp);
}

tRow Jcc(uint16_t index) { // 70h-7Fh
    int32_t disp = 0;
    if (!FetchRel(true, disp)) return tRow::Done;
    EmitConditionalJump(static_cast<uint8_t>(index & 0xF), disp);
    return tRow::Done;
}

tRow Loop(uint16_t index) { // E0h-E2h
    int32_t disp = 0;
    if (!FetchRel(true, disp)) return tRow::Done;
    Xlat86_OperandKind = okBothColumns;
    Xlat86_EmitFpuOff();
    const uint32_t cx = Xlat86_Reg32Cell(1);
    if (CPU86_AddressSize32 != 0)
        EmitDecMem32(cx);
    else
        EmitDecMem16(cx);
    Xlat86_EmitExitJe();
    const uint8_t opcode = static_cast<uint8_t>(index);
    if (opcode != 0xE2) {
        EmitTestMem8Imm8(EflagsCell(), 0x40);
        opcode == 0xE1 ? Xlat86_EmitExitJe() : Xlat86_EmitExitJne();
    }
    TakenJump(disp);
    return tRow::Done;
}

tRow Jcxz(uint16_t) { // E3h
    int32_t disp = 0;
    if (!FetchRel(true, disp)) return tRow::Done;
    Xlat86_OperandKind = okBothColumns;
    Xlat86_EmitFpuOff();
    const uint32_t cx = Xlat86_Reg32Cell(1);
    if (CPU86_AddressSize32 != 0)
        EmitCmpMem32Imm8(cx, 0);
    else
        EmitCmpMem16Imm16(cx, 0);
    Xlat86_EmitExitJne();
    TakenJump(disp);
    return tRow::Done;
}

tRow JmpNear(uint16_t index) { // EBh, E9h
    int32_t disp = 0;
    if (!FetchRel((index & 0xFF) == 0xEB, disp)) return tRow::Done;
    Xlat86_EmitFpuOff();
    Xlat86_EmitNearJump(disp);
    return tRow::Done;
}

constexpr tRowRange kRows[] = {
    {0x70, 0x7F, 1, &Jcc},     {0xE0, 0xE2, 1, &Loop},    {0xE3, 0xE3, 1, &Jcxz},
    {0xE9, 0xE9, 1, &JmpNear}, {0xEB, 0xEB, 1, &JmpNear},
};

} // namespace

std::span<const tRowRange> BranchRows() { return kRows; }

} // namespace velmoran::x86::rows
