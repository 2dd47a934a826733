#include "cpu/x86/CPU86_Debug.h"

#include <algorithm>
#include <cstdio>

namespace velmoran::x86 {

namespace {

std::string Hex(uint32_t value, int digits) {
    char text[12];
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
    return text;
}

bool ReadBytes(const tCPU86State& cpu, uint32_t linear, uint8_t* bytes, uint32_t count) {
    if (cpu.DebugReadByte == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!cpu.DebugReadByte(linear + i, bytes[i], true)) return false;
    return true;
}

// Offset .. Offset + Size - 1 lies inside the segment.
bool Within(const tCPU86Descriptor& d, uint32_t offset, uint32_t size) {
    return offset >= d.LowerBound && uint64_t{offset} + size - 1 <= d.UpperBound;
}

char Mark(bool set, char letter) { return set ? letter : static_cast<char>(letter - 'A' + 'a'); }

std::string Size(const tCPU86Descriptor& d) { return (d.Flags & dfBig) != 0 ? "32" : "16"; }

std::string Range(const tCPU86Descriptor& d, bool expandDown) {
    return Hex(d.Base, 8) + (expandDown ? "-" : "+") + Hex(d.Limit, 8) + ",L" + std::to_string(d.DPL) + ",";
}

} // namespace

bool CPU86Dbg_ReadDescriptor(const tCPU86State& cpu, uint16_t selector, tCPU86DbgTable table,
                             tCPU86Descriptor& descriptor) {
    if (table == tCPU86DbgTable::BySelector)
        table = (selector & 4) != 0 ? tCPU86DbgTable::LDT : tCPU86DbgTable::GDT;
    uint8_t raw[8] = {};
    const uint32_t index = selector & 0xFFF8u;
    switch (table) {
    case tCPU86DbgTable::GDT:
        if (index == 0 || index + 7 > cpu.GDTR.Limit) return false;
        if (!ReadBytes(cpu, cpu.GDTR.Base + index, raw, 8)) return false;
        break;
    case tCPU86DbgTable::LDT:
        if (cpu.LDTR.Selector <= 3 || (cpu.LDTR.Flags & dfLDT) == 0 || index + 7 > cpu.LDTR.Limit)
            return false;
        if (!ReadBytes(cpu, cpu.LDTR.Base + index, raw, 8)) return false;
        break;
    default: {
        const uint32_t vector = selector;
        if (cpu.Mode == cmReal) {
            if (vector * 4 + 3 > cpu.IDTR.Limit) return false;
            if (!ReadBytes(cpu, cpu.IDTR.Base + vector * 4, raw, 4)) return false;
            descriptor = tCPU86Descriptor{};
            const uint16_t offset = static_cast<uint16_t>(raw[0] | raw[1] << 8);
            const uint16_t segment = static_cast<uint16_t>(raw[2] | raw[3] << 8);
            descriptor.Flags = dfSystem | dfInterruptGate | dfPresent;
            descriptor.GateSelector = segment;
            descriptor.LowerBound = offset;
            descriptor.Base = uint32_t{segment} << 4;
            descriptor.Limit = 0xFFFF;
            descriptor.UpperBound = 0xFFFF;
            std::copy(raw, raw + 4, descriptor.Raw);
            return true;
        }
        if (vector * 8 + 7 > cpu.IDTR.Limit) return false;
        if (!ReadBytes(cpu, cpu.IDTR.Base + vector * 8, raw, 8)) return false;
        break;
    }
    }
    DecodeDescriptor(raw, descriptor);
    return true;
}

bool CPU86Dbg_DescriptorText(const tCPU86State& cpu, const tCPU86Descriptor& d, tCPU86DescriptorText& text) {
    const uint32_t f = d.Flags;
    text = tCPU86DescriptorText{};
    const std::string present(1, Mark((f & dfPresent) != 0, 'P'));
    const std::string privilege = ",L" + std::to_string(d.DPL) + "," + present;
    if ((f & dfSystem) == 0) {
        const bool expandDown = (f & dfCode) == 0 && (f & dfExpandDown) != 0;
        text.Type = ((f & dfCode) != 0 ? "CODE" : expandDown ? "STACK" : "DATA") + Size(d);
        text.Detail = Range(d, expandDown) + present + Mark((f & dfAccessed) != 0, 'A') +
                      Mark((f & dfReadable) != 0, 'R') + Mark((f & dfWritable) != 0, 'W');
        if ((f & dfConforming) != 0) text.Detail += 'C';
        return true;
    }
    if ((f & (dfTSS | dfLDT)) != 0) {
        const bool tss = (f & dfTSS) != 0;
        text.Type = tss ? "TSS" + Size(d) : "LDT";
        text.Detail = Range(d, false) + present;
        if (tss) text.Detail += Mark((f & dfBusy) != 0, 'B');
        return true;
    }
    if ((f & (dfCallGate | dfTaskGate | dfInterruptGate | dfTrapGate)) == 0) {
        text.Type = "???";
        text.Detail = CPU86Dbg_RawText(d);
        return false;
    }
    text.IsGate = true;
    text.Detail = std::string((d.GateSelector & 4) != 0 ? "LDT=" : "GDT=") + Hex(d.GateSelector, 4);
    if ((f & dfTaskGate) != 0) {
        tCPU86Descriptor target;
        const bool tss = CPU86Dbg_ReadDescriptor(cpu, d.GateSelector, tCPU86DbgTable::BySelector, target) &&
                         (target.Flags & dfTSS) != 0;
        text.Type = "task" + (tss ? Size(target) : std::string("gt"));
    } else if ((f & dfCallGate) != 0) {
        text.Type = "call" + Size(d);
        const int paramCount = d.ParamBytes >> ((f & dfBig) != 0 ? 2 : 1);
        text.Detail += ":" + Hex(d.LowerBound, 8) + "," + std::to_string(paramCount);
    } else {
        text.Type = ((f & dfInterruptGate) != 0 ? "intr" : "trap") + Size(d);
        text.Detail += ":" + Hex(d.LowerBound, 8);
    }
    text.Detail += privilege;
    return true;
}

bool CPU86Dbg_ReadWordVia(const tCPU86State& cpu, uint32_t offset, const tCPU86Descriptor& d,
                          uint16_t& value) {
    uint8_t bytes[2];
    if (!Within(d, offset, 2) || !ReadBytes(cpu, d.Base + offset, bytes, 2)) return false;
    value = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    return true;
}

bool CPU86Dbg_ReadDwordVia(const tCPU86State& cpu, uint32_t offset, const tCPU86Descriptor& d,
                           uint32_t& value) {
    uint8_t bytes[4];
    if (!Within(d, offset, 4) || !ReadBytes(cpu, d.Base + offset, bytes, 4)) return false;
    value = static_cast<uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) | static_cast<uint32_t>(bytes[3])
                                                                                   << 24;
    return true;
}

std::string CPU86Dbg_RawText(const tCPU86Descriptor& d) {
    std::string text;
    for (int i = 7; i >= 0; --i) text += Hex(d.Raw[i], 2);
    return text;
}

} // namespace velmoran::x86
