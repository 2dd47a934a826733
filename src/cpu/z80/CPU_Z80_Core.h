// What the Z80's instruction pages share inside the core: the static record,
// the memory, port and stack access every instruction goes through, and the
// entries of the prefix pages and of the interrupt logic. Not for use outside src/cpu.
#pragma once

#include "cpu/z80/CPU_Z80.h"
#include "machine/CPU_CoreSkeleton.h"
#include "machine/CPU_IntelSlice.h"
#include "machine/CPU_OpcodeSwitch.h"

#include <array>
#include <cstdint>

namespace velmoran {
namespace z80 {

// The core as the shared skeleton sees it: the record, PC and the saved fields.
struct tTraits {
    using State = tCPUZ80State;
    static State& Record() { return cpu; }
    static int64_t GetPC() { return cpu.PC; }

    static constexpr uint8_t kStateVersion = 0;
    template <class Record, class Visit>
    static bool VisitState(Record& s, Visit&& visit) {
        return visit(s.A) && visit(s.F) && visit(s.BC) && visit(s.DE) && visit(s.HL) && visit(s.PC) &&
               visit(s.SP) && visit(s.IX) && visit(s.IY) && visit(s.R) && visit(s.I) && visit(s.AltA) &&
               visit(s.AltF) && visit(s.AltBC) && visit(s.AltDE) && visit(s.AltHL) && visit(s.IFF1) &&
               visit(s.IFF2) && visit(s.EIDelay) && visit(s.IM) && visit(s.Halted);
    }
    static void Loaded(State& s) {
        s.IFF1 = cpuTruth(s.IFF1 != 0);
        s.IFF2 = cpuTruth(s.IFF2 != 0);
        s.Halted = cpuTruth(s.Halted != 0);
        s.IRQCheck = kCpuTrue;
    }
};

using tCore = tCPUCoreSkeleton<tTraits>;

// --- Access routines ------------------------------------------------------------------------------

// PC, the cycle count and the direct path held in locals for the length of
// a slice (see tCPUDirectPath): Execute loads them, the instructions work on
// them, and every call out of the loop goes through cpuOutOfSlice or the
// memory and port routines here, which store them first and load them after.
// Every prefix page runs inside the loop on the same locals.
// A, F and R's counter are held in locals too: nearly every instruction
// reads or writes A or F, and every opcode fetch counts in R; kept in the
// record, each would chain an instruction to the one before through a store
// and a load. The pairs stay in the record: the loop has no registers left
// for them, and a spilled local costs what the record does.
struct tSliceRegisters {
    uint8_t a, f;
    // Counts every opcode fetch in all its bits; R's low seven are its low
    // seven, and bit 7 stays in the record, written only by LD R,A.
    uint8_t r;

    [[gnu::always_inline]] void LoadRegisters(const tCPUZ80State& state) {
        a = state.A;
        f = state.F;
        r = state.R;
    }
    [[gnu::always_inline]] void StoreRegisters(tCPUZ80State& state) const {
        state.A = a;
        state.F = f;
        state.R = static_cast<uint8_t>((state.R & 0x80) | (r & 0x7F));
    }
    // An interrupt may be pending.
    [[gnu::always_inline]] static bool Watched(const tCPUZ80State& state) {
        return (state.NMIRequest | (state.IRQCheck & state.IFF1)) != 0;
    }
};

struct tSlice : tCPUIntelSlice<cpu, true, tSliceRegisters> {
    // An opcode fetch (M1 cycle) also advances the refresh counter in R.
    [[gnu::always_inline]] uint8_t FetchOpcode() {
        ++r;
        return FetchByte();
    }

    [[gnu::always_inline]] int8_t FetchDisplacement() { return static_cast<int8_t>(FetchByte()); }

    // Cycles an instruction costs beyond its table entry (a taken branch, a
    // repeating block step), charged as it runs so StopSlice sees them.
    [[gnu::always_inline]] void Charge(int32_t cycles) { remaining -= cycles; }

    // R as LD A,R reads it and LD R,A writes it.
    [[gnu::always_inline]] uint8_t R() const { return static_cast<uint8_t>((cpu.R & 0x80) | (r & 0x7F)); }
    [[gnu::always_inline]] void SetR(uint8_t value) {
        cpu.R = value;
        r = value;
    }
};

// --- Index policies: the register the HL forms work on -------------------------------------------

struct UseHL {
    static constexpr bool kIndexed = false;
    static tZ80Pair& Pair() { return cpu.HL; }
};
struct UseIX {
    static constexpr bool kIndexed = true;
    static tZ80Pair& Pair() { return cpu.IX; }
};
struct UseIY {
    static constexpr bool kIndexed = true;
    static tZ80Pair& Pair() { return cpu.IY; }
};

// Restart N: the soft-interrupt hook (number 0xFFF0 + N) may take it over;
// otherwise PC, already past the restart, is pushed. Answers the cycles beyond
// the restart's own 11. Runs on the record, out of the slice.
int32_t Rst(int n);

// What the instruction boundary decided.
enum class tBoundary { Fetch, InterruptTaken, EndSlice };

// Takes a pending NMI or maskable interrupt at an instruction boundary;
// called only when NMIRequest, or IRQCheck together with IFF1, is set. Runs
// on the record, out of the slice.
tBoundary ServiceInterrupts();

// The record's Execute operation.
void Execute(int32_t cycles);

} // namespace z80
} // namespace velmoran
