// Interrupt and exception delivery: from the moment something must interrupt
// the running program to the moment the handler's first instruction is the
// next to run. The loop delivers queued faults, NMIs and hardware interrupts
// between runs; INT n, INT3, INTO and the emulator call F1h deliver from
// inside their runs. One worker, CPU86_DispatchInterrupt, does the delivery.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

enum class tCPU86IntKind : uint8_t {
    EmulatorCall = 0, // F1h ib: only the host's hook is asked
    Software = 1,     // INT n, INT3, INTO
    Hardware = 2,     // from the interrupt controller, and the NMI
    Exception = 3,    // a processor exception from the fault queue
};

// Delivers one interrupt. Cycles is set to what the delivery costs; the
// caller charges it. ErrorCode -1 means none. SkipV86Check: INT3 and INTO.
// Failures are left pending in the fault queue.
void CPU86_DispatchInterrupt(uint8_t vector, int32_t& cycles, tCPU86IntKind kind, int32_t errorCode,
                             bool skipV86Check);

// Delivers the pending event of the fault queue and drops it: an exception,
// a break (the slice ends in the console) or a retranslate request. Of the
// faults one instruction queued, the first it raised is delivered and the
// others dropped. Only a fault the delivery itself raises counts against
// it: while delivering a contributory fault or a page fault it becomes a
// double fault; while delivering the double fault it resets the processor.
void DeliverFault();
// Takes the interrupt the controller offers, or clears IRQCheck when it has
// none. Having taken one, holds the next back (IntShadow, IntHoldoff).
void DeliverHardwareInt();
// The run that has just returned left the processor resting on a HLT.
bool CPU86_Halted();
// Takes the pending NMI as vector 2 and holds further NMIs back until the
// next IRET.
void DeliverNMI();
// The processor's own reset, and the loop looks its position up anew.
void CPU86_ShutdownReset();

// CS:EIP moves to NewBase + NewOffset: the cache cursor follows within a
// page (the run loop and the chaining epilogue step from it), or is forced
// to a new lookup across pages.
void CPU86_FollowPosition(uint32_t newBase, uint32_t newOffset);

// The routines the interrupt rows call: the vector is CPU86_OpTemp's first
// byte.
extern "C" void CPU86_IntN() noexcept;
extern "C" void CPU86_IntTrap() noexcept;
extern "C" void CPU86_EmuInt() noexcept;

// An exception (not a pseudo-event) waits in the fault queue.
bool CPU86_ExceptionPending();

// Guest bytes run, after a hardware interrupt, before the next is taken.
constexpr int32_t kIntHoldoffBytes = 400;
// The NMI vector.
constexpr uint8_t kNMIVector = 2;

} // namespace velmoran::x86
