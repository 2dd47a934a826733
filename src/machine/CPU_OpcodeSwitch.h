// The 256 cases of a switch on an 8-bit opcode, for a core that dispatches
// through one switch the compiler inlines the instructions into (one jump
// table, no call per instruction, the hot fields kept in registers between
// calls out), and the same 256 opcodes as labels of a threaded dispatch
// (GCC's labels as values: each handler ends with its own fetch and jump).
// Case(n) expands to what opcode n does.
#pragma once

#define VELMORAN_OPCODE_CASES_4(Case, n) Case(n) Case((n) + 1) Case((n) + 2) Case((n) + 3)
#define VELMORAN_OPCODE_CASES_16(Case, n)                                                                    \
    VELMORAN_OPCODE_CASES_4(Case, n)                                                                         \
    VELMORAN_OPCODE_CASES_4(Case, (n) + 4)                                                                   \
    VELMORAN_OPCODE_CASES_4(Case, (n) + 8) VELMORAN_OPCODE_CASES_4(Case, (n) + 12)
#define VELMORAN_OPCODE_CASES_64(Case, n)                                                                    \
    VELMORAN_OPCODE_CASES_16(Case, n)                                                                        \
    VELMORAN_OPCODE_CASES_16(Case, (n) + 16)                                                                 \
    VELMORAN_OPCODE_CASES_16(Case, (n) + 32) VELMORAN_OPCODE_CASES_16(Case, (n) + 48)
#define VELMORAN_OPCODE_CASES(Case)                                                                          \
    VELMORAN_OPCODE_CASES_64(Case, 0)                                                                        \
    VELMORAN_OPCODE_CASES_64(Case, 64)                                                                       \
    VELMORAN_OPCODE_CASES_64(Case, 128) VELMORAN_OPCODE_CASES_64(Case, 192)

// The same 256 opcodes as literal tokens (0x00 ... 0xFF), for names pasted
// from them: VELMORAN_OPCODE_LIST(VELMORAN_OPCODE_LABEL) is the table of a
// threaded dispatch whose handlers are labelled velmoran_op_0x00 ... 0xFF.
// clang-format off
#define VELMORAN_OPCODE_HEX16(M, hi)                                                                         \
    M(hi##0) M(hi##1) M(hi##2) M(hi##3) M(hi##4) M(hi##5) M(hi##6) M(hi##7)                                  \
    M(hi##8) M(hi##9) M(hi##A) M(hi##B) M(hi##C) M(hi##D) M(hi##E) M(hi##F)
#define VELMORAN_OPCODE_LIST(M)                                                                              \
    VELMORAN_OPCODE_HEX16(M, 0x0) VELMORAN_OPCODE_HEX16(M, 0x1) VELMORAN_OPCODE_HEX16(M, 0x2)                \
    VELMORAN_OPCODE_HEX16(M, 0x3) VELMORAN_OPCODE_HEX16(M, 0x4) VELMORAN_OPCODE_HEX16(M, 0x5)                \
    VELMORAN_OPCODE_HEX16(M, 0x6) VELMORAN_OPCODE_HEX16(M, 0x7) VELMORAN_OPCODE_HEX16(M, 0x8)                \
    VELMORAN_OPCODE_HEX16(M, 0x9) VELMORAN_OPCODE_HEX16(M, 0xA) VELMORAN_OPCODE_HEX16(M, 0xB)                \
    VELMORAN_OPCODE_HEX16(M, 0xC) VELMORAN_OPCODE_HEX16(M, 0xD) VELMORAN_OPCODE_HEX16(M, 0xE)                \
    VELMORAN_OPCODE_HEX16(M, 0xF)
// clang-format on
#define VELMORAN_OPCODE_LABEL(n) &&velmoran_op_##n,
