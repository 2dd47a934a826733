// The x86 event lists of the console's "Breakpoints" and "Tracing" pages:
// which processor events and faults stop the machine and which are only
// written to the console. Each checked item adds its bit to the page's
// mask; the console writes the mask into the x86 record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmoran {

struct tConsoleEventItem {
    const char* BreakText; // on "Breakpoints"
    const char* TraceText; // on "Tracing"
    uint32_t Bit;
};

struct tConsoleFaultItem {
    const char* Text;
    uint32_t Bit;
};

constexpr size_t kConsoleEventCount = 9;
constexpr size_t kConsoleFaultCount = 7;
// "SELECT ALL" on an event list checks the mode switches, the task switch
// and the paging change: the first five items.
constexpr size_t kConsoleSelectAllEvents = 5;

using tConsoleEventChecks = std::array<bool, kConsoleEventCount>;
using tConsoleFaultChecks = std::array<bool, kConsoleFaultCount>;

const std::array<tConsoleEventItem, kConsoleEventCount>& ConsoleEventItems();
const std::array<tConsoleFaultItem, kConsoleFaultCount>& ConsoleFaultItems();

// The mask of a page: the bits of every checked item of its two lists.
uint32_t ConsoleEventMask(const tConsoleEventChecks& events, const tConsoleFaultChecks& faults);

} // namespace velmoran
