#include "cpu/x86/CPU86_OneByte.h"

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_CycleTables.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_Operands.h"
#include "cpu/x86/CPU86_Prefixes.h"
#include "cpu/x86/CPU86_Rows.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_XlatState.h"

#include <algorithm>

namespace velmoran::x86 {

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
    Xlat86_BeginPrefixes();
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
        if (Xlat86_InstrLength >= kLongestPrefixRun) {
            Xlat86_CutPrefixRun();
            break;
        }
    }
    return Xlat86_SegmentOverridden() ? tXlatResult::SegmentPrefix : tXlatResult::Done;
}

} // namespace velmoran::x86