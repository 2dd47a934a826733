// The current privilege level and what follows from it: the alignment check
// and the fast page caches, which carry no privilege and so are emptied
// whenever the level changes.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// CPL := Cpl AND 3; alignment checking is active at CPL 3 with EFLAGS.AC.
void CPU86_SetCPL(uint8_t cpl);
// The same, for the processor's temporary supervisor accesses.
void CPU86_SetCPLTemp(uint8_t cpl);

} // namespace velmoran::x86
