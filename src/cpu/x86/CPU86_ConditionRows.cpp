// The condition rows of the two-byte map: Jcc with a 16- or 32-bit
// displacement (0F 80-8F) and SETcc (0F 90-9F). Both test the guest
// condition through the host's own SETcc on the loaded flags.
#include "cpu/x86/CPU86_Rows.h"

#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_LazyFlags.h"
#include "cpu/x86/CPU86_Operands.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_XlatState.h"

namespace velmoran::x86::rows {

namespace {

tRow JccNear(uint16_t index) {
    uint32_t disp = 0;
    if (!Xlat86_FetchImmSized(disp)) return tRow::Done;
    EmitConditionalJump(static_cast<uint8_t>(index & 0xF), static_cast<int32_t>(disp));
    return tRow::Done;
}

tRow Setcc(uint16_t index) {
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !DecodeRm(tWidth::Byte, modrm, tOperandRead::None)) return tRow::Done;
    Xlat86_EmitLoadFlags(kArithFlags);
    EmitOnCell0F(static_cast<uint8_t>(0x90 | (index & 0xF)), tWidth::Byte, 0, Xlat86_RmOperand);
    StoreOperand(tWidth::Byte);
    return tRow::Done;
}

constexpr tRowRange kRows[] = {
    {0x80, 0x8F, 1, &JccNear},
    {0x90, 0x9F, 1, &Setcc},
};

} // namespace

std::span<const tRowRange> ConditionRows() { return kRows; }

} // namespace velmoran::x86::rows
