#include "cpu/x86/CPU86_OneByte.h"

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

namespace velmoran::x86 {

namespace {

// What a row translator leaves: its instruction translated (or failed with
// its exception pending), or a prefix after which the next byte is fetched.
enum class tRow : uint8_t { Done, Prefix };
using tRowFn = tRow (*)(uint16_t index);

constexpr uint32_t kArithFlags = 0x8D5;  // OF SF ZF AF PF CF
constexpr uint32_t kIncDecFlags = 0x8D4; // the same without CF

bool segmentOverride = false;
bool seen66 = false;
bool seen67 = false;

uint32_t Low(const void* p) { return LowAddress(p); }
uint32_t OpTempCell() { return Low(cells->OpTemp); }
uint32_t EflagsCell() { return Low(&cpu->EFLAGS); }

// The operand width of a row: a byte row (even opcode of a pair), or the
// instruction's operand size.
enum class tWidth : uint8_t { Byte, Word, Dword };
tWidth SizedWidth() { return CPU86_OperandSize32 != 0 ? tWidth::Dword : tWidth::Word; }
tWidth PairWidth(uint16_t index) { return (index & 1) == 0 ? tWidth::Byte : SizedWidth(); }
unsigned Bytes(tWidth w) { return w == tWidth::Byte ? 1 : w == tWidth::Word ? 2 : 4; }

// A host instruction on an absolute cell at the given width: the byte form's
// opcode is Op8 and the word/dword form's Op8 + 1 unless Same (an opcode
// that names its width elsewhere), a 66h prefix for words. ModRM 05 with
// the reg field Reg.
void EmitOnCell(uint8_t op8, bool pair, tWidth w, unsigned reg, uint32_t cell, uint32_t imm = 0,
                int immBytes = 0) {
    const uint8_t op = pair && w != tWidth::Byte ? static_cast<uint8_t>(op8 + 1) : op8;
    const uint32_t modrm = 0x05 | (reg << 3);
    if (w == tWidth::Word)
        EmitOpAbs(0x66 | (op << 8) | (modrm << 16), 3, cell, immBytes, imm);
    else
        EmitOpAbs(op | (modrm << 8), 2, cell, immBytes, imm);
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
int ImmBytes(tWidth w) { return static_cast<int>(Bytes(w)); }

bool FetchModRM(uint8_t& modrm) { return CPU86_FetchCodeByte(modrm); }

// ---- ALU and TEST ----------------------------------------------------------------------------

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
    if (form >= 4) {
        uint32_t imm = 0;
        if (!FetchImm(w, imm)) return tRow::Done;
        if (ReadsCarry(op)) Xlat86_EmitLoadFlags(kArithFlags);
        EmitOnCell(0x80, true, w, op, Xlat86_Reg32Cell(0), imm, ImmBytes(w));
        Xlat86_EmitMergeFlags(kArithFlags);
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
            Xlat86_EmitMergeFlagsDeferred(kArithFlags);
            StoreOperand(w);
            Xlat86_CommitDeferredFlags(kArithFlags);
        } else {
            Xlat86_EmitMergeFlags(kArithFlags);
        }
    } else {
        EmitOnCell(static_cast<uint8_t>(hostOp | 2), true, w, 0, Xlat86_RmOperand); // op acc, [r/m]
        Xlat86_EmitMergeFlags(kArithFlags);
        if (writes) StoreAcc(w, Xlat86_RegOperand);
    }
    return tRow::Done;
}

tRow TestRm(uint16_t index) {
    const tWidth w = PairWidth(index);
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !DecodeRm(w, modrm, tOperandRead::Plain)) return tRow::Done;
    SelectReg(w, modrm, true);
    EmitOnCell(0x84, true, w, 0, Xlat86_RmOperand);
    Xlat86_EmitMergeFlags(kArithFlags);
    return tRow::Done;
}

tRow TestAcc(uint16_t index) {
    const tWidth w = PairWidth(index);
    uint32_t imm = 0;
    if (!FetchImm(w, imm)) return tRow::Done;
    EmitOnCell(0xF6, true, w, 0, Xlat86_Reg32Cell(0), imm, ImmBytes(w));
    Xlat86_EmitMergeFlags(kArithFlags);
    return tRow::Done;
}

// 40h-4Fh: FF /0 or /1 on the register; CF is kept.
tRow IncDecReg(uint16_t index) {
    EmitOnCell(0xFF, false, SizedWidth(), (index >> 3) & 1, Xlat86_Reg32Cell(index & 7));
    Xlat86_EmitMergeFlags(kIncDecFlags);
    return tRow::Done;
}

// ---- Data movement ---------------------------------------------------------------------------

tRow MovRmReg(uint16_t index) { // 88h, 89h
    const tWidth w = PairWidth(index);
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !DecodeRm(w, modrm, tOperandRead::None)) return tRow::Done;
    SelectReg(w, modrm, true);
    StoreAcc(w, Xlat86_RmOperand);
    StoreOperand(w);
    return tRow::Done;
}

tRow MovRegRm(uint16_t index) { // 8Ah, 8Bh
    const tWidth w = PairWidth(index);
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !DecodeRm(w, modrm, tOperandRead::Plain)) return tRow::Done;
    SelectReg(w, modrm, false);
    LoadAcc(w, Xlat86_RmOperand);
    StoreAcc(w, Xlat86_RegOperand);
    return tRow::Done;
}

tRow MovRmImm(uint16_t index) { // C6h, C7h
    const tWidth w = PairWidth(index);
    uint8_t modrm = 0;
    uint32_t imm = 0;
    if (!FetchModRM(modrm) || !DecodeRm(w, modrm, tOperandRead::None) || !FetchImm(w, imm)) return tRow::Done;
    EmitOnCell(0xC6, true, w, 0, Xlat86_RmOperand, imm, ImmBytes(w));
    StoreOperand(w);
    return tRow::Done;
}

tRow MovRegImm(uint16_t index) { // B0h-BFh
    const bool byte = (index & 8) == 0;
    const tWidth w = byte ? tWidth::Byte : SizedWidth();
    uint32_t imm = 0;
    if (!FetchImm(w, imm)) return tRow::Done;
    const uint32_t cell = byte ? Xlat86_Reg8Cell(index & 7) : Xlat86_Reg32Cell(index & 7);
    EmitOnCell(0xC6, true, w, 0, cell, imm, ImmBytes(w));
    if (!byte && (index & 7) == 4) Xlat86_EmitSetIntShadow(0xFF);
    return tRow::Done;
}

tRow MovMoffs(uint16_t index) { // A0h-A3h
    const tWidth w = PairWidth(index);
    uint32_t offset = 0;
    if (CPU86_AddressSize32 != 0) {
        if (!Xlat86_FetchImm32(offset)) return tRow::Done;
    } else {
        if (!Xlat86_FetchImm16(offset)) return tRow::Done;
        offset &= 0xFFFF;
    }
    Xlat86_DirectOffset(offset);
    const uint32_t acc = Xlat86_Reg32Cell(0);
    if ((index & 2) == 0) {
        Xlat86_EmitOperandRead(Bytes(w), tOperandRead::Plain);
        LoadAcc(w, OpTempCell());
        StoreAcc(w, acc);
    } else {
        LoadAcc(w, acc);
        StoreAcc(w, OpTempCell());
        StoreOperand(w);
    }
    return tRow::Done;
}

tRow Lea(uint16_t) { // 8Dh
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !Xlat86_DecodeModRM(modrm)) return tRow::Done;
    if (Xlat86_OperandKind == okRegister) {
        CPU86_RaiseUD();
        return tRow::Done;
    }
    Xlat86_RegOp32(modrm, false);
    EmitMovEaxMem32(Low(&cells->OperandOfs));
    StoreAcc(SizedWidth(), Xlat86_RegOperand);
    return tRow::Done;
}

tRow XchgRm(uint16_t index) { // 86h, 87h
    const tWidth w = PairWidth(index);
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !DecodeRm(w, modrm, tOperandRead::Update)) return tRow::Done;
    SelectReg(w, modrm, true);
    EmitOnCell(0x86, true, w, 0, Xlat86_RmOperand);
    if (Xlat86_OperandKind != okRegister) {
        // The write-back may fault: the register changes only after it.
        EmitMovMem32Eax(Low(&cells->OpTemp2));
        StoreOperand(w);
        Xlat86_EmitFaultCheck();
        EmitMovEaxMem32(Low(&cells->OpTemp2));
    }
    StoreAcc(w, Xlat86_RegOperand);
    return tRow::Done;
}

tRow XchgAcc(uint16_t index) { // 91h-97h
    const tWidth w = SizedWidth();
    const uint32_t acc = Xlat86_Reg32Cell(0);
    EmitMovEaxMem32(acc);
    EmitOnCell(0x86, true, w, 0, Xlat86_Reg32Cell(index & 7));
    EmitMovMem32Eax(acc);
    if ((index & 7) == 4) Xlat86_EmitSetIntShadow(0xFF);
    return tRow::Done;
}

tRow Nop(uint16_t) {
    EmitNop();
    return tRow::Done;
}

tRow ConvertAcc(uint16_t index) { // 98h, 99h: CBW CWD / CWDE CDQ
    const bool word = CPU86_OperandSize32 == 0;
    EmitMovEaxMem32(Xlat86_Reg32Cell(0));
    if (word) EmitByte(0x66);
    EmitByte(static_cast<uint8_t>(index));
    if ((index & 1) == 0) {
        EmitMovMem32Eax(Xlat86_Reg32Cell(0));
    } else if (word) {
        EmitMovMem16Dx(Xlat86_Reg32Cell(2));
    } else {
        EmitMovMem32Edx(Xlat86_Reg32Cell(2));
    }
    return tRow::Done;
}

tRow MovRmSreg(uint16_t) { // 8Ch
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !Xlat86_DecodeModRM(modrm) || !Xlat86_SegRegOp(modrm, true)) return tRow::Done;
    EmitMovMem16Ax(Xlat86_RmOperand);
    if (Xlat86_OperandKind != okRegister)
        Xlat86_EmitStoreWordOperand();
    else if (CPU86_OperandSize32 != 0)
        EmitMovMem16Imm16(Xlat86_RmOperand + 2, 0);
    return tRow::Done;
}

tRow Xlat(uint16_t) { // D7h
    Xlat86_XlatOperand();
    Xlat86_EmitOperandRead(1, tOperandRead::Plain);
    EmitMovAlMem8(OpTempCell());
    EmitMovMem8Al(Xlat86_Reg8Cell(0));
    return tRow::Done;
}

// SAHF writes SF ZF AF PF CF from AH; bit 1 and the other flags stay.
tRow Sahf(uint16_t) {
    EmitMovAlMem8(Xlat86_Reg8Cell(4));
    EmitAndAlImm8(0xD5);
    EmitMovAhMem8(EflagsCell());
    EmitAndAhImm8(0x2A);
    EmitOrAhAl();
    EmitMovMem8Ah(EflagsCell());
    return tRow::Done;
}

tRow Lahf(uint16_t) {
    EmitMovAlMem8(EflagsCell());
    EmitMovMem8Al(Xlat86_Reg8Cell(4));
    return tRow::Done;
}

// ---- Branches --------------------------------------------------------------------------------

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
    Xlat86_OperandKind = okBothColumns;
    // The guest condition through the host's own SETcc on the loaded flags.
    Xlat86_EmitLoadFlags(kArithFlags);
    EmitByte(0x0F), EmitByte2(static_cast<uint8_t>(0x90 | (index & 0xF)), 0xC0); // setcc al
    EmitByte2(0x84, 0xC0);                                                       // test al, al
    Xlat86_EmitFpuOff();
    Xlat86_EmitExitJe();
    TakenJump(disp);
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

// ---- Flags, HLT, LOCK ------------------------------------------------------------------------

// CLC STC CMC CLD STD: one logic operation on EFLAGS, table-driven.
struct tFlagOp {
    uint8_t opcode;
    uint8_t group; // /n of 81h: 1 OR, 4 AND, 6 XOR
    uint16_t imm;
};
constexpr tFlagOp kFlagOps[] = {
    {0xF5, 6, 0x0001}, {0xF8, 4, 0xFFFE}, {0xF9, 1, 0x0001}, {0xFC, 4, 0xFBFF}, {0xFD, 1, 0x0400},
};

tRow FlagOp(uint16_t index) {
    for (const tFlagOp& f : kFlagOps)
        if (f.opcode == static_cast<uint8_t>(index))
            EmitOnCell(0x81, false, tWidth::Word, f.group, EflagsCell(), f.imm, 2);
    return tRow::Done;
}

// CLI and STI: always in real mode; in protected mode at CPL <= IOPL; in
// virtual-8086 mode at IOPL 3; else #GP(0).
bool InterruptFlagAllowed() {
    const uint32_t iopl = (cpu->EFLAGS >> 12) & 3;
    switch (cpu->Mode) {
    case cmReal: return true;
    case cmV86: return iopl == 3;
    default: return cpu->CPL <= iopl;
    }
}

extern "C" void CPU86_Cli() noexcept {
    if (!InterruptFlagAllowed()) {
        CPU86_RaiseGP(0);
        return;
    }
    cpu->EFLAGS &= ~kFlagIF;
}

extern "C" void CPU86_Sti() noexcept {
    if (!InterruptFlagAllowed()) {
        CPU86_RaiseGP(0);
        return;
    }
    // The instruction after STI still runs before an interrupt is taken.
    if ((cpu->EFLAGS & kFlagIF) == 0) cpu->IntShadow = 0xFF;
    cpu->EFLAGS |= kFlagIF;
}

tRow Cli(uint16_t) {
    Xlat86_EmitHelperCall(&CPU86_Cli);
    Xlat86_EmitFaultCheck();
    return tRow::Done;
}

tRow Sti(uint16_t) {
    Xlat86_BlockContinues = false;
    Xlat86_EmitFpuOff();
    Xlat86_EmitHelperCall(&CPU86_Sti);
    Xlat86_EmitFaultCheck();
    return tRow::Done;
}

extern "C" void CPU86_Halt() noexcept {
    // The rest of the slice passes halted; the loop comes back to the HLT.
    cells->Remaining = 0;
}

tRow Hlt(uint16_t) {
    Xlat86_BlockContinues = false;
    Xlat86_EmitFpuOff();
    Xlat86_EmitHelperCall(&CPU86_Halt);
    Xlat86_EmitFaultCheck();
    Xlat86_EmitEntryAdjust();
    return tRow::Done;
}

// ---- Prefixes --------------------------------------------------------------------------------

tRow SegPrefix(uint16_t index) {
    static constexpr uint8_t kSegOf[8] = {0, 1, 2, 3}; // 26h ES, 2Eh CS, 36h SS, 3Eh DS
    const uint8_t opcode = static_cast<uint8_t>(index);
    unsigned seg = 0;
    if (opcode == 0x64 || opcode == 0x65) {
        if (!Xlat86_Need386()) return tRow::Done;
        seg = opcode == 0x64 ? 4 : 5;
    } else {
        seg = kSegOf[(opcode >> 3) & 3];
    }
    cpu->DataSeg = cpu->StackSeg = Xlat86_SegReg(seg);
    segmentOverride = true;
    return tRow::Prefix;
}

tRow OperandSizePrefix(uint16_t) {
    if (!Xlat86_Need386()) return tRow::Done;
    if (!seen66) {
        seen66 = true;
        Xlat86_DispatchBase ^= 0x100;
        CPU86_OperandSize32 ^= 0xFF;
        CPU86_OperandSizePrefix ^= 0xFF;
    }
    return tRow::Prefix;
}

tRow AddressSizePrefix(uint16_t) {
    if (!Xlat86_Need386()) return tRow::Done;
    if (!seen67) {
        seen67 = true;
        CPU86_AddressSize32 ^= 0xFF;
    }
    return tRow::Prefix;
}

// Not translated yet: the guest sees an invalid opcode.
tRow Untranslated(uint16_t) {
    CPU86_RaiseUD();
    return tRow::Done;
}

// ---- The table -------------------------------------------------------------------------------

struct tRowRange {
    uint8_t first, last, step;
    tRowFn fn;
};

// Later ranges override earlier ones (the prefixes, BCD adjusts and segment
// pushes inside the ALU block); every range covers both halves.
constexpr tRowRange kRows[] = {
    {0x00, 0x3D, 1, &Alu},
    {0x26, 0x3E, 8, &SegPrefix},
    {0x27, 0x3F, 8, &Untranslated}, // DAA DAS AAA AAS
    {0x06, 0x1E, 8, &Untranslated}, // PUSH seg
    {0x07, 0x1F, 8, &Untranslated}, // POP seg
    {0x0F, 0x0F, 1, &Untranslated},
    {0x40, 0x4F, 1, &IncDecReg},
    {0x64, 0x65, 1, &SegPrefix},
    {0x66, 0x66, 1, &OperandSizePrefix},
    {0x67, 0x67, 1, &AddressSizePrefix},
    {0x70, 0x7F, 1, &Jcc},
    {0x84, 0x85, 1, &TestRm},
    {0x86, 0x87, 1, &XchgRm},
    {0x88, 0x89, 1, &MovRmReg},
    {0x8A, 0x8B, 1, &MovRegRm},
    {0x8C, 0x8C, 1, &MovRmSreg},
    {0x8D, 0x8D, 1, &Lea},
    {0x90, 0x90, 1, &Nop},
    {0x91, 0x97, 1, &XchgAcc},
    {0x98, 0x99, 1, &ConvertAcc},
    {0x9B, 0x9B, 1, &Nop}, // WAIT: no FPU checks yet
    {0x9E, 0x9E, 1, &Sahf},
    {0x9F, 0x9F, 1, &Lahf},
    {0xA0, 0xA3, 1, &MovMoffs},
    {0xA8, 0xA9, 1, &TestAcc},
    {0xB0, 0xBF, 1, &MovRegImm},
    {0xC6, 0xC7, 1, &MovRmImm},
    {0xD7, 0xD7, 1, &Xlat},
    {0xE0, 0xE2, 1, &Loop},
    {0xE3, 0xE3, 1, &Jcxz},
    {0xE9, 0xE9, 1, &JmpNear},
    {0xEB, 0xEB, 1, &JmpNear},
    {0xF0, 0xF0, 1, &Nop}, // LOCK: an instruction of its own
    {0xF4, 0xF4, 1, &Hlt},
    {0xF5, 0xF5, 1, &FlagOp},
    {0xFA, 0xFA, 1, &Cli},
    {0xFB, 0xFB, 1, &Sti},
    {0xF8, 0xF9, 1, &FlagOp},
    {0xFC, 0xFD, 1, &FlagOp},
};

std::array<tRowFn, 512> BuildTable() {
    std::array<tRowFn, 512> table{};
    table.fill(&Untranslated);
    for (const tRowRange& r : kRows)
        for (unsigned op = r.first; op <= r.last; op += r.step) table[op] = table[0x100 + op] = r.fn;
    return table;
}

const std::array<tRowFn, 512> kDispatch = BuildTable();

} // namespace

tXlatResult Xlat86_TranslateInstruction() {
    segmentOverride = seen66 = seen67 = false;
    for (;;) {
        Xlat86_OperandKind = okRegister;
        uint8_t opcode = 0;
        if (!CPU86_FetchCodeByte(opcode)) break;
        if (tCPU_CacheEntry* head = cells->CurEntry) head->LastOpcode = opcode;
        Xlat86_CycleIndex = opcode;
        const tRow row = kDispatch[opcode | Xlat86_DispatchBase](opcode | Xlat86_DispatchBase);
        if (row == tRow::Done) break;
        // A prefix charges its own cycles, then the next byte is fetched.
        if (tCPU_CacheEntry* head = cells->CurEntry)
            head->Cycles = static_cast<uint16_t>(head->Cycles + CPU86_CycleTable.Cost[opcode][0]);
    }
    return segmentOverride ? tXlatResult::SegmentPrefix : tXlatResult::Done;
}

} // namespace velmoran::x86
