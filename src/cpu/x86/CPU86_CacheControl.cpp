#include "cpu/x86/CPU86_CacheControl.h"

#include "cpu/x86/CPU86_Paging.h"
#include "cpu/x86/CPU86_RoutineKit.h"

namespace velmoran::x86 {

void CPU86_Invd() noexcept {
    if (!CPU86_FaultPending()) CPU86_RefuseUnlessSupervisor();
}

void CPU86_Wbinvd() noexcept { CPU86_Invd(); }

void CPU86_Invlpg() noexcept {
    if (CPU86_FaultPending()) return;
    if (cpu->Mode == cmReal) {
        CPU86_RaiseUD();
        return;
    }
    if (CPU86_RefuseUnlessSupervisor()) return;
    // The operand's page: its linear address, never read.
    const tCPU86SegReg* seg = cells->OperandSeg;
    CPU86_FlushTLBPage((seg != nullptr ? seg->Base : 0) + cells->OperandOfs);
}

} // namespace velmoran::x86
