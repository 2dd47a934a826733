// The Intel 8080 core: one static CPU record (the common header followed by
// the 8080's registers) that the framework drives through CurrentCPU once a
// machine script imports "CPU_I8080". The disassembler and tracer live in
// CPU_I8080_ASM; the flag rules both share live in CPU_I8080_ALU.h.
#pragma once

#include "machine/CPU_Common.h"

#include <array>
#include <bit>
#include <cstdint>

namespace velmoran {

static_assert(std::endian::native == std::endian::little,
              "the 8-bit halves of a register pair are addressed as the pair's bytes");

struct tCPUI8080State : tCPUContext {
    uint8_t A = 0;
    uint8_t F = 2; // S Z 0 AC 0 P 1 C
    uint16_t BC = 0;
    uint16_t DE = 0;
    uint16_t HL = 0;
    uint16_t SP = 0;
    uint16_t PC = 0;
    uint8_t INTE = 0;     // truth byte: interrupts enabled
    uint8_t EIDelay = 0;  // boundaries still to pass after EI before an interrupt is taken
    uint8_t FlagMask = 0; // the bits of F a flag load may change
    int32_t Budget = 0;   // cycles granted to the running Execute
    int32_t Remaining = 0;
    // Truth byte set by executing HLT (PC is then back on the HLT); only a halted
    // CPU has its return address stepped past the HLT when an interrupt is taken.
    uint8_t Halted = kCpuFalse;

    uint8_t& B() { return high(BC); }
    uint8_t& C() { return low(BC); }
    uint8_t& D() { return high(DE); }
    uint8_t& E() { return low(DE); }
    uint8_t& H() { return high(HL); }
    uint8_t& L() { return low(HL); }

    // A register by the opcode's 3-bit field: B C D E H L - A (6 is memory at
    // HL and has no register; it answers A so that callers need no branch).
    uint8_t& Reg8(unsigned field) {
        switch (field & 7) {
        case 0: return B();
        case 1: return C();
        case 2: return D();
        case 3: return E();
        case 4: return H();
        case 5: return L();
        default: return A;
        }
    }

    // A pair by the opcode's 2-bit field: BC DE HL SP.
    uint16_t& Pair(unsigned field) {
        switch (field & 3) {
        case 0: return BC;
        case 1: return DE;
        case 2: return HL;
        default: return SP;
        }
    }

private:
    static uint8_t& low(uint16_t& pair) { return reinterpret_cast<uint8_t*>(&pair)[0]; }
    static uint8_t& high(uint16_t& pair) { return reinterpret_cast<uint8_t*>(&pair)[1]; }
};

namespace i8080 {
// The one i8080 record in the program; every operation works on it directly.
extern tCPUI8080State cpu;
} // namespace i8080

// Base cycle count of every opcode; a taken conditional call or return adds 6.
extern const std::array<uint8_t, 256> I8080CycleTable;

// Fills the record's operations and header fields and returns it; the loader
// then wires the host callbacks and calls Init, which resets the registers.
tCPUI8080State* I8080_CreateCore();
bool I8080_IsCore(const tCPUContext* context);

// F := (F and not FlagMask) or (value and FlagMask): the flag load of POP PSW
// and of the script's flag setters.
void I8080_SetFlags(uint8_t value);

} // namespace velmoran
