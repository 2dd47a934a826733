#include "cpu/x86/CPU86_FarTransfers.h"

#include "cpu/x86/CPU86_FarProtected.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Interrupts.h"
#include "cpu/x86/CPU86_RoutineState.h"
#include "cpu/x86/CPU86_SegmentLoads.h"
#include "cpu/x86/CPU86_Stack.h"
#include "cpu/x86/CPU86_State.h"
#include "cpu/x86/CPU86_WriteEFLAGS.h"

#include <cstring>

namespace velmoran::x86 {

namespace {

// IRETD in real mode takes these bits from the stack and keeps VIF, VIP
// and VM; in virtual-8086 mode it also keeps IOPL.
constexpr uint32_t kRealIRetdPopped = 0x257FD5, kRealIRetdKept = 0x1A0000;
constexpr uint32_t kV86IRetdPopped = 0xFFE5CFFF, kV86IRetdKept = 0x1A3000;

using far::Pop;
using far::Push;

bool Operand32() { return cells->OpTemp[kFarOperandSizeTemp] != 0; }

// The operands, taken out before a push or pop reuses their cells.
far::tFarOperands Operands() {
    far::tFarOperands op;
    op.offset = cells->OpTemp[0];
    op.selector = static_cast<uint16_t>(cells->OpTemp[1]);
    std::memcpy(&op.count, reinterpret_cast<const uint8_t*>(cells->OpTemp) + 4, 2);
    op.op32 = Operand32();
    return op;
}

bool Protected() { return cpu->Mode == cmProtected; }

// The far target's CS:EIP, the cache cursor following.
void Transfer(uint16_t selector, uint32_t offset) {
    CPU86_FollowPosition(uint32_t{selector} << 4, offset);
    cpu->EIP = offset;
    cells->OpTemp[0] = selector;
    CPU86_LoadCS();
}

// Puts ESP back and reports whether the step failed.
bool Failed(bool ok, uint32_t savedESP) {
    if (ok && !CPU86_ExceptionPending()) return false;
    cpu->ESP = savedESP;
    return true;
}

} // namespace

extern "C" void CPU86_FarJump() noexcept {
    if (CPU86_ExceptionPending()) return;
    if (Protected()) {
        far::ProtectedJump(Operands());
        return;
    }
    uint32_t offset = cells->OpTemp[0];
    const auto selector = static_cast<uint16_t>(cells->OpTemp[1]);
    if (offset > cpu->CS.Limit) {
        CPU86_RaiseGP(0);
        return;
    }
    if (!Operand32()) offset &= 0xFFFF;
    Transfer(selector, offset);
}

extern "C" void CPU86_FarCall() noexcept {
    if (CPU86_ExceptionPending()) return;
    if (Protected()) {
        far::ProtectedCall(Operands());
        return;
    }
    const bool op32 = Operand32();
    uint32_t offset = cells->OpTemp[0];
    const auto selector = static_cast<uint16_t>(cells->OpTemp[1]);
    if (op32 && offset > 0xFFFF) {
        CPU86_RaiseGP(0);
        return;
    }
    if (!op32) offset &= 0xFFFF;
    const uint32_t savedESP = cpu->ESP;
    if (Failed(Push(op32, cpu->CS.Selector), savedESP) || Failed(Push(op32, cpu->EIP), savedESP)) return;
    Transfer(selector, offset);
}

extern "C" void CPU86_FarReturn() noexcept {
    if (CPU86_ExceptionPending()) return;
    if (Protected()) {
        far::ProtectedReturn(Operands());
        return;
    }
    const bool op32 = Operand32();
    const uint32_t savedESP = cpu->ESP;
    uint32_t offset = 0, selector = 0;
    if (Failed(Pop(op32, offset), savedESP)) return;
    if (offset > cpu->CS.Limit) {
        cpu->ESP = savedESP;
        CPU86_RaiseGP(0);
        return;
    }
    if (Failed(Pop(op32, selector), savedESP)) return;
    uint16_t count = 0;
    std::memcpy(&count, reinterpret_cast<const uint8_t*>(cells->OpTemp) + 4, 2);
    // Real and virtual-8086 mode check no room for the release: SP wraps
    // within its word, as the chips do.
    cpu->ESP = CPU86_MovedStackPointer(count);
    Transfer(static_cast<uint16_t>(selector), offset);
}

extern "C" void CPU86_IRet() noexcept {
    if (CPU86_ExceptionPending()) return;
    const bool op32 = Operand32();
    if (Protected()) {
        far::ProtectedIRet(op32);
        // The handler of an NMI has returned: the next NMI may be taken.
        if (!CPU86_ExceptionPending()) cpu->NMIBlocked = kCpuFalse;
        return;
    }
    const bool v86 = cpu->Mode == cmV86;
    const uint32_t old = cpu->EFLAGS;
    if (v86 && (old & kFlagIOPL) != kFlagIOPL) {
        CPU86_RaiseGP(0);
        return;
    }
    const uint32_t savedESP = cpu->ESP;
    uint32_t offset = 0, selector = 0, popped = 0;
    if (Failed(Pop(op32, offset), savedESP)) return;
    if (offset > (v86 ? cpu->CS.Limit : 0xFFFFu)) {
        cpu->ESP = savedESP;
        CPU86_RaiseGP(0);
        return;
    }
    if (Failed(Pop(op32, selector), savedESP) || Failed(Pop(op32, popped), savedESP)) return;
    uint32_t flags = 0;
    if (!op32)
        flags = (old & ~0xFFFFu) | popped;
    else if (v86)
        flags = (popped & kV86IRetdPopped) | (old & kV86IRetdKept);
    else
        flags = (popped & kRealIRetdPopped) | (old & kRealIRetdKept);
    if (v86) flags = (flags & ~kFlagIOPL) | (old & kFlagIOPL);
    cells->OpTemp[0] = flags;
    if (Failed(CPU86_WriteEFLAGS(), savedESP)) return;
    Transfer(static_cast<uint16_t>(selector), offset);
    // The handler of an NMI has returned: the next NMI may be taken.
    cpu->NMIBlocked = kCpuFalse;
}

} // namespace velmoran::x86
