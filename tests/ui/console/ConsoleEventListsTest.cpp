// The x86 event lists' masks: every item has its own bit, "SELECT ALL" on
// an event list means the mode, task and paging events, and no item sets a
// bit the core does not know.
#include "ui/console/ConsoleEventLists.h"
#include "ui/console/X86EventMasks.h"

#include <gtest/gtest.h>

using namespace velmoran;

namespace {

TEST(ConsoleEventListsTest, MasksAreTheBitsOfTheCheckedItems) {
    tConsoleEventChecks events{};
    tConsoleFaultChecks faults{};
    EXPECT_EQ(ConsoleEventMask(events, faults), 0u);
    events[7] = true; // Hardware Interrupt
    EXPECT_EQ(ConsoleEventMask(events, faults), 0x10000u);
    events = {};
    for (size_t i = 0; i < kConsoleSelectAllEvents; ++i) events[i] = true;
    faults[1] = true; // Page Fault
    EXPECT_EQ(ConsoleEventMask(events, faults), 0x7C0u | 0x2u);
    events.fill(true);
    faults.fill(true);
    const uint32_t all = ConsoleEventMask(events, faults);
    EXPECT_EQ(all & ~kX86AllEvents, 0u);
    EXPECT_EQ(all & 0x2000u, 0u);
    EXPECT_EQ(all, 0x1DFFFu);
}

TEST(ConsoleEventListsTest, OnlyTheLastEventReadsDifferentlyOnTheTwoPages) {
    for (size_t i = 0; i + 1 < kConsoleEventCount; ++i)
        EXPECT_STREQ(ConsoleEventItems()[i].BreakText, ConsoleEventItems()[i].TraceText);
    EXPECT_STREQ(ConsoleEventItems()[8].BreakText, "Source Code Break");
    EXPECT_STREQ(ConsoleEventItems()[8].TraceText, "Source Code Trace");
}

} // namespace
