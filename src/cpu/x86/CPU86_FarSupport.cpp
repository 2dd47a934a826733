// The steps the protected-mode far transfers share.
#include "cpu/x86/CPU86_FarProtected.h"

#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Interrupts.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_SegmentLoads.h"
#include "cpu/x86/CPU86_Stack.h"
#include "cpu/x86/CPU86_State.h"

namespace velmoran::x86::far {

bool Fail(bool (*raise)(uint16_t) noexcept, uint16_t error) {
    raise(error);
    return false;
}

bool Push(bool dword, uint32_t value) {
    cells->OpTemp[0] = value;
    return dword ? CPU86_PushDword() : CPU86_PushWord();
}

bool Pop(bool dword, uint32_t& value) {
    if (!(dword ? CPU86_PopDword() : CPU86_PopWord())) return false;
    value = dword ? cells->OpTemp[0] : cells->OpTemp[0] & 0xFFFF;
    return true;
}

bool LoadTarget(uint16_t selector, tCPU86SegReg& seg) {
    tDescriptorTable table = dtNone;
    return CPU86_LoadDescriptor(selector, seg, table, {.setAccessed = true});
}

void CommitCS(const tCPU86SegReg& cs, uint32_t offset) {
    CPU86_FollowPosition(cs.Base, offset);
    cpu->CS = cs;
    cpu->CS.Selector = static_cast<uint16_t>((cs.Selector & 0xFFFC) | cpu->CPL);
    CPU86_RefreshSegmentSlot(cpu->CS);
    cpu->EIP = offset;
}

void TaskTransfer(const tCPU86SegReg& desc, uint16_t selector, tCPU86TaskReason reason) {
    const uint8_t cpl = cpu->CPL;
    if (cpl > desc.DPL || RplOf(selector) > desc.DPL) {
        Fail(&CPU86_RaiseGP, ErrorOf(selector));
        return;
    }
    tCPU86SegReg tss = desc;
    uint16_t tssSelector = selector;
    tDescriptorTable table = dtNone;
    if (Has(desc, dfTaskGate)) {
        if (!Has(desc, dfPresent)) {
            Fail(&CPU86_RaiseNP, ErrorOf(selector));
            return;
        }
        tssSelector = desc.GateSelector;
        if (IsNull(tssSelector)) {
            Fail(&CPU86_RaiseGP, 0);
            return;
        }
        if (!CPU86_LoadDescriptor(tssSelector, tss, table, {})) return;
    } else {
        // The TSS descriptor itself: the table it came from is asked again
        // only for its name (a TSS lives in the GDT).
        table = (selector & 4) != 0 ? dtLDT : dtGDT;
    }
    if (table != dtGDT || !Has(tss, dfTSS) || Has(tss, dfBusy)) {
        Fail(&CPU86_RaiseGP, ErrorOf(tssSelector));
        return;
    }
    if (!Has(tss, dfPresent)) {
        Fail(&CPU86_RaiseNP, ErrorOf(tssSelector));
        return;
    }
    if (!CPU86_TaskSwitch(cpu->TR, tss, reason) || CPU86_ExceptionPending()) return;
    if (cpu->EIP > cpu->CS.Limit) {
        // The fault belongs to the new task: its first instruction did not
        // happen, so EIP stays where the task resumes.
        const uint32_t eip = cpu->EIP;
        CPU86_RaiseGP(0);
        cpu->EIP = eip;
    }
}

bool LoadOuterStack(uint16_t selector, uint8_t rpl, tCPU86SegReg& ss) {
    if (IsNull(selector)) return Fail(&CPU86_RaiseGP, 0);
    if (!LoadTarget(selector, ss)) return false;
    if (RplOf(selector) != rpl || !Has(ss, dfData | dfWritable) || ss.DPL != rpl)
        return Fail(&CPU86_RaiseGP, ErrorOf(selector));
    // A stack segment that is not present is a stack fault on every path.
    if (!Has(ss, dfPresent)) return Fail(&CPU86_RaiseSS, ErrorOf(selector));
    return true;
}

void DropInnerDataSegments(bool checkLoadable) {
    tCPU86SegReg* const regs[] = {&cpu->ES, &cpu->DS, &cpu->FS, &cpu->GS};
    for (tCPU86SegReg* seg : regs) {
        const bool dataLike = Has(*seg, dfData) || (Has(*seg, dfCode) && !Has(*seg, dfConforming));
        if (dataLike && seg->DPL < cpu->CPL) {
            CPU86_NullSegment(*seg);
            continue;
        }
        // Far RET also asks the table again, with the looser test that
        // refuses a segment only when it lies above both the selector's RPL
        // and the new CPL and that ignores presence: a register the outer
        // level could not load itself may survive the return.
        if (checkLoadable && !CPU86_CheckDataSegLoadable(seg->Selector)) CPU86_NullSegment(*seg);
    }
}

} // namespace velmoran::x86::far
