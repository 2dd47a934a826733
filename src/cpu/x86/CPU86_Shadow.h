// The interrupt shadow: an instruction that sets it (STI with IF clear, an
// SS or SP load, a mode entry) and a delivered interrupt hold the next
// hardware interrupt back until one more instruction has run. Only the first
// of a chain of setters holds anything back: a setter that itself runs in a
// shadow sets none, so an interrupt waits one instruction at most. The
// loop, the run epilogues and every setter keep IntShadow by these rules.
#pragma once

#include "cpu/x86/CPU86_State.h"

#include <cstdint>

namespace velmoran::x86 {

// IntShadow's bits. Set: a setter ran (or an interrupt was delivered), so
// the next instruction runs before any interrupt. Spent: the step into the
// run now running spent a shadow on its first instruction; a setter there
// sets nothing that holds. The epilogues write Spent with SETcc: it is 1.
constexpr uint8_t kShadowSet = 0x80;
constexpr uint8_t kShadowSpent = 0x01;

// A setter at run time (the translated form is Xlat86_EmitSetIntShadow).
inline void CPU86_SetIntShadow() { cpu->IntShadow |= kShadowSet; }

// Whether the shadow after a run holds the next instruction back. Every
// setter ends its run, so the setter was the instruction a spent shadow
// covered exactly when its run holds that one instruction.
inline bool CPU86_ShadowHolds(uint8_t shadow, bool oneInstruction) {
    if ((shadow & kShadowSet) == 0) return false;
    return !oneInstruction || (shadow & kShadowSpent) == 0;
}

} // namespace velmoran::x86
