// The inner-level stacks a task keeps in its TSS: the SS:ESP the processor
// switches to when a call gate or an interrupt gate enters a more privileged
// level. Far calls and interrupt delivery both read them here.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// SS:ESP for privilege level Level (0 to 2) from the TSS that TR names
// (16-bit TSS: a zero-extended SP). False with a fault queued (when Raise)
// for a null TR (#GP(0)), a level above 2 (#GP(0)), an entry beyond the
// TSS's limit (#TS(TR)) or a failed read; the reads are supervisor reads.
bool CPU86_GetRingStack(uint8_t level, uint16_t& ss, uint32_t& esp, bool raise) noexcept;

} // namespace velmoran::x86
