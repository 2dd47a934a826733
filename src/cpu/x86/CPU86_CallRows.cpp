// Near CALL and RET: the rows hand the target or the release count to the
// run-time routines, which check the CS limit and move the stack.
#include "cpu/x86/CPU86_Rows.h"

#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_NearTransfers.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_XlatState.h"

namespace velmoran::x86::rows {

namespace {

uint32_t SizeFlag() { return CPU86_OperandSize32 != 0 ? 1 : 0; }

// Control leaves the block: the FPU state is put away first.
void EndBlock() {
    Xlat86_BlockContinues = false;
    Xlat86_EmitFpuOff();
}

// E8h: the target is EIP (past the CALL) plus the displacement, wrapped to
// 16 bits with a 16-bit operand size.
tRow CallNear(uint16_t) {
    uint32_t disp = 0;
    if (!Xlat86_FetchImmSized(disp)) return tRow::Done;
    EndBlock();
    EmitMovEaxMem32(LowAddress(&cpu->EIP));
    EmitAddEaxImm32(disp);
    if (SizeFlag() == 0) EmitMovzxEaxAx();
    EmitMovMem32Eax(OpTempCell());
    Xlat86_EmitCallWithEax(&CPU86_NearCall, SizeFlag());
    return tRow::Done;
}

// C2h, C3h: RET imm16 releases that many bytes after the return address.
tRow RetNear(uint16_t index) {
    uint16_t release = 0;
    if ((index & 1) == 0 && !CPU86_FetchCodeWord(release)) return tRow::Done;
    EndBlock();
    EmitMovMem16Imm16(OpTempCell(), release);
    Xlat86_EmitCallWithEax(&CPU86_NearReturn, SizeFlag());
    return tRow::Done;
}

constexpr tRowRange kRows[] = {
    {0xC2, 0xC3, 1, &RetNear},
    {0xE8, 0xE8, 1, &CallNear},
};

} // namespace

std::span<const tRowRange> CallRows() { return kRows; }

} // namespace velmoran::x86::rows
