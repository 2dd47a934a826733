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

uint32_t OpTempCell() { return LowAddress(cells->OpTemp); }
uint32_t EflagsCell() { return LowAddress(&cpu->EFLAGS); }

tWidth SizedWidth() { return CPU86_OperandSize32 != 0 ? tWidth::Dword : tWidth::Word; }

void EmitOnCell(uint8_t op8, bool pair, tWidth w, unsigned reg, uint32_t cell, uint32_t imm, int immBytes) {
    const uint8_t op = pair && w != tWidth::Byte ? static_cast<uint8_t>(op8 + 1) : op8;
    const uint32_t modrm = 0x05 | (reg << 3);
    if (w == tWidth::Word)
        EmitOpAbs(0x66 | (op << 8) | (modrm << 16), 3, cell, immBytes, imm);
    else
        EmitOpAbs(op | (modrm << 8), 2, cell, immBytes, imm);
}

void EmitOnCell0F(uint8_t op, tWidth w, unsigned reg, uint32_t cell, uint32_t imm, int immBytes) {
    const uint32_t modrm = 0x05 | (reg << 3);
    if (w == tWidth::Word)
        EmitOpAbs(0x0F66 | (op << 16) | (modrm << 24), 4, cell, immBytes, imm);
    else
        EmitOpAbs(0x0F | (op << 8) | (modrm << 16), 3, cell, immBytes, imm);
}

void LoadAcc(tWidth w, uint32_t cell) { EmitOnCell(0x8A, true, w, 0, cell); }  // MOV acc, [cell]
void StoreAcc(tWidth w, uint32_t cell) { EmitOnCell(0x88, true, w, 0, cell); } // MOV [cell], acc

bool DecodeRm(tWidth w, uint8_t modrm, tOperandRead read) {
    switch (w) {
    case tWidth::Byte: return Xlat86_ModRMByte(modrm, read);
    case tWidth::Word: return Xlat86_ModRMWord(modrm, read);
    default: return Xlat86_ModRMDword(modrm, read);
    }
}
void SelectReg(tWidth w, uint8_t modrm, bool load) {
    if (w == tWidth::Byte)
        Xlat86_RegOp8(modrm, load);
    else if (w == tWidth::Word)
        Xlat86_RegOp16(modrm, load);
    else
        Xlat86_RegOp32(modrm, load);
}
void StoreOperand(tWidth w) {
    if (w == tWidth::Byte)
        Xlat86_EmitStoreByteOperand();
    else if (w == tWidth::Word)
        Xlat86_EmitStoreWordOperand();
    else
        Xlat86_EmitStoreDwordOperand();
}
bool FetchImm(tWidth w, uint32_t& imm) {
    if (w == tWidth::Byte) return Xlat86_FetchImm8(imm);
    return w == tWidth::Word ? Xlat86_FetchImm16(imm) : Xlat86_FetchImm32(imm);
}

bool FetchModRM(uint8_t& modrm) { return CPU86_FetchCodeByte(modrm); }

void EmitConditionalJump(uint8_t cc, int32_t disp) {
    Xlat86_OperandKind = okBothColumns;
    // A condition on one flag (O B Z S P and their negations) tests that
    // bit of EFLAGS; host TEST defines ZF everywhere. The even condition
    // holds with the bit set, the odd one with it clear. BE, L and LE go
    // through the host flags.
    static constexpr uint16_t kConditionBit[8] = {0x800, 0x1, 0x40, 0, 0x80, 0x4, 0, 0};
    const uint16_t bit = kConditionBit[cc >> 1];
    if (bit != 0) {
        Xlat86_NoteFlagsTouched();
        if (bit > 0xFF)
            EmitTestMem16Imm16(EflagsCell(), bit);
        else
            EmitTestMem8Imm8(EflagsCell(), static_cast<uint8_t>(bit));
        Xlat86_EmitFpuOff();
        (cc & 1) == 0 ? Xlat86_EmitExitJe() : Xlat86_EmitExitJne();
    } else {
        Xlat86_EmitLoadFlags(kArithFlags);
        EmitByte(0x0F), EmitByte2(static_cast<uint8_t>(0x90 | cc), 0xC0); // setcc al
        EmitByte2(0x84, 0xC0);                                            // test al, al
        Xlat86_EmitFpuOff();
        Xlat86_EmitExitJe();
    }
    Xlat86_EmitCycleCharge();
    Xlat86_EmitNearJump(disp);
}

tRowTable BuildRowTable(std::span<const tFamily> families) {
    tRowTable table{};
    table.fill(&Untranslated);
    for (tFamily family : families)
        for (const tRowRange& r : family())
            for (unsigned op = r.first; op <= r.last; op += r.step) table[op] = table[0x100 + op] = r.fn;
    return table;
}

// Not translated: the guest sees an invalid opcode.
tRow Untranslated(uint16_t) {
    CPU86_RaiseUD();
    return tRow::Done;
}

} // namespace velmoran::x86::rows
