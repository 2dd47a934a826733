// Far RET and IRET in protected mode: back to the same level, out to a less
// privileged one on the stack the caller left, into virtual-8086 mode, or
// (IRET with NT) back to the task that called this one.
#include "cpu/x86/CPU86_FarProtected.h"

#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Flags.h"
#include "cpu/x86/CPU86_Interrupts.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_Privilege.h"
#include "cpu/x86/CPU86_RoutineState.h"
#include "cpu/x86/CPU86_SegmentLoads.h"
#include "cpu/x86/CPU86_Stack.h"
#include "cpu/x86/CPU86_State.h"
#include "cpu/x86/CPU86_TssStacks.h"
#include "cpu/x86/CPU86_WriteEFLAGS.h"

#include <cstring>

namespace velmoran::x86::far {

namespace {

// What every IRET takes from the stack (CF PF AF ZF SF TF DF OF NT) and what
// it keeps of the old flags before the level decides about IF and IOPL.
constexpr uint32_t kIRetPopped = 0x4DD5, kIRetKept = 0xFFFFB22A;
// A 32-bit IRET also takes RF, AC and ID; at level 0 also VIF and VIP (and
// VM, 0 here, on the way out).
constexpr uint32_t kIRetdPopped = 0x250000, kVirtualFlags = 0x180000, kOuterVirtualFlags = 0x1A0000;

uint8_t IoplOf(uint32_t flags) { return static_cast<uint8_t>((flags >> 12) & 3); }

bool WriteFlags(uint32_t flags) {
    cells->OpTemp[0] = flags;
    return CPU86_WriteEFLAGS() && !CPU86_ExceptionPending();
}

// The code segment a return goes back to, tested against the RPL it was
// popped with: never more privileged than the CPL, conforming ones not
// above that RPL, others exactly at it.
bool ReturnCodeAllowed(uint16_t selector, tCPU86SegReg& cs, bool retf) {
    if (IsNull(selector)) return Fail(&CPU86_RaiseGP, 0);
    if (!LoadTarget(selector, cs)) return false;
    const uint8_t rpl = RplOf(selector);
    const bool conforming = Has(cs, dfConforming);
    const bool levelRefused = conforming ? (retf ? rpl < cs.DPL : cs.DPL > rpl) : cs.DPL != rpl;
    if (!Has(cs, dfCode) || rpl < cpu->CPL || levelRefused) return Fail(&CPU86_RaiseGP, ErrorOf(selector));
    if (!Has(cs, dfPresent)) return Fail(&CPU86_RaiseNP, ErrorOf(selector));
    return true;
}

// The stack takes the outer level's segment and pointer.
void CommitStack(const tCPU86SegReg& ss, uint32_t esp) {
    cpu->SS = ss;
    CPU86_RefreshSegmentSlot(cpu->SS);
    cells->StackSize32 = cpuTruth(Has(ss, dfBig));
    cpu->ESP = esp;
}

// ---- IRET with NT: back to the task that nested this one ----------------------------------------

void NestedTaskReturn() {
    tCPU86SegReg& tr = cpu->TR;
    if (IsNull(tr.Selector)) {
        Fail(&CPU86_RaiseGP, 0);
        return;
    }
    if (!Has(tr, dfPresent)) {
        Fail(&CPU86_RaiseNP, ErrorOf(tr.Selector));
        return;
    }
    // The back link is the TSS's first word, read as the processor reads
    // its own structures: at level 0.
    uint16_t link = 0;
    bool read = false;
    {
        const tCPU86SupervisorReads supervisor;
        read = CPU86_ReadWord(&tr, 0, &link);
    }
    if (!read) return;
    if (IsNull(link)) {
        Fail(&CPU86_RaiseGP, 0);
        return;
    }
    tCPU86SegReg tss;
    tDescriptorTable table = dtNone;
    const bool loaded = CPU86_LoadDescriptor(link, tss, table, {.raise = false});
    if (CPU86_ExceptionPending()) return;
    // The task returned to is still marked busy: it is suspended, not free.
    if (!loaded || table != dtGDT || !Has(tss, dfTSS | dfBusy)) {
        Fail(&CPU86_RaiseTS, ErrorOf(link));
        return;
    }
    if (!Has(tss, dfPresent)) {
        Fail(&CPU86_RaiseNP, ErrorOf(link));
        return;
    }
    if (!CPU86_TaskSwitch(tr, tss, tCPU86TaskReason::IRet) || CPU86_ExceptionPending()) return;
    if (cpu->EIP > cpu->CS.Limit) {
        const uint32_t eip = cpu->EIP;
        CPU86_RaiseGP(0);
        cpu->EIP = eip;
    }
}

// The outer level's SS:ESP, popped from At with ESP left as it was, and SS
// loaded by the rules for a return to level RPL.
bool PopOuterStack(bool op32, uint32_t at, uint8_t rpl, uint32_t& outerESP, tCPU86SegReg& ss) {
    const uint32_t savedESP = cpu->ESP;
    uint32_t ssSelector = 0;
    cpu->ESP = at;
    const bool popped = Pop(op32, outerESP) && Pop(op32, ssSelector);
    cpu->ESP = savedESP;
    return popped && LoadOuterStack(static_cast<uint16_t>(ssSelector), rpl, ss);
}

// ---- IRET to virtual-8086 mode -----------------------------------------------------------------

// In virtual-8086 mode every segment is a 64 KB read/write segment at
// selector * 16, whatever descriptor the register held at level 0 (an
// unusable FS or GS included).
void GiveRealModeAttributes(tCPU86SegReg& seg, bool code) {
    seg.Limit = seg.UpperBound = 0xFFFF;
    seg.LowerBound = 0;
    seg.Flags = dfPresent | dfAccessed | dfReadable | dfWritable | (code ? dfCode : dfData);
    seg.DPL = 3;
}

void ReturnToV86(uint32_t eip, uint16_t csSelector, uint32_t flags, uint32_t framedESP, uint32_t savedESP) {
    if (eip > 0xFFFF) {
        Fail(&CPU86_RaiseGP, 0);
        return;
    }
    // Below the flags: ESP, SS, ES, DS, FS and GS, a dword each.
    uint32_t values[6] = {};
    cpu->ESP = framedESP;
    for (uint32_t& v : values)
        if (!Pop(true, v)) {
            cpu->ESP = savedESP;
            return;
        }
    cpu->ESP = savedESP;
    // Setting VM is what enters virtual-8086 mode: the flags writer switches.
    if (!WriteFlags(flags)) return;
    CPU86_SetCPL(3);
    cells->CurIndex = kForceLookup; // the code is 16-bit from here on
    cpu->EIP = eip;
    struct {
        tCPU86SegReg* seg;
        bool (*load)() noexcept;
        uint32_t selector;
    } const loads[] = {{&cpu->CS, &CPU86_LoadCS, csSelector}, {&cpu->SS, &CPU86_LoadSS, values[1]},
                       {&cpu->ES, &CPU86_LoadES, values[2]},  {&cpu->DS, &CPU86_LoadDS, values[3]},
                       {&cpu->FS, &CPU86_LoadFS, values[4]},  {&cpu->GS, &CPU86_LoadGS, values[5]}};
    for (const auto& l : loads) {
        GiveRealModeAttributes(*l.seg, l.seg == &cpu->CS);
        cells->OpTemp[0] = l.selector & 0xFFFF;
        l.load();
        if (l.seg == &cpu->CS) cpu->ESP = values[0];
    }
}

} // namespace

// ---- Far RET ----------------------------------------------------------------------------------

void ProtectedReturn(const tFarOperands& op) {
    const uint32_t savedESP = cpu->ESP;
    uint32_t offset = 0, selector = 0;
    if (!Pop(op.op32, offset) || !Pop(op.op32, selector)) {
        cpu->ESP = savedESP;
        return;
    }
    std::memcpy(reinterpret_cast<uint8_t*>(cells->OpTemp) + 4, &op.count, 2);
    if (op.count != 0 && !CPU86_ReleaseStack()) {
        cpu->ESP = savedESP;
        return;
    }
    const uint32_t releasedESP = cpu->ESP;
    cpu->ESP = savedESP;

    tCPU86SegReg cs;
    const auto csSelector = static_cast<uint16_t>(selector);
    if (!ReturnCodeAllowed(csSelector, cs, true)) return;
    const uint8_t rpl = RplOf(csSelector);
    if (rpl == cpu->CPL) {
        if (offset > cs.Limit) {
            CPU86_RaiseGP(0);
            return;
        }
        CommitCS(cs, offset);
        cpu->ESP = releasedESP;
        return;
    }

    // To an outer level: its SS:ESP lies above the released parameters.
    uint32_t outerESP = 0;
    tCPU86SegReg ss;
    if (!PopOuterStack(op.op32, releasedESP, rpl, outerESP, ss)) return;
    if (offset > cs.Limit) {
        CPU86_RaiseGP(0);
        return;
    }
    // The code page of the target is not probed here: a missing one faults
    // at the outer level's first fetch instead of on the RETF.
    const uint8_t oldCPL = cpu->CPL;
    CPU86_SetCPL(rpl);
    if (op.count != 0) {
        // RETF n releases the parameters on the caller's stack too.
        const tCPU86SegReg oldSS = cpu->SS;
        const uint8_t oldStack32 = cells->StackSize32;
        CommitStack(ss, outerESP);
        if (!CPU86_ReleaseStack()) {
            cpu->SS = oldSS;
            cpu->SS.Slot = 0;
            cells->StackSize32 = oldStack32;
            cpu->ESP = savedESP;
            CPU86_SetCPL(oldCPL);
            return;
        }
        outerESP = cpu->ESP;
    }
    CommitCS(cs, offset);
    CommitStack(ss, outerESP);
    DropInnerDataSegments(true);
}

// ---- IRET -------------------------------------------------------------------------------------

void ProtectedIRet(bool op32) {
    const uint32_t old = cpu->EFLAGS;
    if ((old & kFlagNT) != 0) {
        NestedTaskReturn();
        return;
    }
    const uint32_t savedESP = cpu->ESP;
    uint32_t eip = 0, selector = 0, popped = 0;
    if (!Pop(op32, eip) || !Pop(op32, selector) || !Pop(op32, popped)) {
        cpu->ESP = savedESP;
        return;
    }
    const uint32_t framedESP = cpu->ESP;
    cpu->ESP = savedESP;
    if (!op32) popped = (old & ~0xFFFFu) | popped;
    const auto csSelector = static_cast<uint16_t>(selector);
    const uint8_t cpl = cpu->CPL;

    if ((popped & kFlagVM) != 0) {
        if (cpl == 0)
            ReturnToV86(eip, csSelector, popped, framedESP, savedESP);
        else
            Fail(&CPU86_RaiseGP, 0);
        return;
    }

    tCPU86SegReg cs;
    if (!ReturnCodeAllowed(csSelector, cs, false)) return;
    const uint8_t rpl = RplOf(csSelector);
    const bool outer = rpl > cpl;
    uint32_t flags = (old & kIRetKept) | (popped & kIRetPopped);
    const auto take = [&](uint32_t bits) { flags = (flags & ~bits) | (popped & bits); };
    if (op32) take(kIRetdPopped);
    if (IoplOf(old) >= cpl) take(kFlagIF);
    if (cpl == 0) {
        take(kFlagIOPL);
        if (op32) take(outer ? kOuterVirtualFlags : kVirtualFlags);
    }

    if (!outer) {
        if (eip > cs.Limit) {
            CPU86_RaiseGP(0);
            return;
        }
        if (!WriteFlags(flags)) return;
        CommitCS(cs, eip);
        cpu->ESP = framedESP;
        return;
    }

    uint32_t outerESP = 0;
    tCPU86SegReg ss;
    if (!PopOuterStack(op32, framedESP, rpl, outerESP, ss)) return;
    if (eip > cs.Limit) {
        CPU86_RaiseGP(0);
        return;
    }
    // A 32-bit IRET from level 0 to level 3 that would leave the program
    // there with interrupts off and no way to turn them on (IOPL 0) turns
    // them on: kept for the guests that return to user code this way.
    if (op32 && cpl == 0 && rpl == 3 && IoplOf(flags) == 0) flags |= kFlagIF;
    if (!WriteFlags(flags)) return;
    CPU86_SetCPL(rpl);
    CommitCS(cs, eip);
    CommitStack(ss, outerESP);
    DropInnerDataSegments(false);
}

} // namespace velmoran::x86::far
