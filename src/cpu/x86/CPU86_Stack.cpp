/*
 * Moves values between the guest stack and the operand temp, both at run time and through emitted
 * code. The run-time routines take SS:(E)SP at the current stack width and report a failed access
 * by returning false. The emitters copy a cell to or from the temp around calls to those routines.
 * For pops they call the peek form, so the stack pointer moves in a separately emitted adjustment
 * once the value has reached its destination.
 */
#include "cpu/x86/CPU86_Stack.h"

#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_RoutineState.h"
#include "cpu/x86/CPU86_State.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_WideMemory.h"

#include <cstring>

namespace velmoran::x86 {

namespace {

// The cell has to hold 0 or FFh: any non-zero value counts as wide here, but the code from
// EmitPopAdjust compares with FFh exactly.
bool Stack32() { return cells->StackSize32 != 0; }

template <typename T>
bool Push() noexcept {
    // ESP moves first because CPU86_StackOffset reads it to find where the value goes; a failed
    // write puts the full old ESP back.
    const uint32_t saved = cpu->ESP;
    cpu->ESP = CPU86_MovedStackPointer(-static_cast<int32_t>(sizeof(T)));
    const bool ok = sizeof(T) == 2 ? CPU86_WriteWord(&cpu->SS, CPU86_StackOffset(), cells->OpTemp[0] & 0xFFFF)
                                   : CPU86_WriteDword(&cpu->SS, CPU86_StackOffset(), cells->OpTemp[0]);
    if (!ok) cpu->ESP = saved;
    return ok;
}

template <typename T>
bool Peek() noexcept {
    if constexpr (sizeof(T) == 2) {
        uint16_t value = 0;
        if (!CPU86_ReadWord(&cpu->SS, CPU86_StackOffset(), &value)) return false;
        // Two bytes are copied, so the upper half of OpTemp[0] keeps its old contents.
        std::memcpy(cells->OpTemp, &value, 2);
    } else {
        if (!CPU86_ReadDword(&cpu->SS, CPU86_StackOffset(), &cells->OpTemp[0])) return false;
    }
    return true;
}

template <typename T>
bool Pop() noexcept {
    if (!Peek<T>()) return false;
    cpu->ESP = CPU86_MovedStackPointer(static_cast<int32_t>(sizeof(T)));
    return true;
}

// The width is tested when the emitted code runs, not when it is translated. Host ESI is
// overwritten.
void EmitPopAdjust(uint8_t bytes) {
    const uint32_t esp = LowAddress(&cpu->ESP), ofs = LowAddress(&cells->OperandOfs);
    tEmitLabel wide, done;
    EmitCmpMem8Imm8(LowAddress(&cells->StackSize32), 0xFF);
    wide.Jump(ecEqual);
    // Clearing ESI first makes the stored offset zero-extended, and the 16-bit add and store keep
    // the carry out of ESP's upper half. With ESP 1234FFFEh and 2 bytes, OperandOfs becomes FFFEh
    // and ESP 12340000h.
    EmitXorEsiEsi();
    EmitMovSiMem16(esp);
    EmitMovMem32Esi(ofs);
    EmitAddSiImm16(bytes);
    EmitMovMem16Si(esp);
    done.Jump();
    wide.Bind();
    EmitMovEsiMem32(esp);
    EmitMovMem32Esi(ofs);
    EmitAddEsiImm32(bytes);
    EmitMovMem32Esi(esp);
    done.Bind();
}

} // namespace

uint32_t CPU86_StackOffset() { return Stack32() ? cpu->ESP : cpu->ESP & 0xFFFF; }

// Computes the new value without storing it; callers assign it to ESP. On a 16-bit stack, ESP
// 00010000h moved by -2 gives 0001FFFEh.
uint32_t CPU86_MovedStackPointer(int32_t delta) {
    if (Stack32()) return cpu->ESP + static_cast<uint32_t>(delta);
    return (cpu->ESP & 0xFFFF0000u) | static_cast<uint16_t>(cpu->ESP + static_cast<uint32_t>(delta));
}

bool CPU86_PushWord() noexcept { return Push<uint16_t>(); }
bool CPU86_PushDword() noexcept { return Push<uint32_t>(); }
bool CPU86_PopWord() noexcept { return Pop<uint16_t>(); }
bool CPU86_PopDword() noexcept { return Pop<uint32_t>(); }
bool CPU86_PeekWord() noexcept { return Peek<uint16_t>(); }
bool CPU86_PeekDword() noexcept { return Peek<uint32_t>(); }

extern "C" void CPU86_PopAll(uint32_t size32) noexcept {
    // With an exception already pending, nothing is read or changed.
    if (CPU86_FaultPending()) return;
    const bool wide = size32 != 0;
    const uint32_t step = wide ? 4 : 2;
    tCPU86State& c = *cpu;
    uint32_t values[8];
    for (unsigned i = 0; i < 8; ++i) {
        uint32_t offset = CPU86_StackOffset() + i * step;
        // Each element wraps on its own: with SP FFFAh in the word form, the fourth is read at
        // offset 0.
        if (!Stack32()) offset &= 0xFFFF;
        if (wide) {
            if (!CPU86_ReadDword(&c.SS, offset, &values[i])) return;
        } else {
            uint16_t word = 0;
            if (!CPU86_ReadWord(&c.SS, offset, &word)) return;
            values[i] = word;
        }
    }
    // Stack order. The null entry is the SP image, which is still read above and can fault, but
    // whose value is dropped.
    uint32_t* const registers[8] = {&c.EDI, &c.ESI, &c.EBP, nullptr, &c.EBX, &c.EDX, &c.ECX, &c.EAX};
    for (unsigned i = 0; i < 8; ++i) {
        if (registers[i] == nullptr) continue;
        *registers[i] = wide ? values[i] : (*registers[i] & 0xFFFF0000u) | values[i];
    }
    // All eight slots are released, the skipped one included: 16 or 32 bytes.
    c.ESP = CPU86_MovedStackPointer(static_cast<int32_t>(8 * step));
}

bool CPU86_StackRoomBelow(const tCPU86SegReg& seg, uint32_t offset, uint32_t count, bool is32) noexcept {
    // Signed 64-bit arithmetic lets an offset under the lower bound give negative room instead of
    // a huge unsigned number.
    const int64_t top = is32 ? offset : offset & 0xFFFF;
    return (seg.Flags & dfWritable) != 0 && static_cast<int64_t>(count) <= top - seg.LowerBound;
}

bool CPU86_StackRoomAbove(const tCPU86SegReg& seg, uint32_t offset, uint32_t count, bool is32) noexcept {
    // The last byte, bottom + count - 1, must lie within the upper bound: FFFCh with 4 bytes ends
    // at FFFFh and fits. The 64-bit sum cannot wrap, and a count of 0 at offset 0 gives -1, which
    // passes.
    const int64_t bottom = is32 ? offset : offset & 0xFFFF;
    return (seg.Flags & dfReadable) != 0 && bottom + count - 1 <= static_cast<int64_t>(seg.UpperBound);
}

bool CPU86_ReleaseStack() noexcept {
    uint16_t count = 0;
    // Bytes 4 and 5 lie beyond OpTemp[0], so a word or dword popped beforehand does not disturb
    // the count.
    std::memcpy(&count, reinterpret_cast<const uint8_t*>(cells->OpTemp) + 4, 2);
    // Real and virtual-8086 mode: the chips only add the count, and SP wraps
    // in its word (the pops before it have had their limit checks).
    if (cpu->Mode != cmProtected) {
        cpu->ESP = CPU86_MovedStackPointer(count);
        return true;
    }
    if (!CPU86_StackRoomAbove(cpu->SS, cpu->ESP, count, Stack32())) {
        CPU86_RaiseSS(0);
        return false;
    }
    cpu->ESP = CPU86_MovedStackPointer(count);
    return true;
}

// No fault check is added after the call, unlike in the pop emitters; PUSHA's row emits its own
// after each push, which also restores ESP.
void Xlat86_EmitPushWord(uint32_t cell) {
    if (cell != 0 && cell != LowAddress(cells->OpTemp)) EmitCopyMem16(LowAddress(cells->OpTemp), cell);
    Xlat86_EmitHelperCall(&CPU86_PushWord);
}

void Xlat86_EmitPushDword(uint32_t cell) {
    if (cell != 0 && cell != LowAddress(cells->OpTemp)) EmitCopyMem32(LowAddress(cells->OpTemp), cell);
    Xlat86_EmitHelperCall(&CPU86_PushDword);
}

void Xlat86_EmitPopWord(uint32_t cell) {
    Xlat86_EmitHelperCall(&CPU86_PeekWord);
    // The check precedes the copy, so a failed read leaves the destination cell untouched.
    Xlat86_EmitFaultCheck();
    if (cell != 0) EmitCopyMem16(cell, LowAddress(cells->OpTemp));
}

void Xlat86_EmitPopDword(uint32_t cell) {
    Xlat86_EmitHelperCall(&CPU86_PeekDword);
    Xlat86_EmitFaultCheck();
    if (cell != 0) EmitCopyMem32(cell, LowAddress(cells->OpTemp));
}

void Xlat86_EmitPopAdjustWord() { EmitPopAdjust(2); }
void Xlat86_EmitPopAdjustDword() { EmitPopAdjust(4); }

} // namespace velmoran::x86
