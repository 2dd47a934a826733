// The 8080's flag rules, one helper per rule: the core applies them and the
// tracer uses the same helpers to show what an instruction is about to give.
// The auxiliary carry follows the chip, which subtracts by adding the
// complement: AC is then the carry out of bit 3 of that addition.
#pragma once

#include <array>
#include <cstdint>

namespace velmoran {

enum tI8080Flag : uint8_t {
    i8080CF = 0x01,
    i8080PF = 0x04,
    i8080AF = 0x10,
    i8080ZF = 0x40,
    i8080SF = 0x80,
};

// Bits 5 and 3 of F always read 0 and bit 1 always reads 1; no flag rule
// touches them.
constexpr uint8_t kI8080FixedFlagBits = 0x2A;
constexpr uint8_t kI8080FlagLoadMask = 0xD5;

// The operation field (bits 5-3) of opcodes 80-BF and C6-FE.
enum tI8080AluOp : uint8_t { i8080ADD, i8080ADC, i8080SUB, i8080SBB, i8080ANA, i8080XRA, i8080ORA, i8080CMP };

// A result and the S, Z, AC, P and C bits it produces (no other bit set).
struct tI8080Result {
    uint8_t value;
    uint8_t flags;
};

// S, Z and P of every byte.
inline constexpr std::array<uint8_t, 256> kI8080SZP = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        uint8_t flags = (v & 0x80) ? i8080SF : 0;
        if (v == 0) flags |= i8080ZF;
        if ((__builtin_popcount(v) & 1) == 0) flags |= i8080PF;
        table[v] = flags;
    }
    return table;
}();

// `carry` is F's carry bit (0 or 1); the result of CMP is A unchanged.
template <int op>
constexpr tI8080Result I8080_Alu(uint8_t a, uint8_t b, uint8_t carry) {
    if constexpr (op <= i8080SBB || op == i8080CMP) {
        constexpr bool subtract = op == i8080SUB || op == i8080SBB || op == i8080CMP;
        constexpr bool withCarry = op == i8080ADC || op == i8080SBB;
        const unsigned operand = subtract ? static_cast<uint8_t>(~b) : b;
        // a - b - borrow is a + NOT b + NOT borrow; the chip's carry out of
        // that sum is the inverse of the borrow.
        const unsigned carryIn = (withCarry ? carry : 0u) ^ (subtract ? 1u : 0u);
        const unsigned sum = a + operand + carryIn;
        const auto r = static_cast<uint8_t>(sum);
        const uint8_t flags =
            kI8080SZP[r] | ((a ^ operand ^ sum) & i8080AF) | (((sum >> 8) ^ (subtract ? 1u : 0u)) & i8080CF);
        return {op == i8080CMP ? a : r, flags};
    } else if constexpr (op == i8080ANA) {
        const auto r = static_cast<uint8_t>(a & b);
        return {r, static_cast<uint8_t>(kI8080SZP[r] | (((a | b) << 1) & i8080AF))};
    } else if constexpr (op == i8080XRA) {
        const auto r = static_cast<uint8_t>(a ^ b);
        return {r, kI8080SZP[r]};
    } else {
        const auto r = static_cast<uint8_t>(a | b);
        return {r, kI8080SZP[r]};
    }
}

constexpr tI8080Result I8080_Alu(unsigned op, uint8_t a, uint8_t b, uint8_t carry) {
    switch (op & 7) {
    case i8080ADD: return I8080_Alu<i8080ADD>(a, b, carry);
    case i8080ADC: return I8080_Alu<i8080ADC>(a, b, carry);
    case i8080SUB: return I8080_Alu<i8080SUB>(a, b, carry);
    case i8080SBB: return I8080_Alu<i8080SBB>(a, b, carry);
    case i8080ANA: return I8080_Alu<i8080ANA>(a, b, carry);
    case i8080XRA: return I8080_Alu<i8080XRA>(a, b, carry);
    case i8080ORA: return I8080_Alu<i8080ORA>(a, b, carry);
    default: return I8080_Alu<i8080CMP>(a, b, carry);
    }
}

// INR and DCR leave the carry alone: their flags never include CF. DCR adds
// FF, so AC is set unless the low nibble borrows.
constexpr tI8080Result I8080_Inc(uint8_t v) {
    const auto r = static_cast<uint8_t>(v + 1);
    return {r, static_cast<uint8_t>(kI8080SZP[r] | ((r & 0x0F) == 0 ? i8080AF : 0))};
}

constexpr tI8080Result I8080_Dec(uint8_t v) {
    const auto r = static_cast<uint8_t>(v - 1);
    return {r, static_cast<uint8_t>(kI8080SZP[r] | ((r & 0x0F) != 0x0F ? i8080AF : 0))};
}

// The accumulator rotates, by bits 4-3 of opcodes 07 0F 17 1F: RLC RRC RAL
// RAR. Their flags are the new carry alone.
enum tI8080Rotate : uint8_t { i8080RLC, i8080RRC, i8080RAL, i8080RAR };

constexpr tI8080Result I8080_Rotate(unsigned kind, uint8_t a, uint8_t carry) {
    switch (kind & 3) {
    case i8080RLC: return {static_cast<uint8_t>((a << 1) | (a >> 7)), static_cast<uint8_t>(a >> 7)};
    case i8080RRC: return {static_cast<uint8_t>((a >> 1) | (a << 7)), static_cast<uint8_t>(a & 1)};
    case i8080RAL: return {static_cast<uint8_t>((a << 1) | carry), static_cast<uint8_t>(a >> 7)};
    default: return {static_cast<uint8_t>((a >> 1) | (carry << 7)), static_cast<uint8_t>(a & 1)};
    }
}

// Both decimal tests look at A as it was before the instruction; AC is the
// carry out of bit 3 of the low correction.
constexpr tI8080Result I8080_Daa(uint8_t a, uint8_t f) {
    auto r = a;
    uint8_t flags = 0;
    if ((a & 0x0F) > 9 || (f & i8080AF)) {
        if ((a & 0x0F) + 6 > 0x0F) flags |= i8080AF;
        r = static_cast<uint8_t>(r + 0x06);
    }
    if (a > 0x99 || (f & i8080CF)) {
        r = static_cast<uint8_t>(r + 0x60);
        flags |= i8080CF;
    }
    return {r, static_cast<uint8_t>(flags | kI8080SZP[r])};
}

} // namespace velmoran
