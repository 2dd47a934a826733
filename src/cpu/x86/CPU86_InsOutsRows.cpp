// The port string rows of the one-byte map: INS and OUTS in byte, word and
// dword widths, with 16- or 32-bit addresses. Each element is a call of a
// run-time routine; under REP one element per pass through the string rows'
// plain REP tail, so interrupts, faults and slice ends fall between elements.
#include "cpu/x86/CPU86_InsOutsRows.h"

#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_MemoryScheme.h"
#include "cpu/x86/CPU86_Operands.h"
#include "cpu/x86/CPU86_PortIO.h"
#include "cpu/x86/CPU86_RoutineKit.h"
#include "cpu/x86/CPU86_Rows.h"
#include "cpu/x86/CPU86_StringMemory.h"
#include "cpu/x86/CPU86_StringRows.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_WideMemory.h"
#include "cpu/x86/CPU86_XlatState.h"

namespace velmoran::x86 {

namespace {

constexpr uint32_t kFlagDF = 0x400;

// An index register as the address size sees it: the whole register, or
// its low word with the upper word kept.
template <bool Address32>
uint32_t IndexOf(uint32_t reg) {
    return Address32 ? reg : reg & 0xFFFF;
}
template <unsigned N, bool Address32>
void StepIndex(uint32_t& reg) {
    const uint32_t next =
        (cpu->EFLAGS & kFlagDF) != 0 ? IndexOf<Address32>(reg) - N : IndexOf<Address32>(reg) + N;
    reg = Address32 ? next : (reg & 0xFFFF0000u) | (next & 0xFFFF);
}

template <unsigned N>
bool ReadElement(tCPU86SegReg* seg, uint32_t offset, uint32_t* value) {
    if constexpr (N == 1) return CPU86_ReadByte(seg, offset, reinterpret_cast<uint8_t*>(value));
    if constexpr (N == 2) return CPU86_ReadWord(seg, offset, reinterpret_cast<uint16_t*>(value));
    if constexpr (N == 4) return CPU86_ReadDword(seg, offset, value);
}

template <unsigned N>
void InPort() noexcept {
    if constexpr (N == 1) CPU86_InPort8();
    if constexpr (N == 2) CPU86_InPort16();
    if constexpr (N == 4) CPU86_InPort32();
}

template <unsigned N>
void OutPort() noexcept {
    if constexpr (N == 1) CPU86_OutPort8();
    if constexpr (N == 2) CPU86_OutPort16();
    if constexpr (N == 4) CPU86_OutPort32();
}

} // namespace

template <unsigned N, bool Address32>
void CPU86_Ins() noexcept {
    tCPU86State& c = *cpu;
    tCPU86Cells& s = *cells;
    const uint32_t offset = IndexOf<Address32>(c.EDI);
    if (!memory::CheckWrite<N>(c.ES, offset)) return;
    s.OpTemp[2] = c.EDX & 0xFFFF;
    InPort<N>();
    if (CPU86_FaultPending()) return;
    if (!CPU86_WriteElement<N>(&c.ES, offset, s.OpTemp[0]) || CPU86_FaultPending()) return;
    StepIndex<N, Address32>(c.EDI);
}

template <unsigned N, bool Address32>
void CPU86_Outs() noexcept {
    tCPU86State& c = *cpu;
    tCPU86Cells& s = *cells;
    if (!ReadElement<N>(s.OperandSeg, IndexOf<Address32>(c.ESI), &s.OpTemp[0]) || CPU86_FaultPending())
        return;
    s.OpTemp[2] = c.EDX & 0xFFFF;
    OutPort<N>();
    if (CPU86_FaultPending()) return;
    StepIndex<N, Address32>(c.ESI);
}

#define VELMORAN_PORT_STRING(routine)                                                                        \
    template void routine<1, false>() noexcept;                                                              \
    template void routine<2, false>() noexcept;                                                              \
    template void routine<4, false>() noexcept;                                                              \
    template void routine<1, true>() noexcept;                                                               \
    template void routine<2, true>() noexcept;                                                               \
    template void routine<4, true>() noexcept;
VELMORAN_PORT_STRING(CPU86_Ins)
VELMORAN_PORT_STRING(CPU86_Outs)
#undef VELMORAN_PORT_STRING

// ---- Rows ------------------------------------------------------------------------------------

namespace rows {

namespace {

using tElement = void (*)() noexcept;

constexpr tElement kIns[2][3] = {
    {&CPU86_Ins<1, false>, &CPU86_Ins<2, false>, &CPU86_Ins<4, false>},
    {&CPU86_Ins<1, true>, &CPU86_Ins<2, true>, &CPU86_Ins<4, true>},
};
constexpr tElement kOuts[2][3] = {
    {&CPU86_Outs<1, false>, &CPU86_Outs<2, false>, &CPU86_Outs<4, false>},
    {&CPU86_Outs<1, true>, &CPU86_Outs<2, true>, &CPU86_Outs<4, true>},
};

// 6Ch-6Fh: no such instructions before the 286 (the 32-bit forms are only
// reachable on a 386 anyway). OUTS reads from the data segment, overrides
// included; INS always writes ES. Without REP the element and a fault
// check; under REP a zero-count exit, the element and the plain tail.
template <bool Out>
tRow PortString(uint16_t index) {
    if (index < 0x100 && !Xlat86_Need286()) return tRow::Done;
    if (Out) {
        Xlat86_EmitSegmentStore(cpu->DataSeg);
        EndRunAfterPortWrite();
    }
    const bool address32 = CPU86_AddressSize32 != 0;
    const tElement element = (Out ? kOuts : kIns)[address32 ? 1 : 0][static_cast<unsigned>(PairWidth(index))];
    if (RepPrefix() == tRepPrefix::None) {
        Xlat86_EmitHelperCall(element);
        Xlat86_EmitFaultCheck();
        return tRow::Done;
    }
    Xlat86_OperandKind = okBothColumns;
    const uint32_t ecx = LowAddress(&cpu->ECX);
    if (address32)
        EmitCmpMem32Imm32(ecx, 0);
    else
        EmitCmpMem16Imm16(ecx, 0);
    Xlat86_EmitExitJe();
    Xlat86_EmitHelperCall(element);
    if (address32)
        Xlat86_EmitRepLoop32(true);
    else
        Xlat86_EmitRepLoop16(true);
    return tRow::Done;
}

constexpr tRowRange kRows[] = {
    {0x6C, 0x6D, 1, &PortString<false>},
    {0x6E, 0x6F, 1, &PortString<true>},
};

} // namespace

std::span<const tRowRange> InsOutsRows() { return kRows; }

} // namespace rows

} // namespace velmoran::x86
