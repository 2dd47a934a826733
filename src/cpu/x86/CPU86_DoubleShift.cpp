#include "cpu/x86/CPU86_DoubleShift.h"

#include "cpu/x86/CPU86_RoutineKit.h"

#include <bit>
#include <cstdint>

namespace velmoran::x86 {

namespace {

constexpr uint32_t kCF = 0x1, kPF = 0x4, kZF = 0x40, kSF = 0x80, kOF = 0x800;
constexpr uint32_t kDefined = kOF | kSF | kZF | kPF | kCF;

// The destination and the source as one pair of 2 x Width bits (destination
// high for SHLD, low for SHRD), rotated one bit per step: counts up to the
// width shift the source in as the manuals say; a word shifted by 17 to 31
// then takes the destination's own bits again, one fixed choice where the
// result is undefined.
template <unsigned Width, bool Left>
void ShiftDouble() noexcept {
    const uint32_t count = cells->OpTemp[2] & 0x1F;
    cells->DeferredFlags = cpu->EFLAGS;
    if (count == 0) return;
    constexpr uint64_t kMask = Width == 32 ? 0xFFFFFFFFull : 0xFFFFull;
    constexpr uint64_t kTop = uint64_t{1} << (2 * Width - 1);
    const uint64_t d = cells->OpTemp[0] & kMask, s = cells->OpTemp[1] & kMask;
    uint64_t pair = Left ? (d << Width | s) : (s << Width | d);
    auto part = [](uint64_t p) { return Left ? p >> Width : p & kMask; };
    bool carry = false, overflow = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t before = part(pair);
        if (Left) {
            carry = (pair & kTop) != 0;
            pair = pair << 1 | (carry ? 1 : 0);
            if constexpr (Width < 32) pair &= (kTop << 1) - 1;
        } else {
            carry = (pair & 1) != 0;
            pair = pair >> 1 | (carry ? kTop : 0);
        }
        overflow = ((before ^ part(pair)) >> (Width - 1) & 1) != 0; // the sign changed
    }
    const uint64_t result = part(pair);
    uint32_t flags = (carry ? kCF : 0) | (overflow ? kOF : 0) | (result == 0 ? kZF : 0);
    if ((result >> (Width - 1) & 1) != 0) flags |= kSF;
    if ((std::popcount(static_cast<uint8_t>(result)) & 1) == 0) flags |= kPF;
    cells->OpTemp[0] = static_cast<uint32_t>(result);
    const uint32_t m = kDefined & cpu->EFlagsMask;
    cells->DeferredFlags = (cpu->EFLAGS & ~m) | (flags & m);
}

} // namespace

void CPU86_ShiftLeftDouble16() noexcept { ShiftDouble<16, true>(); }
void CPU86_ShiftLeftDouble32() noexcept { ShiftDouble<32, true>(); }
void CPU86_ShiftRightDouble16() noexcept { ShiftDouble<16, false>(); }
void CPU86_ShiftRightDouble32() noexcept { ShiftDouble<32, false>(); }

} // namespace velmoran::x86
