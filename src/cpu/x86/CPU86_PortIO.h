// Port I/O of the x86 core: the IN and OUT routines translated code calls,
// which apply the I/O protection (IOPL, then the TSS's I/O permission bitmap),
// reach the machine's port handlers through the record's callbacks, and write
// the console's port trace and break lines.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// The port is CPU86_OpTemp's third dword (its low word); the value its first
// byte, word or dword (IN leaves the result there, OUT takes it from there).
// A refused access leaves #GP(0) pending and calls no handler.
void CPU86_InPort8() noexcept;
void CPU86_InPort16() noexcept;
void CPU86_InPort32() noexcept;
void CPU86_OutPort8() noexcept;
void CPU86_OutPort16() noexcept;
void CPU86_OutPort32() noexcept;

// Whether ports First..Last may be used through the bitmap of the current
// TSS. False: an exception was raised while checking (a missing or too short
// TSS, a fault reading it). True: Denied holds the verdict. With KeepReporting
// fault reporting stays on during the check.
bool CPU86_CheckIOBitmap(uint32_t first, uint32_t last, bool& denied, bool keepReporting) noexcept;

} // namespace velmoran::x86
