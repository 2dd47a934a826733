// ENTER and LEAVE: the stack frames of block-structured languages. Both
// leave ESP and EBP as they were when they fault.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// The frame size is CPU86_OpTemp's second word, the nesting level its
// second byte (taken modulo 32).
extern "C" void CPU86_Enter(uint32_t size32) noexcept;
extern "C" void CPU86_Leave(uint32_t size32) noexcept;

} // namespace velmoran::x86
