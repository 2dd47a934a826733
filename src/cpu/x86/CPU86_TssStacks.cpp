#include "cpu/x86/CPU86_TssStacks.h"

#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_Privilege.h"
#include "cpu/x86/CPU86_State.h"
#include "cpu/x86/CPU86_WideMemory.h"

namespace velmoran::x86 {

namespace {

bool ReadStack(uint8_t level, uint16_t& ss, uint32_t& esp) {
    tCPU86SegReg& tr = cpu->TR;
    if ((tr.Selector & 0xFFFC) == 0 || level > 2) {
        CPU86_RaiseGP(0);
        return false;
    }
    const bool tss32 = (tr.Flags & dfBig) != 0;
    // ESP0 at 4, SS0 at 8 in a 32-bit TSS; SP0 at 2, SS0 at 4 in a 16-bit one.
    const uint32_t offset = tss32 ? level * 8u + 4 : level * 4u + 2;
    if (offset + (tss32 ? 7u : 3u) > tr.Limit) {
        CPU86_RaiseTS(tr.Selector & 0xFFFC);
        return false;
    }
    // The processor reads its TSS at level 0 whatever the caller's level.
    const uint8_t cpl = cpu->CPL;
    CPU86_SetCPLTemp(0);
    bool ok = false;
    uint16_t word = 0;
    if (tss32) {
        uint32_t dword = 0;
        ok = CPU86_ReadDword(&tr, offset, &dword) && CPU86_ReadWord(&tr, offset + 4, &word);
        esp = dword;
    } else {
        ok = CPU86_ReadWord(&tr, offset, &word);
        esp = word;
        ok = ok && CPU86_ReadWord(&tr, offset + 2, &word);
    }
    CPU86_SetCPLTemp(cpl);
    ss = word;
    return ok;
}

} // namespace

bool CPU86_GetRingStack(uint8_t level, uint16_t& ss, uint32_t& esp, bool raise) noexcept {
    CPU86_FaultsOff(raise);
    const bool ok = ReadStack(level, ss, esp);
    CPU86_FaultsOn(raise);
    return ok;
}

} // namespace velmoran::x86
