// A tiny CPU for framework tests: it fills a CPU record like any real core and
// runs a handful of one-byte opcodes, touching memory only through the shared
// fast-path helpers, so tests see exactly what a core would do. Never shipped.
//
// Its opcodes keep the i8080 encodings and cycle counts, so a test program for
// it also runs on the i8080 and Z80 cores. Operands are little-endian.
//
//   00        NOP            4      D3 nn     OUT (nn),A    10
//   3E nn     LD A,nn        7      DB nn     IN A,(nn)     10
//   32 lo hi  LD (hhll),A   13      C3 lo hi  JP hhll       10
//   3A lo hi  LD A,(hhll)   13      CD lo hi  CALL hhll     17
//   C9        RET           10      76        HALT           7
//   FB        EI             4      F3        DI             4
//   ED        FAULT          4      raises "TestCore fault at $hhll" (its own
//                                   address) and ends the slice
//
// Every other opcode is a one-byte no-op shown as "DB $xx". A halted core idles
// 4 cycles a turn until an interrupt. EI takes effect at the next boundary;
// there is no non-maskable interrupt.
// An accepted interrupt pushes PC and jumps to the address GetIRQ supplies
// (11 cycles), unless the bus's soft-interrupt hook handles it; either way
// interrupts are then disabled and the interrupt acknowledged.
#pragma once

#include "machine/CPU_Common.h"

#include <cstdint>
#include <map>

namespace velmoran::test {

enum tTestCoreOpcode : uint8_t {
    tcNOP = 0x00,
    tcLD_A_n = 0x3E,
    tcST_A = 0x32,
    tcLD_A_mem = 0x3A,
    tcOUT = 0xD3,
    tcIN = 0xDB,
    tcJP = 0xC3,
    tcCALL = 0xCD,
    tcRET = 0xC9,
    tcHALT = 0x76,
    tcEI = 0xFB,
    tcDI = 0xF3,
    tcFAULT = 0xED, // no i8080 opcode
};

constexpr int32_t kTestCoreIrqCycles = 11;
constexpr int32_t kTestCoreHaltIdleCycles = 4;

// The core's registers and run state, laid out after its record.
struct tTestCoreState {
    uint16_t PC = 0;
    uint16_t SP = 0;
    uint8_t A = 0;
    bool IE = false;
    bool Halted = false;
    int32_t Budget = 0;    // meaningful only while Execute runs
    int32_t Remaining = 0; // likewise
    // InvalidateCode calls per page (-1: all pages), for tests.
    std::map<int32_t, int> Invalidated;
};

// Resets the static record (callbacks and RAM fields included) and fills its
// operations and header; the caller wires the callbacks and calls Init.
tCPUContext* TestCore_CreateCore();
bool TestCore_IsCore(const tCPUContext* context);
tTestCoreState& TestCore_State();

} // namespace velmoran::test
