#include "cpu/x86/CPU86_DisasmMaps.h"

#include <cstddef>

namespace velmoran::x86 {

namespace {

// A row for every key whose bits under Mask equal Value; later spans win, so
// a regular block is written once and its exceptions after it.
struct tSpan {
    uint8_t Mask;
    uint8_t Value;
    tCPU86DisasmRow Row;
};

template <size_t N>
constexpr tCPU86DisasmMap BuildMap(const tSpan (&spans)[N]) {
    tCPU86DisasmMap map{};
    for (const tSpan& span : spans)
        for (unsigned key = 0; key < 256; ++key)
            if ((key & span.Mask) == span.Value) map[key] = span.Row;
    return map;
}

constexpr uint8_t kOne = 0xFF;   // one key
constexpr uint8_t kEight = 0xF8; // eight keys: a register in bits 0-2, or a group's eight rows

// Columns: {Text16, Text32, Flags, Group, MarkBelow, Marked, AbsentBelow}.
constexpr tSpan kOneByteSpans[] = {
    // The ALU block: the operation in bits 3-5, the operand form in bits 0-2.
    {0xC7, 0x00, {"%M%b,%B"}},
    {0xC7, 0x01, {"%M%w,%W", "%M%d,%D"}},
    {0xC7, 0x02, {"%M%B,%b"}},
    {0xC7, 0x03, {"%M%W,%w", "%M%D,%d"}},
    {0xC7, 0x04, {"%MAL,%1"}},
    {0xC7, 0x05, {"%MAX,%2", "%MEAX,%4"}},
    {kOne, 0x06, {"PUSH ES"}},
    {kOne, 0x07, {"POP ES"}},
    {kOne, 0x0E, {"PUSH CS"}},
    {kOne, 0x0F, {nullptr, nullptr, rfExtended, 0, kModel286, "(286+) 0Fh ..."}},
    {kOne, 0x16, {"PUSH SS"}},
    {kOne, 0x17, {"POP SS"}},
    {kOne, 0x1E, {"PUSH DS"}},
    {kOne, 0x1F, {"POP DS"}},
    {kOne, 0x27, {"DAA"}},
    {kOne, 0x2F, {"DAS"}},
    {kOne, 0x37, {"AAA"}},
    {kOne, 0x3F, {"AAS"}},
    {kEight, 0x40, {"INC %k", "INC %l"}},
    {kEight, 0x48, {"DEC %k", "DEC %l"}},
    {kEight, 0x50, {"PUSH %k", "PUSH %l"}},
    {kEight, 0x58, {"POP %k", "POP %l"}},
    {kOne, 0x60, {"PUSHA", "PUSHAD", 0, 0, kModel286, "(286+) PUSHA"}},
    {kOne, 0x61, {"POPA", "POPAD", 0, 0, kModel286, "(286+) POPA"}},
    {kOne, 0x62, {"BOUND %W,%w", "BOUND %D,%d", rfMemoryOnly, 0, kModel286, "(286+) BOUND"}},
    {kOne, 0x63, {"ARPL %w,%W", nullptr, 0, 0, kModel286, "(286+) ARPL"}},
    {kOne, 0x68, {"PUSH %2", "PUSH %4", 0, 0, kModel286, "(286+) PUSH immed"}},
    {kOne, 0x69, {"IMUL %W,%w,%2", "IMUL %D,%d,%4", 0, 0, kModel286, "(286+) IMUL (69h)"}},
    {kOne, 0x6A, {"PUSH %x", "PUSH %y", 0, 0, kModel286, "(286+) PUSH immed"}},
    {kOne, 0x6B, {"IMUL %W,%w,%x", "IMUL %D,%d,%y", 0, 0, kModel286, "(286+) IMUL (6Bh)"}},
    {kOne, 0x6C, {"%PINSB %e,DX", nullptr, 0, 0, kModel286, "(286+) %PINSB"}},
    {kOne, 0x6D, {"%PINSW %e,DX", "%PINSD %e,DX", 0, 0, kModel286, "(286+) %PINSW"}},
    {kOne, 0x6E, {"%POUTSB DX,%s%i", nullptr, 0, 0, kModel286, "(286+) %POUTSB"}},
    {kOne, 0x6F, {"%POUTSW DX,%s%i", "%POUTSD DX,%s%i", 0, 0, kModel286, "(286+) %POUTSW"}},
    {0xF0, 0x70, {"%c%r", nullptr, rfJumpIfForward}},
    {kOne, 0x80, {nullptr, nullptr, rfGroup, 0}},
    {kOne, 0x81, {nullptr, nullptr, rfGroup, 8}},
    {kOne, 0x82, {nullptr, nullptr, rfGroup, 16}},
    {kOne, 0x83, {nullptr, nullptr, rfGroup, 24}},
    {kOne, 0x84, {"TEST %b,%B"}},
    {kOne, 0x85, {"TEST %w,%W", "TEST %d,%D"}},
    {kOne, 0x86, {"XCHG %B,%b"}},
    {kOne, 0x87, {"XCHG %W,%w", "XCHG %D,%d"}},
    {kOne, 0x88, {"MOV %b,%B"}},
    {kOne, 0x89, {"MOV %w,%W", "MOV %d,%D"}},
    {kOne, 0x8A, {"MOV %B,%b"}},
    {kOne, 0x8B, {"MOV %W,%w", "MOV %D,%d"}},
    {kOne, 0x8C, {"MOV %w,%S"}},
    {kOne, 0x8D, {"LEA %W,%L", "LEA %D,%L", rfMemoryOnly}},
    {kOne, 0x8E, {"MOV %S,%w"}},
    {kOne, 0x8F, {"POP %w", "POP %d"}},
    {kEight, 0x90, {"XCHG AX,%k", "XCHG EAX,%l"}},
    {kOne, 0x90, {"NOP"}},
    {kOne, 0x98, {"CBW", "CWDE"}},
    {kOne, 0x99, {"CWD", "CDQ"}},
    {kOne, 0x9A, {"CALLF %f", "CALLF %F", rfCall}},
    {kOne, 0x9B, {"WAIT"}},
    {kOne, 0x9C, {"PUSHF", "PUSHFD"}},
    {kOne, 0x9D, {"POPF", "POPFD"}},
    {kOne, 0x9E, {"SAHF"}},
    {kOne, 0x9F, {"LAHF"}},
    {kOne, 0xA0, {"MOV AL,%m"}},
    {kOne, 0xA1, {"MOV AX,%m", "MOV EAX,%m"}},
    {kOne, 0xA2, {"MOV %m,AL"}},
    {kOne, 0xA3, {"MOV %m,AX", "MOV %m,EAX"}},
    {kOne, 0xA4, {"%PMOVSB %e,%s%i"}},
    {kOne, 0xA5, {"%PMOVSW %e,%s%i", "%PMOVSD %e,%s%i"}},
    {kOne, 0xA6, {"%pCMPSB %s%i,%e"}},
    {kOne, 0xA7, {"%pCMPSW %s%i,%e", "%pCMPSD %s%i,%e"}},
    {kOne, 0xA8, {"TEST AL,%1"}},
    {kOne, 0xA9, {"TEST AX,%2", "TEST EAX,%4"}},
    {kOne, 0xAA, {"%PSTOSB %e,AL"}},
    {kOne, 0xAB, {"%PSTOSW %e,AX", "%PSTOSD %e,EAX"}},
    {kOne, 0xAC, {"%PLODSB AL,%s%i"}},
    {kOne, 0xAD, {"%PLODSW AX,%s%i", "%PLODSD EAX,%s%i"}},
    {kOne, 0xAE, {"%pSCASB AL,%e"}},
    {kOne, 0xAF, {"%pSCASW AX,%e", "%pSCASD EAX,%e"}},
    {kEight, 0xB0, {"MOV %j,%1"}},
    {kEight, 0xB8, {"MOV %k,%2", "MOV %l,%4"}},
    {kOne, 0xC0, {nullptr, nullptr, rfGroup, 176, kModel286, "(286+) C0h ..."}},
    {kOne, 0xC1, {nullptr, nullptr, rfGroup, 184, kModel286, "(286+) C1h ..."}},
    {kOne, 0xC2, {"RETN %2", nullptr, rfJump}},
    {kOne, 0xC3, {"RETN", nullptr, rfJump}},
    {kOne, 0xC4, {"LES %W,%w", "LES %D,%w", rfMemoryOnly}},
    {kOne, 0xC5, {"LDS %W,%w", "LDS %D,%w", rfMemoryOnly}},
    {kOne, 0xC6, {"MOV %b,%1"}},
    {kOne, 0xC7, {"MOV %w,%2", "MOV %d,%4"}},
    {kOne, 0xC8, {"ENTER %2,%1", nullptr, 0, 0, kModel286, "(286+) ENTER"}},
    {kOne, 0xC9, {"LEAVE", nullptr, 0, 0, kModel286, "(286+) LEAVE"}},
    {kOne, 0xCA, {"RETF %2", nullptr, rfJump}},
    {kOne, 0xCB, {"RETF", nullptr, rfJump}},
    {kOne, 0xCC, {"INT3", nullptr, rfCall}},
    {kOne, 0xCD, {"INT %1", nullptr, rfCall}},
    {kOne, 0xCE, {"INTO", nullptr, rfCall}},
    {kOne, 0xCF, {"IRET", "IRETD", rfJump}},
    {kOne, 0xD0, {nullptr, nullptr, rfGroup, 32}},
    {kOne, 0xD1, {nullptr, nullptr, rfGroup, 40}},
    {kOne, 0xD2, {nullptr, nullptr, rfGroup, 160}},
    {kOne, 0xD3, {nullptr, nullptr, rfGroup, 168}},
    {kOne, 0xD4, {"AAM %1"}},
    {kOne, 0xD5, {"AAD %1"}},
    {kOne, 0xD6, {"SETALC", "", rfGoneOnP5}},
    {kOne, 0xD7, {"XLAT AL,%X"}},
    // The FPU escapes are named only; their ModRM is not read.
    {kEight, 0xD8, {"FPU", nullptr, 0, 0, kModel286, "(FPU) FPU"}},
    {kOne, 0xE0, {"LOOPNZ %r", nullptr, rfCall | rfJumpIfForward}},
    {kOne, 0xE1, {"LOOPZ %r", nullptr, rfCall | rfJumpIfForward}},
    {kOne, 0xE2, {"LOOP %r", nullptr, rfCall | rfJumpIfForward}},
    {kOne, 0xE3, {"%J%r", nullptr, rfJumpIfForward}},
    {kOne, 0xE4, {"IN AL,%1"}},
    {kOne, 0xE5, {"IN AX,%1", "IN EAX,%1"}},
    {kOne, 0xE6, {"OUT %1,AL"}},
    {kOne, 0xE7, {"OUT %1,AX", "OUT %1,EAX"}},
    {kOne, 0xE8, {"CALLN %R", "CALLN %Q", rfCall}},
    {kOne, 0xE9, {"JMPN %R", "JMPN %Q", rfJump}},
    {kOne, 0xEA, {"JMPF %f", "JMPF %F", rfJump}},
    {kOne, 0xEB, {"JMPN %r", nullptr, rfJump}},
    {kOne, 0xEC, {"IN AL,DX"}},
    {kOne, 0xED, {"IN AX,DX", "IN EAX,DX"}},
    {kOne, 0xEE, {"OUT DX,AL"}},
    {kOne, 0xEF, {"OUT DX,AX", "OUT DX,EAX"}},
    // The core's emulator call.
    {kOne, 0xF1, {"EINT %1", nullptr, rfCall}},
    {kOne, 0xF4, {"HLT", nullptr, rfHalt}},
    {kOne, 0xF5, {"CMC"}},
    {kOne, 0xF6, {nullptr, nullptr, rfGroup, 48}},
    {kOne, 0xF7, {nullptr, nullptr, rfGroup, 56}},
    {kOne, 0xF8, {"CLC"}},
    {kOne, 0xF9, {"STC"}},
    {kOne, 0xFA, {"CLI"}},
    {kOne, 0xFB, {"STI"}},
    {kOne, 0xFC, {"CLD"}},
    {kOne, 0xFD, {"STD"}},
    {kOne, 0xFE, {nullptr, nullptr, rfGroup, 80}},
    {kOne, 0xFF, {nullptr, nullptr, rfGroup, 72}},
};

// Keys are the group base plus ModRM bits 3-5; %M and %H take those bits.
constexpr tSpan kGroupSpans[] = {
    {kEight, 0, {"%M%zb%b,%1"}},                 // 80h
    {kEight, 8, {"%M%zw%w,%2", "%M%zd%d,%4"}},   // 81h
    {kEight, 16, {"%M%zb%b,%1"}},                // 82h
    {kEight, 24, {"%M%zw%w,%x", "%M%zd%d,%y"}},  // 83h
    {kEight, 32, {"%H%zb%b,1"}},                 // D0h
    {kEight, 40, {"%H%zw%w,1", "%H%zd%d,1"}},    // D1h
    {kEight, 160, {"%H%zb%b,CL"}},               // D2h
    {kEight, 168, {"%H%zw%w,CL", "%H%zd%d,CL"}}, // D3h
    {kEight, 176, {"%H%zb%b,%1"}},               // C0h
    {kEight, 184, {"%H%zw%w,%1", "%H%zd%d,%1"}}, // C1h
    // F6h and F7h: bits 3-5 = 1 is TEST, like 0.
    {kOne, 48, {"TEST %zb%b,%1"}},
    {kOne, 49, {"TEST %zb%b,%1"}},
    {kOne, 50, {"NOT %zb%b"}},
    {kOne, 51, {"NEG %zb%b"}},
    {kOne, 52, {"MUL AX,%b"}},
    {kOne, 53, {"IMUL AX,%b"}},
    {kOne, 54, {"DIV AX,%b"}},
    {kOne, 55, {"IDIV AX,%b"}},
    {kOne, 56, {"TEST %zw%w,%2", "TEST %zd%d,%4"}},
    {kOne, 57, {"TEST %zw%w,%2", "TEST %zd%d,%4"}},
    {kOne, 58, {"NOT %zw%w", "NOT %zd%d"}},
    {kOne, 59, {"NEG %zw%w", "NEG %zd%d"}},
    {kOne, 60, {"MUL DXAX,%w", "MUL EDXEAX,%d"}},
    {kOne, 61, {"IMUL DXAX,%w", "IMUL EDXEAX,%d"}},
    {kOne, 62, {"DIV DXAX,%w", "DIV EDXEAX,%d"}},
    {kOne, 63, {"IDIV DXAX,%w", "IDIV EDXEAX,%d"}},
    // FFh
    {kOne, 72, {"INC %zw%w", "INC %zd%d"}},
    {kOne, 73, {"DEC %zw%w", "DEC %zd%d"}},
    {kOne, 74, {"CALLN %zw%w", "CALLN %zd%d", rfCall}},
    {kOne, 75, {"CALLF w,%w", "CALLF d,%w", rfCall | rfMemoryOnly}},
    {kOne, 76, {"JMPN %zw%w", "JMPN %zd%d", rfJump}},
    {kOne, 77, {"JMPF w,%w", "JMPF d,%w", rfJump | rfMemoryOnly}},
    {kOne, 78, {"PUSH %zw%w", "PUSH %zd%d"}},
    // FEh
    {kOne, 80, {"INC %zb%b"}},
    {kOne, 81, {"DEC %zb%b"}},
    // 0F 00h
    {kOne, 104, {"SLDT %zw%w"}},
    {kOne, 105, {"STR %zw%w", "STR %zd%d"}},
    {kOne, 106, {"LLDT %zw%w"}},
    {kOne, 107, {"LTR %zw%w"}},
    {kOne, 108, {"VERR %zw%w"}},
    {kOne, 109, {"VERW %zw%w"}},
    // 0F 01h
    {kOne, 120, {"SGDT w,%w", "SGDT d,%w", rfMemoryOnly}},
    {kOne, 121, {"SIDT w,%w", "SIDT d,%w", rfMemoryOnly}},
    {kOne, 122, {"LGDT w,%w", "LGDT d,%w", rfMemoryOnly}},
    {kOne, 123, {"LIDT w,%w", "LIDT d,%w", rfMemoryOnly}},
    {kOne, 124, {"SMSW %zw%w"}},
    {kOne, 126, {"LMSW %zw%w"}},
    {kOne, 127, {"INVLPG %zw%w", nullptr, 0, 0, kModel486, "(486+) INVLPG"}},
    // 0F BAh
    {kOne, 132, {"BT %zw%w,%1", "BT %zd%d,%1"}},
    {kOne, 133, {"BTS %zw%w,%1", "BTS %zd%d,%1"}},
    {kOne, 134, {"BTR %zw%w,%1", "BTR %zd%d,%1"}},
    {kOne, 135, {"BTC %zw%w,%1", "BTC %zd%d,%1"}},
};

// The 286 knows only 00h-03h and 06h behind 0Fh; the rest start with the 386.
constexpr tSpan kExtendedSpans[] = {
    {kOne, 0x00, {nullptr, nullptr, rfGroup, 104, 0, nullptr, kModel286}},
    {kOne, 0x01, {nullptr, nullptr, rfGroup, 120, 0, nullptr, kModel286}},
    {kOne, 0x02, {"LAR %W,%w", "LAR %D,%w", 0, 0, 0, nullptr, kModel286}},
    {kOne, 0x03, {"LSL %W,%w", "LSL %D,%w", 0, 0, 0, nullptr, kModel286}},
    {kOne, 0x06, {"CLTS", nullptr, 0, 0, 0, nullptr, kModel286}},
    {kOne, 0x08, {"INVD", nullptr, 0, 0, kModel486, "(486+) INVD", kModel386}},
    {kOne, 0x09, {"WBINVD", nullptr, 0, 0, kModel486, "(486+) WBINVD", kModel386}},
    {kOne, 0x20, {"MOV %d,%C", nullptr, 0, 0, 0, nullptr, kModel386}},
    {kOne, 0x22, {"MOV %C,%d", nullptr, 0, 0, 0, nullptr, kModel386}},
    {kOne, 0x31, {"RDTSC", nullptr, 0, 0, kModelP5, "(586+) RDTSC", kModel386}},
    {kOne, 0x34, {"SYSENTER", nullptr, 0, 0, kModelP6, "(686+) SYSENTER", kModel386}},
    {0xF0, 0x80, {"%c%R", "%c%Q", rfJumpIfForward, 0, 0, nullptr, kModel386}},
    {0xF0, 0x90, {"%t%b", nullptr, 0, 0, 0, nullptr, kModel386}},
    {kOne, 0xA0, {"PUSH FS", nullptr, 0, 0, 0, nullptr, kModel386}},
    {kOne, 0xA1, {"POP FS", nullptr, 0, 0, 0, nullptr, kModel386}},
    {kOne, 0xA2, {"CPUID", nullptr, 0, 0, kModelP5, "(586+) CPUID", kModel386}},
    {kOne, 0xA3, {"BT w,%w,%W", "BT d,%d,%D", 0, 0, 0, nullptr, kModel386}},
    {kOne, 0xA4, {"SHLD w,%w,%W,%1", "SHLD d,%d,%D,%1", 0, 0, 0, nullptr, kModel386}},
    {kOne, 0xA5, {"SHLD w,%w,%W,CL", "SHLD d,%d,%D,CL", 0, 0, 0, nullptr, kModel386}},
    {kOne, 0xA8, {"PUSH GS", nullptr, 0, 0, 0, nullptr, kModel386}},
    {kOne, 0xA9, {"POP GS", nullptr, 0, 0, 0, nullptr, kModel386}},
    {kOne, 0xAB, {"BTS w,%w,%W", "BTS d,%d,%D", 0, 0, 0, nullptr, kModel386}},
    {kOne, 0xAC, {"SHRD w,%w,%W,%1", "SHRD d,%d,%D,%1", 0, 0, 0, nullptr, kModel386}},
    {kOne, 0xAD, {"SHRD w,%w,%W,CL", "SHRD d,%d,%D,CL", 0, 0, 0, nullptr, kModel386}},
    {kOne, 0xAF, {"IMUL w,%W,%w", "IMUL d,%D,%d", 0, 0, 0, nullptr, kModel386}},
    {kOne, 0xB0, {"CMPXCHG b,%b,%B", nullptr, 0, 0, kModel486, "(486+) CMPXCHG", kModel386}},
    {kOne, 0xB1, {"CMPXCHG w,%w,%W", "CMPXCHG d,%d,%D", 0, 0, kModel486, "(486+) CMPXCHG", kModel386}},
    {kOne, 0xB2, {"LSS %W,%w", "LSS %D,%w", rfMemoryOnly, 0, 0, nullptr, kModel386}},
    {kOne, 0xB3, {"BTR w,%w,%W", "BTR d,%d,%D", 0, 0, 0, nullptr, kModel386}},
    {kOne, 0xB4, {"LFS %W,%w", "LFS %D,%w", rfMemoryOnly, 0, 0, nullptr, kModel386}},
    {kOne, 0xB5, {"LGS %W,%w", "LGS %D,%w", rfMemoryOnly, 0, 0, nullptr, kModel386}},
    {kOne, 0xB6, {"MOVZX %W,%b", "MOVZX %D,%b", 0, 0, 0, nullptr, kModel386}},
    {kOne, 0xB7, {"MOVZX %D,%w", nullptr, 0, 0, 0, nullptr, kModel386}},
    {kOne, 0xBA, {nullptr, nullptr, rfGroup, 128, 0, nullptr, kModel386}},
    {kOne, 0xBB, {"BTC w,%w,%W", "BTC d,%d,%D", 0, 0, 0, nullptr, kModel386}},
    {kOne, 0xBC, {"BSF w,%W,%w", "BSF d,%D,%d", 0, 0, 0, nullptr, kModel386}},
    {kOne, 0xBD, {"BSR w,%W,%w", "BSR d,%D,%d", 0, 0, 0, nullptr, kModel386}},
    {kOne, 0xBE, {"MOVSX %W,%b", "MOVSX %D,%b", 0, 0, 0, nullptr, kModel386}},
    {kOne, 0xBF, {"MOVSX %D,%w", nullptr, 0, 0, 0, nullptr, kModel386}},
    {kOne, 0xC0, {"XADD b,%b,%B", nullptr, 0, 0, 0, nullptr, kModel386}},
    {kOne, 0xC1, {"XADD w,%w,%W", "XADD d,%d,%D", 0, 0, 0, nullptr, kModel386}},
    {kEight, 0xC8, {"BSWAP %k", "BSWAP %l", 0, 0, kModel486, "(486+) BSWAP", kModel386}},
};

} // namespace

constinit const tCPU86DisasmMap kCPU86DisasmOneByte = BuildMap(kOneByteSpans);
constinit const tCPU86DisasmMap kCPU86DisasmGroups = BuildMap(kGroupSpans);
constinit const tCPU86DisasmMap kCPU86DisasmExtended = BuildMap(kExtendedSpans);

} // namespace velmoran::x86
