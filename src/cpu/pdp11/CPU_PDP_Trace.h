// The PDP-11 disassembler and explaining tracer: the Disassemble operation of
// the PDP-11 record. It writes one instruction in octal assembler form and,
// at the current PC, explains what it is about to do with the current
// register and memory values, for the debug console and the step-over logic.
#pragma once

#include <cstdint>
#include <string>

namespace velmoran {

// Reads memory only through the host's debugger reads and changes nothing:
// registers and PSW are restored on every exit.
int32_t PDP_Disassemble(uint32_t addr, std::string& text, std::string& bytes, std::string& explain,
                        std::string& flagsText, std::string& operand, std::string& cycles, uint8_t& flags);

} // namespace velmoran
