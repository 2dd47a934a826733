// The door into emitted code (CPU86_Enter.S): the run loop and the
// translator's run-one-instruction step call translated code only through it.
#pragma once

#include <cstdint>

extern "C" {
// Calls Code (emitted code or a stub) with the C++ registers saved; answers
// the code's EAX.
uint32_t x86_enter(const void* code);
// 0xFF while emitted code runs (a handler it calls sees 0xFF too), else 0.
extern uint8_t x86_inside_run;
}

namespace velmoran::x86 {

inline bool InsideRun() { return x86_inside_run != 0; }

} // namespace velmoran::x86
