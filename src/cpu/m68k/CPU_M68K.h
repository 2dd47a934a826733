// The 68000 core: one static CPU record, the common header followed by the
// status register and D0-D7, A0-A7, which the framework drives through
// CurrentCPU once a machine script imports "CPU_M68K". Every device is
// memory-mapped: the core uses no port callback. The bus is 24 bits wide.
#pragma once

#include "machine/CPU_Common.h"

#include <cstdint>

namespace velmoran {

// SR bits: the condition codes, the interrupt mask, S and T.
enum tM68kFlags : uint16_t {
    M68K_C = 0x0001,
    M68K_V = 0x0002,
    M68K_Z = 0x0004,
    M68K_N = 0x0008,
    M68K_X = 0x0010,
    M68K_CCR = 0x001F,
    M68K_IntMask = 0x0700,
    M68K_S = 0x2000,
    M68K_T = 0x8000,
};

constexpr unsigned kM68kIntShift = 8;

struct tCPUM68kState : tCPUContext {
    uint16_t SRMask = 0;         // the SR bits M68k_SetSR may change: $A71F
    uint8_t Running = kCpuFalse; // truth byte: inside Execute
    // Plumbing for a host callback that wants the running instruction started
    // again in the next slice; nothing sets it yet.
    uint8_t Abort = kCpuFalse;
    uint8_t PendingVector = 0; // the exception the running instruction raised; 0 = none
    // Truth byte: STOP ran; the core idles, spending its budget, until it
    // takes an interrupt.
    uint8_t Stopped = kCpuFalse;
    uint32_t InstrPC = 0; // where the running instruction starts
    int32_t Budget = 0;
    int32_t Remaining = 0;
    uint32_t PC = 0;
    uint16_t SR = 0;
    // The inactive stack pointer: USP while S is set, SSP while it is clear.
    // A7 always holds the active one.
    uint32_t OtherSP = 0;
    uint32_t D[8] = {};
    uint32_t A[8] = {};

    // Register i of the sixteen D0-D7, A0-A7, as an index word names them.
    uint32_t& Reg(unsigned i) { return i < 8 ? D[i] : A[i - 8]; }
};

namespace m68k {
// The one 68000 record; every operation and instruction works on it directly.
extern tCPUM68kState cpu;
} // namespace m68k

// Fills the record's operations and header fields, builds the dispatch
// tables and returns the record; the loader then wires the host callbacks and
// calls Init (registers 0, SR $2700). The reset vectors are not read: a
// machine script sets SP and PC.
tCPUM68kState* M68k_CreateCore();
bool M68k_IsCore(const tCPUContext* context);
// The holder the script object takes as its native object.
tCPU_Object& M68k_Holder();

// Every SR load that is not a condition-code computation goes through here:
// only the bits of SRMask change, and crossing S exchanges A7 and OtherSP.
void M68k_SetSR(uint16_t value);
// A script's assignment to PC: ends a running slice after its current
// instruction, then moves PC.
void M68k_SetPC(uint32_t pc);

} // namespace velmoran
