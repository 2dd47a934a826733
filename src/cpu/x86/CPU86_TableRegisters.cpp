#include "cpu/x86/CPU86_TableRegisters.h"

#include "cpu/x86/CPU86_RoutineKit.h"

namespace velmoran::x86 {

namespace {

void Load(tCPU86TableRegister& reg) {
    if (CPU86_FaultPending() || CPU86_RefuseUnlessSupervisor()) return;
    reg.Limit = static_cast<uint16_t>(cells->OpTemp[0]);
    reg.Base = cells->OpTemp[1];
}

} // namespace

void CPU86_Lgdt() noexcept { Load(cpu->GDTR); }
void CPU86_Lidt() noexcept { Load(cpu->IDTR); }

} // namespace velmoran::x86
