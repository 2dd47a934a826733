// The one-byte opcode map of the translator: one row translator per value of
// opcode OR DispatchBase (000h-0FFh with a 16-bit operand size, 100h-1FFh
// with a 32-bit one), reached through a 512-entry table.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

enum class tXlatResult : uint8_t { Done, SegmentPrefix };

// Fetches the instruction's prefixes and opcode at CS:EIP and emits its
// body. A failure leaves its exception pending. SegmentPrefix: an override
// changed the current segments, to be reset at the next instruction.
tXlatResult Xlat86_TranslateInstruction();

} // namespace velmoran::x86
