#include "cpu/x86/CPU86_WriteEFLAGS.h"

#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Flags.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_State.h"

namespace velmoran::x86 {

namespace {
constexpr uint32_t kFlagAC = 0x40000;
}

bool CPU86_WriteEFLAGS() noexcept {
    WriteEFlags(cells->OpTemp[0]);
    // A trap after every instruction needs blocks of one instruction: the
    // code after this one is translated afresh.
    if ((cpu->EFLAGS & kFlagTF) != 0) CPU86_RequestRetranslate();
    CPU86_AlignCheckOn = cpuTruth(cpu->CPL == 3 && (cpu->EFLAGS & kFlagAC) != 0);
    return true;
}

} // namespace velmoran::x86
