#include "cpu/x86/CPU86_SegmentLoads.h"

#include "cpu/x86/CPU86_DescriptorCache.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_Shadow.h"
#include "cpu/x86/CPU86_State.h"
#include "cpu/x86/CPU86_WideMemory.h"

#include <algorithm>
#include <cstring>

namespace velmoran::x86 {

namespace {

bool IsNull(uint16_t selector) { return (selector & 0xFFFC) == 0; }
uint16_t ErrorOf(uint16_t selector) { return selector & 0xFFFC; }
uint8_t RplOf(uint16_t selector) { return selector & 3; }

// An exception (not a break or retranslate event) is already queued.
bool FaultPending() { return cells->PendingVector >= 0 && cells->PendingVector < 512; }

uint16_t OpTempSelector() { return static_cast<uint16_t>(cells->OpTemp[0]); }

bool Refuse(bool (*raise)(uint16_t) noexcept, uint16_t error) {
    raise(error);
    return false;
}

bool Has(const tCPU86Descriptor& d, uint32_t flags) { return (d.Flags & flags) == flags; }

// Real and virtual-8086 mode: the selector is a paragraph number. Limit,
// bounds and attributes stay as they are, so a limit a protected-mode load
// set stays in force after the return to real mode; virtual-8086 mode keeps
// 16-bit segments of at most 1 MB.
void LoadParagraph(tCPU86SegReg& seg, uint16_t selector) {
    seg.Selector = selector;
    seg.Base = uint32_t{selector} << 4;
    seg.Raw[2] = static_cast<uint8_t>(seg.Base);
    seg.Raw[3] = static_cast<uint8_t>(seg.Base >> 8);
    seg.Raw[4] = static_cast<uint8_t>(seg.Base >> 16);
    seg.Raw[7] = 0;
    if (cpu->Mode != cmV86) return;
    seg.Flags &= ~uint32_t{dfBig};
    const uint32_t raw = std::min<uint32_t>(seg.Limit, 0xFFFFF);
    seg.Raw[0] = static_cast<uint8_t>(raw);
    seg.Raw[1] = static_cast<uint8_t>(raw >> 8);
    seg.Raw[6] = static_cast<uint8_t>((raw >> 16) & 0x0F);
}

bool ReadEntry(uint16_t selector, tCPU86SegReg& seg, tDescriptorTable& table, const tDescriptorRead& how) {
    const uint32_t index = selector & 0xFFF8u;
    const bool local = (selector & 4) != 0;
    table = local ? dtLDT : dtGDT;
    const uint32_t base = local ? cpu->LDTR.Base : cpu->GDTR.Base;
    const uint32_t limit = local ? cpu->LDTR.Limit : cpu->GDTR.Limit;
    if (index + 7 > limit)
        return Refuse(&CPU86_RaiseGP, static_cast<uint16_t>(ErrorOf(selector) + how.errorAddend));
    uint8_t raw[8];
    const bool tableFaultsOnly = !how.raise && how.reportTableFaults;
    if (tableFaultsOnly) CPU86_FaultsOn();
    const bool read = CPU86_ReadLinearQword(base + index, raw);
    if (tableFaultsOnly) CPU86_FaultsOff();
    if (!read) return false;
    std::memcpy(seg.Raw, raw, 8);
    seg.Selector = selector;
    CPU86_DecodeDescriptor(seg, static_cast<uint8_t>(selector));
    if (how.setAccessed && Has(seg, dfPresent) && (seg.Flags & (dfCode | dfData)) != 0 &&
        (seg.Flags & dfAccessed) == 0) {
        raw[5] |= 1;
        CPU86_FaultsOff();
        CPU86_WriteLinearQword(base + index, raw); // a table the guest made read-only stays as it is
        CPU86_FaultsOn();
    }
    return true;
}

// Protected-mode data register rules on a loaded descriptor.
bool DataSegAllowed(const tCPU86SegReg& d, uint16_t selector) {
    const bool readableCode = Has(d, dfCode | dfReadable);
    if (!Has(d, dfData) && !readableCode) return Refuse(&CPU86_RaiseGP, ErrorOf(selector));
    if (!Has(d, dfCode | dfConforming) && (RplOf(selector) > d.DPL || cpu->CPL > d.DPL))
        return Refuse(&CPU86_RaiseGP, ErrorOf(selector));
    if (!Has(d, dfPresent)) return Refuse(&CPU86_RaiseNP, ErrorOf(selector));
    return true;
}

bool StackSegAllowed(const tCPU86SegReg& d, uint16_t selector) {
    if (RplOf(selector) != cpu->CPL || !Has(d, dfData | dfWritable) || d.DPL != cpu->CPL)
        return Refuse(&CPU86_RaiseGP, ErrorOf(selector));
    if (!Has(d, dfPresent)) return Refuse(&CPU86_RaiseSS, ErrorOf(selector));
    return true;
}

bool CodeSegAllowed(const tCPU86SegReg& d, uint16_t selector) {
    if (!Has(d, dfCode)) return Refuse(&CPU86_RaiseGP, ErrorOf(selector));
    if (!Has(d, dfPresent)) return Refuse(&CPU86_RaiseNP, ErrorOf(selector));
    return true;
}

// A protected-mode load of a non-null selector into a temporary copy; the
// register takes it only when Allowed accepts it.
bool LoadChecked(tCPU86SegReg& seg, uint16_t selector, bool (*allowed)(const tCPU86SegReg&, uint16_t)) {
    tCPU86SegReg loaded = seg;
    tDescriptorTable table = dtNone;
    if (!CPU86_LoadDescriptor(selector, loaded, table, {.setAccessed = true})) return false;
    if (!allowed(loaded, selector)) return false;
    seg = loaded;
    return true;
}

bool LoadData(tCPU86SegReg& seg) {
    if (FaultPending()) return false;
    const bool loaded = CPU86_LoadDataSeg(seg, OpTempSelector());
    CPU86_RefreshSegmentSlot(seg);
    return loaded;
}

} // namespace

bool CPU86_LoadDescriptor(uint16_t selector, tCPU86SegReg& seg, tDescriptorTable& table,
                          const tDescriptorRead& how) noexcept {
    seg.Slot = 0;
    CPU86_FaultsOff(how.raise);
    const bool loaded = ReadEntry(selector, seg, table, how);
    CPU86_FaultsOn(how.raise);
    return loaded;
}

bool CPU86_StoreDescriptor(const tCPU86SegReg& seg) noexcept {
    if (IsNull(seg.Selector)) return Refuse(&CPU86_RaiseGP, 0);
    // The table as a writable data segment, so the write takes the same
    // limit, page and code-overwrite path as any other.
    const bool local = (seg.Selector & 4) != 0;
    tCPU86SegReg table;
    table.Base = local ? cpu->LDTR.Base : cpu->GDTR.Base;
    table.Limit = table.UpperBound = local ? cpu->LDTR.Limit : cpu->GDTR.Limit;
    table.LowerBound = 0;
    table.Flags = dfPresent | dfData | dfReadable | dfWritable;
    table.DPL = 3;
    uint8_t raw[8];
    std::memcpy(raw, seg.Raw, 8);
    return CPU86_WriteQword(&table, seg.Selector & 0xFFF8u, raw);
}

bool CPU86_LoadDataSeg(tCPU86SegReg& seg, uint16_t selector) noexcept {
    if (cpu->Mode != cmProtected) {
        LoadParagraph(seg, selector);
        return true;
    }
    if (IsNull(selector)) {
        // Loadable, but every access through it faults; the RPL stays visible.
        CPU86_NullSegment(seg);
        seg.Selector = selector;
        return true;
    }
    return LoadChecked(seg, selector, &DataSegAllowed);
}

bool CPU86_LoadES() noexcept { return LoadData(cpu->ES); }
bool CPU86_LoadDS() noexcept { return LoadData(cpu->DS); }
bool CPU86_LoadFS() noexcept { return LoadData(cpu->FS); }
bool CPU86_LoadGS() noexcept { return LoadData(cpu->GS); }

bool CPU86_LoadSS() noexcept {
    if (FaultPending()) return false;
    const uint16_t selector = OpTempSelector();
    tCPU86SegReg& ss = cpu->SS;
    if (cpu->Mode != cmProtected) {
        LoadParagraph(ss, selector);
    } else {
        if (IsNull(selector)) return Refuse(&CPU86_RaiseGP, 0);
        if (!LoadChecked(ss, selector, &StackSegAllowed)) return false;
    }
    CPU86_RefreshSegmentSlot(ss);
    // Virtual-8086 mode clears the B bit too: the width follows every load.
    cells->StackSize32 = cpuTruth((ss.Flags & dfBig) != 0);
    CPU86_SetIntShadow();
    return true;
}

bool CPU86_LoadCS() noexcept {
    if (FaultPending()) return false;
    const uint16_t selector = OpTempSelector();
    tCPU86SegReg& cs = cpu->CS;
    if (cpu->Mode != cmProtected) {
        LoadParagraph(cs, selector);
    } else {
        if (IsNull(selector)) return Refuse(&CPU86_RaiseGP, 0);
        if (!LoadChecked(cs, selector, &CodeSegAllowed)) return false;
    }
    CPU86_RefreshSegmentSlot(cs);
    return true;
}

tSegmentLoader CPU86_SegmentLoader(unsigned n) {
    static constexpr tSegmentLoader kLoaders[6] = {&CPU86_LoadES, nullptr,       &CPU86_LoadSS,
                                                   &CPU86_LoadDS, &CPU86_LoadFS, &CPU86_LoadGS};
    return n < 6 ? kLoaders[n] : nullptr;
}

// Far RET nulls the data registers the outer level may not keep. This test
// is deliberately looser than a load: it refuses a segment only when it
// lies above both the RPL and the CPL (a load refuses one above either),
// and it does not look at presence. Far RET is its only caller.
bool CPU86_CheckDataSegLoadable(uint16_t selector) noexcept {
    if (IsNull(selector)) return false;
    tCPU86SegReg d;
    tDescriptorTable table = dtNone;
    if (!CPU86_LoadDescriptor(selector, d, table, {.raise = false, .reportTableFaults = false})) return false;
    if (!Has(d, dfData) && !Has(d, dfCode | dfReadable)) return false;
    if (Has(d, dfCode | dfConforming)) return true;
    return !(RplOf(selector) > d.DPL && cpu->CPL > d.DPL);
}

} // namespace velmoran::x86
