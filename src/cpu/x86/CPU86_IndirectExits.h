// Indirect exits: a run whose next position is not in its own cache page
// (a RET, a JMP or CALL through a register or memory, an IRET, a far
// transfer within the mode, a branch across a page) finds its successor in
// a small direct-mapped table of linear code addresses instead of going
// back to the loop. The loop fills the table whenever it looks a translated
// run up; an entry is used only while the run it names still holds the
// same code in the same binding of its page, the processor is in the same
// mode, CPL, code size and paging state, and no flush of the address
// mapping (TLB flush, CR3, A20) came between.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// The loop has just looked up the current instruction: its run, when
// translated, becomes the table's entry for CS:EIP.
void CPU86_RememberIndirectTarget();
// The linear-to-physical mapping changed, or the cache is freed or set up
// anew (the pages the entries point into go): every entry goes.
void CPU86_ForgetIndirectTargets();

// Called by a chained epilogue whose next position lies outside its page,
// with Remaining the budget left after this run's charge: the successor's
// code, with the loop's position and the charge already moved to it, or 0
// when the loop must look it up (nothing changed then).
extern "C" uint32_t CPU86_IndirectTarget(uint32_t remaining) noexcept;

} // namespace velmoran::x86
