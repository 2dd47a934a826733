// The ALU rows of the one-byte map: ADD..CMP in their six forms, TEST,
// INC and DEC on registers.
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

// The eight ALU operations by their number (opcode bits 5..3), which is
// also their /n in the 80h group.
enum tAluOp : uint8_t { aluADD, aluOR, aluADC, aluSBB, aluAND, aluSUB, aluXOR, aluCMP };
constexpr bool ReadsCarry(unsigned op) { return op == aluADC || op == aluSBB; }

// 00h-3Dh in their six forms: r/m,reg; reg,r/m; acc,imm (byte and sized).
tRow Alu(uint16_t index) {
    const auto opcode = static_cast<uint8_t>(index);
    const unsigned op = (opcode >> 3) & 7, form = opcode & 7;
    const tWidth w = PairWidth(index);
    const bool writes = op != aluCMP;
    const uint8_t hostOp = static_cast<uint8_t>(opcode & 0x38); // the byte form of op [r/m], acc
    const uint32_t flags = AluFlags(op);
    if (form >= 4) {
        uint32_t imm = 0;
        if (!FetchImm(w, imm)) return tRow::Done;
        if (ReadsCarry(op)) Xlat86_EmitLoadFlags(kArithFlags);
        EmitOnCell(0x80, true, w, op, Xlat86_Reg32Cell(0), imm, ImmBytes(w));
        Xlat86_EmitMergeFlags(flags);
        return tRow::Done;
    }
    uint8_t modrm = 0;
    if (!FetchModRM(modrm)) return tRow::Done;
    const bool toRm = form < 2;
    if (!DecodeRm(w, modrm, toRm && writes ? tOperandRead::Update : tOperandRead::Plain)) return tRow::Done;
    SelectReg(w, modrm, true);
    if (ReadsCarry(op)) Xlat86_EmitLoadFlags(kArithFlags);
    if (toRm) {
        EmitOnCell(hostOp, true, w, 0, Xlat86_RmOperand); // op [r/m], acc
        if (writes && Xlat86_OperandKind != okRegister) {
            Xlat86_EmitMergeFlagsDeferred(flags);
            StoreOperand(w);
            Xlat86_CommitDeferredFlags(flags);
        } else {
            Xlat86_EmitMergeFlags(flags);
        }
    } else {
        // The store moves no host flag and the merge keeps the accumulator:
        // the merge comes last, where a later instruction may make it dead.
        EmitOnCell(static_cast<uint8_t>(hostOp | 2), true, w, 0, Xlat86_RmOperand); // op acc, [r/m]
        if (writes) StoreAcc(w, Xlat86_RegOperand);
        Xlat86_EmitMergeFlags(flags);
    }
    return tRow::Done;
}

tRow TestRm(uint16_t index) {
    const tWidth w = PairWidth(index);
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !DecodeRm(w, modrm, tOperandRead::Plain)) return tRow::Done;
    SelectReg(w, modrm, true);
    EmitOnCell(0x84, true, w, 0, Xlat86_RmOperand);
    Xlat86_EmitMergeFlags(kResultFlags);
    return tRow::Done;
}

tRow TestAcc(uint16_t index) {
    const tWidth w = PairWidth(index);
    uint32_t imm = 0;
    if (!FetchImm(w, imm)) return tRow::Done;
    EmitOnCell(0xF6, true, w, 0, Xlat86_Reg32Cell(0), imm, ImmBytes(w));
    Xlat86_EmitMergeFlags(kResultFlags);
    return tRow::Done;
}

// 40h-4Fh: FF /0 or /1 on the register; CF is kept.
tRow IncDecReg(uint16_t index) {
    EmitOnCell(0xFF, false, SizedWidth(), (index >> 3) & 1, Xlat86_Reg32Cell(index & 7));
    Xlat86_EmitMergeFlags(kIncDecFlags);
    return tRow::Done;
}

constexpr tRowRange kRows[] = {
    // The six forms of each operation; the two opcodes after them in each
    // row of eight are segment pushes, prefixes or BCD adjusts.
    {0x00, 0x05, 1, &Alu},       {0x08, 0x0D, 1, &Alu},    {0x10, 0x15, 1, &Alu},     {0x18, 0x1D, 1, &Alu},
    {0x20, 0x25, 1, &Alu},       {0x28, 0x2D, 1, &Alu},    {0x30, 0x35, 1, &Alu},     {0x38, 0x3D, 1, &Alu},
    {0x40, 0x4F, 1, &IncDecReg}, {0x84, 0x85, 1, &TestRm}, {0xA8, 0xA9, 1, &TestAcc},
};

} // namespace

std::span<const tRowRange> AluRows() { return kRows; }

} // namespace velmoran::x86::rows
