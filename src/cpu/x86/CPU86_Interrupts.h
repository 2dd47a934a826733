// What the run loop delivers between runs: the queued fault and hardware
// interrupts. Both run outside emitted code.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// Delivers the pending event of the fault queue and drops it: an exception,
// a break (the slice ends in the console) or a retranslate request.
void DeliverFault();
// Takes the interrupt the controller offers, or clears IRQCheck when it has
// none. Having taken one, holds the next back (IntShadow, IntHoldoff).
void DeliverHardwareInt();

// Cycles of the hold-off after a hardware interrupt, in guest bytes run.
constexpr int32_t kIntHoldoffBytes = 400;

} // namespace velmoran::x86
