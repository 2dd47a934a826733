#include "cpu/x86/CPU86_Segments.h"

#include <cstring>

namespace velmoran::x86 {

namespace {

void SetBounds(tCPU86Descriptor& d) {
    if ((d.Flags & dfExpandDown) != 0) {
        d.UpperBound = (d.Flags & dfBig) != 0 ? 0xFFFFFFFFu : 0xFFFFu;
        if (d.Limit == d.UpperBound) {
            d.LowerBound = d.Limit; // an empty range
            d.UpperBound -= 1;
        } else {
            d.LowerBound = d.Limit + 1;
        }
    } else {
        d.LowerBound = 0;
        d.UpperBound = d.Limit;
    }
}

// Flag when Set, else nothing.
uint32_t FlagIf(bool set, uint32_t flag) { return set ? flag : 0; }

void PutGate(tCPU86SegReg& seg, uint8_t type, bool big) {
    uint8_t* r = seg.Raw;
    r[5] |= type;
    r[0] = static_cast<uint8_t>(seg.LowerBound);
    r[1] = static_cast<uint8_t>(seg.LowerBound >> 8);
    if (big) {
        r[6] = static_cast<uint8_t>(seg.LowerBound >> 16);
        r[7] = static_cast<uint8_t>(seg.LowerBound >> 24);
    }
    r[2] = static_cast<uint8_t>(seg.GateSelector);
    r[3] = static_cast<uint8_t>(seg.GateSelector >> 8);
}

} // namespace

void EncodeDescriptor(tCPU86SegReg& seg) {
    uint8_t* r = seg.Raw;
    std::memset(r, 0, 8);
    const uint32_t f = seg.Flags;
    const bool big = (f & dfBig) != 0;
    if ((f & dfPresent) != 0) r[5] |= 0x80;
    r[5] |= static_cast<uint8_t>((seg.DPL & 3) << 5);
    if ((f & dfSystem) == 0) {
        r[5] |= 0x10;
        if ((f & dfAccessed) != 0) r[5] |= 0x01;
        if ((f & dfCode) != 0) {
            r[5] |= 0x08;
            if ((f & dfReadable) != 0) r[5] |= 0x02;
            if ((f & dfConforming) != 0) r[5] |= 0x04;
        } else {
            seg.Flags |= dfReadable;
            if ((f & dfWritable) != 0) r[5] |= 0x02;
            if ((f & dfExpandDown) != 0) r[5] |= 0x04;
        }
    } else if ((f & dfTSS) != 0) {
        r[5] |= static_cast<uint8_t>((big ? 9 : 1) + ((f & dfBusy) != 0 ? 2 : 0));
    } else if ((f & dfLDT) != 0) {
        r[5] |= 2;
    } else if ((f & dfCallGate) != 0) {
        r[4] = static_cast<uint8_t>((seg.ParamBytes >> (big ? 2 : 1)) & 0x1F);
        return PutGate(seg, big ? 0x0C : 0x04, big);
    } else if ((f & dfTaskGate) != 0) {
        return PutGate(seg, 0x05, false);
    } else if ((f & dfInterruptGate) != 0) {
        return PutGate(seg, big ? 0x0E : 0x06, big);
    } else if ((f & dfTrapGate) != 0) {
        return PutGate(seg, big ? 0x0F : 0x07, big);
    }
    if ((f & dfPresent) == 0) {
        seg.LowerBound = 0xFFFFFFFFu;
        seg.UpperBound = 0;
        return;
    }
    if ((f & dfSystem) == 0 && big) r[6] |= 0x40;
    if ((f & dfGranular) != 0) r[6] |= 0x80;
    r[2] = static_cast<uint8_t>(seg.Base);
    r[3] = static_cast<uint8_t>(seg.Base >> 8);
    r[4] = static_cast<uint8_t>(seg.Base >> 16);
    r[7] = static_cast<uint8_t>(seg.Base >> 24);
    uint32_t raw = (f & dfGranular) != 0 ? seg.Limit >> 12 : seg.Limit;
    raw &= 0xFFFFF;
    r[0] = static_cast<uint8_t>(raw);
    r[1] = static_cast<uint8_t>(raw >> 8);
    r[6] |= static_cast<uint8_t>(raw >> 16);
    SetBounds(seg);
}

void DecodeDescriptor(const uint8_t raw[8], tCPU86Descriptor& d) {
    d = tCPU86Descriptor{};
    std::memcpy(d.Raw, raw, 8);
    const uint8_t access = raw[5];
    const uint8_t type = access & 0x0F;
    d.DPL = static_cast<uint8_t>(access >> 5 & 3);
    if ((access & 0x80) != 0) d.Flags |= dfPresent;
    const auto word = [raw](int i) { return static_cast<uint32_t>(raw[i] | raw[i + 1] << 8); };
    if ((access & 0x10) == 0) {
        d.Flags |= dfSystem;
        // Bit 3 of a system type marks the 386 form of a TSS or gate.
        const bool big = (type & 8) != 0;
        switch (type & 7) {
        case 1:
        case 3: d.Flags |= dfTSS | FlagIf(big, dfBig) | FlagIf((type & 2) != 0, dfBusy); break;
        case 2:
            if (big) return;
            d.Flags |= dfLDT;
            break;
        case 4:
        case 5:
        case 6:
        case 7: {
            static constexpr uint32_t kinds[] = {dfCallGate, dfTaskGate, dfInterruptGate, dfTrapGate};
            const uint32_t kind = kinds[(type & 7) - 4];
            if (kind == dfTaskGate && big) return;
            d.Flags |= kind | FlagIf(big, dfBig);
            d.GateSelector = static_cast<uint16_t>(word(2));
            d.LowerBound = word(0) | FlagIf(big, word(6) << 16);
            if (kind == dfCallGate) d.ParamBytes = static_cast<uint8_t>((raw[4] & 0x1F) << (big ? 2 : 1));
            return;
        }
        default: return;
        }
    } else if ((access & 0x08) != 0) {
        d.Flags |= dfCode | FlagIf((access & 2) != 0, dfReadable) | FlagIf((access & 4) != 0, dfConforming);
    } else {
        d.Flags |= dfData | dfReadable | FlagIf((access & 2) != 0, dfWritable) |
                   FlagIf((access & 4) != 0, dfExpandDown);
    }
    if ((access & 0x10) != 0) {
        if ((access & 1) != 0) d.Flags |= dfAccessed;
        if ((raw[6] & 0x40) != 0) d.Flags |= dfBig;
    }
    d.Base = word(2) | static_cast<uint32_t>(raw[4]) << 16 | static_cast<uint32_t>(raw[7]) << 24;
    d.Limit = word(0) | static_cast<uint32_t>(raw[6] & 0x0F) << 16;
    if ((raw[6] & 0x80) != 0) {
        d.Flags |= dfGranular;
        d.Limit = d.Limit << 12 | 0xFFF;
    }
    SetBounds(d);
}

} // namespace velmoran::x86
