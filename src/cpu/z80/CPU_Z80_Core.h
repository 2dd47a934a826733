// What the Z80's instruction pages share inside the core: the static record,
// the memory, port and stack access every instruction goes through, and the
// entries of the prefix pages and of the interrupt logic. Not for use outside src/cpu.
#pragma once

#include "cpu/z80/CPU_Z80.h"

#include <array>
#include <cstdint>

namespace velmoran {
namespace z80 {

// The core's one record; every operation and instruction works on it directly.
extern tCPUZ80State Z80;

using tHandler = void (*)();
using tPage = std::array<tHandler, 256>;

// --- Access routines ------------------------------------------------------------------------------

inline uint8_t Z80_FetchByte() {
    const uint8_t value = cpuFetchByte(Z80, Z80.PC);
    Z80.PC = static_cast<uint16_t>((Z80.PC + 1) & Z80.AddressMask);
    return value;
}

// An opcode fetch (M1 cycle) also advances the refresh counter in R's low seven bits.
inline uint8_t Z80_FetchOpcode() {
    Z80.R = static_cast<uint8_t>((Z80.R & 0x80) | ((Z80.R + 1) & 0x7F));
    return Z80_FetchByte();
}

inline uint16_t Z80_FetchWord() {
    const uint16_t value = cpuFetchWord(Z80, Z80.PC);
    Z80.PC = static_cast<uint16_t>((Z80.PC + 2) & Z80.AddressMask);
    return value;
}

inline int8_t Z80_FetchDisplacement() { return static_cast<int8_t>(Z80_FetchByte()); }

inline uint8_t Z80_ReadByte(uint16_t address) { return cpuReadByte(Z80, address); }
inline void Z80_WriteByte(uint16_t address, uint8_t value) { cpuWriteByte(Z80, address, value); }
inline uint16_t Z80_ReadWord(uint16_t address) { return cpuReadWord(Z80, address); }
inline void Z80_WriteWord(uint16_t address, uint16_t value) { cpuWriteWord(Z80, address, value); }

inline uint8_t Z80_InPort(uint16_t port) {
    uint8_t value = 0xFF;
    Z80.ReadPort(port, value);
    return value;
}
inline void Z80_OutPort(uint16_t port, uint8_t value) { Z80.WritePort(port, value); }

inline void Z80_Push(uint16_t value) {
    Z80.SP = static_cast<uint16_t>(Z80.SP - 2);
    Z80_WriteWord(Z80.SP, value);
}
inline uint16_t Z80_Pop() {
    const uint16_t value = Z80_ReadWord(Z80.SP);
    Z80.SP = static_cast<uint16_t>(Z80.SP + 2);
    return value;
}

// --- Index policies: the register the HL forms work on -------------------------------------------

struct UseHL {
    static constexpr bool kIndexed = false;
    static tZ80Pair& Pair() { return Z80.HL; }
};
struct UseIX {
    static constexpr bool kIndexed = true;
    static tZ80Pair& Pair() { return Z80.IX; }
};
struct UseIY {
    static constexpr bool kIndexed = true;
    static tZ80Pair& Pair() { return Z80.IY; }
};

// Cycles an instruction costs beyond its table entry (a taken branch, a
// repeating block step). Charged to the record, so StopSlice sees them.
inline void Charge(int32_t cycles) { Z80.Remaining -= cycles; }

// Restart N: the soft-interrupt hook (number 0xFFF0 + N) may take it over;
// otherwise PC, already past the restart, is pushed. Answers the cycles beyond
// the restart's own 11.
int32_t Z80_Rst(int n);

// What the instruction boundary decided.
enum class tBoundary { Fetch, InterruptTaken, EndSlice };

// Takes a pending NMI or maskable interrupt at an instruction boundary;
// called only when NMIRequest, or IRQCheck together with IFF1, is set.
tBoundary ServiceInterrupts();

// The prefix pages, each fetching the rest of its instruction and charging
// its T-states.
void Z80_ExecCB();
void Z80_ExecED();
template <class X>
void Z80_ExecIndexed(); // for UseIX and UseIY

// The record's Execute operation.
void Z80_Execute(int32_t cycles);

} // namespace z80
} // namespace velmoran
