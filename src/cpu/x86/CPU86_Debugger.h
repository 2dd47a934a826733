// What the debug console's x86 pages read: descriptors of the GDT, LDT and
// IDT as a type text and a detail text, and words of a decoded segment for
// the task-state view. Guest memory is read only through the record's
// DebugReadByte, so nothing here changes the guest or raises a guest fault.
// The console calls them only while it holds the machine lock, never beside
// a running slice.
#pragma once

#include "cpu/x86/CPU86_Segments.h"
#include "machine/CPU_Common.h"

#include <cstdint>
#include <string>

namespace velmoran::x86 {

// The descriptor tables a selector can name; Either takes the selector's
// table-indicator bit. For the IDT the selector is the vector number.
enum tCPU86DescriptorTable : uint8_t { dtEither = 0, dtGDT = 1, dtLDT = 2, dtIDT = 3 };

// Every routine answers false at once for a record that is not the x86 core.
bool CPU86Dbg_ReadRawDescriptor(const tCPUContext& record, uint32_t linear, tCPU86Descriptor& desc);
bool CPU86Dbg_ReadDescriptor(const tCPUContext& record, uint16_t selector, uint8_t table,
                             tCPU86Descriptor& desc);
// TypeText as "CODE32", "DATA16", "STACK32", "TSS32", "LDT", "call16",
// "taskgt", "intr16", "trap32"...; DetailText as "00000000+FFFFFFFF,L0,PaRW".
// False for an unrecognised descriptor: "???" and the raw bytes in hex.
bool CPU86Dbg_DescriptorText(const tCPUContext& record, const tCPU86Descriptor& desc, std::string& typeText,
                             std::string& detailText, bool& isGate);
// A word or doubleword at an offset inside the segment's bounds.
bool CPU86Dbg_ReadWordVia(const tCPUContext& record, uint32_t offset, const tCPU86Descriptor& desc,
                          uint16_t& value);
bool CPU86Dbg_ReadDwordVia(const tCPUContext& record, uint32_t offset, const tCPU86Descriptor& desc,
                           uint32_t& value);

} // namespace velmoran::x86
