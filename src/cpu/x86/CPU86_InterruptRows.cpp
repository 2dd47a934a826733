// The interrupt and far-transfer rows of the one-byte map: INT3, INT n,
// INTO, the emulator call F1h, IRET, far JMP and CALL with an immediate
// pointer, and RETF. Each ends its block and hands its operands to a
// run-time routine, which does the mode-dependent work.
#include "cpu/x86/CPU86_Rows.h"

#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_FarTransfers.h"
#include "cpu/x86/CPU86_Interrupts.h"
#include "cpu/x86/CPU86_State.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_XlatState.h"

namespace velmoran::x86::rows {

namespace {

constexpr uint16_t kFlagOF = 0x800;

uint32_t TempCell(unsigned index) { return LowAddress(&cells->OpTemp[index]); }

void EndBlock() {
    Xlat86_BlockContinues = false;
    Xlat86_EmitFpuOff();
}

void StoreVector(uint8_t vector) { EmitMovMem8Imm8(TempCell(0), vector); }

// The routines recompute nothing: the operand size travels with the operands.
void StoreOperandSize() {
    EmitMovMem32Imm32(TempCell(kFarOperandSizeTemp), CPU86_OperandSize32 != 0 ? 1 : 0);
}

tRow Int3(uint16_t) { // CCh
    EndBlock();
    StoreVector(3);
    Xlat86_EmitHelperCall(&CPU86_IntTrap);
    return tRow::Done;
}

tRow IntN(uint16_t) { // CDh ib
    uint32_t vector = 0;
    if (!Xlat86_FetchImm8(vector)) return tRow::Done;
    EndBlock();
    StoreVector(static_cast<uint8_t>(vector));
    Xlat86_EmitHelperCall(&CPU86_IntN);
    return tRow::Done;
}

tRow IntO(uint16_t) { // CEh: taken only with OF set
    Xlat86_OperandKind = okBothColumns;
    EndBlock();
    EmitTestMem16Imm16(EflagsCell(), kFlagOF);
    Xlat86_EmitExitJe();
    Xlat86_EmitCycleCharge();
    StoreVector(4);
    Xlat86_EmitHelperCall(&CPU86_IntTrap);
    return tRow::Done;
}

tRow EmulatorCall(uint16_t) { // F1h ib: the run always ends after it
    uint32_t service = 0;
    if (!Xlat86_FetchImm8(service)) return tRow::Done;
    EndBlock();
    StoreVector(static_cast<uint8_t>(service));
    Xlat86_EmitHelperCall(&CPU86_EmuInt);
    Xlat86_EmitExitJmp();
    return tRow::Done;
}

// CFh. IRET holds no interrupt back, as on every processor: a program
// traced with TF and IF set takes its pending ticks between the #DB
// handler's return and the next traced instruction, and a loop that returns
// into itself through IRET takes them at all.
tRow IRet(uint16_t) {
    EndBlock();
    StoreOperandSize();
    Xlat86_EmitHelperCall(&CPU86_IRet);
    Xlat86_EmitFaultCheck();
    return tRow::Done;
}

tRow FarPointer(uint16_t index) { // EAh, 9Ah: ptr16:16 or ptr16:32
    uint32_t offset = 0, selector = 0;
    if (!Xlat86_FetchImmSized(offset) || !Xlat86_FetchImm16(selector)) return tRow::Done;
    if (CPU86_OperandSize32 == 0) offset &= 0xFFFF;
    EndBlock();
    EmitMovMem32Imm32(TempCell(0), offset);
    EmitMovMem32Imm32(TempCell(1), selector & 0xFFFF);
    StoreOperandSize();
    Xlat86_EmitHelperCall(static_cast<uint8_t>(index) == 0xEA ? &CPU86_FarJump : &CPU86_FarCall);
    return tRow::Done;
}

tRow FarReturn(uint16_t index) { // CAh iw, CBh
    uint32_t count = 0;
    if (static_cast<uint8_t>(index) == 0xCA && !Xlat86_FetchImm16(count)) return tRow::Done;
    EndBlock();
    EmitMovMem32Imm32(TempCell(1), count & 0xFFFF);
    StoreOperandSize();
    Xlat86_EmitHelperCall(&CPU86_FarReturn);
    return tRow::Done;
}

constexpr tRowRange kRows[] = {
    {0x9A, 0x9A, 1, &FarPointer}, {0xCA, 0xCB, 1, &FarReturn},    {0xCC, 0xCC, 1, &Int3},
    {0xCD, 0xCD, 1, &IntN},       {0xCE, 0xCE, 1, &IntO},         {0xCF, 0xCF, 1, &IRet},
    {0xEA, 0xEA, 1, &FarPointer}, {0xF1, 0xF1, 1, &EmulatorCall},
};

} // namespace

std::span<const tRowRange> InterruptRows() { return kRows; }

} // namespace velmoran::x86::rows
