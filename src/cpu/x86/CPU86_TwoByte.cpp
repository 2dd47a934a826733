#include "cpu/x86/CPU86_TwoByte.h"

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_CycleTables.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_Rows.h"
#include "cpu/x86/CPU86_Translator.h"

namespace velmoran::x86 {

namespace {

using namespace rows;

constexpr tFamily kFamilies[] = {&ConditionRows, &BitRows, &ExtendedAluRows, &ControlRows, &SegmentRows0F};

// Built on first use, as the one-byte table is.
const tRowTable& Dispatch() {
    static const tRowTable table = BuildRowTable(kFamilies);
    return table;
}

// Below the 386 only the 286's system rows exist: the descriptor-table
// groups, LAR, LSL, its LOADALL and CLTS.
bool On286(uint8_t second) { return second <= 0x03 || second == 0x05 || second == 0x06; }

tRow Escape(uint16_t) {
    if (!Xlat86_Need286()) return tRow::Done;
    Xlat86_Translate0F();
    return tRow::Done;
}

constexpr tRowRange kEscapeRows[] = {{0x0F, 0x0F, 1, &Escape}};

} // namespace

std::span<const tRowRange> rows::EscapeRows() { return kEscapeRows; }

void Xlat86_Translate0F() {
    uint8_t second = 0;
    if (!CPU86_FetchCodeByte(second)) return;
    Xlat86_CycleIndex = static_cast<uint16_t>(kCycle0FBase + second);
    if (ModelOf(cpu->CoreID) < tCPU86Model::I386 && !On286(second)) {
        CPU86_RaiseUD();
        return;
    }
    Dispatch()[second | Xlat86_DispatchBase](second | Xlat86_DispatchBase);
}

} // namespace velmoran::x86
