// Guest flags through the host flags: a translated arithmetic instruction
// runs as the same host instruction, and these emitters move the flags it
// defines between the host flag register and guest EFLAGS (LAHF/SAHF for the
// low byte, SETO and a rotate for OF). Only bits of the model's EFlagsMask
// are ever written.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// Guest flags of Mask into the host flags, before a host instruction that
// reads them. EAX is kept; ESI is clobbered.
void Xlat86_EmitLoadFlags(uint32_t mask);
// Host flags of Mask (within EFlagsMask) into EFLAGS, right after the host
// instruction that set them. EAX is kept; ESI and EDI are clobbered.
void Xlat86_EmitMergeFlags(uint32_t mask);
// For a memory destination the merge goes to the deferred copy, committed to
// EFLAGS after the write-back: a write-back that faults leaves EFLAGS as
// before the instruction. For a register destination both act at once.
void Xlat86_EmitMergeFlagsDeferred(uint32_t mask);
void Xlat86_CommitDeferredFlags(uint32_t mask);
// An instruction that leaves the guest flags alone: nothing to emit.
inline void Xlat86_NoteFlagsKept() {}

// What the translator may ask of the flag code emitted so far: how many
// merges into EFLAGS and loads from it were emitted, and where the last
// merge lies with its mask (within EFlagsMask).
struct tFlagMerge {
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    uint32_t mask = 0;
};
uint32_t Xlat86_MergeCount();
uint32_t Xlat86_FlagLoadCount();
// Emitted code that reads or writes guest EFLAGS other than through the
// emitters above counts as a load: a merge left out before it would be seen.
void Xlat86_NoteFlagsTouched();
tFlagMerge Xlat86_LastMerge();

} // namespace velmoran::x86
