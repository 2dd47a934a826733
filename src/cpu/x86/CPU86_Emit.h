// The host-code emitters: each appends one x86-64 instruction (or one fixed
// pair) at EmitCursor and moves the cursor past it. Translated code is built
// only from these, so their encodings are a format other units rely on: a
// dword memory-immediate form is 10 bytes with its immediate at +6, a word
// form 9 bytes with its immediate at +7, CALL rel32 5 bytes, a short jump 2.
// An absolute operand [a] is ModRM 05 (RIP-relative): its disp32 is a minus
// the address of the byte after the whole instruction, so the lengths stay
// those of absolute addressing. Every address an emitter takes is a low
// (arena) address; debug builds assert that a displacement fits.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velmoran::x86 {

// Where the next byte runs; it is stored at EmitCursor + EmitWriteDelta, the
// writable view of the same code.
extern uint8_t* EmitCursor;
extern ptrdiff_t EmitWriteDelta;
// The emitters write no byte at or past EmitLimit: a write that would is
// dropped, the cursor stays, and EmitOverflowed is set, so a translation
// that outgrows its room is found and thrown away instead of running on
// into the code after it. Patches go to sites the cursor has passed and
// write at most kEmitPatchReach bytes from a site: a limit that far below
// the end of the room keeps them inside it too.
extern uint8_t* EmitLimit;
extern bool EmitOverflowed;
constexpr ptrdiff_t kEmitPatchReach = 16;

inline uint8_t* NoEmitLimit() { return reinterpret_cast<uint8_t*>(UINTPTR_MAX); }

inline void EmitAt(uint8_t* exec, ptrdiff_t writeDelta, uint8_t* limit = NoEmitLimit()) {
    EmitCursor = exec;
    EmitWriteDelta = writeDelta;
    EmitLimit = limit;
    EmitOverflowed = false;
}

// Everything EmitAt sets, kept while the emitters write elsewhere a moment.
struct tEmitPosition {
    uint8_t* cursor = EmitCursor;
    ptrdiff_t writeDelta = EmitWriteDelta;
    uint8_t* limit = EmitLimit;
    bool overflowed = EmitOverflowed;
    void Restore() const {
        EmitAt(cursor, writeDelta, limit);
        EmitOverflowed = overflowed;
    }
};

// The writable view of executable byte P.
inline uint8_t* EmitWritable(uint8_t* p) { return p + EmitWriteDelta; }

namespace emit_detail {

inline bool Room(uintptr_t bytes) {
    const auto cursor = reinterpret_cast<uintptr_t>(EmitCursor);
    const auto limit = reinterpret_cast<uintptr_t>(EmitLimit);
    if (limit >= cursor && limit - cursor >= bytes) return true;
    EmitOverflowed = true;
    return false;
}
inline void Put8(uint32_t v) {
    if (!Room(1)) return;
    *EmitWritable(EmitCursor) = static_cast<uint8_t>(v);
    ++EmitCursor;
}
inline void Put16(uint32_t v) {
    if (!Room(2)) return;
    const auto w = static_cast<uint16_t>(v);
    std::memcpy(EmitWritable(EmitCursor), &w, 2);
    EmitCursor += 2;
}
inline void Put32(uint32_t v) {
    if (!Room(4)) return;
    std::memcpy(EmitWritable(EmitCursor), &v, 4);
    EmitCursor += 4;
}
// The disp32 of an absolute operand; TailBytes (the immediate) follow it.
inline void PutAbs(uint32_t addr, int tailBytes) {
    const int64_t next = static_cast<int64_t>(reinterpret_cast<uintptr_t>(EmitCursor)) + 4 + tailBytes;
    const int64_t disp = static_cast<int64_t>(addr) - next;
    assert(disp >= INT32_MIN && disp <= INT32_MAX && "absolute operand out of RIP-relative reach");
    Put32(static_cast<uint32_t>(static_cast<int32_t>(disp)));
}
// Opcode bytes, low byte first, Count of them.
inline void PutOp(uint32_t op, int count) {
    for (int i = 0; i < count; ++i) Put8(op >> (8 * i));
}

} // namespace emit_detail

// ---- Raw writers -----------------------------------------------------------------------------
// The opcode bytes a of EmitOpN* are written low byte first; an absolute
// operand among them is written as given (the caller supplies a finished
// displacement or a guest value).
void EmitByte(uint8_t a);
void EmitWord(uint16_t a);
void EmitDword(uint32_t a);
void EmitByte2(uint8_t a, uint8_t b);
void EmitOp2Dword(uint16_t a, uint32_t b);
void EmitOp3Dword(uint32_t a, uint32_t b);
void EmitOp4Dword(uint32_t a, uint32_t b);
void EmitOp2DwordByte(uint16_t a, uint32_t b, uint8_t c);
void EmitOp3DwordByte(uint32_t a, uint32_t b, uint8_t c);
void EmitOp4DwordByte(uint32_t a, uint32_t b, uint8_t c);
void EmitOp3DwordWord(uint32_t a, uint32_t b, uint16_t c);
void EmitOp2DwordDword(uint16_t a, uint32_t b, uint32_t c);
// An instruction of OpCount opcode bytes (ModRM 05 last) on absolute operand
// Addr, followed by an immediate of ImmBytes (0, 1, 2 or 4).
void EmitOpAbs(uint32_t op, int opCount, uint32_t addr, int immBytes = 0, uint32_t imm = 0);

// ---- Loads into a fixed host register --------------------------------------------------------
void EmitMovEaxImm32(uint32_t a);
void EmitMovAlMem8(uint32_t a);
void EmitMovAhMem8(uint32_t a);
void EmitMovAxMem16(uint32_t a);
void EmitMovEaxMem32(uint32_t a);
void EmitMovzxAxMem8(uint32_t a);
void EmitMovzxEaxMem8(uint32_t a);
void EmitMovzxEaxMem16(uint32_t a);
void EmitMovsxAxMem8(uint32_t a);
void EmitMovsxEaxMem8(uint32_t a);
void EmitMovsxEaxMem16(uint32_t a);
void EmitMovEbxMem32(uint32_t a);
void EmitMovDlMem8(uint32_t a);
void EmitMovDxMem16(uint32_t a);
void EmitMovEdxMem32(uint32_t a);
void EmitMovClMem8(uint32_t a);
void EmitMovEcxMem32(uint32_t a);
void EmitMovEcxImm32(uint32_t a);
void EmitMovSiMem16(uint32_t a);
void EmitMovEsiMem32(uint32_t a);
void EmitMovEsiImm32(uint32_t a);
void EmitMovzxEsiMem16(uint32_t a);
void EmitMovDiMem16(uint32_t a);
void EmitMovEdiMem32(uint32_t a);
void EmitMovzxEdiMem16(uint32_t a);
void EmitMovzxDiMem8(uint32_t a);
void EmitMovzxEdiMem8(uint32_t a);
void EmitMovDiImm16(uint16_t a);
void EmitMovEaxMem32EdxDisp32(uint32_t a);
void EmitMovEaxMem32EdxDisp32b(uint32_t a);
void EmitMovAxMem16EdxDisp32(uint32_t a);
void EmitMovAlMem8EdxDisp32(uint32_t a);
void EmitMovzxEaxMem16EdxDisp8(uint8_t a);
void EmitMovzxEaxMem8EdxDisp8(uint8_t a);
void EmitMovDlMem8EcxDisp8(uint8_t a);
void EmitMovDlMem8Eax();
void EmitAddEdxMem32EaxDisp8(uint8_t a);
void EmitLeaEaxEax8Disp32(uint32_t a);
void EmitLeaEsiEsiEdiDisp32(uint8_t scale, uint32_t b);

// ---- Stores from a fixed host register -------------------------------------------------------
void EmitMovMem8Al(uint32_t a);
void EmitMovMem8Ah(uint32_t a);
void EmitMovMem16Ax(uint32_t a);
void EmitMovMem32Eax(uint32_t a);
void EmitAddMem32Eax(uint32_t a);
void EmitMovMem32EdxDisp32Eax(uint32_t a);
void EmitMovMem32Ebx(uint32_t a);
void EmitMovMem16Dx(uint32_t a);
void EmitMovMem32Edx(uint32_t a);
void EmitMovMem8EaxDl();
void EmitMovMem32Ecx(uint32_t a);
void EmitMovMem16Si(uint32_t a);
void EmitMovMem32Esi(uint32_t a);
void EmitAddMem32Esi(uint32_t a);
void EmitMovMem32Edi(uint32_t a);

// ---- Operations on an absolute memory operand ------------------------------------------------
void EmitMovMem8Imm8(uint32_t a, uint8_t b);
void EmitTestMem8Imm8(uint32_t a, uint8_t b);
void EmitTestMem16Imm16(uint32_t a, uint16_t b);
void EmitTestMem32Imm32(uint32_t a, uint32_t b);
void EmitCmpMem16Imm16(uint32_t a, uint16_t b);
void EmitCmpMem32Imm32(uint32_t a, uint32_t b);
void EmitMovMem32Imm32(uint32_t a, uint32_t b);
void EmitMovMem16Imm16(uint32_t a, uint16_t b);
void EmitAddMem16Imm16(uint32_t a, uint16_t b);
void EmitAddMem32Imm32(uint32_t a, uint32_t b);
void EmitSubMem16Imm16(uint32_t a, uint16_t b);
void EmitSubMem32Imm32(uint32_t a, uint32_t b);
void EmitAndMem16Imm16(uint32_t a, uint16_t b);
void EmitAndMem32Imm32(uint32_t a, uint32_t b);
void EmitOrMem16Imm16(uint32_t a, uint16_t b);
void EmitAndMem8Imm8(uint32_t a, uint8_t b);
void EmitCmpMem8Imm8(uint32_t a, uint8_t b);
void EmitCmpMem32Imm8(uint32_t a, uint8_t b);
void EmitOrMem8Imm8(uint32_t a, uint8_t b);
void EmitOrMem8EaxImm8(uint8_t a);
void EmitDecMem16(uint32_t a);
void EmitDecMem32(uint32_t a);
void EmitDecMem16b(uint32_t a);
void EmitDecMem32b(uint32_t a);
void EmitSeteMem8(uint32_t a);
void EmitSetneMem8(uint32_t a);
// Push 8-byte slots; the bytes are those of the 32-bit forms.
void EmitPushMem32(uint32_t a);
void EmitPushImm32(uint32_t a);

// ---- Comparisons of a register with memory ---------------------------------------------------
void EmitCmpAlMem8(uint32_t a);
void EmitCmpAxMem16(uint32_t a);
void EmitCmpEaxMem32(uint32_t a);
void EmitCmpEsiMem32Eax();

// ---- Register and immediate ------------------------------------------------------------------
void EmitAddEaxImm32(uint32_t a);
void EmitAndEdxImm32(uint32_t a);
void EmitCmpEdxImm32(uint32_t a);
void EmitAndEaxImm32(uint32_t a);
void EmitAndEaxImm8(uint8_t a);
void EmitAndAxImm16(uint16_t a);
void EmitAndAlImm8(uint8_t a);
void EmitAndAhImm8(uint8_t a);
void EmitRorAhImm8(uint8_t a);
void EmitAddAhImm8(uint8_t a);
void EmitShrEaxImm8(uint8_t a);
void EmitShlAhImm8(uint8_t a);
void EmitCmpEbxImm32(uint32_t a);
void EmitCmpEbxImm8(uint8_t a);
void EmitShlEbxImm8(uint8_t a);
void EmitAndSiImm16(uint16_t a);
void EmitAndEsiImm32(uint32_t a);
void EmitAddSiImm16(uint16_t a);
void EmitAddEsiImm32(uint32_t a);
void EmitShrSiImm8(uint8_t a);
void EmitShlEdiImm8(uint8_t a);
void EmitAndDiImm16(uint16_t a);
void EmitAndEdiImm32(uint32_t a);

// ---- Register and register, flag transfer ----------------------------------------------------
void EmitMovEaxEsi();
void EmitMovEdxEsi();
void EmitXorEdxEdx();
void EmitTestDlDl();
void EmitMovAhAl();
void EmitOrAhAl();
void EmitNotAl();
void EmitSubEaxEdx();
void EmitBswapEax();
void EmitBswapAx();
void EmitMovzxEaxAx();
void EmitSetoAh();
void EmitMovAlAh();
void EmitAddEaxEdx();
void EmitSubEbxEax();
void EmitAddEbxEax();
void EmitMovEdxEbx();
void EmitMovEdxEdi();
void EmitMovEcxEbx();
void EmitAndEsiEax();
void EmitPushEsi();
void EmitCmpEsiEdi();
void EmitMovEsiEax();
void EmitAddEsiEax();
void EmitAddEdiEsi();
void EmitXorEsiEsi();
void EmitAddEsiEdi();
void EmitAddSiDi();
void EmitSubEsiEdi();
void EmitPushEdi();
void EmitOrEdiEax();
void EmitMovsxEdiDi();
void EmitAndEdiEax();
void EmitLahf();
void EmitSahf();

// ---- Control transfer ------------------------------------------------------------------------
// Short jumps take the displacement byte from the caller: these are the
// fixed-length skips other units count on.
void EmitJeShort(uint8_t a);
void EmitJneShort(uint8_t a);
void EmitJaeShort(uint8_t a);
void EmitJlShort(uint8_t a);
void EmitJbShort(uint8_t a);
void EmitJbeShort(uint8_t a);
void EmitJgShort(uint8_t a);
void EmitJmpShort(uint8_t a);
void EmitJmpEax();
// Target is arena code (a run, a veneer or a stub entry).
void EmitCallRel(uint32_t target);
void EmitJmpRel(uint32_t target);
void EmitRet();
// Calls, returns and jumps out of the code being emitted, counted: code
// between two equal counts runs straight through (short jumps and labels
// within an instruction do not count). Emitters of other such transfers
// note them.
uint32_t EmitTransferCount();
void EmitNoteTransfer();
void EmitNop();

// ---- Pairs (a destination, b source) ---------------------------------------------------------
void EmitCopyMem8(uint32_t a, uint32_t b);
void EmitCopyMem16(uint32_t a, uint32_t b);
void EmitCopyMem32(uint32_t a, uint32_t b);
void EmitCopyMem16ViaSi(uint32_t a, uint32_t b);
void EmitCopyMem32ViaEsi(uint32_t a, uint32_t b);

// ---- Labels ----------------------------------------------------------------------------------
// Every internal jump whose length nothing relies on goes through a label,
// never a literal displacement: jumps may be emitted before or after Bind.
enum tEmitCondition : uint8_t {
    ecOverflow = 0x0,
    ecBelow = 0x2,
    ecAboveEqual = 0x3,
    ecEqual = 0x4,
    ecNotEqual = 0x5,
    ecBelowEqual = 0x6,
    ecAbove = 0x7,
    ecSign = 0x8,
    ecNotSign = 0x9,
    ecLess = 0xC,
    ecGreaterEqual = 0xD,
    ecLessEqual = 0xE,
    ecGreater = 0xF,
};

class tEmitLabel {
public:
    // Jcc rel32 / JMP rel32 to this label.
    void Jump(tEmitCondition condition);
    void Jump();
    // The label is the cursor; earlier jumps are patched now.
    void Bind();
    bool Bound() const { return target_ != nullptr; }

private:
    void Refer();

    static constexpr int kMaxFixups = 8;
    uint8_t* target_ = nullptr;
    uint8_t* fixups_[kMaxFixups] = {};
    int fixupCount_ = 0;
};

} // namespace velmoran::x86
