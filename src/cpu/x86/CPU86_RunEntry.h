// The entry check every kept run begins with. The cache finds a run by the
// physical address of CS:EIP alone, and the loop, the epilogues, the exit
// slots and the table of indirect targets all enter it that way; but its
// code also holds what was true when it was translated: the code size and
// mode it was decoded in, that its bytes lay within the CS limit and, for a
// run whose last instruction reaches into the next cache page, where those
// bytes lay and that a write to them would drop it. The check tests all of
// that on every entry and, when any of it no longer holds, has the run
// translated anew where it stands (which raises the fault, if one is due).
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// Where the translator completes the check once the run is finished.
struct tRunEntryCheck {
    uint8_t* entry = nullptr;     // the run's first byte (its code pointer)
    uint8_t* reachSlot = nullptr; // five NOPs, or a jump to the reach test
};

// Emits the check for code of the current size and mode: a jump to the
// retranslating stub, then the run's first byte, a call of the shared tests
// for that size and mode, and a jump back to the first when they fail.
tRunEntryCheck Xlat86_EmitRunEntryCheck();

// For a run whose last byte lies in the next cache page, at physical
// LastByte: the reach test, at the cursor (after the run's code), which the
// check's slot then jumps to.
void Xlat86_EmitRunReachTest(const tRunEntryCheck& check, uint32_t lastByte);

// Called by the check of a run that reaches into the next cache page, with
// LastOffset the offset of its last byte in CS: nonzero when that byte no
// longer lies at LastByte, or no longer marks the running run as its own.
extern "C" uint32_t CPU86_RunReachMoved(uint32_t lastOffset, uint32_t lastByte) noexcept;

} // namespace velmoran::x86
