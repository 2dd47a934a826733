// The hardware task switch: far JMP and CALL through a TSS or task gate,
// interrupts through a task gate and IRET with NT set save the running task
// into its TSS and load the new one from its own.
#pragma once

#include "cpu/x86/CPU86_Segments.h"

#include <cstdint>

namespace velmoran::x86 {

// Why the switch happens: CALL and interrupts nest (back link, NT); JMP and
// IRET release the old task.
enum class tCPU86TaskReason : uint8_t { Jump = 0, Call = 1, Interrupt = 2, IRet = 3 };

// OldTR is the record's TR; NewTSS the decoded descriptor of the new TSS
// (available, or busy for IRET; present; in the GDT: the callers check).
// False only when a console break stopped the switch; every other failure
// is left in the fault queue. A failure before the new task is entered
// (its TSS too short or unreadable, the old state not saved) leaves the old
// task current; once entered, the loads that fail (LDT, segments, busy bit,
// back link) end in one #TS(new TSS) raised in the new task's context.
bool CPU86_TaskSwitch(tCPU86SegReg& oldTR, const tCPU86SegReg& newTSS, tCPU86TaskReason reason) noexcept;

} // namespace velmoran::x86
