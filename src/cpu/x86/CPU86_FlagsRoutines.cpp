#include "cpu/x86/CPU86_FlagsRoutines.h"

#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Flags.h"
#include "cpu/x86/CPU86_RoutineState.h"
#include "cpu/x86/CPU86_Stack.h"
#include "cpu/x86/CPU86_WriteEFLAGS.h"

namespace velmoran::x86 {

extern "C" void CPU86_PushFlags(uint32_t size32) noexcept {
    if (CPU86_FaultPending()) return;
    // VM and RF never show in the pushed image.
    uint32_t image = cpu->EFLAGS & 0xFCFFFF;
    if (cpu->Mode == cmV86 && CPU86_GetIOPL() < 3) {
        if (!CPU86_VMEEnabled()) {
            CPU86_RaiseGP(0);
            return;
        }
        // Virtual interrupts: the task sees IOPL 3 and its virtual IF.
        image = (image & ~kFlagIF) | kFlagIOPL | ((cpu->EFLAGS & kFlagVIF) != 0 ? kFlagIF : 0);
    }
    cells->OpTemp[0] = image;
    size32 != 0 ? CPU86_PushDword() : CPU86_PushWord();
}

extern "C" void CPU86_PopFlags(uint32_t size32) noexcept {
    if (CPU86_FaultPending()) return;
    const uint32_t old = cpu->EFLAGS;
    const bool vmeTask = cpu->Mode == cmV86 && CPU86_GetIOPL() < 3;
    if (vmeTask && (!CPU86_VMEEnabled() || size32 != 0)) {
        CPU86_RaiseGP(0);
        return;
    }
    const uint32_t savedEsp = cpu->ESP;
    // The word form changes only the low half: the upper one is there first.
    cells->OpTemp[0] = old;
    if (!(size32 != 0 ? CPU86_PopDword() : CPU86_PopWord())) return;
    uint32_t image = cells->OpTemp[0];
    // Bits the popped image may not change keep their current value.
    uint32_t keep = 0;
    if (cpu->Mode == cmV86) {
        keep = kFlagVIP | kFlagVIF | kFlagVM | kFlagRF | kFlagIOPL;
        if (vmeTask) {
            keep |= kFlagIF;
            image = (image & ~kFlagVIF) | ((image & kFlagIF) != 0 ? kFlagVIF : 0);
            keep &= ~kFlagVIF;
        }
    } else {
        keep = kFlagVM | kFlagRF;
        image &= ~(kFlagVIF | kFlagVIP);
        if (cpu->Mode == cmProtected && cpu->CPL > 0) {
            keep |= kFlagIOPL;
            if (cpu->CPL > CPU86_GetIOPL()) keep |= kFlagIF;
        }
    }
    cells->OpTemp[0] = (image & ~keep) | (old & keep);
    if (!CPU86_WriteEFLAGS()) cpu->ESP = savedEsp;
}

} // namespace velmoran::x86
