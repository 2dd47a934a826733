#include "cpu/x86/CPU86_TssStacks.h"

#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_Privilege.h"
#include "cpu/x86/CPU86_WideMemory.h"

namespace velmoran::x86 {

namespace {

bool ReadRingStack(uint8_t level, uint16_t& ss, uint32_t& esp) {
    tCPU86SegReg& tr = cpu->TR;
    if ((tr.Selector & 0xFFFC) == 0 || level > 2) {
        CPU86_RaiseGP(0);
        return false;
    }
    const bool tss32 = (tr.Flags & dfBig) != 0;
    // A 32-bit TSS keeps ESPn at 4 + 8n with SSn after it; a 16-bit one
    // keeps SPn at 2 + 4n.
    const uint32_t offset = tss32 ? level * 8u + 4 : level * 4u + 2;
    const uint32_t size = tss32 ? 8 : 4;
    if (offset + size - 1 > tr.Limit) {
        CPU86_RaiseTS(tr.Selector & 0xFFFC);
        return false;
    }
    const tCPU86SupervisorReads supervisor;
    if (tss32) return CPU86_ReadDword(&tr, offset, &esp) && CPU86_ReadWord(&tr, offset + 4, &ss);
    uint16_t sp = 0;
    if (!CPU86_ReadWord(&tr, offset, &sp) || !CPU86_ReadWord(&tr, offset + 2, &ss)) return false;
    esp = sp;
    return true;
}

} // namespace

tCPU86SupervisorReads::tCPU86SupervisorReads() : cpl_(cpu->CPL) { CPU86_SetCPLTemp(0); }
tCPU86SupervisorReads::~tCPU86SupervisorReads() { CPU86_SetCPLTemp(cpl_); }

bool CPU86_GetRingStack(uint8_t level, uint16_t& ss, uint32_t& esp, bool raise) noexcept {
    CPU86_FaultsOff(raise);
    const bool read = ReadRingStack(level, ss, esp);
    CPU86_FaultsOn(raise);
    return read;
}

} // namespace velmoran::x86
