#include "cpu/x86/CPU86_ControlRegisters.h"

#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_Paging.h"
#include "cpu/x86/CPU86_RoutineKit.h"

namespace velmoran::x86 {

namespace {

constexpr uint32_t kCR0TS = 0x8;

bool ExceptionPending() { return CPU86_ExceptionPending(); }
// Only the supervisor may write them: real mode, or protected mode at CPL 0.
bool Refused() { return CPU86_RefuseUnlessSupervisor(); }

uint32_t Operand() { return cells->OpTemp[0]; }

// The plain stores: CR1, CR2 and CR4 act through their readers (VME, PVI,
// TSD), so storing is all a write does.
void WriteCR(uint32_t& reg) {
    if (ExceptionPending() || Refused()) return;
    reg = Operand();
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
    // Entering and leaving protected mode and paging (PE, PG) come with the
    // mode routines; until they exist the write changes CR0 alone.
    cpu->CR0 = Operand();
    CPU86_RefreshFpuFlags();
}

void CPU86_WriteCR1() noexcept { WriteCR(cpu->CR1); }
void CPU86_WriteCR2() noexcept { WriteCR(cpu->CR2); }
void CPU86_WriteCR4() noexcept { WriteCR(cpu->CR4); }

void CPU86_WriteCR3() noexcept {
    if (ExceptionPending() || Refused()) return;
    // A new page directory: whatever was translated through the old one goes,
    // even when the value is the same (guests reload CR3 to flush).
    cpu->CR3 = Operand();
    CPU86_FlushTLB();
}

void CPU86_LMSW() noexcept {
    if (ExceptionPending()) return;
    if (cpu->Mode == cmProtected && cpu->CPL != 0) {
        CPU86_RaiseGP(0);
        return;
    }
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
