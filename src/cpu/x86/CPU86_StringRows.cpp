// The string rows of the one-byte map: MOVS, CMPS, STOS, LODS and SCAS in
// byte, word and dword widths, with 16- or 32-bit addresses. Without REP
// one element is inline code plus a run-time step of the index registers
// by DF. REP MOVS, STOS and LODS call a batch routine sized from the budget;
// REP CMPS and SCAS do one element per pass. Every pass re-enters the
// instruction, so interrupts, faults and slice ends fall between passes.
#include "cpu/x86/CPU86_StringRows.h"

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_CodeCache.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Flags.h"
#include "cpu/x86/CPU86_LazyFlags.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_MemoryEmit.h"
#include "cpu/x86/CPU86_Operands.h"
#include "cpu/x86/CPU86_Rows.h"
#include "cpu/x86/CPU86_StringMemory.h"
#include "cpu/x86/CPU86_Thunks.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_WideMemory.h"
#include "cpu/x86/CPU86_XlatState.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

namespace velmoran::x86 {

namespace {

constexpr uint32_t kFlagDF = 0x400;
constexpr uint8_t kFlagZF = 0x40;
// PendingVector AND this is 0 while an exception or a break (0 to 511) waits.
constexpr uint32_t kExceptionPendingMask = 0xFFFFFE00u;

bool ExceptionPending() { return (static_cast<uint32_t>(cells->PendingVector) & kExceptionPendingMask) == 0; }

// ---- Run time -----------------------------------------------------------------------------

// An index or count register as the address size sees it: the whole
// register, or its low word with the upper word kept.
template <bool Address32>
struct tIndex {
    static uint32_t Get(uint32_t reg) { return Address32 ? reg : reg & 0xFFFF; }
    static void Set(uint32_t& reg, uint32_t value) {
        reg = Address32 ? value : (reg & 0xFFFF0000u) | (value & 0xFFFF);
    }
    static void Step(uint32_t& reg, int32_t by) { Set(reg, Get(reg) + static_cast<uint32_t>(by)); }
    // Elements of N bytes from Offset before a 16-bit offset wraps; an
    // element that straddles the wrap goes alone (and meets the limit).
    template <unsigned N>
    static uint32_t BeforeWrap(uint32_t offset) {
        if (Address32) return 0xFFFFFFFFu;
        return std::max<uint32_t>((0x10000 - Get(offset)) / N, 1);
    }
};

template <unsigned N>
using tElement = std::conditional_t<N == 1, uint8_t, std::conditional_t<N == 2, uint16_t, uint32_t>>;

bool ReadElement(tCPU86SegReg* seg, uint32_t offset, uint8_t* value) {
    return CPU86_ReadByte(seg, offset, value);
}
bool ReadElement(tCPU86SegReg* seg, uint32_t offset, uint16_t* value) {
    return CPU86_ReadWord(seg, offset, value);
}
bool ReadElement(tCPU86SegReg* seg, uint32_t offset, uint32_t* value) {
    return CPU86_ReadDword(seg, offset, value);
}

template <unsigned N>
bool MoveElement(tCPU86SegReg* src, tCPU86SegReg* dst, uint32_t srcOffset, uint32_t dstOffset) {
    if constexpr (N == 1) return CPU86_MoveByte(src, dst, srcOffset, dstOffset);
    if constexpr (N == 2) return CPU86_MoveWord(src, dst, srcOffset, dstOffset);
    if constexpr (N == 4) return CPU86_MoveDword(src, dst, srcOffset, dstOffset);
}

template <unsigned N>
uint32_t MoveRun(tCPU86SegReg* src, tCPU86SegReg* dst, uint32_t srcOffset, uint32_t dstOffset,
                 uint32_t count) {
    if constexpr (N == 1) return CPU86_MoveBytes(src, dst, srcOffset, dstOffset, count);
    if constexpr (N == 2) return CPU86_MoveWords(src, dst, srcOffset, dstOffset, count);
    if constexpr (N == 4) return CPU86_MoveDwords(src, dst, srcOffset, dstOffset, count);
}

template <unsigned N>
uint32_t FillRun(tCPU86SegReg* seg, uint32_t offset, uint32_t value, uint32_t count) {
    if constexpr (N == 1) return CPU86_FillBytes(seg, offset, value, count);
    if constexpr (N == 2) return CPU86_FillWords(seg, offset, value, count);
    if constexpr (N == 4) return CPU86_FillDwords(seg, offset, value, count);
}

// Upwards MOVS and STOS in pieces of whole KBs; answers the elements left
// when a fault (or a break) stopped them.
template <tStringOp Op, unsigned N, bool Address32>
uint32_t RunUpwards(uint32_t batch) {
    using I = tIndex<Address32>;
    tCPU86State& c = *cpu;
    while (batch > 0) {
        uint32_t piece = std::min(batch, I::template BeforeWrap<N>(c.EDI));
        uint32_t done = 0;
        if constexpr (Op == tStringOp::Movs) {
            piece = std::min(piece, I::template BeforeWrap<N>(c.ESI));
            done = MoveRun<N>(cells->OperandSeg, &c.ES, I::Get(c.ESI), I::Get(c.EDI), piece);
            I::Step(c.ESI, static_cast<int32_t>(done * N));
        } else {
            done = FillRun<N>(&c.ES, I::Get(c.EDI), c.EAX, piece);
        }
        I::Step(c.EDI, static_cast<int32_t>(done * N));
        batch -= done;
        if (ExceptionPending() || done == 0) return batch;
    }
    return 0;
}

// One element at a time, in either direction (LODS always).
template <tStringOp Op, unsigned N, bool Address32>
uint32_t RunSingly(uint32_t batch) {
    using I = tIndex<Address32>;
    tCPU86State& c = *cpu;
    const int32_t step = (c.EFLAGS & kFlagDF) != 0 ? -static_cast<int32_t>(N) : static_cast<int32_t>(N);
    for (; batch > 0; --batch) {
        if constexpr (Op == tStringOp::Movs) {
            MoveElement<N>(cells->OperandSeg, &c.ES, I::Get(c.ESI), I::Get(c.EDI));
        } else if constexpr (Op == tStringOp::Stos) {
            CPU86_WriteElement<N>(&c.ES, I::Get(c.EDI), c.EAX);
        } else {
            tElement<N> value = 0;
            if (ReadElement(cells->OperandSeg, I::Get(c.ESI), &value)) {
                if constexpr (N == 4)
                    c.EAX = value;
                else
                    c.EAX = (c.EAX & ~uint32_t{std::numeric_limits<tElement<N>>::max()}) | value;
            }
        }
        if (ExceptionPending()) return batch;
        if constexpr (Op != tStringOp::Stos) I::Step(c.ESI, step);
        if constexpr (Op != tStringOp::Lods) I::Step(c.EDI, step);
    }
    return 0;
}

} // namespace

uint32_t CPU86_RepBatchSize(uint32_t count, int32_t remaining, uint32_t p, bool trap) {
    if (count == 0) return 0;
    if (trap) return 1;
    const int64_t affordable = int64_t{remaining} / std::max<uint32_t>(p, 1) + 1;
    return static_cast<uint32_t>(std::clamp<int64_t>(affordable, 1, count));
}

template <tStringOp Op, unsigned N, bool Address32>
void CPU86_RepBatch() noexcept {
    using I = tIndex<Address32>;
    tCPU86State& c = *cpu;
    tCPU86Cells& s = *cells;
    const uint32_t count = I::Get(c.ECX);
    if (count == 0) return;
    const int64_t p = std::max<int64_t>(s.CurEntry != nullptr ? s.CurEntry->RepeatCycles : 0, 1);
    const uint32_t batch =
        CPU86_RepBatchSize(count, s.Remaining, static_cast<uint32_t>(p), (c.EFLAGS & kFlagTF) != 0);
    I::Set(c.ECX, count - batch);
    s.Remaining = static_cast<int32_t>(s.Remaining - batch * p);
    const bool upwards = Op != tStringOp::Lods && (c.EFLAGS & kFlagDF) == 0;
    const uint32_t left = upwards ? RunUpwards<Op, N, Address32>(batch) : RunSingly<Op, N, Address32>(batch);
    if (left == 0) return;
    s.Remaining = static_cast<int32_t>(s.Remaining + left * p);
    I::Set(c.ECX, I::Get(c.ECX) + left);
}

#define VELMORAN_REP_BATCH(op)                                                                               \
    template void CPU86_RepBatch<op, 1, false>() noexcept;                                                   \
    template void CPU86_RepBatch<op, 2, false>() noexcept;                                                   \
    template void CPU86_RepBatch<op, 4, false>() noexcept;                                                   \
    template void CPU86_RepBatch<op, 1, true>() noexcept;                                                    \
    template void CPU86_RepBatch<op, 2, true>() noexcept;                                                    \
    template void CPU86_RepBatch<op, 4, true>() noexcept;
VELMORAN_REP_BATCH(tStringOp::Movs)
VELMORAN_REP_BATCH(tStringOp::Stos)
VELMORAN_REP_BATCH(tStringOp::Lods)
#undef VELMORAN_REP_BATCH

// ---- REP tails -------------------------------------------------------------------------------

namespace {

enum class tRepCondition : uint8_t { None, WhileEqual, WhileNotEqual };

void EmitRepTail(bool address32, tRepCondition condition, bool checkFault) {
    Xlat86_EmitCycleCharge();
    if (checkFault) Xlat86_EmitFaultCheck();
    const uint32_t ecx = LowAddress(&cpu->ECX);
    if (address32)
        EmitDecMem32(ecx);
    else
        EmitDecMem16(ecx);
    Xlat86_EmitExitJe();
    if (condition != tRepCondition::None) {
        Xlat86_NoteFlagsTouched();
        EmitTestMem8Imm8(LowAddress(&cpu->EFLAGS), kFlagZF);
        if (condition == tRepCondition::WhileEqual)
            Xlat86_EmitExitJe();
        else
            Xlat86_EmitExitJne();
    }
    Xlat86_EmitEntryAdjust();
}

} // namespace

void Xlat86_EmitRepLoop16(bool checkFault) { EmitRepTail(false, tRepCondition::None, checkFault); }
void Xlat86_EmitRepLoop32(bool checkFault) { EmitRepTail(true, tRepCondition::None, checkFault); }
void Xlat86_EmitRepELoop16(bool checkFault) { EmitRepTail(false, tRepCondition::WhileEqual, checkFault); }
void Xlat86_EmitRepELoop32(bool checkFault) { EmitRepTail(true, tRepCondition::WhileEqual, checkFault); }
void Xlat86_EmitRepNELoop16(bool checkFault) { EmitRepTail(false, tRepCondition::WhileNotEqual, checkFault); }
void Xlat86_EmitRepNELoop32(bool checkFault) { EmitRepTail(true, tRepCondition::WhileNotEqual, checkFault); }

// ---- Rows ------------------------------------------------------------------------------------

namespace rows {

namespace {

uint32_t Cell(const void* field) { return LowAddress(field); }
uint32_t EsiCell() { return Cell(&cpu->ESI); }
uint32_t EdiCell() { return Cell(&cpu->EDI); }
uint32_t EaxCell() { return Cell(&cpu->EAX); }

bool Address32() { return CPU86_AddressSize32 != 0; }

// ADD or SUB of the element size on one or two index registers, chosen at
// run time by DF. The short jumps are the encodings' own lengths.
void EmitIndexStep(unsigned size, uint32_t first, uint32_t second = 0) {
    const bool wide = Address32();
    const unsigned regs = second != 0 ? 2 : 1;
    const uint8_t addBytes = wide ? 10 : 9; // 81 05 a32 imm32, or 66 81 05 a32 imm16
    auto each = [&](void (*word)(uint32_t, uint16_t), void (*dword)(uint32_t, uint32_t)) {
        for (uint32_t reg : {first, second}) {
            if (reg == 0) continue;
            if (wide)
                dword(reg, size);
            else
                word(reg, static_cast<uint16_t>(size));
        }
    };
    Xlat86_NoteFlagsTouched();
    EmitTestMem16Imm16(EflagsCell(), kFlagDF);
    EmitJneShort(static_cast<uint8_t>(addBytes * regs + 2));
    each(&EmitAddMem16Imm16, &EmitAddMem32Imm32);
    EmitJmpShort(static_cast<uint8_t>(addBytes * regs));
    each(&EmitSubMem16Imm16, &EmitSubMem32Imm32);
}

using tAccessEmitter = void (*)(const tCPU86SegReg*, uint32_t, uint32_t);
struct tAccessEmitters {
    tAccessEmitter read16, read32, write16, write32;
};
constexpr tAccessEmitters kAccess[3] = {
    {&Xlat86_EmitReadByte16, &Xlat86_EmitReadByte32, &Xlat86_EmitWriteByte16, &Xlat86_EmitWriteByte32},
    {&Xlat86_EmitReadWord16, &Xlat86_EmitReadWord32, &Xlat86_EmitWriteWord16, &Xlat86_EmitWriteWord32},
    {&Xlat86_EmitReadDword16, &Xlat86_EmitReadDword32, &Xlat86_EmitWriteDword16, &Xlat86_EmitWriteDword32},
};

void EmitRead(tWidth w, const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell) {
    const tAccessEmitters& e = kAccess[static_cast<unsigned>(w)];
    (Address32() ? e.read32 : e.read16)(seg, offsetCell, valueCell);
}

void EmitWrite(tWidth w, const tCPU86SegReg* seg, uint32_t offsetCell, uint32_t valueCell) {
    const tAccessEmitters& e = kAccess[static_cast<unsigned>(w)];
    (Address32() ? e.write32 : e.write16)(seg, offsetCell, valueCell);
}

// MOVS: the move routine from OperandSeg:SI to ES:DI, called with the NOP
// after it as its patch address (a fault ends the run there).
void EmitMove(tWidth w) {
    static const void* const kMoves[3] = {reinterpret_cast<const void*>(&CPU86_MoveByte),
                                          reinterpret_cast<const void*>(&CPU86_MoveWord),
                                          reinterpret_cast<const void*>(&CPU86_MoveDword)};
    EmitPushImm32(0);
    uint8_t* const patchImmediate = EmitCursor - 4;
    if (Address32()) {
        EmitPushMem32(EdiCell());
        EmitPushMem32(EsiCell());
    } else {
        EmitMovzxEdiMem16(EdiCell());
        EmitMovzxEsiMem16(EsiCell());
        EmitPushEdi();
        EmitPushEsi();
    }
    EmitPushImm32(Cell(&cpu->ES));
    EmitPushMem32(Cell(&cells->OperandSeg));
    EmitCallRel(HelperVeneer(kMoves[static_cast<unsigned>(w)], tHelperKind::Stack, 5));
    const uint32_t nop = LowAddress(EmitCursor);
    std::memcpy(EmitWritable(patchImmediate), &nop, 4);
    EmitNop();
}

// The flags of Left minus Right (host CMP), into EFLAGS.
void EmitCompare(tWidth w, uint32_t left, uint32_t right) {
    LoadAcc(w, left);
    EmitOnCell(0x3A, true, w, 0, right);
    Xlat86_EmitMergeFlags(kArithFlags);
}

void EmitMovsElement(tWidth w) {
    EmitMove(w);
    EmitIndexStep(Bytes(w), EsiCell(), EdiCell());
}
void EmitStosElement(tWidth w) {
    EmitWrite(w, &cpu->ES, EdiCell(), EaxCell());
    EmitIndexStep(Bytes(w), EdiCell());
}
void EmitLodsElement(tWidth w) {
    EmitRead(w, nullptr, EsiCell(), EaxCell());
    EmitIndexStep(Bytes(w), EsiCell());
}
void EmitCmpsElement(tWidth w) {
    EmitRead(w, nullptr, EsiCell(), OpTempCell());
    EmitRead(w, &cpu->ES, EdiCell(), OpTempCell() + Bytes(w));
    EmitIndexStep(Bytes(w), EsiCell(), EdiCell());
    EmitCompare(w, OpTempCell(), OpTempCell() + Bytes(w));
}
void EmitScasElement(tWidth w) {
    EmitRead(w, &cpu->ES, EdiCell(), OpTempCell());
    EmitIndexStep(Bytes(w), EdiCell());
    EmitCompare(w, EaxCell(), OpTempCell());
}

using tBatch = void (*)() noexcept;

template <tStringOp Op>
constexpr tBatch kBatches[2][3] = {
    {&CPU86_RepBatch<Op, 1, false>, &CPU86_RepBatch<Op, 2, false>, &CPU86_RepBatch<Op, 4, false>},
    {&CPU86_RepBatch<Op, 1, true>, &CPU86_RepBatch<Op, 2, true>, &CPU86_RepBatch<Op, 4, true>},
};

// MOVS, STOS and LODS: one element inline, or under REP a batch routine and
// the repeat that leaves on a fault or a zero count.
template <tStringOp Op>
tRow BatchedRow(uint16_t index) {
    const tWidth w = PairWidth(index);
    if (Op != tStringOp::Stos) Xlat86_EmitSegmentStore(cpu->DataSeg);
    if (RepPrefix() == tRepPrefix::None) {
        if constexpr (Op == tStringOp::Movs) EmitMovsElement(w);
        if constexpr (Op == tStringOp::Stos) EmitStosElement(w);
        if constexpr (Op == tStringOp::Lods) EmitLodsElement(w);
        return tRow::Done;
    }
    Xlat86_OperandKind = okBothColumns;
    Xlat86_EmitHelperCall(kBatches<Op>[Address32() ? 1 : 0][static_cast<unsigned>(w)]);
    if (Address32())
        Xlat86_EmitRepeatWhileECX();
    else
        Xlat86_EmitRepeatWhileCX();
    return tRow::Done;
}

// CMPS and SCAS: one element inline; under REP the same element behind a
// zero-count exit, then the tail of the prefix's condition.
template <void (*Element)(tWidth), bool FromDataSegment>
tRow ComparingRow(uint16_t index) {
    const tWidth w = PairWidth(index);
    if (FromDataSegment) Xlat86_EmitSegmentStore(cpu->DataSeg);
    const tRepPrefix rep = RepPrefix();
    if (rep == tRepPrefix::None) {
        Element(w);
        return tRow::Done;
    }
    Xlat86_OperandKind = okBothColumns;
    const uint32_t ecx = LowAddress(&cpu->ECX);
    if (Address32())
        EmitCmpMem32Imm32(ecx, 0);
    else
        EmitCmpMem16Imm16(ecx, 0);
    Xlat86_EmitExitJe();
    Element(w);
    const tRepCondition condition =
        rep == tRepPrefix::RepE ? tRepCondition::WhileEqual : tRepCondition::WhileNotEqual;
    EmitRepTail(Address32(), condition, false);
    return tRow::Done;
}

// INS and OUTS (6Ch-6Fh) are the port string family (CPU86_InsOutsRows.cpp).
constexpr tRowRange kStringRows[] = {
    {0xA4, 0xA5, 1, &BatchedRow<tStringOp::Movs>},
    {0xA6, 0xA7, 1, &ComparingRow<&EmitCmpsElement, true>},
    {0xAA, 0xAB, 1, &BatchedRow<tStringOp::Stos>},
    {0xAC, 0xAD, 1, &BatchedRow<tStringOp::Lods>},
    {0xAE, 0xAF, 1, &ComparingRow<&EmitScasElement, false>},
};

} // namespace

std::span<const tRowRange> StringRows() { return kStringRows; }

} // namespace rows

} // namespace velmoran::x86
