// The MOS 6502 core (NMOS, undocumented opcodes included): one static CPU
// record, the common header followed by the 6502's registers, which the
// framework drives through CurrentCPU once a machine script imports
// "CPU_M6502". The disassembler and tracer live in CPU_M65_ASM.
#pragma once

#include "machine/CPU_Common.h"

#include <cstdint>
#include <string_view>

namespace velmoran {

// Status register bits (the low byte of P).
enum tM65Flags : uint8_t {
    M65_C = 0x01,
    M65_Z = 0x02,
    M65_I = 0x04,
    M65_D = 0x08,
    M65_B = 0x10,
    M65_U = 0x20, // always 1 unless a saved state says otherwise
    M65_V = 0x40,
    M65_N = 0x80,
};

struct tCPUM65State : tCPUContext {
    uint8_t A = 0;
    uint8_t X = 0;
    uint8_t Y = 0;
    uint8_t S = 0; // the stack lives at $0100-$01FF
    uint16_t PC = 0;
    uint16_t P = 0;          // flags in the low byte; the high byte stays 0
    uint8_t IRQEnabled = 0;  // truth byte, set while I is clear: mirrors I so the poll tests one byte
    uint8_t IRQDelay = 0;    // instruction starts at which the IRQ poll is skipped
    uint32_t PWriteMask = 0; // the P bits M65_SetP may change
    // Twelve bytes the saved state carries: a JAM opcode locks the chip up
    // until reset, with PC left on the opcode; all zero while it runs.
    uint8_t Jammed = 0; // truth byte: locked up
    uint8_t JamOpcode = 0;
    uint8_t Reserved[10] = {};
    uint8_t ResetPending = 0; // truth byte: PC is still to be loaded from the reset vector
    int32_t Budget = 0;       // cycles granted to the running Execute
    int32_t Remaining = 0;    // cycles still to run in it; may go negative
};

namespace m6502 {
// The one 6502 record; every operation and instruction works on it directly.
extern tCPUM65State cpu;
} // namespace m6502

// Fills the record's operations and header fields and returns it; the loader
// then wires the host callbacks and calls Init, which resets the registers.
tCPUM65State* M65_CreateCore();
bool M65_IsCore(const tCPUContext* context);
// The holder the script object takes as its native object; it refers to the
// static record without owning it.
tCPU_Object& M65_Holder();

// Every change of I goes through here, so IRQEnabled always mirrors it; the
// bits outside PWriteMask (bit 5 and the high byte) keep their values.
void M65_SetP(uint16_t value);
// What a script's assignment to PC does: ends a running slice after its
// current instruction, and wins over a reset vector not yet loaded.
void M65_SetPC(uint16_t pc);

// ADC and SBC as the instructions compute them, for the tracer's predictions:
// read P and CoreID only and answer the new low byte of P in `flags`.
uint8_t M65_Adc(uint8_t a, uint8_t m, uint8_t& flags);
uint8_t M65_Sbc(uint8_t a, uint8_t m, uint8_t& flags);

} // namespace velmoran
