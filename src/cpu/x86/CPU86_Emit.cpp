#include "cpu/x86/CPU86_Emit.h"

namespace velmoran::x86 {

uint8_t* EmitCursor = nullptr;
ptrdiff_t EmitWriteDelta = 0;
uint8_t* EmitLimit = NoEmitLimit();
bool EmitOverflowed = false;

using namespace emit_detail;

namespace {

uint32_t transfers = 0; // see EmitTransferCount

// rel32 to a target in arena code, from the end of the 4 displacement bytes.
void PutRel32(uint32_t target) {
    const int64_t next = static_cast<int64_t>(reinterpret_cast<uintptr_t>(EmitCursor)) + 4;
    const int64_t disp = static_cast<int64_t>(target) - next;
    assert(target < 0x80000000u && "CALL and JMP target arena code only");
    assert(disp >= INT32_MIN && disp <= INT32_MAX);
    Put32(static_cast<uint32_t>(static_cast<int32_t>(disp)));
}

void Op(uint32_t op, int count) { PutOp(op, count); }
void OpImm8(uint32_t op, int count, uint8_t imm) {
    PutOp(op, count);
    Put8(imm);
}
void OpImm16(uint32_t op, int count, uint16_t imm) {
    PutOp(op, count);
    Put16(imm);
}
void OpImm32(uint32_t op, int count, uint32_t imm) {
    PutOp(op, count);
    Put32(imm);
}

} // namespace

void EmitOpAbs(uint32_t op, int opCount, uint32_t addr, int immBytes, uint32_t imm) {
    PutOp(op, opCount);
    PutAbs(addr, immBytes);
    if (immBytes == 1) Put8(imm);
    if (immBytes == 2) Put16(imm);
    if (immBytes == 4) Put32(imm);
}

// ---- Raw writers -----------------------------------------------------------------------------

void EmitByte(uint8_t a) { Put8(a); }
void EmitWord(uint16_t a) { Put16(a); }
void EmitDword(uint32_t a) { Put32(a); }
void EmitByte2(uint8_t a, uint8_t b) { Put8(a), Put8(b); }
void EmitOp2Dword(uint16_t a, uint32_t b) { OpImm32(a, 2, b); }
void EmitOp3Dword(uint32_t a, uint32_t b) { OpImm32(a, 3, b); }
void EmitOp4Dword(uint32_t a, uint32_t b) { OpImm32(a, 4, b); }
void EmitOp2DwordByte(uint16_t a, uint32_t b, uint8_t c) { OpImm32(a, 2, b), Put8(c); }
void EmitOp3DwordByte(uint32_t a, uint32_t b, uint8_t c) { OpImm32(a, 3, b), Put8(c); }
void EmitOp4DwordByte(uint32_t a, uint32_t b, uint8_t c) { OpImm32(a, 4, b), Put8(c); }
void EmitOp3DwordWord(uint32_t a, uint32_t b, uint16_t c) { OpImm32(a, 3, b), Put16(c); }
void EmitOp2DwordDword(uint16_t a, uint32_t b, uint32_t c) { OpImm32(a, 2, b), Put32(c); }

// ---- Loads -----------------------------------------------------------------------------------
// The accumulator keeps no moffs form here: A0-A3 take a 64-bit address in
// long mode, so AL/AX/EAX use 8A/8B with ModRM 05 like every register.

void EmitMovEaxImm32(uint32_t a) { OpImm32(0xB8, 1, a); }
void EmitMovAlMem8(uint32_t a) { EmitOpAbs(0x058A, 2, a); }
void EmitMovAhMem8(uint32_t a) { EmitOpAbs(0x258A, 2, a); }
void EmitMovAxMem16(uint32_t a) { EmitOpAbs(0x058B66, 3, a); }
void EmitMovEaxMem32(uint32_t a) { EmitOpAbs(0x058B, 2, a); }
void EmitMovzxAxMem8(uint32_t a) { EmitOpAbs(0x05B60F66, 4, a); }
void EmitMovzxEaxMem8(uint32_t a) { EmitOpAbs(0x05B60F, 3, a); }
void EmitMovzxEaxMem16(uint32_t a) { EmitOpAbs(0x05B70F, 3, a); }
void EmitMovsxAxMem8(uint32_t a) { EmitOpAbs(0x05BE0F66, 4, a); }
void EmitMovsxEaxMem8(uint32_t a) { EmitOpAbs(0x05BE0F, 3, a); }
void EmitMovsxEaxMem16(uint32_t a) { EmitOpAbs(0x05BF0F, 3, a); }
void EmitMovEbxMem32(uint32_t a) { EmitOpAbs(0x1D8B, 2, a); }
void EmitMovDlMem8(uint32_t a) { EmitOpAbs(0x158A, 2, a); }
void EmitMovDxMem16(uint32_t a) { EmitOpAbs(0x158B66, 3, a); }
void EmitMovEdxMem32(uint32_t a) { EmitOpAbs(0x158B, 2, a); }
void EmitMovClMem8(uint32_t a) { EmitOpAbs(0x0D8A, 2, a); }
void EmitMovEcxMem32(uint32_t a) { EmitOpAbs(0x0D8B, 2, a); }
void EmitMovEcxImm32(uint32_t a) { OpImm32(0xB9, 1, a); }
void EmitMovSiMem16(uint32_t a) { EmitOpAbs(0x358B66, 3, a); }
void EmitMovEsiMem32(uint32_t a) { EmitOpAbs(0x358B, 2, a); }
void EmitMovEsiImm32(uint32_t a) { OpImm32(0xBE, 1, a); }
void EmitMovzxEsiMem16(uint32_t a) { EmitOpAbs(0x35B70F, 3, a); }
void EmitMovDiMem16(uint32_t a) { EmitOpAbs(0x3D8B66, 3, a); }
void EmitMovEdiMem32(uint32_t a) { EmitOpAbs(0x3D8B, 2, a); }
void EmitMovzxEdiMem16(uint32_t a) { EmitOpAbs(0x3DB70F, 3, a); }
void EmitMovzxDiMem8(uint32_t a) { EmitOpAbs(0x3DB60F66, 4, a); }
void EmitMovzxEdiMem8(uint32_t a) { EmitOpAbs(0x3DB60F, 3, a); }
void EmitMovDiImm16(uint16_t a) { OpImm16(0xBF66, 2, a); }
// [rdx + disp32]: the disp32 is an arena address or a guest displacement.
void EmitMovEaxMem32EdxDisp32(uint32_t a) { OpImm32(0x828B, 2, a); }
void EmitMovEaxMem32EdxDisp32b(uint32_t a) { OpImm32(0x828B, 2, a); }
void EmitMovAxMem16EdxDisp32(uint32_t a) { OpImm32(0x828B66, 3, a); }
void EmitMovAlMem8EdxDisp32(uint32_t a) { OpImm32(0x828A, 2, a); }
void EmitMovzxEaxMem16EdxDisp8(uint8_t a) { OpImm8(0x42B70F, 3, a); }
void EmitMovzxEaxMem8EdxDisp8(uint8_t a) { OpImm8(0x42B60F, 3, a); }
void EmitMovDlMem8EcxDisp8(uint8_t a) { OpImm8(0x518A, 2, a); }
void EmitMovDlMem8Eax() { Op(0x108A, 2); }
void EmitAddEdxMem32EaxDisp8(uint8_t a) { OpImm8(0x5003, 2, a); }
void EmitLeaEaxEax8Disp32(uint32_t a) { OpImm32(0xC5048D, 3, a); }
void EmitLeaEsiEsiEdiDisp32(uint8_t scale, uint32_t b) {
    Put8(0x8D), Put8(0xB4), Put8(static_cast<uint8_t>((scale & 3) * 0x40 + 0x3E));
    Put32(b);
}

// ---- Stores ----------------------------------------------------------------------------------

void EmitMovMem8Al(uint32_t a) { EmitOpAbs(0x0588, 2, a); }
void EmitMovMem8Ah(uint32_t a) { EmitOpAbs(0x2588, 2, a); }
void EmitMovMem16Ax(uint32_t a) { EmitOpAbs(0x058966, 3, a); }
void EmitMovMem32Eax(uint32_t a) { EmitOpAbs(0x0589, 2, a); }
void EmitAddMem32Eax(uint32_t a) { EmitOpAbs(0x0501, 2, a); }
void EmitMovMem32EdxDisp32Eax(uint32_t a) { OpImm32(0x8289, 2, a); }
void EmitMovMem32Ebx(uint32_t a) { EmitOpAbs(0x1D89, 2, a); }
void EmitMovMem16Dx(uint32_t a) { EmitOpAbs(0x158966, 3, a); }
void EmitMovMem32Edx(uint32_t a) { EmitOpAbs(0x1589, 2, a); }
void EmitMovMem8EaxDl() { Op(0x1088, 2); }
void EmitMovMem32Ecx(uint32_t a) { EmitOpAbs(0x0D89, 2, a); }
void EmitMovMem16Si(uint32_t a) { EmitOpAbs(0x358966, 3, a); }
void EmitMovMem32Esi(uint32_t a) { EmitOpAbs(0x3589, 2, a); }
void EmitAddMem32Esi(uint32_t a) { EmitOpAbs(0x3501, 2, a); }
void EmitMovMem32Edi(uint32_t a) { EmitOpAbs(0x3D89, 2, a); }

// ---- Absolute memory operand with immediate ----------------------------------------------------

void EmitMovMem8Imm8(uint32_t a, uint8_t b) { EmitOpAbs(0x05C6, 2, a, 1, b); }
void EmitTestMem8Imm8(uint32_t a, uint8_t b) { EmitOpAbs(0x05F6, 2, a, 1, b); }
void EmitTestMem16Imm16(uint32_t a, uint16_t b) { EmitOpAbs(0x05F766, 3, a, 2, b); }
void EmitTestMem32Imm32(uint32_t a, uint32_t b) { EmitOpAbs(0x05F7, 2, a, 4, b); }
void EmitCmpMem16Imm16(uint32_t a, uint16_t b) { EmitOpAbs(0x3D8166, 3, a, 2, b); }
void EmitCmpMem32Imm32(uint32_t a, uint32_t b) { EmitOpAbs(0x3D81, 2, a, 4, b); }
void EmitMovMem32Imm32(uint32_t a, uint32_t b) { EmitOpAbs(0x05C7, 2, a, 4, b); }
void EmitMovMem16Imm16(uint32_t a, uint16_t b) { EmitOpAbs(0x05C766, 3, a, 2, b); }
void EmitAddMem16Imm16(uint32_t a, uint16_t b) { EmitOpAbs(0x058166, 3, a, 2, b); }
void EmitAddMem32Imm32(uint32_t a, uint32_t b) { EmitOpAbs(0x0581, 2, a, 4, b); }
void EmitSubMem16Imm16(uint32_t a, uint16_t b) { EmitOpAbs(0x2D8166, 3, a, 2, b); }
void EmitSubMem32Imm32(uint32_t a, uint32_t b) { EmitOpAbs(0x2D81, 2, a, 4, b); }
void EmitAndMem16Imm16(uint32_t a, uint16_t b) { EmitOpAbs(0x258166, 3, a, 2, b); }
void EmitAndMem32Imm32(uint32_t a, uint32_t b) { EmitOpAbs(0x2581, 2, a, 4, b); }
void EmitOrMem16Imm16(uint32_t a, uint16_t b) { EmitOpAbs(0x0D8166, 3, a, 2, b); }
void EmitAndMem8Imm8(uint32_t a, uint8_t b) { EmitOpAbs(0x2580, 2, a, 1, b); }
void EmitCmpMem8Imm8(uint32_t a, uint8_t b) { EmitOpAbs(0x3D80, 2, a, 1, b); }
void EmitCmpMem32Imm8(uint32_t a, uint8_t b) { EmitOpAbs(0x3D83, 2, a, 1, b); }
void EmitOrMem8Imm8(uint32_t a, uint8_t b) { EmitOpAbs(0x0D80, 2, a, 1, b); }
void EmitOrMem8EaxImm8(uint8_t a) { OpImm8(0x0880, 2, a); }
void EmitDecMem16(uint32_t a) { EmitOpAbs(0x0DFF66, 3, a); }
void EmitDecMem32(uint32_t a) { EmitOpAbs(0x0DFF, 2, a); }
void EmitDecMem16b(uint32_t a) { EmitDecMem16(a); }
void EmitDecMem32b(uint32_t a) { EmitDecMem32(a); }
void EmitSeteMem8(uint32_t a) { EmitOpAbs(0x05940F, 3, a); }
void EmitSetneMem8(uint32_t a) { EmitOpAbs(0x05950F, 3, a); }
void EmitPushMem32(uint32_t a) { EmitOpAbs(0x35FF, 2, a); }
void EmitPushImm32(uint32_t a) { OpImm32(0x68, 1, a); }

// ---- Register with memory --------------------------------------------------------------------

void EmitCmpAlMem8(uint32_t a) { EmitOpAbs(0x053A, 2, a); }
void EmitCmpAxMem16(uint32_t a) { EmitOpAbs(0x053B66, 3, a); }
void EmitCmpEaxMem32(uint32_t a) { EmitOpAbs(0x053B, 2, a); }
void EmitCmpEsiMem32Eax() { Op(0x303B, 2); }

// ---- Register and immediate ------------------------------------------------------------------

void EmitAddEaxImm32(uint32_t a) { OpImm32(0x05, 1, a); }
void EmitAndEdxImm32(uint32_t a) { OpImm32(0xE281, 2, a); }
void EmitCmpEdxImm32(uint32_t a) { OpImm32(0xFA81, 2, a); }
void EmitAndEaxImm32(uint32_t a) { OpImm32(0x25, 1, a); }
void EmitAndEaxImm8(uint8_t a) { OpImm8(0xE083, 2, a); }
void EmitAndAxImm16(uint16_t a) { OpImm16(0x2566, 2, a); }
void EmitAndAlImm8(uint8_t a) { OpImm8(0x24, 1, a); }
void EmitAndAhImm8(uint8_t a) { OpImm8(0xE480, 2, a); }
void EmitRorAhImm8(uint8_t a) { OpImm8(0xCCC0, 2, a); }
void EmitAddAhImm8(uint8_t a) { OpImm8(0xC480, 2, a); }
void EmitShrEaxImm8(uint8_t a) { OpImm8(0xE8C1, 2, a); }
void EmitShlAhImm8(uint8_t a) { OpImm8(0xE4C0, 2, a); }
void EmitCmpEbxImm32(uint32_t a) { OpImm32(0xFB81, 2, a); }
void EmitCmpEbxImm8(uint8_t a) { OpImm8(0xFB83, 2, a); }
void EmitShlEbxImm8(uint8_t a) { OpImm8(0xE3C1, 2, a); }
void EmitAndSiImm16(uint16_t a) { OpImm16(0xE68166, 3, a); }
void EmitAndEsiImm32(uint32_t a) { OpImm32(0xE681, 2, a); }
void EmitAddSiImm16(uint16_t a) { OpImm16(0xC68166, 3, a); }
void EmitAddEsiImm32(uint32_t a) { OpImm32(0xC681, 2, a); }
void EmitShrSiImm8(uint8_t a) { OpImm8(0xEEC166, 3, a); }
void EmitShlEdiImm8(uint8_t a) { OpImm8(0xE7C1, 2, a); }
void EmitAndDiImm16(uint16_t a) { OpImm16(0xE78166, 3, a); }
void EmitAndEdiImm32(uint32_t a) { OpImm32(0xE781, 2, a); }

// ---- Register and register -------------------------------------------------------------------

void EmitMovEaxEsi() { Op(0xF089, 2); }
void EmitMovEdxEsi() { Op(0xF289, 2); }
void EmitXorEdxEdx() { Op(0xD231, 2); }
void EmitTestDlDl() { Op(0xD284, 2); }
void EmitMovAhAl() { Op(0xE08A, 2); }
void EmitOrAhAl() { Op(0xE00A, 2); }
void EmitNotAl() { Op(0xD0F6, 2); }
void EmitSubEaxEdx() { Op(0xC22B, 2); }
void EmitBswapEax() { Op(0xC80F, 2); }
void EmitBswapAx() { Op(0xC80F66, 3); }
void EmitMovzxEaxAx() { Op(0xC0B70F, 3); }
void EmitSetoAh() { Op(0xC4900F, 3); }
void EmitMovAlAh() { Op(0xE088, 2); }
void EmitAddEaxEdx() { Op(0xD001, 2); }
void EmitSubEbxEax() { Op(0xC329, 2); }
void EmitAddEbxEax() { Op(0xC301, 2); }
void EmitMovEdxEbx() { Op(0xDA89, 2); }
void EmitMovEdxEdi() { Op(0xFA89, 2); }
void EmitMovEcxEbx() { Op(0xD989, 2); }
void EmitAndEsiEax() { Op(0xF023, 2); }
void EmitPushEsi() { Op(0x56, 1); }
void EmitCmpEsiEdi() { Op(0xFE39, 2); }
void EmitMovEsiEax() { Op(0xF08B, 2); }
void EmitAddEsiEax() { Op(0xF003, 2); }
void EmitAddEdiEsi() { Op(0xF701, 2); }
void EmitXorEsiEsi() { Op(0xF633, 2); }
void EmitAddEsiEdi() { Op(0xF703, 2); }
void EmitAddSiDi() { Op(0xF70366, 3); }
void EmitSubEsiEdi() { Op(0xF72B, 2); }
void EmitPushEdi() { Op(0x57, 1); }
void EmitOrEdiEax() { Op(0xC709, 2); }
void EmitMovsxEdiDi() { Op(0xFFBF0F, 3); }
void EmitAndEdiEax() { Op(0xF823, 2); }
void EmitLahf() { Op(0x9F, 1); }
void EmitSahf() { Op(0x9E, 1); }

// ---- Control transfer ------------------------------------------------------------------------

void EmitJeShort(uint8_t a) { EmitByte2(0x74, a); }
void EmitJneShort(uint8_t a) { EmitByte2(0x75, a); }
void EmitJaeShort(uint8_t a) { EmitByte2(0x73, a); }
void EmitJlShort(uint8_t a) { EmitByte2(0x7C, a); }
void EmitJbShort(uint8_t a) { EmitByte2(0x72, a); }
void EmitJbeShort(uint8_t a) { EmitByte2(0x76, a); }
void EmitJgShort(uint8_t a) { EmitByte2(0x7F, a); }
void EmitJmpShort(uint8_t a) { EmitByte2(0xEB, a); }
void EmitJmpEax() {
    EmitNoteTransfer();
    Op(0xE0FF, 2);
}
void EmitCallRel(uint32_t target) {
    EmitNoteTransfer();
    Put8(0xE8);
    PutRel32(target);
}
void EmitJmpRel(uint32_t target) {
    EmitNoteTransfer();
    Put8(0xE9);
    PutRel32(target);
}
void EmitRet() {
    EmitNoteTransfer();
    Put8(0xC3);
}

uint32_t EmitTransferCount() { return transfers; }
void EmitNoteTransfer() { ++transfers; }
void EmitNop() { Put8(0x90); }

// ---- Pairs -----------------------------------------------------------------------------------

void EmitCopyMem8(uint32_t a, uint32_t b) { EmitMovAlMem8(b), EmitMovMem8Al(a); }
void EmitCopyMem16(uint32_t a, uint32_t b) { EmitMovAxMem16(b), EmitMovMem16Ax(a); }
void EmitCopyMem32(uint32_t a, uint32_t b) { EmitMovEaxMem32(b), EmitMovMem32Eax(a); }
void EmitCopyMem16ViaSi(uint32_t a, uint32_t b) { EmitMovSiMem16(b), EmitMovMem16Si(a); }
void EmitCopyMem32ViaEsi(uint32_t a, uint32_t b) { EmitMovEsiMem32(b), EmitMovMem32Esi(a); }

// ---- Labels ----------------------------------------------------------------------------------

void tEmitLabel::Refer() {
    if (target_ != nullptr) {
        const int64_t disp = target_ - (EmitCursor + 4);
        assert(disp >= INT32_MIN && disp <= INT32_MAX);
        Put32(static_cast<uint32_t>(static_cast<int32_t>(disp)));
        return;
    }
    assert(fixupCount_ < kMaxFixups && "too many jumps to one unbound label");
    fixups_[fixupCount_++] = EmitCursor;
    Put32(0);
}

void tEmitLabel::Jump(tEmitCondition condition) {
    Put8(0x0F), Put8(0x80 | condition);
    Refer();
}

void tEmitLabel::Jump() {
    Put8(0xE9);
    Refer();
}

void tEmitLabel::Bind() {
    target_ = EmitCursor;
    for (int i = 0; i < fixupCount_; ++i) {
        const auto disp = static_cast<int32_t>(target_ - (fixups_[i] + 4));
        std::memcpy(EmitWritable(fixups_[i]), &disp, 4);
    }
    fixupCount_ = 0;
}

} // namespace velmoran::x86
