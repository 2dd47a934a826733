/*
 * Turns a register bit offset into a byte move of the operand's address, before translated code
 * reads it.
 */
#include "cpu/x86/CPU86_BitOffset.h"

#include "cpu/x86/CPU86_RoutineKit.h"

namespace velmoran::x86 {

void CPU86_BitOffset16() noexcept {
    // The shift rounds down: FFFFh is -1, giving -2 bytes.
    const int32_t move = (static_cast<int16_t>(cells->OpTemp[0]) >> 4) * 2;
    cells->OpTemp[0] = static_cast<uint32_t>(move);
    cells->OperandOfs += static_cast<uint32_t>(move);
}

void CPU86_BitOffset32() noexcept {
    const int32_t move = (static_cast<int32_t>(cells->OpTemp[0]) >> 5) * 4;
    cells->OpTemp[0] = static_cast<uint32_t>(move);
    // A negative move subtracts by unsigned wrap; 16-bit addressing is masked by the caller.
    cells->OperandOfs += static_cast<uint32_t>(move);
}

} // namespace velmoran::x86
