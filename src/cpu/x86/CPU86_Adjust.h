// The decimal and ASCII adjustments (DAA DAS AAA AAS AAM AAD) and SALC as
// routines on AL/AX and EFLAGS: the host cannot run the first six in 64-bit
// mode. Every flag is written, as the model's silicon leaves it: the 8086
// and the later processors differ in the carries of AAA/AAS and in DAA/DAS's
// high-digit test.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

extern "C" void CPU86_Daa() noexcept;
extern "C" void CPU86_Das() noexcept;
extern "C" void CPU86_Aaa() noexcept;
extern "C" void CPU86_Aas() noexcept;
// Base is the instruction's immediate; AAM's is never 0 (the translator
// raises #DE for it).
extern "C" void CPU86_Aam(uint32_t base) noexcept;
extern "C" void CPU86_Aad(uint32_t base) noexcept;
// AL := FFh with CF set, else 0.
extern "C" void CPU86_Salc() noexcept;

} // namespace velmoran::x86
