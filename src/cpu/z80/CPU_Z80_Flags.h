// The Z80's flag rules, one helper per rule, shared by every instruction page:
// 8-bit arithmetic and logic, increments, rotates, 16-bit arithmetic, BIT and
// DAA. Sign, zero, parity and the increment flags come from tables built at
// compile time. Undocumented bits 5 and 3 come out 0 unless a rule keeps them
// or, for DAA, copies them from the result.
#pragma once

#include "cpu/z80/CPU_Z80_Core.h"

#include <array>
#include <bit>
#include <cstdint>

namespace velmoran {
namespace z80 {

constexpr uint8_t S = kZ80FlagS, Z = kZ80FlagZ, H = kZ80FlagH, PV = kZ80FlagPV, N = kZ80FlagN, C = kZ80FlagC;
constexpr uint8_t kBits53 = kZ80FlagY | kZ80FlagX;

constexpr std::array<uint8_t, 256> MakeSZ(bool withParity) {
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        uint8_t f = (v & 0x80) ? S : 0;
        if (v == 0) f |= Z;
        if (withParity && std::popcount(static_cast<unsigned>(v)) % 2 == 0) f |= PV;
        table[v] = f;
    }
    return table;
}

inline constexpr std::array<uint8_t, 256> kSZ = MakeSZ(false);
inline constexpr std::array<uint8_t, 256> kSZP = MakeSZ(true);

// Flags of INC and DEC by result, carry excluded.
inline constexpr std::array<uint8_t, 256> kIncFlags = [] {
    std::array<uint8_t, 256> table{};
    for (int r = 0; r < 256; ++r)
        table[r] = static_cast<uint8_t>(kSZ[r] | ((r & 0x0F) == 0 ? H : 0) | (r == 0x80 ? PV : 0));
    return table;
}();
inline constexpr std::array<uint8_t, 256> kDecFlags = [] {
    std::array<uint8_t, 256> table{};
    for (int r = 0; r < 256; ++r)
        table[r] = static_cast<uint8_t>(kSZ[r] | N | ((r & 0x0F) == 0x0F ? H : 0) | (r == 0x7F ? PV : 0));
    return table;
}();

// New A (high byte) and F (low byte) of DAA, indexed by A + 256 C + 512 H + 1024 N.
inline constexpr std::array<uint16_t, 2048> Z80DaaTable = [] {
    std::array<uint16_t, 2048> table{};
    for (int index = 0; index < 2048; ++index) {
        const int a = index & 0xFF, c = (index >> 8) & 1, h = (index >> 9) & 1, n = (index >> 10) & 1;
        const int low = a & 0x0F;
        int adjust = 0, carry = 0;
        if (c || a > 0x99) {
            adjust += 0x60;
            carry = 1;
        }
        if (h || low > 9) adjust += 6;
        const uint8_t r = static_cast<uint8_t>(n ? a - adjust : a + adjust);
        const bool halfCarry = n ? (h && low < 6) : low > 9;
        const uint8_t f =
            static_cast<uint8_t>(kSZP[r] | (r & kBits53) | (halfCarry ? H : 0) | (n ? N : 0) | carry);
        table[index] = static_cast<uint16_t>(r << 8 | f);
    }
    return table;
}();

// --- 8-bit arithmetic and logic on A ----------------------------------------------------------------

[[gnu::always_inline]] inline void Add8(tSlice& s, uint8_t b, int carryIn) {
    const unsigned a = s.a, r = a + b + carryIn;
    s.f = static_cast<uint8_t>(kSZ[r & 0xFF] | ((a ^ b ^ r) & H) | (((a ^ r) & (b ^ r) & 0x80) >> 5) |
                               (r >> 8));
    s.a = static_cast<uint8_t>(r);
}

// Answers the difference; SUB and SBC store it, CP does not.
[[gnu::always_inline]] inline uint8_t Sub8(tSlice& s, uint8_t a, uint8_t b, int carryIn) {
    const unsigned r = static_cast<unsigned>(a) - b - carryIn;
    s.f = static_cast<uint8_t>(kSZ[r & 0xFF] | ((a ^ b ^ r) & H) | (((a ^ b) & (a ^ r) & 0x80) >> 5) | N |
                               ((r >> 8) & C));
    return static_cast<uint8_t>(r);
}

// ADD, ADC, SUB, SBC, AND, XOR, OR, CP by the opcode's operation field.
template <int Op>
[[gnu::always_inline]] inline void Alu8(tSlice& s, uint8_t b) {
    if constexpr (Op == 0) Add8(s, b, 0);
    if constexpr (Op == 1) Add8(s, b, s.f & C);
    if constexpr (Op == 2) s.a = Sub8(s, s.a, b, 0);
    if constexpr (Op == 3) s.a = Sub8(s, s.a, b, s.f & C);
    if constexpr (Op == 4) {
        s.a &= b;
        s.f = kSZP[s.a] | H;
    }
    if constexpr (Op == 5) {
        s.a ^= b;
        s.f = kSZP[s.a];
    }
    if constexpr (Op == 6) {
        s.a |= b;
        s.f = kSZP[s.a];
    }
    if constexpr (Op == 7) Sub8(s, s.a, b, 0);
}

[[gnu::always_inline]] inline uint8_t Inc8(tSlice& s, uint8_t a) {
    const uint8_t r = static_cast<uint8_t>(a + 1);
    s.f = static_cast<uint8_t>((s.f & C) | kIncFlags[r]);
    return r;
}

[[gnu::always_inline]] inline uint8_t Dec8(tSlice& s, uint8_t a) {
    const uint8_t r = static_cast<uint8_t>(a - 1);
    s.f = static_cast<uint8_t>((s.f & C) | kDecFlags[r]);
    return r;
}

// --- Rotates and shifts --------------------------------------------------------------------------------

// The accumulator rotates keep S, Z and P/V and clear H, N and bits 5 and 3.
[[gnu::always_inline]] inline void SetAccumulatorRotateFlags(tSlice& s, int carryOut) {
    s.f = static_cast<uint8_t>((s.f & (S | Z | PV)) | carryOut);
}

[[gnu::always_inline]] inline void Rlca(tSlice& s) {
    const int carry = s.a >> 7;
    s.a = static_cast<uint8_t>(s.a << 1 | carry);
    SetAccumulatorRotateFlags(s, carry);
}

[[gnu::always_inline]] inline void Rrca(tSlice& s) {
    const int carry = s.a & 1;
    s.a = static_cast<uint8_t>(s.a >> 1 | carry << 7);
    SetAccumulatorRotateFlags(s, carry);
}

[[gnu::always_inline]] inline void Rla(tSlice& s) {
    const int carry = s.a >> 7;
    s.a = static_cast<uint8_t>(s.a << 1 | (s.f & C));
    SetAccumulatorRotateFlags(s, carry);
}

[[gnu::always_inline]] inline void Rra(tSlice& s) {
    const int carry = s.a & 1;
    s.a = static_cast<uint8_t>(s.a >> 1 | (s.f & C) << 7);
    SetAccumulatorRotateFlags(s, carry);
}

// RLC, RRC, RL, RR, SLA, SRA, SLL, SRL by the CB opcode's operation field.
template <int Op>
[[gnu::always_inline]] inline uint8_t RotateShift(tSlice& s, uint8_t v) {
    unsigned r = 0, carry = 0;
    if constexpr (Op == 0) r = v << 1 | v >> 7, carry = v >> 7;
    if constexpr (Op == 1) r = v >> 1 | v << 7, carry = v & 1;
    if constexpr (Op == 2) r = v << 1 | (s.f & C), carry = v >> 7;
    if constexpr (Op == 3) r = v >> 1 | (s.f & C) << 7, carry = v & 1;
    if constexpr (Op == 4) r = v << 1, carry = v >> 7;
    if constexpr (Op == 5) r = (v >> 1) | (v & 0x80), carry = v & 1;
    if constexpr (Op == 6) r = v << 1 | 1, carry = v >> 7;
    if constexpr (Op == 7) r = v >> 1, carry = v & 1;
    const uint8_t result = static_cast<uint8_t>(r);
    s.f = static_cast<uint8_t>(kSZP[result] | carry);
    return result;
}

// BIT keeps C and bits 5 and 3; a set bit other than bit 7 leaves S alone.
[[gnu::always_inline]] inline void BitFlags(tSlice& s, uint8_t v, int bit) {
    const uint8_t kept = s.f & (C | kBits53);
    if ((v & (1u << bit)) == 0)
        s.f = static_cast<uint8_t>(kept | Z | PV | H);
    else
        s.f = static_cast<uint8_t>(kept | H | (bit == 7 ? S : (s.f & S)));
}

// --- Accumulator specials ----------------------------------------------------------------------------------

[[gnu::always_inline]] inline void Daa(tSlice& s) {
    const unsigned index = s.a | (s.f & C) << 8 | ((s.f & H) ? 0x200 : 0) | ((s.f & N) ? 0x400 : 0);
    const uint16_t entry = Z80DaaTable[index];
    s.a = static_cast<uint8_t>(entry >> 8);
    s.f = static_cast<uint8_t>(entry);
}

[[gnu::always_inline]] inline void Cpl(tSlice& s) {
    s.a = static_cast<uint8_t>(~s.a);
    s.f |= H | N;
}

[[gnu::always_inline]] inline void Scf(tSlice& s) {
    s.f = static_cast<uint8_t>((s.f & (S | Z | PV | kBits53)) | C);
}

[[gnu::always_inline]] inline void Ccf(tSlice& s) {
    const uint8_t carry = s.f & C;
    s.f = static_cast<uint8_t>((s.f & (S | Z | PV)) | (carry ? H : 0) | (carry ^ C));
}

// --- 16-bit arithmetic -----------------------------------------------------------------------------------

[[gnu::always_inline]] inline uint16_t Add16(tSlice& s, uint16_t a, uint16_t b) {
    const unsigned r = static_cast<unsigned>(a) + b;
    s.f = static_cast<uint8_t>((s.f & (S | Z | PV | kBits53)) | (((a ^ b ^ r) >> 8) & H) | (r >> 16));
    return static_cast<uint16_t>(r);
}

[[gnu::always_inline]] inline uint8_t Flags16(tSlice& s, unsigned r) {
    return static_cast<uint8_t>(((r >> 8) & S) | ((r & 0xFFFF) == 0 ? Z : 0) | (s.f & kBits53));
}

[[gnu::always_inline]] inline uint16_t Adc16(tSlice& s, uint16_t a, uint16_t b) {
    const unsigned r = static_cast<unsigned>(a) + b + (s.f & C);
    s.f = static_cast<uint8_t>(Flags16(s, r) | (((a ^ b ^ r) >> 8) & H) |
                               (((a ^ r) & (b ^ r) & 0x8000) >> 13) | (r >> 16));
    return static_cast<uint16_t>(r);
}

[[gnu::always_inline]] inline uint16_t Sbc16(tSlice& s, uint16_t a, uint16_t b) {
    const unsigned r = static_cast<unsigned>(a) - b - (s.f & C);
    s.f = static_cast<uint8_t>(Flags16(s, r) | (((a ^ b ^ r) >> 8) & H) |
                               (((a ^ b) & (a ^ r) & 0x8000) >> 13) | N | ((r >> 16) & C));
    return static_cast<uint16_t>(r);
}

} // namespace z80
} // namespace velmoran
