// The current privilege level and what follows from it: the alignment check
// and the fast page caches, which carry no privilege and so are emptied
// whenever the level changes.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// CPL := Cpl AND 3, and the alignment check follows it.
void CPU86_SetCPL(uint8_t cpl);
// The same, for the processor's temporary supervisor accesses.
void CPU86_SetCPLTemp(uint8_t cpl);

// Alignment checking is active on the 486 and later at CPL 3 with CR0.AM and
// EFLAGS.AC both set; called whenever one of them may have changed.
void CPU86_RefreshAlignCheck();

} // namespace velmoran::x86
