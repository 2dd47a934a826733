#include "cpu/x86/CPU86_Privilege.h"

#include "cpu/x86/CPU86_Memory.h"

namespace velmoran::x86 {

namespace {
constexpr uint32_t kFlagAC = 0x40000;
constexpr uint32_t kCR0AM = 0x40000;
constexpr int32_t kFirstAlignCheckingModel = 0x4000;
} // namespace

void CPU86_RefreshAlignCheck() {
    // Without CR0.AM the flag is only the bit guests toggle to tell a 486
    // from a 386: a program left with AC set must not start faulting.
    const bool on = cpu->CoreID >= kFirstAlignCheckingModel && cpu->CPL == 3 && (cpu->CR0 & kCR0AM) != 0 &&
                    (cpu->EFLAGS & kFlagAC) != 0;
    // The fast caches skip every check on a hit: what they hold goes when
    // the check starts, and they stay empty while it is on.
    if (on && CPU86_AlignCheckOn == 0) CPU86_ResetFastCaches();
    CPU86_AlignCheckOn = cpuTruth(on);
}

void CPU86_SetCPL(uint8_t cpl) {
    cpl &= 3;
    // A fast-cache hit skips the page's user/supervisor check: an entry
    // filled at one level must not serve another.
    if (cpl != cpu->CPL) CPU86_ResetFastCaches();
    cpu->CPL = cpl;
    CPU86_RefreshAlignCheck();
}

void CPU86_SetCPLTemp(uint8_t cpl) { CPU86_SetCPL(cpl); }

} // namespace velmoran::x86
