#include "cpu/x86/CPU86_CacheControl.h"

#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_RoutineKit.h"

namespace velmoran::x86 {

void CPU86_Invd() noexcept {
    if (!CPU86_ExceptionPending()) CPU86_RefuseUnlessSupervisor();
}

void CPU86_Wbinvd() noexcept { CPU86_Invd(); }

void CPU86_Invlpg() noexcept {
    if (CPU86_ExceptionPending()) return;
    if (cpu->Mode == cmReal) {
        CPU86_RaiseUD();
        return;
    }
    if (CPU86_RefuseUnlessSupervisor()) return;
    // Every translation goes, not just the operand's page (the software TLBs
    // join the fast page caches when paging is built).
    CPU86_ResetFastCaches();
}

} // namespace velmoran::x86
