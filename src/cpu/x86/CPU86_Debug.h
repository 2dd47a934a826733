// What the debug console reads of the x86 core's system state: descriptor
// table entries taken from guest memory through the debug read (so reading
// changes nothing), their texts, and words and dwords inside a segment.
#pragma once

#include "cpu/x86/CPU86_State.h"

#include <cstdint>
#include <string>

namespace velmoran::x86 {

// The table a selector is looked up in.
enum class tCPU86DbgTable : uint8_t { BySelector = 0, GDT = 1, LDT = 2, IDT = 3 };

// The entry Selector names (for the IDT, the vector). In real mode an IDT
// entry is the 4-byte vector, answered as a present interrupt gate to
// segment:offset. False when the entry lies outside its table or a byte
// cannot be read.
bool CPU86Dbg_ReadDescriptor(const tCPU86State& cpu, uint16_t selector, tCPU86DbgTable table,
                             tCPU86Descriptor& descriptor);

struct tCPU86DescriptorText {
    std::string Type; // "CODE32", "DATA16", "STACK16", "TSS32", "LDT", "intr32", "task16" ...
    bool IsGate = false;
    std::string Detail; // base, limit and attributes; a gate's target
};
// False for a kind of descriptor it does not know: Type "???" and Detail
// the raw bytes.
bool CPU86Dbg_DescriptorText(const tCPU86State& cpu, const tCPU86Descriptor& descriptor,
                             tCPU86DescriptorText& text);

// Reads inside the segment's bounds only.
bool CPU86Dbg_ReadWordVia(const tCPU86State& cpu, uint32_t offset, const tCPU86Descriptor& descriptor,
                          uint16_t& value);
bool CPU86Dbg_ReadDwordVia(const tCPU86State& cpu, uint32_t offset, const tCPU86Descriptor& descriptor,
                           uint32_t& value);

// The raw 8 bytes as 16 hexadecimal digits, the highest byte first.
std::string CPU86Dbg_RawText(const tCPU86Descriptor& descriptor);

} // namespace velmoran::x86
