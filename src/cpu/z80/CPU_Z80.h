// The Z80 core: one static record, a CPU interface header followed by the
// Z80's registers, which the "CPU_Z80" module import attaches as CurrentCPU.
// The console's register page and the script members read the registers here.
#pragma once

#include "machine/CPU_Common.h"

#include <bit>
#include <cstdint>

namespace velmoran {

static_assert(std::endian::native == std::endian::little, "register pairs rely on a little-endian host");

// A 16-bit register pair whose halves are the same storage as the word.
struct tZ80Pair {
    uint16_t w = 0;

    uint8_t& hi() { return reinterpret_cast<uint8_t*>(&w)[1]; }
    uint8_t& lo() { return reinterpret_cast<uint8_t*>(&w)[0]; }
    uint8_t hi() const { return static_cast<uint8_t>(w >> 8); }
    uint8_t lo() const { return static_cast<uint8_t>(w); }
};

// F register bits.
constexpr uint8_t kZ80FlagS = 0x80;
constexpr uint8_t kZ80FlagZ = 0x40;
constexpr uint8_t kZ80FlagY = 0x20; // undocumented copy bit 5
constexpr uint8_t kZ80FlagH = 0x10;
constexpr uint8_t kZ80FlagX = 0x08; // undocumented copy bit 3
constexpr uint8_t kZ80FlagPV = 0x04;
constexpr uint8_t kZ80FlagN = 0x02;
constexpr uint8_t kZ80FlagC = 0x01;

struct tCPUZ80State : tCPUContext {
    uint8_t A = 0;
    uint8_t F = 0;
    tZ80Pair BC, DE, HL;
    uint16_t PC = 0;
    uint16_t SP = 0;
    tZ80Pair IX, IY;
    uint8_t R = 0; // bit 7 is only ever written by LD R,A; fetches count in bits 0-6
    uint8_t I = 0;
    uint8_t AltA = 0; // A'
    uint8_t AltF = 0; // F'
    tZ80Pair AltBC, AltDE, AltHL;
    uint8_t IFF1 = 0;    // 0 or 0xFF; gates maskable interrupts
    uint8_t IFF2 = 0;    // 0 or 0xFF; restored into IFF1 by RETN and RETI
    uint8_t EIDelay = 0; // boundaries to pass after EI before a maskable interrupt
    uint8_t IM = 0;
    int32_t Budget = 0;    // cycles granted to the running Execute, lowered by StopSlice
    int32_t Remaining = 0; // cycles left in the running Execute

    // Truth byte set by executing HALT, cleared by the interrupt entry that
    // steps past it. PC stays on the HALT meanwhile, so the debugger shows it.
    uint8_t Halted = kCpuFalse;

    uint8_t& B() { return BC.hi(); }
    uint8_t& C() { return BC.lo(); }
    uint8_t& D() { return DE.hi(); }
    uint8_t& E() { return DE.lo(); }
    uint8_t& H() { return HL.hi(); }
    uint8_t& L() { return HL.lo(); }
    uint16_t AF() const { return static_cast<uint16_t>(A << 8 | F); }
};

// The fault raised when an interrupt in mode 0 finds no RST on the bus.
constexpr const char* kZ80ErrorIM0 = "IMR0 can not be processed!";

namespace z80 {
// The core's one record; every operation and instruction works on it directly.
extern tCPUZ80State cpu;
} // namespace z80

// Fills the operations and the header of the static record and returns it;
// the registers are left for Init.
tCPUZ80State* Z80_CreateCore();

// True when `context` is the Z80's record.
bool Z80_IsCore(const tCPUContext* context);

// Moves PC from outside Execute (scripts, console): also drops a pending HALT,
// so a later interrupt does not step past an instruction that never ran.
void Z80_SetPC(uint16_t pc);

} // namespace velmoran
