// The 68000 tracer behind Disassemble: runs the opcode's trace half over
// side-effect-free accessors (debug reads, discarded writes), which writes
// the instruction's text and, at the current PC, what it would do, then puts
// every register back.
#pragma once

#include <cstdint>
#include <string>

namespace velmoran::m68k {

int32_t Disassemble(uint32_t addr, std::string& text, std::string& bytes, std::string& explain,
                    std::string& flagsText, std::string& operand, std::string& cycles, uint8_t& flags);

// "TSXNZVC" with "-" for each clear bit.
std::string SRDashText(uint16_t sr);

} // namespace velmoran::m68k
