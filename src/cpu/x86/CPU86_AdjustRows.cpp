// The AL/AX adjustments of the one-byte map (DAA DAS AAA AAS AAM AAD) and
// SALC: each a call of its routine, which writes AL/AX and every flag.
#include "cpu/x86/CPU86_Rows.h"

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Adjust.h"
#include "cpu/x86/CPU86_CycleTables.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_NearTransfers.h"
#include "cpu/x86/CPU86_Translator.h"

namespace velmoran::x86::rows {

namespace {

tRow Adjust(uint16_t index) { // 27h 2Fh 37h 3Fh
    switch (index & 0xFF) {
    case 0x27: Xlat86_EmitHelperCall(&CPU86_Daa); break;
    case 0x2F: Xlat86_EmitHelperCall(&CPU86_Das); break;
    case 0x37: Xlat86_EmitHelperCall(&CPU86_Aaa); break;
    default: Xlat86_EmitHelperCall(&CPU86_Aas); break;
    }
    return tRow::Done;
}

// D4h, D5h with their base byte. AAM 0 divides by zero: #DE before any of
// the instruction runs.
tRow AdjustBase(uint16_t index) {
    uint8_t base = 0;
    if (!CPU86_FetchCodeByte(base)) return tRow::Done;
    const bool aam = (index & 0xFF) == 0xD4;
    if (aam && base == 0) {
        CPU86_RaiseDE();
        return tRow::Done;
    }
    Xlat86_EmitCallWithEax(aam ? &CPU86_Aam : &CPU86_Aad, base);
    return tRow::Done;
}

// D6h: up to the 486; the Pentium-class model and the 32-bit operand form
// raise #UD.
tRow Salc(uint16_t index) {
    if (ModelOf(cpu->CoreID) > tCPU86Model::I486 || index >= 0x100) {
        CPU86_RaiseUD();
        return tRow::Done;
    }
    Xlat86_EmitHelperCall(&CPU86_Salc);
    return tRow::Done;
}

constexpr tRowRange kRows[] = {
    {0x27, 0x3F, 8, &Adjust},
    {0xD4, 0xD5, 1, &AdjustBase},
    {0xD6, 0xD6, 1, &Salc},
};

} // namespace

std::span<const tRowRange> AdjustRows() { return kRows; }

} // namespace velmoran::x86::rows
