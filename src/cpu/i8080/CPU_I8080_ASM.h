// The i8080 disassembler and explaining tracer: the Disassemble operation of
// the i8080 record. It writes one instruction in Intel mnemonics and, at the
// current PC, explains what it is about to do with the current register and
// memory values, for the debug console and the step-over logic.
#pragma once

#include <cstdint>
#include <string>

namespace velmoran {

// Reads memory only through the record's debug read; changes nothing.
int32_t I8080_Disassemble(uint32_t addr, std::string& text, std::string& bytes, std::string& explain,
                          std::string& flagsText, std::string& operand, std::string& cycles, uint8_t& flags);

// Number and flag forms of the texts: "0Ah", "1234h", "+0Dh" / "-0100h",
// "SZ-A-P-C" with clear flags dashed, "szapc" with set flags capital.
std::string I8080Dis_Hex8(uint32_t value);
std::string I8080Dis_Hex16(uint32_t value);
std::string I8080Dis_SignedHex(int32_t value);
std::string I8080Dis_FlagsText(uint8_t f);
std::string I8080Dis_FlagsShort(uint8_t f);

} // namespace velmoran
