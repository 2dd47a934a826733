// Far JMP and far CALL in protected mode: straight to a code segment, or on
// to a call gate or a task.
#include "cpu/x86/CPU86_FarProtected.h"

#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Interrupts.h"
#include "cpu/x86/CPU86_State.h"

namespace velmoran::x86::far {

namespace {

// A code segment reached without a gate: conforming ones may not lie above
// the CPL, others must sit at it and not be named with a weaker RPL.
bool DirectCodeAllowed(const tCPU86SegReg& d, uint16_t selector) {
    const uint8_t cpl = cpu->CPL;
    const bool refused = Has(d, dfConforming) ? cpl < d.DPL : RplOf(selector) > cpl || cpl != d.DPL;
    if (refused) return Fail(&CPU86_RaiseGP, ErrorOf(selector));
    if (!Has(d, dfPresent)) return Fail(&CPU86_RaiseNP, ErrorOf(selector));
    return true;
}

// What a far JMP or CALL's selector names. Code segments go to Code; gates
// and tasks are handled here.
template <class CodeStep>
void Dispatch(const tFarOperands& op, tCPU86TaskReason reason, bool call, CodeStep code) {
    if (IsNull(op.selector)) {
        Fail(&CPU86_RaiseGP, 0);
        return;
    }
    tCPU86SegReg d;
    if (!LoadTarget(op.selector, d)) return;
    if (Has(d, dfCode)) {
        if (DirectCodeAllowed(d, op.selector)) code(d);
    } else if (Has(d, dfCallGate)) {
        call ? GateCall(d, op.selector) : GateJump(d, op.selector);
    } else if (Has(d, dfTaskGate) || Has(d, dfTSS)) {
        TaskTransfer(d, op.selector, reason);
    } else {
        Fail(&CPU86_RaiseGP, ErrorOf(op.selector));
    }
}

uint32_t SizedOffset(const tFarOperands& op) { return op.op32 ? op.offset : op.offset & 0xFFFF; }

} // namespace

void ProtectedJump(const tFarOperands& op) {
    Dispatch(op, tCPU86TaskReason::Jump, false, [&](const tCPU86SegReg& cs) {
        const uint32_t offset = SizedOffset(op);
        if (offset > cs.Limit) {
            CPU86_RaiseGP(0);
            return;
        }
        CommitCS(cs, offset);
    });
}

void ProtectedCall(const tFarOperands& op) {
    Dispatch(op, tCPU86TaskReason::Call, true, [&](const tCPU86SegReg& cs) {
        const uint32_t savedESP = cpu->ESP;
        if (!Push(op.op32, cpu->CS.Selector) || !Push(op.op32, cpu->EIP)) {
            cpu->ESP = savedESP;
            return;
        }
        const uint32_t offset = SizedOffset(op);
        if (offset > cs.Limit) {
            cpu->ESP = savedESP;
            CPU86_RaiseGP(0);
            return;
        }
        CommitCS(cs, offset);
    });
}

} // namespace velmoran::x86::far
