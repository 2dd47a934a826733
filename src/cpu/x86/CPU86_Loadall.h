// LOADALL of the 286 (0F 05) and the 386 (0F 07): undocumented, not
// emulated; each raises #GP(0).
#pragma once

namespace velmoran::x86 {

void CPU86_Loadall286() noexcept;
void CPU86_Loadall386() noexcept;

} // namespace velmoran::x86
