// Paging: the page walk that turns a linear address into a physical one, the
// software TLBs that remember its answers, and their flushes.
#pragma once

namespace velmoran::x86 {

// Every software TLB and the fast page caches emptied: CR3 loads (even of the
// same value), changes of CR0.PG, task switches and RAM resizes.
void CPU86_FlushTLB() noexcept;

} // namespace velmoran::x86
