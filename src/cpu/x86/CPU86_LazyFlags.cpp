#include "cpu/x86/CPU86_LazyFlags.h"

#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_State.h"
#include "cpu/x86/CPU86_XlatState.h"

namespace velmoran::x86 {

namespace {

constexpr uint32_t kFlagCF = 0x1;
constexpr uint32_t kFlagOF = 0x800;

uint32_t merges = 0, loads = 0;
tFlagMerge lastMerge;

// The host flags of M into Destination, EAX kept. The bits outside M come
// from EDI, loaded from LoadFrom first unless the caller has loaded it (0).
void Merge(uint32_t m, uint32_t loadFrom, uint32_t destination) {
    EmitMovEsiEax();
    if ((m & 0xFF) != 0) {
        EmitLahf();
        EmitMovAlAh();
    }
    if ((m & kFlagOF) != 0) {
        EmitSetoAh();
        EmitShlAhImm8(3); // OF to bit 11 of EAX
    }
    EmitAndEaxImm32(m);
    if (loadFrom != 0) EmitMovEdiMem32(loadFrom);
    EmitAndEdiImm32(~m);
    EmitOrEdiEax();
    EmitMovMem32Edi(destination);
    EmitMovEaxEsi();
}

} // namespace

void Xlat86_EmitLoadFlags(uint32_t mask) {
    const uint32_t eflags = LowAddress(&cpu->EFLAGS);
    if (mask == 0) return;
    ++loads;
    if (mask == kFlagCF) {
        EmitMovSiMem16(eflags);
        EmitShrSiImm8(1);
        return;
    }
    EmitMovEsiEax();
    if ((mask & kFlagOF) != 0) {
        // AH is 8 with guest OF set, else 0; adding 78h overflows a signed
        // byte exactly from 8 (8 + 78h = 80h), and ADD defines OF on every
        // host (a rotate by more than 1 would leave it undefined). SAHF then
        // loads the low byte and keeps OF.
        EmitMovAxMem16(eflags);
        EmitAndAhImm8(8);
        EmitAddAhImm8(0x78);
        EmitMovAhAl();
    } else {
        EmitMovAhMem8(eflags);
    }
    EmitSahf();
    EmitMovEaxEsi();
}

void Xlat86_EmitMergeFlags(uint32_t mask) {
    const uint32_t m = mask & cpu->EFlagsMask;
    if (m == 0) return;
    ++merges;
    lastMerge = {EmitCursor, nullptr, m};
    Merge(m, LowAddress(&cpu->EFLAGS), LowAddress(&cpu->EFLAGS));
    lastMerge.end = EmitCursor;
}

void Xlat86_EmitMergeFlagsDeferred(uint32_t mask) {
    if (Xlat86_OperandKind == okRegister) {
        Xlat86_EmitMergeFlags(mask);
        return;
    }
    const uint32_t m = mask & cpu->EFlagsMask;
    if (m == 0) return;
    ++merges, lastMerge = {};
    EmitMovEdiMem32(LowAddress(&cpu->EFLAGS));
    EmitMovMem32Edi(LowAddress(&cells->DeferredFlags));
    Merge(m, 0, LowAddress(&cells->DeferredFlags));
}

uint32_t Xlat86_MergeCount() { return merges; }
uint32_t Xlat86_FlagLoadCount() { return loads; }
void Xlat86_NoteFlagsTouched() { ++loads; }
tFlagMerge Xlat86_LastMerge() { return lastMerge; }

void Xlat86_CommitDeferredFlags(uint32_t mask) {
    if (Xlat86_OperandKind == okRegister || (mask & cpu->EFlagsMask) == 0) return;
    EmitMovEdiMem32(LowAddress(&cells->DeferredFlags));
    EmitMovMem32Edi(LowAddress(&cpu->EFLAGS));
}

} // namespace velmoran::x86
