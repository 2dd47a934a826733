// The opcode groups, whose ModRM reg field selects the operation: the row
// of each group opcode hands the group translator its variant (the base of
// its cycle-table rows) and the fetcher of its immediate.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// Fetches an immediate at CS:EIP, sign-extended to 32 bits.
using tImmFetcher = bool (*)(uint32_t& value);

// Fetches the ModRM byte and translates the case (variant + reg) of the
// operand size; an index without a case raises #UD. Failures are queued.
void Xlat86_EmitALUGroup(uint8_t variant, tImmFetcher fetch);

} // namespace velmoran::x86
