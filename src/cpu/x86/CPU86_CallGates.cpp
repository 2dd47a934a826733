// Far JMP and CALL through a call gate. A CALL to a more privileged
// non-conforming segment switches to that level's stack from the TSS and
// copies the gate's parameter words across; everything else stays on the
// current stack and level.
#include "cpu/x86/CPU86_FarProtected.h"

#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Interrupts.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_Privilege.h"
#include "cpu/x86/CPU86_SegmentLoads.h"
#include "cpu/x86/CPU86_Stack.h"
#include "cpu/x86/CPU86_State.h"
#include "cpu/x86/CPU86_TssStacks.h"

namespace velmoran::x86::far {

namespace {

// At most 31 parameters of a dword each.
constexpr unsigned kMaxParamWords = 31 * 2;

// The gate itself: the caller's level and RPL may not lie above it.
bool GateAllowed(const tCPU86SegReg& gate, uint16_t selector) {
    if (cpu->CPL > gate.DPL || RplOf(selector) > gate.DPL) return Fail(&CPU86_RaiseGP, ErrorOf(selector));
    if (!Has(gate, dfPresent)) return Fail(&CPU86_RaiseNP, ErrorOf(selector));
    return true;
}

// The code segment the gate names, loaded and tested by Refused.
template <class Refused>
bool LoadGateTarget(const tCPU86SegReg& gate, tCPU86SegReg& target, Refused refused) {
    const uint16_t selector = gate.GateSelector;
    if (IsNull(selector)) return Fail(&CPU86_RaiseGP, 0);
    if (!LoadTarget(selector, target)) return false;
    if (!Has(target, dfCode) || refused(target)) return Fail(&CPU86_RaiseGP, ErrorOf(selector));
    if (!Has(target, dfPresent)) return Fail(&CPU86_RaiseNP, ErrorOf(selector));
    return true;
}

// The inner level's stack from the TSS, with the checks of a stack switch.
bool LoadInnerStack(uint8_t level, tCPU86SegReg& ss, uint32_t& esp) {
    uint16_t selector = 0;
    if (!CPU86_GetRingStack(level, selector, esp, true)) return false;
    if (IsNull(selector)) return Fail(&CPU86_RaiseTS, 0);
    tDescriptorTable table = dtNone;
    if (!CPU86_LoadDescriptor(selector, ss, table, {.raise = false, .setAccessed = true})) {
        if (!CPU86_ExceptionPending()) CPU86_RaiseTS(ErrorOf(selector));
        return false;
    }
    if (RplOf(selector) != level || ss.DPL != level || !Has(ss, dfData | dfWritable))
        return Fail(&CPU86_RaiseTS, ErrorOf(selector));
    if (!Has(ss, dfPresent)) return Fail(&CPU86_RaiseSS, ErrorOf(selector));
    return true;
}

// CALL to a more privileged level: the new stack holds the caller's SS:ESP,
// its parameters in their order and its CS:EIP.
void InnerCall(const tCPU86SegReg& gate, const tCPU86SegReg& target) {
    const bool gate32 = Has(gate, dfBig);
    const uint32_t entry = gate.LowerBound;
    tCPU86SegReg ss;
    uint32_t esp = 0;
    if (!LoadInnerStack(target.DPL, ss, esp)) return;
    const bool stack32 = Has(ss, dfBig);
    const unsigned params = gate.ParamBytes;
    if (!CPU86_StackRoomBelow(ss, esp, (gate32 ? 16 : 8) + params, stack32)) {
        Fail(&CPU86_RaiseSS, ErrorOf(ss.Selector));
        return;
    }
    if (entry > target.Limit) {
        Fail(&CPU86_RaiseGP, 0);
        return;
    }

    // The parameters as words, the one nearest the top first.
    const uint32_t oldESP = cpu->ESP;
    uint16_t words[kMaxParamWords];
    const unsigned count = params / 2;
    for (unsigned i = 0; i < count; ++i) {
        uint32_t word = 0;
        if (!Pop(false, word)) {
            cpu->ESP = oldESP;
            return;
        }
        words[i] = static_cast<uint16_t>(word);
    }
    cpu->ESP = oldESP;

    const uint8_t oldCPL = cpu->CPL;
    const tCPU86SegReg oldSS = cpu->SS;
    const uint8_t oldStack32 = cells->StackSize32;
    const uint32_t oldCS = cpu->CS.Selector;
    CPU86_SetCPL(0);
    cpu->SS = ss;
    CPU86_RefreshSegmentSlot(cpu->SS);
    cells->StackSize32 = cpuTruth(stack32);
    cpu->ESP = esp;
    bool pushed = Push(gate32, oldSS.Selector) && Push(gate32, oldESP);
    for (unsigned i = count; pushed && i > 0; --i) pushed = Push(false, words[i - 1]);
    pushed = pushed && Push(gate32, oldCS) && Push(gate32, cpu->EIP);
    if (!pushed) {
        CPU86_SetCPL(oldCPL);
        cpu->SS = oldSS;
        cpu->SS.Slot = 0;
        cells->StackSize32 = oldStack32;
        cpu->ESP = oldESP;
        return;
    }
    CPU86_SetCPL(target.DPL);
    CommitCS(target, entry);
}

// CALL at the same level (a conforming target or one at the CPL).
void SameLevelCall(const tCPU86SegReg& gate, const tCPU86SegReg& target) {
    const bool gate32 = Has(gate, dfBig);
    const uint32_t savedESP = cpu->ESP;
    if (!Push(gate32, cpu->CS.Selector) || !Push(gate32, cpu->EIP)) {
        cpu->ESP = savedESP;
        return;
    }
    if (gate.LowerBound > target.Limit) {
        cpu->ESP = savedESP;
        CPU86_RaiseGP(0);
        return;
    }
    CommitCS(target, gate.LowerBound);
}

} // namespace

// A 16-bit gate's entry offset was cut to its word when it was decoded.
void GateJump(const tCPU86SegReg& gate, uint16_t selector) {
    if (!GateAllowed(gate, selector)) return;
    tCPU86SegReg target;
    const uint8_t cpl = cpu->CPL;
    const bool loaded = LoadGateTarget(gate, target, [cpl](const tCPU86SegReg& t) {
        return Has(t, dfConforming) ? cpl < t.DPL : cpl != t.DPL;
    });
    if (!loaded) return;
    if (gate.LowerBound > target.Limit) {
        CPU86_RaiseGP(0);
        return;
    }
    CommitCS(target, gate.LowerBound);
}

void GateCall(const tCPU86SegReg& gate, uint16_t selector) {
    if (!GateAllowed(gate, selector)) return;
    tCPU86SegReg target;
    const uint8_t cpl = cpu->CPL;
    if (!LoadGateTarget(gate, target, [cpl](const tCPU86SegReg& t) { return cpl < t.DPL; })) return;
    if (!Has(target, dfConforming) && target.DPL < cpl)
        InnerCall(gate, target);
    else
        SameLevelCall(gate, target);
}

} // namespace velmoran::x86::far
