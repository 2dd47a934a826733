/*
 * Holds the two fixed tables that pair each event and fault caption with one mask bit, and ORs
 * together the bits of the checked items. A check is matched to its item by index alone, so the
 * tables and the caller's check arrays must keep the same order.
 */
#include "ui/console/ConsoleEventLists.h"

namespace velmoran {

// The first five rows must stay the ones "SELECT ALL" checks, whatever their bit values.
const std::array<tConsoleEventItem, kConsoleEventCount>& ConsoleEventItems() {
    static constexpr std::array<tConsoleEventItem, kConsoleEventCount> items = {{
        {"Switch to Real Mode", "Switch to Real Mode", 0x40},
        {"Switch to Prot.Mode", "Switch to Prot.Mode", 0x80},
        {"Switch to VM86 Mode", "Switch to VM86 Mode", 0x100},
        {"Task Switch", "Task Switch", 0x400},
        {"Paging Flag Change", "Paging Flag Change", 0x200},
        {"Read Any Port", "Read Any Port", 0x4000},
        {"Write Any Port", "Write Any Port", 0x8000},
        {"Hardware Interrupt", "Hardware Interrupt", 0x10000},
        {"Source Code Break", "Source Code Trace", 0x800},
    }};
    return items;
}

const std::array<tConsoleFaultItem, kConsoleFaultCount>& ConsoleFaultItems() {
    static constexpr std::array<tConsoleFaultItem, kConsoleFaultCount> items = {{
        {"General Prot (fGP)", 0x1},
        {"Page Fault (fPF)", 0x2},
        {"Non-Present (fNP)", 0x4},
        {"Stack Fault (fSS)", 0x8},
        {"Invalid Opcode (fUD)", 0x10},
        {"Invalid TSS (fTS)", 0x20},
        {"Bounds Check (fBR)", 0x1000},
    }};
    return items;
}

// No bit occurs twice across the two tables, so one mask can hold both lists: event 0 and fault 1
// give 0x40 | 0x2 = 0x42.
uint32_t ConsoleEventMask(const tConsoleEventChecks& events, const tConsoleFaultChecks& faults) {
    uint32_t mask = 0;
    for (size_t i = 0; i < kConsoleEventCount; ++i)
        if (events[i]) mask |= ConsoleEventItems()[i].Bit;
    for (size_t i = 0; i < kConsoleFaultCount; ++i)
        if (faults[i]) mask |= ConsoleFaultItems()[i].Bit;
    return mask;
}

} // namespace velmoran
