// PUSHF and POPF: the flags image as the mode and privilege let software see
// and change it. Size32 selects the dword forms.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

extern "C" void CPU86_PushFlags(uint32_t size32) noexcept;
// A fault leaves ESP and EFLAGS as they were.
extern "C" void CPU86_PopFlags(uint32_t size32) noexcept;

} // namespace velmoran::x86
