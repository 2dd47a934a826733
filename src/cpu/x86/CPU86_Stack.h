// The guest stack: push, pop and peek routines on SS:(E)SP at the stack's
// width, the room checks of pushes and releases, and the emitters that call
// them from translated code. A pop reads first and moves the stack pointer
// only after its value has been used, so a faulting POP leaves ESP alone.
#pragma once

#include "cpu/x86/CPU86_Segments.h"

#include <cstdint>

namespace velmoran::x86 {

// The value to push, or the value popped or peeked, is CPU86_OpTemp's first
// word or dword. False: an exception is pending and (E)SP is as before.
bool CPU86_PushWord() noexcept;
bool CPU86_PushDword() noexcept;
bool CPU86_PopWord() noexcept;
bool CPU86_PopDword() noexcept;
bool CPU86_PeekWord() noexcept;
bool CPU86_PeekDword() noexcept;

// POPA (Size32 0) and POPAD (1): DI, SI, BP, the SP image skipped, BX, DX,
// CX and AX from the stack, all read before any of them or (E)SP changes.
extern "C" void CPU86_PopAll(uint32_t size32) noexcept;

// Room for Count bytes below Offset (a push) or from Offset up (a pop) in
// Seg; with a 16-bit stack the offset is taken in its low word.
bool CPU86_StackRoomBelow(const tCPU86SegReg& seg, uint32_t offset, uint32_t count, bool is32) noexcept;
bool CPU86_StackRoomAbove(const tCPU86SegReg& seg, uint32_t offset, uint32_t count, bool is32) noexcept;

// RET n's release: the count is CPU86_OpTemp's third word. In protected
// mode #SS(0) when the stack holds fewer bytes; in real and virtual-8086
// mode SP simply moves on, wrapping past FFFFh as the chips do.
bool CPU86_ReleaseStack() noexcept;

// The stack pointer's offset at the stack's width, and the stack pointer
// moved by Delta within that width (SP wraps in its word; the upper half of
// ESP stays).
uint32_t CPU86_StackOffset();
uint32_t CPU86_MovedStackPointer(int32_t delta);

// Translation time. Push: the cell (0 or CPU86_OpTemp itself: the value is
// there already) is copied into CPU86_OpTemp and pushed. Pop: the top of
// the stack is peeked, the block left on a fault, and the value copied into
// the cell (0: it stays in CPU86_OpTemp); the stack pointer moves later, by
// the adjust emitters, which also leave the old offset in CPU86_OperandOfs.
void Xlat86_EmitPushWord(uint32_t cell);
void Xlat86_EmitPushDword(uint32_t cell);
void Xlat86_EmitPopWord(uint32_t cell);
void Xlat86_EmitPopDword(uint32_t cell);
void Xlat86_EmitPopAdjustWord();
void Xlat86_EmitPopAdjustDword();

} // namespace velmoran::x86
