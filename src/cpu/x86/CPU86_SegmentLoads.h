// Loading the segment registers: descriptors read from the GDT or LDT and
// decoded, then the rules of real, virtual-8086 and protected mode applied
// to a temporary copy, so that a refused load leaves the register as it was.
// Segment loads, far transfers, task switches and interrupt delivery all
// come through here.
#pragma once

#include "cpu/x86/CPU86_Segments.h"

#include <cstdint>

namespace velmoran::x86 {

enum tDescriptorTable : uint8_t { dtNone = 0, dtGDT = 1, dtLDT = 2 };

// How a descriptor is read. Raise off: the checks fail quietly; the table
// read's own faults (page faults) still count when ReportTableFaults is on.
// ErrorAddend is added to the #GP error code of a selector beyond its
// table. SetAccessed marks a present code or data descriptor accessed in
// its table (the decoded copy keeps the bit as read).
struct tDescriptorRead {
    bool raise = true;
    bool reportTableFaults = true;
    uint16_t errorAddend = 0;
    bool setAccessed = false;
};

// Reads and decodes the descriptor of Selector into Seg (Selector included)
// and names its table. False: the selector lies beyond its table's limit
// (#GP) or the read failed.
bool CPU86_LoadDescriptor(uint16_t selector, tCPU86SegReg& seg, tDescriptorTable& table,
                          const tDescriptorRead& how) noexcept;
// Writes Seg.Raw back to the table entry Seg.Selector names (a TSS's busy
// bit); a null selector is #GP(0).
bool CPU86_StoreDescriptor(const tCPU86SegReg& seg) noexcept;

// DS, ES, FS and GS loaded with Selector by the rules of the current mode.
bool CPU86_LoadDataSeg(tCPU86SegReg& seg, uint16_t selector) noexcept;

// The loaders translated code calls: the selector is CPU86_OpTemp's low
// word; the register's fast-cache slot is refreshed afterwards (for DS ES
// FS GS also after a refused load). False: a fault is pending.
bool CPU86_LoadES() noexcept;
bool CPU86_LoadDS() noexcept;
bool CPU86_LoadFS() noexcept;
bool CPU86_LoadGS() noexcept;
// Also sets the stack width and holds interrupts off for one instruction.
bool CPU86_LoadSS() noexcept;
// Checks the target is a present code segment, nothing of privilege: the
// far transfers decide that before.
bool CPU86_LoadCS() noexcept;

// The loader of segment register N (0 ES .. 5 GS; nullptr for CS).
using tSegmentLoader = bool (*)() noexcept;
tSegmentLoader CPU86_SegmentLoader(unsigned n);

// Whether a data register could keep Selector after a return to an outer
// level: a data or readable code segment that does not lie above both the
// RPL and the CPL. Nothing is reported and nothing marked accessed.
bool CPU86_CheckDataSegLoadable(uint16_t selector) noexcept;

} // namespace velmoran::x86
