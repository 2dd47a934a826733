// What the run-time routines of the instructions share: the pending-event
// test they begin with and the supervisor rule of the privileged ones.
#pragma once

#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_RoutineState.h"
#include "cpu/x86/CPU86_State.h"

namespace velmoran::x86 {

// Virtual-8086 mode, or protected mode above CPL 0: #GP(0) and True.
inline bool CPU86_RefuseUnlessSupervisor() {
    if (cpu->Mode == cmV86 || (cpu->Mode == cmProtected && cpu->CPL != 0)) {
        CPU86_RaiseGP(0);
        return true;
    }
    return false;
}

} // namespace velmoran::x86
