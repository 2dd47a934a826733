// The 6502 disassembler and explaining tracer behind the record's Disassemble
// operation: instruction text, bytes and cycles for any address, and at the
// current PC an explanation of the instruction with the live register values.
#pragma once

#include <cstdint>
#include <string>

namespace velmoran {

int32_t M65_Disassemble(uint32_t addr, std::string& text, std::string& bytes, std::string& explain,
                        std::string& flagsText, std::string& operand, std::string& cycles, uint8_t& flags);

// "NV-BDIZC" with "-" for every clear flag; the third place is always "-".
std::string M65Dis_FlagsText(uint8_t p);

} // namespace velmoran
