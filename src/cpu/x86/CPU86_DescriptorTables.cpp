#include "cpu/x86/CPU86_DescriptorTables.h"

#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_SegmentLoads.h"
#include "cpu/x86/CPU86_State.h"

#include <cstring>

namespace velmoran::x86 {

namespace {

constexpr uint32_t kFlagZF = 0x40;

bool FaultPending() { return cells->PendingVector >= 0 && cells->PendingVector < 512; }

uint16_t OpTempWord(unsigned i) {
    uint16_t word = 0;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(cells->OpTemp) + 2 * i, 2);
    return word;
}

void SetZF(bool on) {
    if (on)
        cpu->EFLAGS |= kFlagZF;
    else
        cpu->EFLAGS &= ~kFlagZF;
}

bool IsNull(uint16_t selector) { return (selector & 0xFFFC) == 0; }
uint16_t ErrorOf(uint16_t selector) { return selector & 0xFFFC; }
bool Has(const tCPU86Descriptor& d, uint32_t flags) { return (d.Flags & flags) == flags; }

bool Protected() {
    if (cpu->Mode == cmProtected) return true;
    CPU86_RaiseUD();
    return false;
}

bool ProtectedAtCPL0() {
    if (!Protected()) return false;
    if (cpu->CPL == 0) return true;
    CPU86_RaiseGP(0);
    return false;
}

// LDTR or TR from a GDT selector whose descriptor has the system type Type;
// the register is written only once every check passed.
bool LoadSystemDescriptor(uint16_t selector, tCPU86SegReg& d, uint32_t type) {
    if ((selector & 4) != 0) return CPU86_RaiseGP(ErrorOf(selector)), false;
    tDescriptorTable table = dtNone;
    if (!CPU86_LoadDescriptor(selector, d, table, {})) return false;
    if (!Has(d, dfSystem | type) || Has(d, dfBusy)) return CPU86_RaiseGP(ErrorOf(selector)), false;
    if (!Has(d, dfPresent)) return CPU86_RaiseNP(ErrorOf(selector)), false;
    return true;
}

enum class tProbe : uint8_t { Loaded, Refused, Faulted };

// The descriptor LAR, LSL, VERR and VERW look at: nothing they meet raises
// an exception except a fault of the table read itself, which ends the
// instruction with ZF as it was.
tProbe Probe(uint16_t selector, tCPU86SegReg& d) {
    if (IsNull(selector)) return tProbe::Refused;
    tDescriptorTable table = dtNone;
    if (CPU86_LoadDescriptor(selector, d, table, {.raise = false, .reportTableFaults = true}))
        return tProbe::Loaded;
    return FaultPending() ? tProbe::Faulted : tProbe::Refused;
}

// Neither the current level nor the selector's RPL may lie above the
// descriptor's DPL; conforming code is visible from every level.
bool Visible(const tCPU86Descriptor& d, uint16_t selector) {
    if (Has(d, dfCode | dfConforming)) return true;
    return cpu->CPL <= d.DPL && (selector & 3) <= d.DPL;
}

// The probes: Accepts decides on a loaded descriptor; ZF gives the answer.
template <typename Accepts>
void ProbeInto(Accepts accepts) {
    if (FaultPending() || !Protected()) return;
    const uint16_t selector = OpTempWord(0);
    tCPU86SegReg d;
    const tProbe probe = Probe(selector, d);
    if (probe == tProbe::Faulted) return;
    SetZF(probe == tProbe::Loaded && accepts(d, selector));
}

constexpr uint32_t kLimitTypes = dfCode | dfData | dfTSS | dfLDT;

} // namespace

bool CPU86_LLDT() noexcept {
    if (FaultPending() || !ProtectedAtCPL0()) return false;
    const uint16_t selector = OpTempWord(0);
    if (IsNull(selector)) {
        CPU86_NullSegment(cpu->LDTR);
        cpu->LDTR.Selector = selector;
        return true;
    }
    tCPU86SegReg d = cpu->LDTR;
    if (!LoadSystemDescriptor(selector, d, dfLDT)) return false;
    cpu->LDTR = d;
    return true;
}

bool CPU86_LTR() noexcept {
    if (FaultPending() || !ProtectedAtCPL0()) return false;
    const uint16_t selector = OpTempWord(0);
    if (IsNull(selector)) return CPU86_RaiseGP(0), false;
    tCPU86SegReg d = cpu->TR;
    if (!LoadSystemDescriptor(selector, d, dfTSS)) return false;
    // The TSS is busy from now on: a second LTR or a task switch into it
    // must see that in the table.
    d.Flags |= dfBusy;
    d.Raw[5] |= 2;
    if (!CPU86_StoreDescriptor(d)) return false;
    cpu->TR = d;
    cpu->TR.DPL = 3;
    return true;
}

void CPU86_SLDT() noexcept {
    if (Protected()) cells->OpTemp[0] = cpu->LDTR.Selector;
}

void CPU86_STR() noexcept {
    if (Protected()) cells->OpTemp[0] = cpu->TR.Selector;
}

void CPU86_LAR() noexcept {
    ProbeInto([](const tCPU86SegReg& d, uint16_t selector) {
        if ((d.Flags & (kLimitTypes | dfCallGate | dfTaskGate)) == 0 || !Visible(d, selector)) return false;
        uint32_t high = 0;
        std::memcpy(&high, d.Raw + 4, 4);
        cells->OpTemp[1] = high & 0x00F0FF00u;
        return true;
    });
}

void CPU86_LSL() noexcept {
    ProbeInto([](const tCPU86SegReg& d, uint16_t selector) {
        if ((d.Flags & kLimitTypes) == 0 || !Visible(d, selector)) return false;
        cells->OpTemp[1] = d.Limit;
        return true;
    });
}

void CPU86_VERR() noexcept {
    ProbeInto([](const tCPU86SegReg& d, uint16_t selector) {
        return (Has(d, dfData) || Has(d, dfCode | dfReadable)) && Visible(d, selector);
    });
}

void CPU86_VERW() noexcept {
    ProbeInto([](const tCPU86SegReg& d, uint16_t selector) {
        // Conforming code is never writable, so Visible's exception for it
        // does not matter here.
        return Has(d, dfData | dfWritable) && Visible(d, selector);
    });
}

void CPU86_Arpl() noexcept {
    if (FaultPending() || !Protected()) return;
    const uint16_t destination = OpTempWord(0), source = OpTempWord(1);
    const bool raise = (destination & 3) < (source & 3);
    if (raise) {
        const auto raised = static_cast<uint16_t>((destination & ~3u) | (source & 3));
        std::memcpy(cells->OpTemp, &raised, 2);
    }
    SetZF(raise);
}

} // namespace velmoran::x86
