// The PDP-11 core (the basic instruction set with SOB, XOR, SXT, MTPS, MFPS
// and RTT, as on an LSI-11 without EIS): one static CPU record, the common
// header followed by the PSW and R0-R7, which the framework drives through
// CurrentCPU once a machine script imports "CPU_PDP11". Every device is
// memory-mapped: the core uses no port callback.
#pragma once

#include "machine/CPU_Common.h"

#include <cstdint>

namespace velmoran {

// PSW bits: the condition codes, T and the priority.
enum tPDPFlags : uint16_t {
    PDP_C = 0x0001,
    PDP_V = 0x0002,
    PDP_Z = 0x0004,
    PDP_N = 0x0008,
    PDP_T = 0x0010,
    PDP_Priority = 0x00E0,
    // The LSI-11 has one interrupt level: priority 4 or more masks it.
    PDP_IRQMask = 0x0080,
};

constexpr int kPDPSP = 6;
constexpr int kPDPPC = 7;

struct tCPUPDPState : tCPUContext {
    uint32_t PSWMask = 0;  // the PSW bits PDP_SetPSW may change: the low byte
    int32_t Budget = 0;    // cycles granted to the running Execute
    int32_t Remaining = 0; // cycles still to run in it; may go negative
    uint16_t PSW = 0;
    uint16_t R[8] = {}; // R6 is SP, R7 is PC
};

namespace pdp11 {
// The one PDP-11 record; every operation and instruction works on it directly.
extern tCPUPDPState cpu;
} // namespace pdp11

// Fills the record's operations and header fields and returns it; the loader
// then wires the host callbacks and calls Init, which resets the processor
// (registers 0, PSW 000340: execution starts at 0 with interrupts masked).
tCPUPDPState* PDP_CreateCore();
bool PDP_IsCore(const tCPUContext* context);
// The holder the script object takes as its native object; it refers to the
// static record without owning it.
tCPU_Object& PDP_Holder();

// Every PSW load that is not a flag computation (reset, RTI, RTT, MTPS,
// vectors, scripts) goes through here: only the bits of PSWMask change.
void PDP_SetPSW(uint16_t value);
// What a script's assignment to PC does: ends a running slice after its
// current instruction, then moves PC.
void PDP_SetPC(uint16_t pc);

// Cycles an instruction word costs: 7, plus the cost of its addressing
// mode for the instructions that read or write an operand.
int32_t PDP_InstructionCycles(uint16_t word);
// The word's own entry in that cost (1 for every word), which the tracer's
// Cycles column shows.
int32_t PDP_OpcodeCost(uint16_t word);

} // namespace velmoran
