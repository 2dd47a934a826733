// EFLAGS as software writes it: only the bits of the model's EFlagsMask
// change; the others keep their reset value for ever.
#pragma once

#include "cpu/x86/CPU86_State.h"

namespace velmoran::x86 {

constexpr uint32_t kFlagTF = 0x100;
constexpr uint32_t kFlagIF = 0x200;
constexpr uint32_t kFlagNT = 0x4000;

inline void WriteEFlags(uint32_t value) {
    cpu->EFLAGS = (cpu->EFLAGS & ~cpu->EFlagsMask) | (value & cpu->EFlagsMask);
}

} // namespace velmoran::x86
