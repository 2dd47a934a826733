// The fault queue's raise routines: each queues a guest exception for the run
// loop to deliver and abandons the current instruction. Guest exceptions are
// never host exceptions; the caller learns of a fault only by its own result.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// #SS(selector), #GP(selector) and #AC(0). The current instruction did not
// happen: EIP goes back to its start and its run ends before it.
void CPU86_RaiseSS(uint16_t selector);
void CPU86_RaiseGP(uint16_t selector);
void CPU86_RaiseAC();

} // namespace velmoran::x86
