#include "cpu/x86/CPU86_Debugger.h"

#include "cpu/x86/CPU86.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace velmoran::x86 {

namespace {

bool ReadBytes(const tCPUContext& record, uint32_t linear, uint8_t* out, int count) {
    for (int i = 0; i < count; ++i)
        if (!record.DebugReadByte(linear + static_cast<uint32_t>(i), out[i], true)) return false;
    return true;
}

std::string HexDigits(uint64_t value, int digits) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%0*llX", digits, static_cast<unsigned long long>(value));
    return buffer;
}

std::string Size(const tCPU86Descriptor& d) { return (d.Flags & dfBig) != 0 ? "32" : "16"; }

std::string Level(const tCPU86Descriptor& d) {
    return ",L" + std::to_string(d.DPL) + "," + ((d.Flags & dfPresent) != 0 ? "P" : "p");
}

std::string Segment(const tCPU86Descriptor& d) {
    return HexDigits(d.Base, 8) + ((d.Flags & dfExpandDown) != 0 ? "-" : "+") + HexDigits(d.Limit, 8);
}

std::string GateTarget(const tCPU86Descriptor& d) {
    return ((d.GateSelector & 4) != 0 ? "LDT=" : "GDT=") + HexDigits(d.GateSelector, 4);
}

bool ReadVia(const tCPUContext& record, uint32_t offset, const tCPU86Descriptor& desc, int size,
             uint32_t& value) {
    if (!CPU86_IsCore(&record)) return false;
    // In 64 bits, so that an offset at the top of the address space cannot
    // wrap round into the segment.
    if (offset < desc.LowerBound || uint64_t{offset} + static_cast<uint64_t>(size - 1) > desc.UpperBound)
        return false;
    uint8_t bytes[4] = {};
    if (!ReadBytes(record, desc.Base + offset, bytes, size)) return false;
    value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return true;
}

} // namespace

bool CPU86Dbg_ReadRawDescriptor(const tCPUContext& record, uint32_t linear, tCPU86Descriptor& desc) {
    if (!CPU86_IsCore(&record)) return false;
    uint8_t raw[8];
    if (!ReadBytes(record, linear, raw, 8)) return false;
    std::copy(std::begin(raw), std::end(raw), desc.Raw);
    DecodeDescriptor(desc);
    return true;
}

bool CPU86Dbg_ReadDescriptor(const tCPUContext& record, uint16_t selector, uint8_t table,
                             tCPU86Descriptor& desc) {
    if (!CPU86_IsCore(&record)) return false;
    const tCPU86State& c = static_cast<const tCPU86State&>(record);
    if (table == dtEither) table = (selector & 4) != 0 ? dtLDT : dtGDT;
    const uint32_t index = selector & 0xFFF8u;
    switch (table) {
    case dtGDT:
        if (index == 0 || index + 7 > c.GDTR.Limit) return false;
        return CPU86Dbg_ReadRawDescriptor(record, c.GDTR.Base + index, desc);
    case dtLDT:
        if ((c.LDTR.Selector & 0xFFFC) == 0 || (c.LDTR.Flags & dfLDT) == 0 || index + 7 > c.LDTR.Limit)
            return false;
        return CPU86Dbg_ReadRawDescriptor(record, c.LDTR.Base + index, desc);
    case dtIDT: {
        if (c.Mode != cmReal) {
            const uint32_t offset = (static_cast<uint32_t>(selector) << 3) & 0xFFFF;
            if (offset + 7 > c.IDTR.Limit) return false;
            return CPU86Dbg_ReadRawDescriptor(record, c.IDTR.Base + offset, desc);
        }
        // A real-mode vector shown as a present 16-bit interrupt gate.
        const uint32_t offset = (static_cast<uint32_t>(selector) << 2) & 0xFFFF;
        uint8_t v[4];
        if (offset + 3 > c.IDTR.Limit || !ReadBytes(record, c.IDTR.Base + offset, v, 4)) return false;
        desc.Flags = dfPresent | dfInterruptGate | dfSystem | dfReadable | dfWritable;
        desc.DPL = 0;
        desc.ParamBytes = 0;
        desc.LowerBound = static_cast<uint32_t>(v[0] | v[1] << 8);
        desc.GateSelector = static_cast<uint16_t>(v[2] | v[3] << 8);
        desc.Base = static_cast<uint32_t>(desc.GateSelector) << 4;
        desc.Limit = 0xFFFF;
        return true;
    }
    default: return false;
    }
}

bool CPU86Dbg_DescriptorText(const tCPUContext& record, const tCPU86Descriptor& desc, std::string& typeText,
                             std::string& detailText, bool& isGate) {
    if (!CPU86_IsCore(&record)) return false;
    uint64_t raw = 0;
    for (int i = 7; i >= 0; --i) raw = raw << 8 | desc.Raw[i];
    typeText = "???";
    detailText = HexDigits(raw, 16);
    isGate = false;
    const uint32_t f = desc.Flags;
    if ((f & (dfCode | dfData)) != 0) {
        typeText = (f & dfCode) != 0 ? "CODE" : (f & dfExpandDown) != 0 ? "STACK" : "DATA";
        typeText += Size(desc);
        detailText = Segment(desc) + Level(desc) + ((f & dfAccessed) != 0 ? "A" : "a") +
                     ((f & dfReadable) != 0 ? "R" : "r") + ((f & dfWritable) != 0 ? "W" : "w") +
                     ((f & dfConforming) != 0 ? "C" : "");
        return true;
    }
    if ((f & dfTSS) != 0) {
        typeText = "TSS" + Size(desc);
        detailText = Segment(desc) + Level(desc) + ((f & dfBusy) != 0 ? "B" : "b");
        return true;
    }
    if ((f & dfLDT) != 0) {
        typeText = "LDT";
        detailText = Segment(desc) + Level(desc);
        return true;
    }
    if ((f & dfCallGate) != 0) {
        typeText = "call" + Size(desc);
        detailText = GateTarget(desc) + ":" + HexDigits(desc.LowerBound, 8) + "," +
                     std::to_string(desc.ParamBytes) + Level(desc);
    } else if ((f & dfTaskGate) != 0) {
        tCPU86Descriptor tss;
        const bool named =
            CPU86Dbg_ReadDescriptor(record, desc.GateSelector, dtEither, tss) && (tss.Flags & dfTSS) != 0;
        typeText = "task" + (named ? Size(tss) : std::string("gt"));
        detailText = GateTarget(desc) + Level(desc);
    } else if ((f & (dfInterruptGate | dfTrapGate)) != 0) {
        typeText = ((f & dfInterruptGate) != 0 ? "intr" : "trap") + Size(desc);
        detailText = GateTarget(desc) + ":" + HexDigits(desc.LowerBound, 8) + Level(desc);
    } else {
        return false;
    }
    isGate = true;
    return true;
}

bool CPU86Dbg_ReadWordVia(const tCPUContext& record, uint32_t offset, const tCPU86Descriptor& desc,
                          uint16_t& value) {
    uint32_t v = 0;
    if (!ReadVia(record, offset, desc, 2, v)) return false;
    value = static_cast<uint16_t>(v);
    return true;
}

bool CPU86Dbg_ReadDwordVia(const tCPUContext& record, uint32_t offset, const tCPU86Descriptor& desc,
                           uint32_t& value) {
    return ReadVia(record, offset, desc, 4, value);
}

} // namespace velmoran::x86
