// How long the core has run in each of its modes, in CPU cycles: every mode
// entry adds the time since the previous one to the counter of the mode it
// leaves. Reset starts the counters again; the script object reads them.
#pragma once

#include "cpu/x86/CPU86_State.h"

#include <cstdint>

namespace velmoran::x86 {

// All counters 0, counting from now.
void CPU86_ResetModeTime();
// A mode entry is about to change Mode: the current mode's counter takes the
// time since the last entry (the mode entries call it).
void CPU86_NoteModeLeft();
// The counter of Mode; for the current mode with the time since its entry.
int64_t CPU86_ModeTime(tCPU86Mode mode);

} // namespace velmoran::x86
