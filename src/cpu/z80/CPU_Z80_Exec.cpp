// The Z80's instruction loop: a threaded dispatch over the unprefixed page
// and, one jump further, over the ED, DD and FD pages (the CB pages are
// switches inside their prefix's handler), and the unprefixed T-states.

#include "cpu/z80/CPU_Z80_EDPage.h"
#include "cpu/z80/CPU_Z80_IndexedPage.h"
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

} // namespace

void Execute(int32_t cycles) {
    static void* const kHandlers[256] = {VELMORAN_OPCODE_LIST(VELMORAN_OPCODE_LABEL)};
#define VELMORAN_Z80_ED_LABEL(n) &&velmoran_ed_##n,
#define VELMORAN_Z80_DD_LABEL(n) &&velmoran_dd_##n,
#define VELMORAN_Z80_FD_LABEL(n) &&velmoran_fd_##n,
    static void* const kHandlersED[256] = {VELMORAN_OPCODE_LIST(VELMORAN_Z80_ED_LABEL)};
    static void* const kHandlersDD[256] = {VELMORAN_OPCODE_LIST(VELMORAN_Z80_DD_LABEL)};
    static void* const kHandlersFD[256] = {VELMORAN_OPCODE_LIST(VELMORAN_Z80_FD_LABEL)};
#undef VELMORAN_Z80_ED_LABEL
#undef VELMORAN_Z80_DD_LABEL
#undef VELMORAN_Z80_FD_LABEL
    tCore::BeginSlice(cycles);
    tSlice s;
    s.Load();
// Each handler ends with the boundary test and the next fetch, so that each
// has its own indirect jump (predicted from the instruction before it)
// instead of all sharing one. The test is one comparison: while an
// interrupt may be pending the slice holds its cycles back and the test
// stops at every boundary (see tCPUSlice16::Hold). A handler charges its
// opcode's base cycles first, before the instruction runs, so that anything
// it calls reads the cycles run so far.
#define VELMORAN_Z80_NEXT                                                                                    \
    do {                                                                                                     \
        if (s.remaining <= 0) goto boundary;                                                                 \
        goto* kHandlers[s.FetchOpcode()];                                                                    \
    } while (0)
next:
    VELMORAN_Z80_NEXT;
boundary:
    if (s.Release() <= 0) goto done;
    if ((cpu.NMIRequest | (cpu.IRQCheck & cpu.IFF1)) != 0) {
        switch (cpuOutOfSlice(s, ServiceInterrupts)) {
        case tBoundary::EndSlice: goto done;
        case tBoundary::InterruptTaken: goto next;
        case tBoundary::Fetch: break;
        }
    }
    goto* kHandlers[s.FetchOpcode()];
// A prefix is no boundary: its handler fetches the next opcode and jumps
// into that opcode's page, whose handler charges the whole instruction,
// prefix included, as the chip's tables count it.
#define VELMORAN_Z80_OP(n)                                                                                   \
    velmoran_op_##n : s.remaining -= kCyclesMain[(n)];                                                       \
    if constexpr ((n) == 0xDD) goto* kHandlersDD[s.FetchOpcode()];                                           \
    if constexpr ((n) == 0xED) goto* kHandlersED[s.FetchOpcode()];                                           \
    if constexpr ((n) == 0xFD) goto* kHandlersFD[s.FetchOpcode()];                                           \
    Unprefixed<(n), UseHL>(s);                                                                               \
    VELMORAN_Z80_NEXT;
#define VELMORAN_Z80_ED_OP(n)                                                                                \
    velmoran_ed_##n : s.remaining -= kCyclesED[(n)];                                                         \
    EDInstruction<(n)>(s);                                                                                   \
    VELMORAN_Z80_NEXT;
#define VELMORAN_Z80_DD_OP(n)                                                                                \
    velmoran_dd_##n : s.remaining -= kCyclesIndexed[(n)];                                                    \
    Indexed<(n), UseIX>(s);                                                                                  \
    VELMORAN_Z80_NEXT;
#define VELMORAN_Z80_FD_OP(n)                                                                                \
    velmoran_fd_##n : s.remaining -= kCyclesIndexed[(n)];                                                    \
    Indexed<(n), UseIY>(s);                                                                                  \
    VELMORAN_Z80_NEXT;
    VELMORAN_OPCODE_LIST(VELMORAN_Z80_OP)
    VELMORAN_OPCODE_LIST(VELMORAN_Z80_ED_OP)
    VELMORAN_OPCODE_LIST(VELMORAN_Z80_DD_OP)
    VELMORAN_OPCODE_LIST(VELMORAN_Z80_FD_OP)
#undef VELMORAN_Z80_OP
#undef VELMORAN_Z80_ED_OP
#undef VELMORAN_Z80_DD_OP
#undef VELMORAN_Z80_FD_OP
#undef VELMORAN_Z80_NEXT
done:
    s.Store();
    tCore::EndSlice();
}

} // namespace z80
} // namespace velmoran
