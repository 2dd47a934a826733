#include "cpu/x86/CPU86_OneByte.h"

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_CycleTables.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_Operands.h"
#include "cpu/x86/CPU86_Rows.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_XlatState.h"

#include <algorithm>

namespace velmoran::x86 {

namespace rows {

namespace {

// The prefixes of the instruction being translated: each applies once.
bool segmentOverride = false;
bool seen66 = false;
bool seen67 = false;
tRepPrefix repPrefix = tRepPrefix::None;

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

// A repeated instruction ends its run: each pass comes back through the loop.
tRow RepeatPrefix(uint16_t index) {
    Xlat86_BlockContinues = false;
    repPrefix = (index & 1) != 0 ? tRepPrefix::RepE : tRepPrefix::RepNE;
    Xlat86_EmitFpuOff();
    return tRow::Prefix;
}

constexpr tRowRange kPrefixRows[] = {
    {0x26, 0x3E, 8, &SegPrefix},         {0x64, 0x65, 1, &SegPrefix},    {0x66, 0x66, 1, &OperandSizePrefix},
    {0x67, 0x67, 1, &AddressSizePrefix}, {0xF2, 0xF3, 1, &RepeatPrefix},
};

} // namespace

std::span<const tRowRange> PrefixRows() { return kPrefixRows; }
tRepPrefix RepPrefix() { return repPrefix; }

} // namespace rows

namespace {

using namespace rows;

constexpr tFamily kFamilies[] = {
    &AluRows,       //
    &MoveRows,      //
    &BranchRows,    //
    &SystemRows,    //
    &GroupRows,     //
    &StringRows,    //
    &SegmentRows,   //
    &EscapeRows,    //
    &StackRows,     //
    &CallRows,      //
    &AdjustRows,    //
    &BoundImulRows, //
    &PortRows,      //
    &InsOutsRows,   //
    &InterruptRows, //
    &PrefixRows,    //
    &FpuRows,       //
};

// Built when the first instruction is translated, not at the start of every
// program.
const tRowTable& Dispatch() {
    static const tRowTable table = BuildRowTable(kFamilies);
    return table;
}

} // namespace

tXlatResult Xlat86_TranslateInstruction() {
    rows::segmentOverride = rows::seen66 = rows::seen67 = false;
    rows::repPrefix = tRepPrefix::None;
    const tRowTable& dispatch = Dispatch();
    for (;;) {
        Xlat86_OperandKind = okRegister;
        uint8_t opcode = 0;
        if (!CPU86_FetchCodeByte(opcode)) break;
        if (tCPU_CacheEntry* head = cells->CurEntry) head->LastOpcode = opcode;
        Xlat86_CycleIndex = opcode;
        const tRow row = dispatch[opcode | Xlat86_DispatchBase](opcode | Xlat86_DispatchBase);
        if (row == tRow::Done) break;
        // A prefix charges its own cycles, then the next byte is fetched.
        if (tCPU_CacheEntry* head = cells->CurEntry)
            head->Cycles = static_cast<uint16_t>(
                std::min<uint32_t>(head->Cycles + CPU86_CycleTable.Cost[opcode][0], 0xFFFF));
        if (Xlat86_InstrLength >= kLongestPrefixRun) break;
    }
    return rows::segmentOverride ? tXlatResult::SegmentPrefix : tXlatResult::Done;
}

} // namespace velmoran::x86