// The 256 cases of a switch on an 8-bit opcode, for a core whose Execute
// dispatches through one switch the compiler inlines the instructions into
// (one jump table, no call per instruction, the record's hot fields kept in
// registers between calls out). Case(n) expands to what opcode n does.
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
