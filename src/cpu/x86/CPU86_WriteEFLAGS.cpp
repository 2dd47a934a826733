#include "cpu/x86/CPU86_WriteEFLAGS.h"

#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Flags.h"
#include "cpu/x86/CPU86_Modes.h"
#include "cpu/x86/CPU86_Privilege.h"
#include "cpu/x86/CPU86_RoutineState.h"
#include "cpu/x86/CPU86_State.h"
#include "cpu/x86/CPU86_Trace.h"

namespace velmoran::x86 {

bool CPU86_WriteEFLAGS() noexcept {
    const uint32_t image = (cpu->EFLAGS & ~cpu->EFlagsMask) | (cells->OpTemp[0] & cpu->EFlagsMask);
    if (cpu->Mode == cmReal) {
        // Real mode has no virtual-8086 mode to enter: VM is stored, nothing more.
        cpu->EFLAGS = image;
    } else if ((image & kFlagVM) != 0) {
        // The break fires on every entry while its bit is set.
        if (cpu->Mode == cmProtected && !CPU86_ModeEvent(emV86Mode, "Switch to Virtual86 Mode")) return false;
        cpu->EFLAGS = image;
        CPU86_EnterV86Mode(false);
    } else {
        if (cpu->Mode == cmV86 && !CPU86_ModeEvent(emProtectedMode, "Switch to Protected Mode")) return false;
        cpu->EFLAGS = image;
        CPU86_EnterProtectedMode(false);
    }
    // A trap after every instruction needs blocks of one instruction: the
    // code after this one is translated afresh.
    if ((cpu->EFLAGS & kFlagTF) != 0) CPU86_RequestRetranslate();
    CPU86_RefreshAlignCheck();
    return true;
}

} // namespace velmoran::x86
