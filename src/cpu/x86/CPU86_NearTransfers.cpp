#include "cpu/x86/CPU86_NearTransfers.h"

#include "cpu/x86/CPU86_Abort.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_RoutineState.h"
#include "cpu/x86/CPU86_Stack.h"
#include "cpu/x86/CPU86_State.h"
#include "cpu/x86/CPU86_Thunks.h"

#include <cstring>

namespace velmoran::x86 {

namespace {

constexpr uint32_t kPageMask = ~0xFFFu;

bool BeyondLimit(uint32_t target) { return target > cpu->CS.Limit; }

// EIP := Target. The block epilogue steps the cursor from this block's head
// past the block's bytes, which end with this instruction's; moved by the
// distance from there, it lands on the target's entry without a lookup.
// With paging on that holds only for a target in the 4 KB page where this
// instruction starts (the block's bytes up to there lie in one frame; the
// next page may lie anywhere): anything else the loop looks up.
void MoveTo(uint32_t target) {
    const uint32_t mask = cpu->AddressMask;
    const uint32_t start = (cpu->CS.Base + CurrentInstructionStart()) & mask;
    const uint32_t end = start + (cells->InstrInfo & 0x7FFF);
    const uint32_t to = (cpu->CS.Base + target) & mask;
    if (CPU86_PagingOn == 0 || (start & kPageMask) == (to & kPageMask))
        StepCursor(to - end);
    else
        cells->CurIndex = kForceLookup;
    cpu->EIP = target;
}

} // namespace

extern "C" void CPU86_NearBranch(uint32_t newEip) noexcept {
    if (BeyondLimit(newEip)) {
        CPU86_RaiseGP(0);
        return;
    }
    MoveTo(newEip);
}

extern "C" void CPU86_NearCall(uint32_t size32) noexcept {
    if (CPU86_FaultPending()) return;
    const uint32_t target = cells->OpTemp[0];
    if (BeyondLimit(target)) {
        CPU86_RaiseGP(0);
        return;
    }
    cells->OpTemp[0] = cpu->EIP;
    if (!(size32 != 0 ? CPU86_PushDword() : CPU86_PushWord())) return;
    MoveTo(target);
}

extern "C" void CPU86_NearReturn(uint32_t size32) noexcept {
    if (CPU86_FaultPending()) return;
    uint16_t release = 0;
    std::memcpy(&release, cells->OpTemp, 2);
    const uint32_t savedEsp = cpu->ESP;
    uint32_t target = 0;
    if (size32 != 0) {
        if (!CPU86_PopDword()) return;
        target = cells->OpTemp[0];
    } else {
        if (!CPU86_PopWord()) return;
        target = cells->OpTemp[0] & 0xFFFF;
    }
    if (release != 0) {
        std::memcpy(reinterpret_cast<uint8_t*>(cells->OpTemp) + 4, &release, 2);
        if (!CPU86_ReleaseStack()) {
            cpu->ESP = savedEsp;
            return;
        }
    }
    if (BeyondLimit(target)) {
        cpu->ESP = savedEsp;
        CPU86_RaiseGP(0);
        return;
    }
    MoveTo(target);
}

void Xlat86_EmitCallWithEax(const void* routine, uint32_t value) {
    EmitMovEaxImm32(value);
    EmitCallRel(HelperVeneer(routine, tHelperKind::Registers));
}

} // namespace velmoran::x86
