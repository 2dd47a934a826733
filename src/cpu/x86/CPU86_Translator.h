// The block translator: the code cache's translate callback. It translates
// guest instructions one at a time at the head's CS:EIP, runs each one's host
// code at once, and keeps the block when it ends normally. The row
// translators (CPU86_OneByte.cpp) reach the driver through the helpers here.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

void Xlat86_TranslateBlock();

// Translation-time state the rows use.
extern uint16_t Xlat86_DispatchBase; // 0, or 100h with a 32-bit operand size
extern uint16_t Xlat86_CycleIndex;
extern bool Xlat86_BlockUsesFPU;

// Set by the loop for the instruction an interrupt shadow holds an interrupt
// back for: the next translation is that one instruction, run once and not
// kept, so the interrupt is taken right after it.
extern bool Xlat86_OneInstructionRun;

// Model gating: #UD (and False) below the 286 or the 386.
bool Xlat86_Need286();
bool Xlat86_Need386();
// The same below the 486 or the Pentium-class model, and outside the models
// Low to High (the thousands of CoreID: 2 the 286, 3 the 386).
bool Xlat86_Need486();
bool Xlat86_NeedP5();
bool Xlat86_NeedModels(uint8_t low, uint8_t high);

// Immediates at CS:EIP, sign-extended where the width is below 32 bits.
bool Xlat86_FetchImm8(uint32_t& value);
bool Xlat86_FetchImm16(uint32_t& value);
bool Xlat86_FetchImm32(uint32_t& value);
// 16 or 32 bits by the operand size.
bool Xlat86_FetchImmSized(uint32_t& value);

// The taken path of a near branch: the target is EIP (already past the
// instruction) or the value in the Source cell, plus Disp; with a 16-bit
// operand size it wraps in its low word. CPU86_NearBranch checks it against
// the CS limit and moves EIP and the cache cursor. Ends the block.
void Xlat86_EmitNearJump(int32_t disp, uint32_t source = 0);

// The run's FPU flag cleared before leaving the block through a routine.
void Xlat86_EmitFpuOff();

// Emits a CALL of a no-argument helper; a result it returns is ignored
// (emitted code tests the pending exception instead).
void Xlat86_EmitHelperCallAt(const void* helper);
template <typename R>
void Xlat86_EmitHelperCall(R (*helper)() noexcept) {
    Xlat86_EmitHelperCallAt(reinterpret_cast<const void*>(helper));
}

} // namespace velmoran::x86
