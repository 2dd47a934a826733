// The x86 disassembler's opcode maps as data: the one-byte map, the ModRM
// group map and the two-byte map behind 0Fh. One decoder (CPU86_Disasm.cpp)
// reads every row; a row is a text template per operand size, its step flags
// and the models that lack it or show it only with a generation mark.
#pragma once

#include <array>
#include <cstdint>

namespace velmoran::x86 {

// Row flags. The first two are the step flags a row gives the caller.
enum tCPU86DisasmRowFlags : uint8_t {
    rfCall = 0x01,          // call-like: a step over runs to the next instruction
    rfJump = 0x02,          // jump or return: control does not come back
    rfJumpIfForward = 0x04, // rfJump when the row's relative target is 0 or positive
    rfMemoryOnly = 0x08,    // a register r/m operand makes the instruction unknown
    rfHalt = 0x10,          // rfCall, and rfJump when interrupts are disabled
    rfGroup = 0x20,         // the row reads ModRM and runs the group map's row
    rfExtended = 0x40,      // the row reads a second byte and runs the 0Fh map's row
    rfGoneOnP5 = 0x80,      // the Pentium-class model has no such instruction
};

// Template tokens (each "%" and one letter; everything else is literal):
//   %b %w %d  r/m operand, byte/word/doubleword   %L  r/m without segment and
//   %B %W %D  register of ModRM bits 3-5              brackets (LEA)
//   %S %C     segment / control register of ModRM bits 3-5
//   %j %k %l  byte/word/doubleword register of the opcode's bits 0-2
//   %1 %2 %4  immediate byte/word/doubleword   %x %y  byte sign-extended to 16/32
//   %r %R %Q  relative target of a byte/word/doubleword displacement
//   %f %F     far pointer with a word/doubleword offset
//   %m  direct offset   %X  XLAT operand   %s  segment   %i  [SI]   %e  ES:[DI]
//   %p  repeat text     %P  "REP " after either repeat prefix
//   %M  ALU mnemonic    %H  shift mnemonic (by opcode or ModRM bits 3-5)
//   %c  Jcc condition   %t  SETcc condition (by the opcode's low four bits)
//   %J  JCXZ or JECXZ by the address size
//   %zb %zw %zd  the size mark "b,", "w," or "d," when the r/m operand is memory
struct tCPU86DisasmRow {
    const char* Text16 = nullptr; // nullptr or empty: no such instruction
    const char* Text32 = nullptr; // 32-bit operand size; nullptr: as Text16
    uint8_t Flags = 0;
    uint8_t Group = 0;      // rfGroup: the group's base in the group map
    uint16_t MarkBelow = 0; // models under this show Marked instead
    const char* Marked = nullptr;
    uint16_t AbsentBelow = 0; // models under this have no such instruction
};

using tCPU86DisasmMap = std::array<tCPU86DisasmRow, 256>;

// Keyed by the opcode byte.
extern const tCPU86DisasmMap kCPU86DisasmOneByte;
// Keyed by (group base + ModRM bits 3-5) modulo 256.
extern const tCPU86DisasmMap kCPU86DisasmGroups;
// Keyed by the byte after 0Fh.
extern const tCPU86DisasmMap kCPU86DisasmExtended;

// The model codes the rows compare CoreID with.
constexpr uint16_t kModel286 = 0x2000, kModel386 = 0x3000, kModel486 = 0x4000, kModelP5 = 0x5000,
                   kModelP6 = 0x6000;

} // namespace velmoran::x86
