// The stack rows of the one-byte map: PUSH and POP of registers, segment
// registers, immediates and memory, PUSHA/POPA, PUSHF/POPF and the frame
// instructions ENTER and LEAVE.
#include "cpu/x86/CPU86_Rows.h"

#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_FlagsRoutines.h"
#include "cpu/x86/CPU86_Frames.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_NearTransfers.h"
#include "cpu/x86/CPU86_Stack.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_XlatState.h"

namespace velmoran::x86::rows {

namespace {

constexpr unsigned kSP = 4;

bool Wide() { return CPU86_OperandSize32 != 0; }
uint32_t SavedEspCell() { return LowAddress(&cells->OpTemp[2]); }
uint32_t PoppedEspCell() { return LowAddress(&cells->OpTemp[3]); }

void PushCell(uint32_t cell) { Wide() ? Xlat86_EmitPushDword(cell) : Xlat86_EmitPushWord(cell); }

// 50h-57h. PUSH SP pushes SP as it was before the push on every model: the
// cell is copied into the operand temp before the push moves it.
tRow PushReg(uint16_t index) {
    PushCell(Xlat86_Reg32Cell(index & 7));
    return tRow::Done;
}

// 58h-5Fh. The value is stored before the stack pointer moves, so a faulting
// read leaves both alone. POP SP keeps the popped value: no adjustment.
tRow PopReg(uint16_t index) {
    const unsigned reg = index & 7;
    const uint32_t cell = Xlat86_Reg32Cell(reg);
    Wide() ? Xlat86_EmitPopDword(cell) : Xlat86_EmitPopWord(cell);
    if (reg == kSP) {
        Xlat86_EmitSetIntShadow();
    } else {
        Wide() ? Xlat86_EmitPopAdjustDword() : Xlat86_EmitPopAdjustWord();
    }
    return tRow::Done;
}

// 06h 0Eh 16h 1Eh: the selector; the dword form pushes it zero-extended.
tRow PushSreg(uint16_t index) {
    const uint32_t selector = LowAddress(&Xlat86_SegReg((index >> 3) & 3)->Selector);
    if (Wide()) {
        EmitMovzxEsiMem16(selector);
        EmitMovMem32Esi(OpTempCell());
        Xlat86_EmitPushDword(0);
    } else {
        Xlat86_EmitPushWord(selector);
    }
    return tRow::Done;
}

// 60h: AX CX DX BX, the SP from before, BP SI DI. A push that faults puts
// ESP back as it was before the instruction.
tRow Pusha(uint16_t) {
    if (!Xlat86_Need286()) return tRow::Done;
    EmitCopyMem32(SavedEspCell(), LowAddress(&cpu->ESP));
    for (unsigned reg = 0; reg < 8; ++reg) {
        const uint32_t cell = reg == kSP ? SavedEspCell() : Xlat86_Reg32Cell(reg);
        PushCell(cell);
        Xlat86_EmitFaultCheckRestoreESP();
    }
    return tRow::Done;
}

// 61h: DI SI BP, the saved SP dropped, BX DX CX AX; all eight are read
// before any register moves, so a pop that faults changes nothing.
tRow Popa(uint16_t) {
    if (!Xlat86_Need286()) return tRow::Done;
    Xlat86_EmitCallWithEax(&CPU86_PopAll, Wide() ? 1 : 0);
    Xlat86_EmitFaultCheck();
    return tRow::Done;
}

// 68h, 6Ah: the immediate (6Ah's byte sign-extended) through the operand temp.
tRow PushImm(uint16_t index) {
    if (!Xlat86_Need286()) return tRow::Done;
    uint32_t imm = 0;
    const bool ok = (index & 0xFF) == 0x6A ? Xlat86_FetchImm8(imm) : Xlat86_FetchImmSized(imm);
    if (!ok) return tRow::Done;
    if (Wide())
        EmitMovMem32Imm32(OpTempCell(), imm);
    else
        EmitMovMem16Imm16(OpTempCell(), static_cast<uint16_t>(imm));
    PushCell(0);
    return tRow::Done;
}

// 8Fh: the destination's address is formed with the stack pointer past the
// value, so POP [ESP+4] addresses with the incremented ESP, but a memory
// destination sees ESP back as it was while the value is stored: a store
// that faults ends the run at its call, and the handler, and the instruction
// run again, find ESP unmoved. ESP moves on once the store is done. The reg
// field is not decoded.
tRow PopRm(uint16_t) {
    uint8_t modrm = 0;
    if (!FetchModRM(modrm)) return tRow::Done;
    const tWidth w = SizedWidth();
    const uint32_t esp = LowAddress(&cpu->ESP), value = LowAddress(&cells->OpTemp2);
    // The value waits in the second operand temp while the address is formed.
    w == tWidth::Dword ? Xlat86_EmitPopDword(value) : Xlat86_EmitPopWord(value);
    EmitCopyMem32(SavedEspCell(), esp);
    w == tWidth::Dword ? Xlat86_EmitPopAdjustDword() : Xlat86_EmitPopAdjustWord();
    if (!DecodeRm(w, modrm, tOperandRead::None)) return tRow::Done;
    if (Xlat86_OperandKind == okRegister) {
        w == tWidth::Dword ? EmitCopyMem32(Xlat86_RmOperand, value) : EmitCopyMem16(Xlat86_RmOperand, value);
        return tRow::Done;
    }
    EmitCopyMem32(PoppedEspCell(), esp);
    EmitCopyMem32(esp, SavedEspCell());
    EmitCopyMem32(OpTempCell(), value);
    StoreOperand(w);
    EmitCopyMem32(esp, PoppedEspCell());
    return tRow::Done;
}

// 9Ch, 9Dh. POPF may set TF or IF: the block ends after it.
tRow Pushf(uint16_t) {
    Xlat86_EmitCallWithEax(&CPU86_PushFlags, Wide() ? 1 : 0);
    return tRow::Done;
}

tRow Popf(uint16_t) {
    Xlat86_BlockContinues = false;
    Xlat86_EmitFpuOff();
    Xlat86_EmitCallWithEax(&CPU86_PopFlags, Wide() ? 1 : 0);
    Xlat86_EmitFaultCheck();
    return tRow::Done;
}

// C8h: ENTER size, level; the routine finds them in the operand temp.
tRow Enter(uint16_t) {
    if (!Xlat86_Need286()) return tRow::Done;
    uint16_t size = 0;
    uint8_t level = 0;
    if (!CPU86_FetchCodeWord(size) || !CPU86_FetchCodeByte(level)) return tRow::Done;
    EmitMovMem16Imm16(OpTempCell() + 2, size);
    EmitMovMem8Imm8(OpTempCell() + 1, level);
    Xlat86_EmitCallWithEax(&CPU86_Enter, Wide() ? 1 : 0);
    Xlat86_EmitFaultCheck();
    return tRow::Done;
}

tRow Leave(uint16_t) {
    if (!Xlat86_Need286()) return tRow::Done;
    Xlat86_EmitCallWithEax(&CPU86_Leave, Wide() ? 1 : 0);
    Xlat86_EmitFaultCheck();
    return tRow::Done;
}

constexpr tRowRange kRows[] = {
    {0x06, 0x1E, 8, &PushSreg}, {0x50, 0x57, 1, &PushReg}, {0x58, 0x5F, 1, &PopReg},  {0x60, 0x60, 1, &Pusha},
    {0x61, 0x61, 1, &Popa},     {0x68, 0x68, 1, &PushImm}, {0x6A, 0x6A, 1, &PushImm}, {0x8F, 0x8F, 1, &PopRm},
    {0x9C, 0x9C, 1, &Pushf},    {0x9D, 0x9D, 1, &Popf},    {0xC8, 0xC8, 1, &Enter},   {0xC9, 0xC9, 1, &Leave},
};

} // namespace

std::span<const tRowRange> StackRows() { return kRows; }

} // namespace velmoran::x86::rows
