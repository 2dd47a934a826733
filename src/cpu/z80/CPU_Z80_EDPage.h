// The Z80's ED page: port I/O through C, 16-bit arithmetic with carry and
// loads, NEG, RETN, the interrupt modes, I and R transfers, RRD/RLD and the
// block instructions. Mirror opcodes run what the chip runs; every byte the
// chip leaves undefined is an 8 T-state no-op. Every form is forced inline:
// the page runs inside the threaded loop (CPU_Z80_Exec.cpp) on its locals.
#pragma once

#include "cpu/z80/CPU_Z80_Ops.h"

namespace velmoran {
namespace z80 {

// Prefix included; repeating block steps charge 5 more.
inline constexpr std::array<uint8_t, 256> kCyclesED = [] {
    std::array<uint8_t, 256> table{};
    table.fill(8);
    constexpr uint8_t kRow[8] = {12, 12, 15, 20, 8, 14, 8, 9}; // by z, for x = 1
    for (int op = 0x40; op < 0x80; ++op) table[op] = kRow[op & 7];
    table[0x67] = table[0x6F] = 18; // RRD, RLD
    table[0x77] = table[0x7F] = 8;  // no-ops
    for (int op = 0xA0; op < 0xC0; ++op)
        if ((op & 7) < 4) table[op] = 16; // block instructions
    return table;
}();

// --- Port I/O through C -------------------------------------------------------------------------------

// Field 6 reads the port for its flags only.
template <int R>
[[gnu::always_inline]] inline void IN_r_C(tSlice& s) {
    const uint8_t v = s.InPort(cpu.BC.w);
    s.f = static_cast<uint8_t>((s.f & C) | kSZP[v]);
    if constexpr (R != 6) Reg8<R, UseHL>(s) = v;
}

// Field 6 writes 0.
template <int R>
[[gnu::always_inline]] inline void OUT_C_r(tSlice& s) {
    if constexpr (R == 6)
        s.OutPort(cpu.BC.w, 0);
    else
        s.OutPort(cpu.BC.w, Reg8<R, UseHL>(s));
}

// --- 16-bit arithmetic and loads ----------------------------------------------------------------------

template <int P>
[[gnu::always_inline]] inline void SBC_HL_rr(tSlice& s) {
    cpu.HL.w = Sbc16(s, cpu.HL.w, Pair16<P, UseHL>());
}

template <int P>
[[gnu::always_inline]] inline void ADC_HL_rr(tSlice& s) {
    cpu.HL.w = Adc16(s, cpu.HL.w, Pair16<P, UseHL>());
}

template <int P>
[[gnu::always_inline]] inline void LD_nn_rr(tSlice& s) {
    s.WriteWord(s.FetchWord(), Pair16<P, UseHL>());
}

template <int P>
[[gnu::always_inline]] inline void LD_rr_at_nn(tSlice& s) {
    Pair16<P, UseHL>() = s.ReadWord(s.FetchWord());
}

// --- Accumulator and control --------------------------------------------------------------------------

[[gnu::always_inline]] inline void NEG(tSlice& s) { s.a = Sub8(s, 0, s.a, 0); }

// RETI behaves as RETN: both restore IFF1 from IFF2.
[[gnu::always_inline]] inline void RETN(tSlice& s) {
    s.pc = s.Pop();
    cpu.IFF1 = cpu.IFF2;
    s.Hold(); // an interrupt held off by IFF1 may now be taken
}

template <int Mode>
[[gnu::always_inline]] inline void IM() {
    cpu.IM = Mode;
}

// LD A,I and LD A,R show IFF2 in P/V.
[[gnu::always_inline]] inline void LoadAFlags(tSlice& s) {
    s.f = static_cast<uint8_t>((s.f & C) | kSZ[s.a] | (cpu.IFF2 ? PV : 0));
}

[[gnu::always_inline]] inline void LD_I_A(tSlice& s) { cpu.I = s.a; }
[[gnu::always_inline]] inline void LD_R_A(tSlice& s) { s.SetR(s.a); }

[[gnu::always_inline]] inline void LD_A_I(tSlice& s) {
    s.a = cpu.I;
    LoadAFlags(s);
}

[[gnu::always_inline]] inline void LD_A_R(tSlice& s) {
    s.a = s.R();
    LoadAFlags(s);
}

[[gnu::always_inline]] inline void RotateDigitFlags(tSlice& s) {
    s.f = static_cast<uint8_t>((s.f & C) | kSZP[s.a]);
}

[[gnu::always_inline]] inline void RRD(tSlice& s) {
    const uint8_t m = s.ReadByte(cpu.HL.w);
    s.WriteByte(cpu.HL.w, static_cast<uint8_t>(m >> 4 | s.a << 4));
    s.a = static_cast<uint8_t>((s.a & 0xF0) | (m & 0x0F));
    RotateDigitFlags(s);
}

[[gnu::always_inline]] inline void RLD(tSlice& s) {
    const uint8_t m = s.ReadByte(cpu.HL.w);
    s.WriteByte(cpu.HL.w, static_cast<uint8_t>(m << 4 | (s.a & 0x0F)));
    s.a = static_cast<uint8_t>((s.a & 0xF0) | (m >> 4));
    RotateDigitFlags(s);
}

// --- Block instructions -------------------------------------------------------------------------------

// A repeating step that is not the last moves PC back onto the ED, so the
// next boundary runs it again and interrupts are looked for in between.
[[gnu::always_inline]] inline void RepeatStep(tSlice& s) {
    s.pc = static_cast<uint16_t>(s.pc - 2);
    s.Charge(5);
}

template <int Dir, bool Repeat>
[[gnu::always_inline]] inline void LoadBlock(tSlice& s) {
    s.WriteByte(cpu.DE.w, s.ReadByte(cpu.HL.w));
    cpu.HL.w = static_cast<uint16_t>(cpu.HL.w + Dir);
    cpu.DE.w = static_cast<uint16_t>(cpu.DE.w + Dir);
    --cpu.BC.w;
    s.f = static_cast<uint8_t>((s.f & (S | Z | C | kBits53)) | (cpu.BC.w != 0 ? PV : 0));
    if (Repeat && cpu.BC.w != 0) RepeatStep(s);
}

template <int Dir, bool Repeat>
[[gnu::always_inline]] inline void CompareBlock(tSlice& s) {
    const uint8_t m = s.ReadByte(cpu.HL.w);
    const uint8_t r = static_cast<uint8_t>(s.a - m);
    cpu.HL.w = static_cast<uint16_t>(cpu.HL.w + Dir);
    --cpu.BC.w;
    s.f = static_cast<uint8_t>((s.f & C) | kSZ[r] | ((s.a ^ m ^ r) & H) | (cpu.BC.w != 0 ? PV : 0) | N);
    if (Repeat && cpu.BC.w != 0 && r != 0) RepeatStep(s);
}

// Block I/O sets N and Z and keeps every other flag; the repeating forms
// always report Z set.
template <bool Repeat>
[[gnu::always_inline]] inline void BlockIOFlags(tSlice& s) {
    const bool zero = Repeat || cpu.B() == 0;
    s.f = static_cast<uint8_t>((s.f & ~Z) | N | (zero ? Z : 0));
}

// The port is read with B as it was before the decrement.
template <int Dir, bool Repeat>
[[gnu::always_inline]] inline void InBlock(tSlice& s) {
    const uint8_t v = s.InPort(cpu.BC.w);
    --cpu.B();
    s.WriteByte(cpu.HL.w, v);
    cpu.HL.w = static_cast<uint16_t>(cpu.HL.w + Dir);
    BlockIOFlags<Repeat>(s);
    if (Repeat && cpu.B() != 0) RepeatStep(s);
}

// B is decremented before the write, so the port's high byte is the new B.
template <int Dir, bool Repeat>
[[gnu::always_inline]] inline void OutBlock(tSlice& s) {
    const uint8_t v = s.ReadByte(cpu.HL.w);
    cpu.HL.w = static_cast<uint16_t>(cpu.HL.w + Dir);
    --cpu.B();
    s.OutPort(cpu.BC.w, v);
    BlockIOFlags<Repeat>(s);
    if (Repeat && cpu.B() != 0) RepeatStep(s);
}

// --- The decoder --------------------------------------------------------------------------------------

template <int Op>
[[gnu::always_inline]] inline void EDInstruction(tSlice& s) {
    constexpr int x = Op >> 6, y = (Op >> 3) & 7, z = Op & 7, p = y >> 1, q = y & 1;
    if constexpr (x == 1) {
        if constexpr (z == 0)
            IN_r_C<y>(s);
        else if constexpr (z == 1)
            OUT_C_r<y>(s);
        else if constexpr (z == 2 && q == 0)
            SBC_HL_rr<p>(s);
        else if constexpr (z == 2)
            ADC_HL_rr<p>(s);
        else if constexpr (z == 3 && q == 0)
            LD_nn_rr<p>(s);
        else if constexpr (z == 3)
            LD_rr_at_nn<p>(s);
        else if constexpr (z == 4)
            NEG(s);
        else if constexpr (z == 5)
            RETN(s);
        else if constexpr (z == 6)
            IM<(y & 3) == 0 || (y & 3) == 1 ? 0 : (y & 3) - 1>();
        else {
            if constexpr (y == 0) LD_I_A(s);
            if constexpr (y == 1) LD_R_A(s);
            if constexpr (y == 2) LD_A_I(s);
            if constexpr (y == 3) LD_A_R(s);
            if constexpr (y == 4) RRD(s);
            if constexpr (y == 5) RLD(s); // 6 and 7 are no-ops
        }
    } else if constexpr (x == 2 && y >= 4 && z <= 3) {
        constexpr int dir = (y & 1) ? -1 : 1;
        constexpr bool repeat = y >= 6;
        if constexpr (z == 0)
            LoadBlock<dir, repeat>(s);
        else if constexpr (z == 1)
            CompareBlock<dir, repeat>(s);
        else if constexpr (z == 2)
            InBlock<dir, repeat>(s);
        else
            OutBlock<dir, repeat>(s);
    }
}

} // namespace z80
} // namespace velmoran
