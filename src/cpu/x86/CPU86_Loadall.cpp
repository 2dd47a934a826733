/*
 * Answers both LOADALL forms with #GP(0) through one shared body.
 */
#include "cpu/x86/CPU86_Loadall.h"

#include "cpu/x86/CPU86_RoutineKit.h"

namespace velmoran::x86 {

void CPU86_Loadall286() noexcept {
    // With a fault already pending, no second is raised.
    if (!CPU86_FaultPending()) CPU86_RaiseGP(0);
}
void CPU86_Loadall386() noexcept { CPU86_Loadall286(); }

} // namespace velmoran::x86
