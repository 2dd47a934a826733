// The "[TRACE] " and "[BREAK] " lines of the debug console: which events are
// written or stop the machine is chosen by the record's TraceMask and
// BreakMask; the lines name the instruction as CS:EIP and its disassembly.
#pragma once

#include "cpu/x86/CPU86_State.h"

#include <cstdint>
#include <string>

namespace velmoran::x86 {

// The bits of tCPU86EventMask.
enum : tCPU86EventMask {
    emGeneralProtection = 0x1,
    emPageFault = 0x2,
    emSegmentNotPresent = 0x4,
    emStackFault = 0x8,
    emInvalidOpcode = 0x10,
    emInvalidTSS = 0x20,
    emRealMode = 0x40,
    emProtectedMode = 0x80,
    emV86Mode = 0x100,
    emPaging = 0x200,
    emTaskSwitch = 0x400,
    emSourceCode = 0x800,
    emBoundsCheck = 0x1000,
    emPortRead = 0x4000,
    emPortWrite = 0x8000,
    emHardwareInterrupt = 0x10000,
};
// What a console command runs with.
constexpr tCPU86EventMask kTraceEverything = 0x1FFFF;

// The disassembly of the instruction at CS:EIP, through the record's
// Disassemble operation.
void CPU86_DisasmAtEIP(std::string& text, uint8_t& flags);
// CS and the start of the current instruction, with its disassembly when
// asked. Always true.
bool CPU86_InstrStartText(uint16_t& cs, uint32_t& eip, std::string& text, bool withText);
// The same for the current position.
bool CPU86_CurrentPosText(uint16_t& cs, uint32_t& eip, std::string& text, bool withText);
// "[TRACE] Msg (CCCC:EEEEEEEE disassembly)" for the current instruction's
// start, and for the current position.
void CPU86_TraceText(const std::string& msg, std::string& text);
void CPU86_TraceTextHere(const std::string& msg, std::string& text);
// The processor mode as trace lines name it: "REAL", "PROT", "VM86", or
// "UNKMode" for a value the record should never hold.
void CPU86_ModeText(uint8_t mode, std::string& text);

// Writes "[BREAK] Msg"; then queues a break event (Queue) or, without it,
// aborts the instruction when asked.
void CPU86_Break(const std::string& msg, bool abortInstruction, bool queue);

} // namespace velmoran::x86
