// Delivery through the interrupt descriptor table: protected mode, and
// virtual-8086 mode when an interrupt is not redirected to the guest's own
// vector table. Task, interrupt and trap gates, same-level, inner-level and
// virtual-8086-to-ring-0 frames. Called by CPU86_DispatchInterrupt.
#pragma once

#include "cpu/x86/CPU86_Interrupts.h"

#include <cstdint>

namespace velmoran::x86 {

// Delivers Vector through its IDT gate. ErrorCode is pushed when Kind is
// Exception and it is not negative. A failure is left in the fault queue
// with the machine as it was before the delivery began.
void CPU86_DeliverThroughIdt(uint8_t vector, tCPU86IntKind kind, int32_t errorCode) noexcept;

// Reads the virtual-8086 redirection bit of Vector from the current 32-bit
// TSS (the 32 bytes below its I/O map). NotRedirected: the bit is 1, or the
// TSS has no room for the map. A null TR, a 16-bit TSS or a map beyond the
// TSS limit is #GP(0). Raise false: nothing is reported. False on failure.
bool CPU86_CheckIntRedirect(uint8_t vector, bool& notRedirected, bool raise) noexcept;

} // namespace velmoran::x86
