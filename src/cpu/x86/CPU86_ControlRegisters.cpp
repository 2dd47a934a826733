#include "cpu/x86/CPU86_ControlRegisters.h"

#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_Modes.h"
#include "cpu/x86/CPU86_Paging.h"
#include "cpu/x86/CPU86_Privilege.h"
#include "cpu/x86/CPU86_RoutineKit.h"
#include "cpu/x86/CPU86_Trace.h"

#include <string>

namespace velmoran::x86 {

namespace {

constexpr uint32_t kCR0PE = 0x1;
constexpr uint32_t kCR0TS = 0x8;
constexpr uint32_t kCR0PG = 0x80000000u;
constexpr uint32_t kCR0WP = 0x10000;

// The CR4 bits each model has: none before the Pentium-class model, which
// has VME, PVI, TSD, DE and MCE. Page-size extensions are not offered.
constexpr int32_t kFirstModelWithCR4 = 0x5000;
constexpr uint32_t kP5CR4Bits = 0x4F;

bool ExceptionPending() { return CPU86_FaultPending(); }
// Only the supervisor may write them: real mode, or protected mode at CPL 0.
bool Refused() { return CPU86_RefuseUnlessSupervisor(); }

uint32_t Operand() { return cells->OpTemp[0]; }

// "Paging Flag Change 0->1" and back.
std::string PagingText(uint32_t oldCR0, uint32_t newCR0) {
    const auto bit = [](uint32_t cr0) { return (cr0 & kCR0PG) != 0 ? '1' : '0'; };
    return std::string("Paging Flag Change ") + bit(oldCR0) + "->" + bit(newCR0);
}

} // namespace

void CPU86_RefreshFpuFlags() {
    cells->FpuUnavailable = cpuTruth((cpu->CR0 & 0xC) != 0);       // EM or TS
    cells->FpuWaitUnavailable = cpuTruth((cpu->CR0 & 0xA) == 0xA); // MP and TS
}

void CPU86_MovCRCheck() noexcept {
    if (!ExceptionPending()) Refused();
}

void CPU86_WriteCR0() noexcept {
    if (ExceptionPending() || Refused()) return;
    const uint32_t oldCR0 = cpu->CR0;
    const uint32_t value = Operand();
    const bool protect = (value & kCR0PE) != 0;
    // Every event comes before anything changes: a break leaves CR0 as it
    // was, and the instruction runs again when the machine goes on.
    if (protect && cpu->Mode != cmProtected && !CPU86_ModeEvent(emProtectedMode, "Switch to Protected Mode"))
        return;
    if (!protect && cpu->Mode != cmReal && !CPU86_ModeEvent(emRealMode, "Switch to Real Mode")) return;
    if (((oldCR0 ^ value) & kCR0PG) != 0 && !CPU86_ModeEvent(emPaging, PagingText(oldCR0, value))) return;
    cpu->CR0 = value;
    if (protect)
        CPU86_EnterProtectedMode(false);
    else
        CPU86_EnterRealMode(false);
    CPU86_RefreshPaging(oldCR0);
    // The TLBs hold write rights granted under the old WP.
    if (((oldCR0 ^ value) & kCR0WP) != 0) CPU86_FlushTLB();
    CPU86_RefreshFpuFlags();
    CPU86_RefreshAlignCheck();
}

void CPU86_WriteCR1() noexcept {
    if (ExceptionPending() || Refused()) return;
    cpu->CR1 = Operand();
}

void CPU86_WriteCR2() noexcept {
    if (ExceptionPending() || Refused()) return;
    cpu->CR2 = Operand();
}

void CPU86_WriteCR3() noexcept {
    if (ExceptionPending() || Refused()) return;
    // A new page directory: whatever was translated through the old one goes,
    // even when the value is the same (guests reload CR3 to flush).
    cpu->CR3 = Operand();
    CPU86_FlushTLB();
}

void CPU86_WriteCR4() noexcept {
    if (ExceptionPending() || Refused()) return;
    // Its bits act through their readers (VME, PVI, TSD). One the model does
    // not have would claim a feature nothing provides: #GP(0), as the chips.
    const uint32_t bits = cpu->CoreID >= kFirstModelWithCR4 ? kP5CR4Bits : 0;
    if ((Operand() & ~bits) != 0) {
        CPU86_RaiseGP(0);
        return;
    }
    cpu->CR4 = Operand();
}

void CPU86_LMSW() noexcept {
    if (ExceptionPending()) return;
    if (cpu->Mode == cmProtected && cpu->CPL != 0) {
        CPU86_RaiseGP(0);
        return;
    }
    // Outside real mode PE is not among the bits taken: LMSW cannot clear it.
    const uint32_t taken = cpu->Mode == cmReal ? 0xF : 0xE;
    cells->OpTemp[0] = (cpu->CR0 & ~taken) | (Operand() & taken);
    CPU86_WriteCR0();
}

void CPU86_Clts() noexcept {
    if (ExceptionPending() || Refused()) return;
    cpu->CR0 &= ~kCR0TS;
    CPU86_RefreshFpuFlags();
}

} // namespace velmoran::x86
