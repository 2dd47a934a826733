// The group rows of the one-byte map (80h-83h, C0h/C1h, D0h-D3h, F6h/F7h,
// FEh/FFh) and the group translator they share: each row names its variant
// and immediate; the variant plus the ModRM reg field picks the case.
#include "cpu/x86/CPU86_AluGroup.h"
#include "cpu/x86/CPU86_Rows.h"

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_CycleTables.h"
#include "cpu/x86/CPU86_Divide.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_FarTransfers.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_LazyFlags.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_MemoryEmit.h"
#include "cpu/x86/CPU86_NearTransfers.h"
#include "cpu/x86/CPU86_Operands.h"
#include "cpu/x86/CPU86_Stack.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_WideOperands.h"
#include "cpu/x86/CPU86_XlatState.h"

#include <array>

namespace velmoran::x86 {

namespace rows {
namespace {

// One group instruction as its case sees it.
struct tGroupInsn {
    uint8_t modrm;
    unsigned reg;
    uint8_t variant;
    tImmFetcher fetch;
};
using tGroupFn = void (*)(const tGroupInsn& g);

constexpr uint32_t kRotateFlags = 0x801; // OF CF
constexpr uint32_t kCarryFlag = 0x1;

// Bit 3 of the variant marks the word/dword half of a group pair.
tWidth WidthOf(const tGroupInsn& g) { return (g.variant & 8) != 0 ? SizedWidth() : tWidth::Byte; }

// The write-back of a read-modify-write form, with the flags of Mask held
// back until it is done: a write that faults leaves EFLAGS as it was.
void WriteBack(tWidth w, uint32_t mask) {
    if (mask != 0) Xlat86_EmitMergeFlagsDeferred(mask);
    StoreOperand(w);
    if (mask != 0) Xlat86_CommitDeferredFlags(mask);
}

// ---- 80h-83h: ADD OR ADC SBB AND SUB XOR CMP r/m, imm -------------------------------------------

enum : unsigned { grADC = 2, grSBB = 3, grCMP = 7 };

void Arith(const tGroupInsn& g) {
    const tWidth w = WidthOf(g);
    const bool compare = g.reg == grCMP;
    if (!DecodeRm(w, g.modrm, compare ? tOperandRead::Plain : tOperandRead::Update)) return;
    uint32_t imm = 0;
    if (!g.fetch(imm)) return;
    if (g.reg == grADC || g.reg == grSBB) Xlat86_EmitLoadFlags(kCarryFlag);
    // 83h's sign-extended byte runs as the full-width immediate.
    EmitOnCell(0x80, true, w, g.reg, Xlat86_RmOperand, imm, ImmBytes(w));
    if (compare)
        Xlat86_EmitMergeFlags(kArithFlags);
    else
        WriteBack(w, AluFlags(g.reg));
}

// ---- D0h-D3h, C0h/C1h: ROL ROR RCL RCR SHL SHR SHL SAR -----------------------------------------

enum : unsigned { shRCL = 2, shRCR = 3, shSHL = 4, shSAL = 6 };

// Where the count comes from: the variant's high nibble (20h by 1, A0h by
// CL, B0h by an immediate).
enum class tCount : uint8_t { One, CL, Imm };
tCount CountOf(uint8_t variant) {
    if (variant >= gvC0) return tCount::Imm;
    return variant >= gvD2 ? tCount::CL : tCount::One;
}

// Flags of a shift or rotate. The host defines CF, and SF ZF PF of a shift,
// for every count of 1 or more, but OF only for a count of 1, and CF of SHL
// and SHR not for counts of the operand's width or more; AF never. So every
// count runs as two host instructions: the count less one, then a single
// step, whose flags are those of the last step, defined on every host, as
// the 8086 and 286 produce them (they shift one bit at a time). A count of
// 0 changes nothing: the loaded guest flags merge back as they were.

// The 8086 shifts CL times whatever CL holds: a host loop of single steps.
// LOOP and JRCXZ leave the flags alone; the loaded guest flags stand for a
// count of 0.
void EmitShiftLoop(tWidth w, unsigned op, uint32_t cell) {
    EmitOpAbs(0x0DB60F, 3, Xlat86_Reg8Cell(1)); // movzx ecx, byte [cl]
    Xlat86_EmitLoadFlags(kArithFlags);
    const uint8_t step = w == tWidth::Word ? 7 : 6;  // D0/D1 /n [cell], 66h for words
    EmitByte2(0xE3, static_cast<uint8_t>(step + 2)); // jrcxz past the loop
    EmitOnCell(0xD0, true, w, op, cell);
    EmitByte2(0xE2, static_cast<uint8_t>(-(step + 2))); // loop
}

// The 286 and later take CL's low five bits: by CL - 1, then by 1.
void EmitShiftByCL(tWidth w, unsigned op, uint32_t cell) {
    EmitOpAbs(0x0DB60F, 3, Xlat86_Reg8Cell(1)); // movzx ecx, byte [cl]
    EmitByte(0x83), EmitByte2(0xE1, 0x1F);      // and ecx, 1Fh
    Xlat86_EmitLoadFlags(kArithFlags);
    const uint8_t step = w == tWidth::Word ? 7 : 6;      // D0-D3 /n [cell], 66h for words
    EmitByte2(0xE3, static_cast<uint8_t>(3 + 2 * step)); // jrcxz past both: a count of 0
    EmitByte(0x8D), EmitByte2(0x49, 0xFF);               // lea ecx, [rcx-1]: the flags stay
    EmitOnCell(0xD2, true, w, op, cell);
    EmitOnCell(0xD0, true, w, op, cell);
}

void Shift(const tGroupInsn& g) {
    const tWidth w = WidthOf(g);
    // /6 is an undocumented alias of SHL; the core runs it as SHL everywhere.
    const unsigned op = g.reg == shSAL ? shSHL : g.reg;
    const uint32_t mask = op < shSHL ? kRotateFlags : kResultFlags;
    const bool readsCarry = op == shRCL || op == shRCR;
    if (!DecodeRm(w, g.modrm, tOperandRead::Update)) return;
    const uint32_t cell = Xlat86_RmOperand;
    switch (CountOf(g.variant)) {
    case tCount::One:
        if (readsCarry) Xlat86_EmitLoadFlags(kCarryFlag);
        EmitOnCell(0xD0, true, w, op, cell);
        break;
    case tCount::Imm: {
        uint32_t imm = 0;
        if (!g.fetch(imm)) return;
        // The 186 and later use the count's low five bits; a count of 0
        // changes neither the operand nor the flags.
        const uint32_t count = imm & 0x1F;
        if (count == 0) return;
        if (readsCarry) Xlat86_EmitLoadFlags(kCarryFlag);
        if (count > 1) EmitOnCell(0xC0, true, w, op, cell, count - 1, 1);
        EmitOnCell(0xD0, true, w, op, cell);
        break;
    }
    case tCount::CL:
        if (ModelOf(cpu->CoreID) == tCPU86Model::I8086)
            EmitShiftLoop(w, op, cell);
        else
            EmitShiftByCL(w, op, cell);
        break;
    }
    WriteBack(w, mask);
}

// ---- F6h/F7h: TEST TEST NOT NEG MUL IMUL DIV IDIV ----------------------------------------------

void TestImm(const tGroupInsn& g) {
    const tWidth w = WidthOf(g);
    if (!DecodeRm(w, g.modrm, tOperandRead::Plain)) return;
    uint32_t imm = 0;
    if (!g.fetch(imm)) return;
    EmitOnCell(0xF6, true, w, 0, Xlat86_RmOperand, imm, ImmBytes(w));
    Xlat86_EmitMergeFlags(kResultFlags);
}

// NOT (/2) leaves the flags; NEG (/3) sets them after the write-back.
void NotNeg(const tGroupInsn& g) {
    const tWidth w = WidthOf(g);
    if (!DecodeRm(w, g.modrm, tOperandRead::Update)) return;
    EmitOnCell(0xF6, true, w, g.reg, Xlat86_RmOperand);
    WriteBack(w, g.reg == 3 ? kArithFlags : 0);
}

// One-operand MUL and IMUL on the host's accumulator pair: AX, DX:AX or
// EDX:EAX. OF and CF tell whether the upper half is needed; they are all the
// host defines (SF ZF AF PF are undefined there), so only they merge.
void Multiply(const tGroupInsn& g) {
    const tWidth w = WidthOf(g);
    if (!DecodeRm(w, g.modrm, tOperandRead::Plain)) return;
    const uint32_t eax = Xlat86_Reg32Cell(0), edx = Xlat86_Reg32Cell(2);
    EmitMovEaxMem32(eax);
    EmitOnCell(0xF6, true, w, g.reg, Xlat86_RmOperand);
    EmitMovMem32Eax(eax);
    if (w == tWidth::Word) EmitMovMem16Dx(edx);
    if (w == tWidth::Dword) EmitMovMem32Edx(edx);
    Xlat86_EmitMergeFlags(kRotateFlags);
}

void Divide(const tGroupInsn& g) {
    const tWidth w = WidthOf(g);
    if (!DecodeRm(w, g.modrm, tOperandRead::Plain)) return;
    if (Xlat86_RmOperand != OpTempCell()) {
        if (w == tWidth::Byte) EmitCopyMem8(OpTempCell(), Xlat86_RmOperand);
        if (w == tWidth::Word) EmitCopyMem16(OpTempCell(), Xlat86_RmOperand);
        if (w == tWidth::Dword) EmitCopyMem32(OpTempCell(), Xlat86_RmOperand);
    }
    using tDivide = bool (*)() noexcept;
    static constexpr tDivide kRoutines[2][3] = {{&CPU86_Div8, &CPU86_Div16, &CPU86_Div32},
                                                {&CPU86_IDiv8, &CPU86_IDiv16, &CPU86_IDiv32}};
    Xlat86_EmitHelperCall(kRoutines[g.reg & 1][static_cast<unsigned>(w)]);
}

// ---- FEh/FFh: INC DEC, then CALL CALLF JMP JMPF PUSH on FFh ------------------------------------

// CF is kept; the flags wait for the write-back as every other
// read-modify-write form's.
void IncDec(const tGroupInsn& g) {
    const tWidth w = WidthOf(g);
    if (!DecodeRm(w, g.modrm, tOperandRead::Update)) return;
    EmitOnCell(0xFE, true, w, g.reg, Xlat86_RmOperand);
    WriteBack(w, kIncDecFlags);
}

// FF /4: the target is the operand.
void JumpIndirect(const tGroupInsn& g) {
    const tWidth w = SizedWidth();
    if (!DecodeRm(w, g.modrm, tOperandRead::Plain)) return;
    Xlat86_EmitFpuOff();
    Xlat86_EmitNearJump(0, Xlat86_RmOperand);
}

// FF /2: the operand is the target; the return address is pushed at the
// operand size.
void CallIndirect(const tGroupInsn& g) {
    const tWidth w = SizedWidth();
    if (!DecodeRm(w, g.modrm, tOperandRead::Plain)) return;
    Xlat86_BlockContinues = false;
    Xlat86_EmitFpuOff();
    if (w == tWidth::Dword)
        EmitMovEaxMem32(Xlat86_RmOperand);
    else
        EmitMovzxEaxMem16(Xlat86_RmOperand);
    EmitMovMem32Eax(OpTempCell());
    Xlat86_EmitCallWithEax(&CPU86_NearCall, w == tWidth::Dword ? 1 : 0);
}

void PushRm(const tGroupInsn& g) {
    const tWidth w = SizedWidth();
    if (!DecodeRm(w, g.modrm, tOperandRead::Plain)) return;
    if (w == tWidth::Dword)
        Xlat86_EmitPushDword(Xlat86_RmOperand);
    else
        Xlat86_EmitPushWord(Xlat86_RmOperand);
}

// FF /3 and /5: CALL and JMP through a far pointer in memory, handed to
// the far-transfer routines in the immediate forms' layout (offset dword,
// selector word, operand size). A register operand is #UD.
void FarIndirect(const tGroupInsn& g) {
    if (!Xlat86_DecodeModRM(g.modrm) || !Xlat86_NeedMemOperand()) return;
    Xlat86_BlockContinues = false;
    Xlat86_EmitFpuOff();
    const uint32_t temp = OpTempCell();
    const bool dword = CPU86_OperandSize32 != 0;
    if (dword) {
        Xlat86_EmitRead6Bytes();
        Xlat86_EmitFaultCheck();
    } else {
        Xlat86_EmitOperandRead(4, tOperandRead::Plain);
        EmitMovEaxMem32(temp);
        EmitShrEaxImm8(16);
        EmitMovMem32Eax(temp + 4);
        EmitMovzxEaxMem16(temp);
        EmitMovMem32Eax(temp);
    }
    EmitMovMem32Imm32(temp + 4 * kFarOperandSizeTemp, dword ? 1 : 0);
    Xlat86_EmitHelperCall(g.reg == 3 ? &CPU86_FarCall : &CPU86_FarJump);
}
void Invalid(const tGroupInsn&) { CPU86_RaiseUD(); }

// ---- The case table ---------------------------------------------------------------------------

// Cases First..Last (variant + reg) in both operand-size halves.
struct tGroupRange {
    uint8_t first, last;
    tGroupFn fn;
};

constexpr tGroupRange kCases[] = {
    {gv80, gv83 + 7, &Arith},           {gvD0, gvD1 + 7, &Shift},
    {gvD2, gvD3 + 7, &Shift},           {gvC0, gvC1 + 7, &Shift},
    {gvF6, gvF7 + 7, &TestImm},         {gvF6 + 2, gvF6 + 3, &NotNeg},
    {gvF7 + 2, gvF7 + 3, &NotNeg},      {gvF6 + 4, gvF6 + 5, &Multiply},
    {gvF7 + 4, gvF7 + 5, &Multiply},    {gvF6 + 6, gvF6 + 7, &Divide},
    {gvF7 + 6, gvF7 + 7, &Divide},      {gvFE, gvFE + 1, &IncDec},
    {gvFF, gvFF + 1, &IncDec},          {gvFF + 2, gvFF + 2, &CallIndirect},
    {gvFF + 3, gvFF + 3, &FarIndirect}, {gvFF + 4, gvFF + 4, &JumpIndirect},
    {gvFF + 5, gvFF + 5, &FarIndirect}, {gvFF + 6, gvFF + 6, &PushRm},
};

constexpr size_t kCaseCount = 0x1C0;

constexpr std::array<tGroupFn, kCaseCount> BuildCases() {
    std::array<tGroupFn, kCaseCount> table{};
    table.fill(&Invalid);
    for (const tGroupRange& r : kCases)
        for (unsigned i = r.first; i <= r.last; ++i) table[i] = table[0x100 + i] = r.fn;
    return table;
}

constexpr std::array<tGroupFn, kCaseCount> kGroupCases = BuildCases();

// ---- The rows ---------------------------------------------------------------------------------

tRow Group(uint8_t variant, tImmFetcher fetch) {
    Xlat86_EmitALUGroup(variant, fetch);
    return tRow::Done;
}

tRow Row80(uint16_t) { return Group(gv80, &Xlat86_FetchImm8); }
tRow Row81(uint16_t) { return Group(gv81, &Xlat86_FetchImmSized); }
// 82h is 80h again on every model.
tRow Row82(uint16_t) { return Group(gv82, &Xlat86_FetchImm8); }
tRow Row83(uint16_t) { return Group(gv83, &Xlat86_FetchImm8); }
tRow RowC0(uint16_t index) {
    if (!Xlat86_Need286()) return tRow::Done;
    return Group((index & 1) != 0 ? gvC1 : gvC0, &Xlat86_FetchImm8);
}
tRow RowD0(uint16_t index) {
    static constexpr uint8_t kVariant[4] = {gvD0, gvD1, gvD2, gvD3};
    return Group(kVariant[index & 3], nullptr);
}
tRow RowF6(uint16_t index) {
    return (index & 1) != 0 ? Group(gvF7, &Xlat86_FetchImmSized) : Group(gvF6, &Xlat86_FetchImm8);
}
tRow RowFE(uint16_t index) {
    return (index & 1) != 0 ? Group(gvFF, &Xlat86_FetchImmSized) : Group(gvFE, &Xlat86_FetchImm8);
}

constexpr tRowRange kRows[] = {
    {0x80, 0x80, 1, &Row80}, {0x81, 0x81, 1, &Row81}, {0x82, 0x82, 1, &Row82}, {0x83, 0x83, 1, &Row83},
    {0xC0, 0xC1, 1, &RowC0}, {0xD0, 0xD3, 1, &RowD0}, {0xF6, 0xF7, 1, &RowF6}, {0xFE, 0xFF, 1, &RowFE},
};

} // namespace

std::span<const tRowRange> GroupRows() { return kRows; }

} // namespace rows

void Xlat86_EmitALUGroup(uint8_t variant, tImmFetcher fetch) {
    uint8_t modrm = 0;
    if (!rows::FetchModRM(modrm)) return;
    const unsigned reg = (modrm >> 3) & 7;
    Xlat86_CycleIndex = static_cast<uint16_t>(kCycleGroupBase + variant + reg);
    const rows::tGroupInsn g{modrm, reg, variant, fetch};
    rows::kGroupCases[(variant + reg) | Xlat86_DispatchBase](g);
}

} // namespace velmoran::x86
