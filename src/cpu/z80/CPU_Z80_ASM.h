// The Z80 disassembler: one instruction at an address as a line of Zilog
// assembler text, its length and the step flags the debugger's step-over uses.
// The Z80 core's Disassemble operation calls it; the console may call that
// while the machine runs, so it keeps no state between calls and touches
// memory only through the byte reader it is given.
#pragma once

#include "machine/CPU_Common.h"

#include <cstdint>
#include <string>

namespace velmoran {

// Reads one byte as a debugger sees it; false when the address cannot be read.
using tZ80AsmReader = tMethod<bool(uint32_t addr, uint8_t& value)>;

// Decodes the instruction at `pc`. Reads wrap at 16 bits as the CPU's own
// fetches do, and each byte is read once. `text` receives the instruction;
// `flags` gains kDisasmCallLike and kDisasmNoReturn bits but is never cleared.
// Returns the length in bytes, redundant prefixes included. An undefined
// opcode, or a byte the reader refuses, gives "(???) " and the hex of the
// bytes read (0 of them when not even the opcode could be read).
int32_t Z80Asm_Disassemble(const tZ80AsmReader& reader, uint16_t pc, std::string& text, uint8_t& flags);

// A reader over a CPU record's ReadByteEx with Debug set, so memory-mapped
// devices can tell the debugger's reads from the CPU's and keep their state.
tZ80AsmReader Z80Asm_DebugReader(tCPUContext& cpu);

// Operand texts: upper-case hex after "0x"; at least one digit for a byte
// (0x5), two for a word (0x05, 0xC000); a displacement as its sign and the
// two-digit magnitude (+0x05, -0x80).
std::string Z80Asm_Hex8(uint8_t value);
std::string Z80Asm_Hex16(uint16_t value);
std::string Z80Asm_SignedHex8(uint8_t value);

} // namespace velmoran
