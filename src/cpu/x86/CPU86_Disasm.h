// The x86 disassembler: the instruction at CS:EIP as one line of text, its
// length and the step flags the run loop's step-over reads. The record's
// Disassemble operation, the console and the trace lines use it. It keeps
// nothing between calls and reads guest bytes only through a reader that
// raises no guest fault.
//
// Threads: it reads the live record and guest memory, so it runs on the
// emulation thread (trace lines) or on a console thread that holds the
// machine lock (the console's commands and pages take it; the run loop
// holds it while the guest runs). It touches neither the fault queue nor
// its reporting level: a guest fault raised around a console read is never
// lost.
#pragma once

#include "base/EmuMethod.h"
#include "cpu/x86/CPU86_State.h"

#include <cstdint>
#include <string>

namespace velmoran::x86 {

// Reads the byte at an offset from the instruction's first byte; false when
// it cannot be read.
using tCPU86DisasmReader = tMethod<bool(uint32_t offset, uint8_t& value)>;

// Decodes one instruction with the given address and operand sizes (16 or
// 32). The record gives the model (CoreID) and EFLAGS.IF, nothing else.
// Length counts the prefixes; an unknown or unreadable instruction reads
// "(???) " and the hex of the bytes consumed (none when the first byte could
// not be read). Flags carries kDisasmCallLike and kDisasmNoReturn.
void CPU86_DisasmInstruction(const tCPU86State& record, const tCPU86DisasmReader& reader, uint8_t addrSize,
                             uint8_t opSize, int32_t& length, uint8_t& flags, std::string& text);

// The instruction at the record's CS:EIP, with CS's default sizes; bytes
// come from the record's PeekSegByte.
void CPU86_Disassemble(const tCPU86State& record, int32_t& length, uint8_t& flags, std::string& text);

// The record's Disassemble operation: Addr is not used, the instruction at
// CS:EIP is.
int32_t CPU86_DisassembleOp(uint32_t addr, std::string& text, std::string& bytes, std::string& explain,
                            std::string& flagsText, std::string& operand, std::string& cycles,
                            uint8_t& flags);

// Text helpers: upper-case hex of a field's width and "h"; the signed form
// of a displacement ("-02h", "+1Ah" with the plus asked for).
std::string CPU86_DisasmHex(uint32_t value, int bits);
std::string CPU86_DisasmSignedHex(uint32_t value, int bits, bool plus);

} // namespace velmoran::x86
