#include "cpu/x86/CPU86_Privilege.h"

#include "cpu/x86/CPU86_Memory.h"

namespace velmoran::x86 {

namespace {
constexpr uint32_t kFlagAC = 0x40000;
}

void CPU86_SetCPL(uint8_t cpl) {
    cpl &= 3;
    // A fast-cache hit skips the page's user/supervisor check: an entry
    // filled at one level must not serve another.
    if (cpl != cpu->CPL) CPU86_ResetFastCaches();
    cpu->CPL = cpl;
    CPU86_AlignCheckOn = cpuTruth(cpl == 3 && (cpu->EFLAGS & kFlagAC) != 0);
}

void CPU86_SetCPLTemp(uint8_t cpl) { CPU86_SetCPL(cpl); }

} // namespace velmoran::x86
