// INVD, WBINVD and INVLPG at run time. No processor caches are emulated, so
// the first two are only their privilege rule; INVLPG drops the translations
// of its operand's page.
#pragma once

namespace velmoran::x86 {

void CPU86_Invd() noexcept;
void CPU86_Wbinvd() noexcept;
// #UD in real mode, #GP(0) in virtual-8086 mode or above CPL 0.
void CPU86_Invlpg() noexcept;

} // namespace velmoran::x86
