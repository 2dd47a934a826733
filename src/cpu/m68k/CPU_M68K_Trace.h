// The 68000 tracer behind Disassemble: runs an opcode's text routine, and at
// the current PC its execute handler too, over side-effect-free accessors
// (debug reads, discarded writes), then puts every register back.
#pragma once

#include <cstdint>
#include <string>

namespace velmoran::m68k {

int32_t Disassemble(uint32_t addr, std::string& text, std::string& bytes, std::string& explain,
                    std::string& flagsText, std::string& operand, std::string& cycles, uint8_t& flags);

// "TSXNZVC" with "-" for each clear bit.
std::string SRDashText(uint16_t sr);

} // namespace velmoran::m68k
