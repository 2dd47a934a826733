// The Z80's instruction loop with its unprefixed and CB pages: one switch per
// page and their T-states.

#include "cpu/z80/CPU_Z80_Ops.h"

namespace velmoran {
namespace z80 {
namespace {

// clang-format off
constexpr std::array<uint8_t, 256> kCyclesMain = {
//  x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
     4, 10,  7,  6,  4,  4,  7,  4,  4, 11,  7,  6,  4,  4,  7,  4, // 0x
     8, 10,  7,  6,  4,  4,  7,  4, 12, 11,  7,  6,  4,  4,  7,  4, // 1x
     7, 10, 16,  6,  4,  4,  7,  4,  7, 11, 16,  6,  4,  4,  7,  4, // 2x
     7, 10, 13,  6, 11, 11, 10,  4,  7, 11, 13,  6,  4,  4,  7,  4, // 3x
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4, // 4x
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4, // 5x
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4, // 6x
     7,  7,  7,  7,  7,  7,  4,  7,  4,  4,  4,  4,  4,  4,  7,  4, // 7x
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4, // 8x
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4, // 9x
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4, // Ax
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4, // Bx
     5, 10, 10, 10, 10, 11,  7, 11,  5, 10, 10,  0, 10, 17,  7, 11, // Cx
     5, 10, 10, 11, 10, 11,  7, 11,  5,  4, 10, 11, 10,  0,  7, 11, // Dx
     5, 10, 10, 19, 10, 11,  7, 11,  5,  4, 10,  4, 10,  0,  7, 11, // Ex
     5, 10, 10,  4, 10, 11,  7, 11,  5,  6, 10,  4, 10,  0,  7, 11, // Fx
};
// clang-format on

// Register forms take 8 T-states, (HL) 15, BIT on (HL) 12; prefix included.
constexpr std::array<uint8_t, 256> kCyclesCB = [] {
    std::array<uint8_t, 256> table{};
    for (int op = 0; op < 256; ++op) table[op] = (op & 7) != 6 ? 8 : (op & 0xC0) == 0x40 ? 12 : 15;
    return table;
}();

template <int Op>
[[gnu::always_inline]] inline void CBInstruction() {
    constexpr int x = Op >> 6, y = (Op >> 3) & 7, z = Op & 7;
    if constexpr (z == 6) {
        const uint16_t address = cpu.HL.w;
        const uint8_t v = ReadByte(address);
        if constexpr (x == 1)
            BitFlags(v, y);
        else
            WriteByte(address, CBOperation<x, y>(v));
    } else {
        uint8_t& r = Reg8<z, UseHL>();
        if constexpr (x == 1)
            BitFlags(r, y);
        else
            r = CBOperation<x, y>(r);
    }
}

} // namespace

void ExecCB() {
    const uint8_t op = FetchOpcode();
    Charge(kCyclesCB[op]);
    switch (op) {
#define VELMORAN_Z80_CB_OP(n)                                                                                \
    case (n): CBInstruction<(n)>(); break;
        VELMORAN_OPCODE_CASES(VELMORAN_Z80_CB_OP)
#undef VELMORAN_Z80_CB_OP
    }
}

void Execute(int32_t cycles) {
    tCore::BeginSlice(cycles);
    while (cpu.Remaining > 0) {
        if ((cpu.NMIRequest | (cpu.IRQCheck & cpu.IFF1)) != 0) {
            const tBoundary boundary = ServiceInterrupts();
            if (boundary == tBoundary::EndSlice) break;
            if (boundary == tBoundary::InterruptTaken) continue;
        }
        const uint8_t op = FetchOpcode();
        cpu.Remaining -= kCyclesMain[op];
        switch (op) {
#define VELMORAN_Z80_OP(n)                                                                                   \
    case (n): Unprefixed<(n), UseHL>(); break;
            VELMORAN_OPCODE_CASES(VELMORAN_Z80_OP)
#undef VELMORAN_Z80_OP
        }
    }
    tCore::EndSlice();
}

} // namespace z80
} // namespace velmoran
