// BT, BTS, BTR and BTC on memory with a register bit offset reach past
// their operand: the signed offset in CPU86_OpTemp moves the operand by
// whole words (dwords), down as well as up. CPU86_OpTemp keeps the move.
#pragma once

namespace velmoran::x86 {

void CPU86_BitOffset16() noexcept; // (offset SAR 4) x 2 bytes
void CPU86_BitOffset32() noexcept; // (offset SAR 5) x 4 bytes

} // namespace velmoran::x86
