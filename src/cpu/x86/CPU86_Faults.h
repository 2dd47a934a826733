// The fault queue: guest exceptions are queued here, never thrown. Whatever
// detects one queues its vector and error code and ends the current
// instruction; translated code tests the pending event after every call that
// may fault and leaves its run; the loop delivers the event between runs.
// The queue also carries two pseudo-events, a break and a retranslate.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// Pseudo-events beside the vectors 0 to 255.
constexpr int32_t kBreakEvent = 256;
constexpr int32_t kRetranslateEvent = 1000;
// Ordinary events one instruction and its delivery may pile up.
constexpr uint32_t kFaultCapacity = 3;
// The error code of an event that carries none.
constexpr int32_t kNoErrorCode = -1;

// Empty queue, reporting on, nothing pending.
void CPU86_InitFaultQueue(uint32_t capacity);
// Empties the queue and gives its storage back: the module's shutdown. A
// released queue takes no event until the next InitFaultQueue.
void CPU86_ReleaseFaultQueue();
// Queues an event; an unforced one is refused while reporting is off or the
// queue holds Capacity events. True when queued.
bool CPU86_QueueFault(int32_t vector, int32_t errorCode, bool force);
// Drops the delivered event; the one below it (or none) becomes pending.
void CPU86_PopFault();
// Reporting off and on again around code that probes memory without wanting
// faults; calls nest. With Keep true they do nothing.
void CPU86_FaultsOff(bool keep = false);
void CPU86_FaultsOn(bool keep = false);
uint32_t CPU86_FaultCount();
bool CPU86_FaultsReported();

// An ordinary fault met a full queue: the instruction could not complete
// and its fault could not be delivered, so the processor shuts down. The
// delivery step asks (and clears) this before delivering anything.
bool CPU86_TakeShutdown();

// The raise routines: each queues its event and ends the current instruction
// (it did not happen). They answer False, changing nothing, while reporting
// is off. Called from translated code through helper veneers, hence noexcept.
bool CPU86_RaiseDE() noexcept;
// A debug trap after the instruction completes ends the run after it instead.
bool CPU86_RaiseDB(bool abortInstruction) noexcept;
bool CPU86_RaiseBR() noexcept;
bool CPU86_RaiseUD() noexcept;
bool CPU86_RaiseNM() noexcept;
bool CPU86_RaiseTS(uint16_t selector) noexcept;
bool CPU86_RaiseNP(uint16_t selector) noexcept;
bool CPU86_RaiseSS(uint16_t selector) noexcept;
bool CPU86_RaiseGP(uint16_t selector) noexcept;
// Page faults: CR2 := Linear; the error code is the architectural one
// (bit 0 protection violation, bit 1 write, bit 2 user mode).
bool CPU86_RaisePFReadNP(bool user, uint32_t linear) noexcept;
bool CPU86_RaisePFWriteNP(bool user, uint32_t linear) noexcept;
bool CPU86_RaisePFReadProt(bool user, uint32_t linear) noexcept;
bool CPU86_RaisePFWriteProt(bool user, uint32_t linear) noexcept;
bool CPU86_RaiseAC() noexcept;
// A stop in the debug console, queued even with reporting off or the queue
// full; ends the instruction only when asked.
bool CPU86_QueueBreak(bool abortInstruction) noexcept;
// The run ends after the current instruction and the code from the next EIP
// on is translated afresh.
bool CPU86_RequestRetranslate() noexcept;

} // namespace velmoran::x86
