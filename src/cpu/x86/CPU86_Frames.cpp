#include "cpu/x86/CPU86_Frames.h"

#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_RoutineState.h"
#include "cpu/x86/CPU86_Stack.h"
#include "cpu/x86/CPU86_WideMemory.h"

#include <cstring>

namespace velmoran::x86 {

namespace {

bool Stack32() { return cells->StackSize32 != 0; }

// EBP within the stack's width: BP alone for a 16-bit stack.
uint32_t FramePointer() { return Stack32() ? cpu->EBP : cpu->EBP & 0xFFFF; }
void SetFramePointer(uint32_t value) {
    cpu->EBP = Stack32() ? value : (cpu->EBP & 0xFFFF0000u) | (value & 0xFFFF);
}

bool Push(bool size32, uint32_t value) {
    cells->OpTemp[0] = value;
    return size32 ? CPU86_PushDword() : CPU86_PushWord();
}

// The frame pointers ENTER copies from the enclosing frame: Level - 1 of
// them, read below EBP and pushed.
bool CopyFramePointers(bool size32, unsigned level) {
    const uint32_t step = size32 ? 4 : 2;
    uint32_t bp = FramePointer();
    for (unsigned i = 1; i < level; ++i) {
        bp = Stack32() ? bp - step : (bp - step) & 0xFFFF;
        uint32_t value = 0;
        if (size32) {
            if (!CPU86_ReadDword(&cpu->SS, bp, &value)) return false;
        } else {
            uint16_t word = 0;
            if (!CPU86_ReadWord(&cpu->SS, bp, &word)) return false;
            value = word;
        }
        if (!Push(size32, value)) return false;
    }
    return true;
}

} // namespace

extern "C" void CPU86_Enter(uint32_t size32) noexcept {
    if (CPU86_FaultPending()) return;
    uint16_t frameSize = 0;
    std::memcpy(&frameSize, reinterpret_cast<const uint8_t*>(cells->OpTemp) + 2, 2);
    const unsigned level = reinterpret_cast<const uint8_t*>(cells->OpTemp)[1] & 0x1F;
    const bool wide = size32 != 0;
    const uint32_t step = wide ? 4 : 2;
    // The whole frame must fit before anything moves: EBP, the copied frame
    // pointers and the new one, and the locals.
    const uint32_t pushed = step * (level == 0 ? 1 : level + 1);
    // SP 0 on a 16-bit stack is its top: the first push wraps to FFFEh.
    uint32_t top = CPU86_StackOffset();
    if (!Stack32() && top == 0) top = 0x10000;
    if (!CPU86_StackRoomBelow(cpu->SS, top, pushed + frameSize, true)) {
        CPU86_RaiseSS(0);
        return;
    }
    const uint32_t savedEsp = cpu->ESP, savedEbp = cpu->EBP;
    bool ok = Push(wide, cpu->EBP);
    const uint32_t frame = CPU86_StackOffset();
    if (ok && level > 0) ok = CopyFramePointers(wide, level) && Push(wide, frame);
    if (!ok) {
        cpu->ESP = savedEsp;
        cpu->EBP = savedEbp;
        return;
    }
    SetFramePointer(frame);
    cpu->ESP = CPU86_MovedStackPointer(-static_cast<int32_t>(frameSize));
}

extern "C" void CPU86_Leave(uint32_t size32) noexcept {
    if (CPU86_FaultPending()) return;
    const uint32_t savedEsp = cpu->ESP;
    cpu->ESP = Stack32() ? cpu->EBP : (cpu->ESP & 0xFFFF0000u) | (cpu->EBP & 0xFFFF);
    if (size32 != 0) {
        if (!CPU86_PopDword()) {
            cpu->ESP = savedEsp;
            return;
        }
        cpu->EBP = cells->OpTemp[0];
    } else {
        if (!CPU86_PopWord()) {
            cpu->ESP = savedEsp;
            return;
        }
        cpu->EBP = (cpu->EBP & 0xFFFF0000u) | (cells->OpTemp[0] & 0xFFFF);
    }
}

} // namespace velmoran::x86
