#include "cpu/x86/CPU86_Paging.h"

#include "cpu/x86/CPU86_Memory.h"

namespace velmoran::x86 {

void CPU86_FlushTLB() noexcept { CPU86_ResetFastCaches(); }

} // namespace velmoran::x86
