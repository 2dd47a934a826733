// Segment registers as the core keeps them: each holds a fully decoded copy
// of its descriptor, so memory accesses, the translator and the console never
// decode descriptor bytes themselves.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// Attribute bits of a decoded descriptor.
enum tCPU86DescriptorFlags : uint32_t {
    dfWritable = 0x1,
    dfAccessed = 0x2,
    dfReadable = 0x4,
    dfConforming = 0x8,
    dfExpandDown = 0x10,
    dfData = 0x20,
    dfCode = 0x40,
    dfSystem = 0x80,
    dfLDT = 0x100,
    dfTSS = 0x200,
    dfTaskGate = 0x400,
    dfCallGate = 0x800,
    dfTrapGate = 0x1000,
    dfInterruptGate = 0x2000,
    dfPresent = 0x4000,
    dfBig = 0x8000,
    dfGranular = 0x10000,
    dfBusy = 0x20000,
};

struct tCPU86Descriptor {
    uint32_t Base = 0;
    uint32_t Limit = 0; // granularity applied
    uint32_t Flags = 0;
    uint8_t DPL = 0;
    uint16_t GateSelector = 0;
    uint8_t ParamBytes = 0;
    uint32_t LowerBound = 0; // gates: the entry offset
    uint32_t UpperBound = 0;
    uint8_t Raw[8] = {};
};

struct tCPU86SegReg : tCPU86Descriptor {
    uint16_t Selector = 0;
    // The register's fast-cache slot; 0 keeps the fast page caches away.
    uint16_t Slot = 0;
};

// Rebuilds Raw and the bounds from the decoded fields.
void EncodeDescriptor(tCPU86SegReg& seg);
// Decodes Raw into the other fields: attribute flags, DPL, base, limit with
// its granularity and the bounds; a gate gives its selector, entry offset
// and parameter bytes instead.
void DecodeDescriptor(tCPU86Descriptor& d);

// An unusable register: selector 0, an empty range (lower bound above the
// upper) that every access fails, no raw bytes, no fast-cache slot. Base
// and flags stay as they were.
void CPU86_NullSegment(tCPU86SegReg& seg);

} // namespace velmoran::x86
