/*
 * Translates x86 segment descriptors between their eight raw bytes and decoded fields, in both
 * directions. The access byte chooses the layout: code and data segments, TSS and LDT carry a base
 * and a limit, while gates carry a selector and an entry offset kept in LowerBound. Both
 * directions finish base-and-limit descriptors through one bounds calculation, so an offset can be
 * checked against two numbers whatever the segment's type. Gates return before that step and leave
 * Base, Limit and UpperBound as they were.
 */
#include "cpu/x86/CPU86_Segments.h"

#include <cstring>

namespace velmoran::x86 {

namespace {

// Turns Limit into the inclusive range of valid offsets. An expand-down segment is valid above its
// limit: with Limit 0FFFh and dfBig clear the range is 1000h to FFFFh.
void SetBounds(tCPU86Descriptor& d) {
    if ((d.Flags & dfExpandDown) != 0) {
        d.UpperBound = (d.Flags & dfBig) != 0 ? 0xFFFFFFFFu : 0xFFFFu;
        // Limit + 1 would wrap to 0 for FFFFFFFFh and open the whole segment, so the upper bound
        // drops below the lower one instead.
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

// Expects Raw zeroed with the present bit and DPL already in byte 5, since the type is ORed in. A
// gate that is not big leaves bytes 6 and 7 zero.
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
            // Raw has no readable bit for data, so the flag is set here to match what
            // DecodeDescriptor gives.
            seg.Flags |= dfReadable;
            if ((f & dfWritable) != 0) r[5] |= 0x02;
            if ((f & dfExpandDown) != 0) r[5] |= 0x04;
        }
    } else if ((f & dfTSS) != 0) {
        // A 32-bit TSS is type 9, a 16-bit one type 1, and busy adds 2: big and busy gives 0Bh.
        r[5] |= static_cast<uint8_t>((big ? 9 : 1) + ((f & dfBusy) != 0 ? 2 : 0));
    } else if ((f & dfLDT) != 0) {
        r[5] |= 2;
    } else if ((f & dfCallGate) != 0) {
        // The raw field counts parameters, not bytes: 16 bytes give 4 in a big gate and 8 in a
        // small one.
        r[4] = static_cast<uint8_t>((seg.ParamBytes >> (big ? 2 : 1)) & 0x1F);
        return PutGate(seg, big ? 0x0C : 0x04, big);
    } else if ((f & dfTaskGate) != 0) {
        return PutGate(seg, 0x05, false);
    } else if ((f & dfInterruptGate) != 0) {
        return PutGate(seg, big ? 0x0E : 0x06, big);
    } else if ((f & dfTrapGate) != 0) {
        return PutGate(seg, big ? 0x0F : 0x07, big);
    }
    // Raw keeps just its access byte here, and the empty range makes every offset fail. Base and
    // Limit stay in the decoded fields. Gates have returned already, so theirs keep the entry
    // offset.
    if ((f & dfPresent) == 0) {
        seg.LowerBound = 0xFFFFFFFFu;
        seg.UpperBound = 0;
        return;
    }
    // System types carry their width in the type number, so this bit is left clear for them.
    if ((f & dfSystem) == 0 && big) r[6] |= 0x40;
    if ((f & dfGranular) != 0) r[6] |= 0x80;
    r[2] = static_cast<uint8_t>(seg.Base);
    r[3] = static_cast<uint8_t>(seg.Base >> 8);
    r[4] = static_cast<uint8_t>(seg.Base >> 16);
    r[7] = static_cast<uint8_t>(seg.Base >> 24);
    // Limit is held in bytes; a granular one goes back to 4 KB units, FFFFFFFFh becoming FFFFFh.
    uint32_t raw = (f & dfGranular) != 0 ? seg.Limit >> 12 : seg.Limit;
    raw &= 0xFFFFF;
    r[0] = static_cast<uint8_t>(raw);
    r[1] = static_cast<uint8_t>(raw >> 8);
    r[6] |= static_cast<uint8_t>(raw >> 16);
    SetBounds(seg);
}

void DecodeDescriptor(tCPU86Descriptor& d) {
    const uint8_t* r = d.Raw;
    const uint8_t access = r[5];
    // The flags each system type adds; types 0, 8, 0Ah and 0Dh add nothing.
    static constexpr uint32_t kSystemTypes[16] = {0,
                                                  dfTSS,
                                                  dfLDT,
                                                  dfTSS | dfBusy,
                                                  dfCallGate,
                                                  dfTaskGate,
                                                  dfInterruptGate,
                                                  dfTrapGate,
                                                  0,
                                                  dfBig | dfTSS,
                                                  0,
                                                  dfBig | dfTSS | dfBusy,
                                                  dfBig | dfCallGate,
                                                  0,
                                                  dfBig | dfInterruptGate,
                                                  dfBig | dfTrapGate};
    d.Flags = (access & 0x80) != 0 ? uint32_t{dfPresent} : 0u;
    d.DPL = (access >> 5) & 3;
    d.GateSelector = 0;
    d.ParamBytes = 0;
    if ((access & 0x10) != 0) {
        if ((access & 0x01) != 0) d.Flags |= dfAccessed;
        if ((access & 0x08) != 0) {
            d.Flags |= dfCode;
            if ((access & 0x02) != 0) d.Flags |= dfReadable;
            if ((access & 0x04) != 0) d.Flags |= dfConforming;
        } else {
            d.Flags |= dfData | dfReadable;
            if ((access & 0x02) != 0) d.Flags |= dfWritable;
            if ((access & 0x04) != 0) d.Flags |= dfExpandDown;
        }
        if ((r[6] & 0x40) != 0) d.Flags |= dfBig;
    } else {
        // System types have no read or write bits, so both flags are granted for checks that test
        // them.
        d.Flags |= dfSystem | dfReadable | dfWritable | kSystemTypes[access & 0xF];
        const bool big = (d.Flags & dfBig) != 0;
        if ((d.Flags & (dfCallGate | dfTaskGate | dfInterruptGate | dfTrapGate)) != 0) {
            d.GateSelector = static_cast<uint16_t>(r[2] | r[3] << 8);
            // A task gate has no entry offset; LowerBound keeps its previous value.
            if ((d.Flags & dfTaskGate) != 0) return;
            d.LowerBound = static_cast<uint32_t>(r[0] | r[1] << 8);
            if (big) d.LowerBound |= static_cast<uint32_t>(r[6]) << 16 | static_cast<uint32_t>(r[7]) << 24;
            if ((d.Flags & dfCallGate) != 0)
                d.ParamBytes = static_cast<uint8_t>((r[4] & 0x1F) << (big ? 2 : 1));
            return;
        }
    }
    if ((r[6] & 0x80) != 0) d.Flags |= dfGranular;
    d.Base = static_cast<uint32_t>(r[2] | r[3] << 8 | r[4] << 16) | static_cast<uint32_t>(r[7]) << 24;
    d.Limit = static_cast<uint32_t>((r[6] & 0x0F) << 16 | r[1] << 8 | r[0]);
    // The low 12 bits are filled with ones, so a raw limit of 0 still covers 4 KB, up to FFFh.
    if ((d.Flags & dfGranular) != 0) d.Limit = d.Limit << 12 | 0xFFF;
    // Done without regard to dfPresent, unlike in EncodeDescriptor.
    SetBounds(d);
}

// Flags survive while Raw is cleared, so the two no longer match. Calling EncodeDescriptor
// afterwards would rebuild Raw from those flags and could give a present segment a usable range
// again.
void CPU86_NullSegment(tCPU86SegReg& seg) {
    seg.Selector = 0;
    seg.LowerBound = 0xFFFFFFFFu;
    seg.UpperBound = 0;
    seg.Limit = 0;
    std::memset(seg.Raw, 0, 8);
    seg.Slot = 0;
}

} // namespace velmoran::x86
