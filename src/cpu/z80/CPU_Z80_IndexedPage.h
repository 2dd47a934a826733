// The Z80's DD and FD pages (the unprefixed forms on IX or IY) and the
// DDCB/FDCB page, whose operations work on (X+d) and may copy the result
// into a register as the chip does. Forced inline: the pages run inside the
// threaded loop (CPU_Z80_Exec.cpp) on its locals.
#pragma once

#include "cpu/z80/CPU_Z80_Ops.h"

namespace velmoran {
namespace z80 {

// Prefix included. A byte that takes no index register costs the prefix's 4
// alone; every form on an index half costs 9.
// clang-format off
inline constexpr std::array<uint8_t, 256> kCyclesIndexed = {
//  x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
     4,  4,  4,  4,  4,  4,  4,  4,  4, 15,  4,  4,  4,  4,  4,  4, // 0x
     4,  4,  4,  4,  4,  4,  4,  4,  4, 15,  4,  4,  4,  4,  4,  4, // 1x
     4, 14, 20, 10,  9,  9,  9,  4,  4, 15, 20, 10,  9,  9,  9,  4, // 2x
     4,  4,  4,  4, 23, 23, 19,  4,  4, 15,  4,  4,  4,  4,  4,  4, // 3x
     4,  4,  4,  4,  9,  9, 19,  4,  4,  4,  4,  4,  9,  9, 19,  4, // 4x
     4,  4,  4,  4,  9,  9, 19,  4,  4,  4,  4,  4,  9,  9, 19,  4, // 5x
     9,  9,  9,  9,  9,  9, 19,  9,  9,  9,  9,  9,  9,  9, 19,  9, // 6x
    19, 19, 19, 19, 19, 19,  4, 19,  4,  4,  4,  4,  9,  9, 19,  4, // 7x
     4,  4,  4,  4,  9,  9, 19,  4,  4,  4,  4,  4,  9,  9, 19,  4, // 8x
     4,  4,  4,  4,  9,  9, 19,  4,  4,  4,  4,  4,  9,  9, 19,  4, // 9x
     4,  4,  4,  4,  9,  9, 19,  4,  4,  4,  4,  4,  9,  9, 19,  4, // Ax
     4,  4,  4,  4,  9,  9, 19,  4,  4,  4,  4,  4,  9,  9, 19,  4, // Bx
     4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  0,  4,  4,  4,  4, // Cx
     4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  4, // Dx
     4, 14,  4, 23,  4, 15,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4, // Ex
     4,  4,  4,  4,  4,  4,  4,  4,  4, 10,  4,  4,  4,  4,  4,  4, // Fx
};
// clang-format on

// The T-state table and the decoder must agree on which bytes the prefix changes.
static_assert([] {
    for (int op = 0; op < 256; ++op)
        if (UsesIndex(op) != (kCyclesIndexed[op] != 4)) return false;
    return true;
}());

template <int Op>
[[gnu::always_inline]] inline void IndexedCBInstruction(tSlice& s, uint16_t address) {
    constexpr int x = Op >> 6, y = (Op >> 3) & 7, z = Op & 7;
    const uint8_t v = s.ReadByte(address);
    if constexpr (x == 1) {
        BitFlags(s, v, y);
    } else {
        const uint8_t r = CBOperation<x, y>(s, v);
        s.WriteByte(address, r);
        if constexpr (z != 6) Reg8<z, UseHL>(s) = r;
    }
}

// The displacement comes first, then the operation byte, which is no opcode
// fetch and so leaves R alone.
template <class X>
[[gnu::always_inline]] inline void ExecIndexedCB(tSlice& s) {
    const uint16_t address = OperandAddress<X>(s);
    const uint8_t op = s.FetchByte();
    s.Charge((op & 0xC0) == 0x40 ? 20 : 23);
    switch (op) {
#define VELMORAN_Z80_XCB_OP(n)                                                                               \
    case (n): IndexedCBInstruction<(n)>(s, address); break;
        VELMORAN_OPCODE_CASES(VELMORAN_Z80_XCB_OP)
#undef VELMORAN_Z80_XCB_OP
    }
}

} // namespace z80
} // namespace velmoran
