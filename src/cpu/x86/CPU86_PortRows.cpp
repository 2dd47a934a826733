// The port rows of the one-byte map: IN and OUT with an immediate port or DX.
// Each stores the port, calls the port routine of its width, and leaves on a
// refused access before IN touches the accumulator.
#include "cpu/x86/CPU86_Rows.h"

#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_PortIO.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_XlatState.h"

namespace velmoran::x86::rows {

namespace {

constexpr unsigned kDX = 2; // the register encoding of DX

uint32_t PortCell() { return OpTempCell() + 8; }

// E4h-E7h take an immediate port, ECh-EFh DX: the port into the port cell.
bool StorePort(uint16_t index) {
    if ((index & 0x08) != 0) {
        LoadAcc(tWidth::Word, Xlat86_Reg32Cell(kDX));
        StoreAcc(tWidth::Word, PortCell());
        return true;
    }
    uint32_t port = 0;
    if (!Xlat86_FetchImm8(port)) return false;
    EmitOnCell(0xC6, true, tWidth::Word, 0, PortCell(), port & 0xFF, 2);
    return true;
}

tRow In(uint16_t index) { // E4h, E5h, ECh, EDh
    const tWidth w = PairWidth(index);
    if (!StorePort(index)) return tRow::Done;
    static constexpr void (*kRoutines[])() noexcept = {&CPU86_InPort8, &CPU86_InPort16, &CPU86_InPort32};
    Xlat86_EmitHelperCall(kRoutines[static_cast<unsigned>(w)]);
    Xlat86_EmitFaultCheck();
    LoadAcc(w, OpTempCell());
    StoreAcc(w, Xlat86_Reg32Cell(0));
    return tRow::Done;
}

tRow Out(uint16_t index) { // E6h, E7h, EEh, EFh
    const tWidth w = PairWidth(index);
    if (!StorePort(index)) return tRow::Done;
    LoadAcc(w, Xlat86_Reg32Cell(0));
    StoreAcc(w, OpTempCell());
    static constexpr void (*kRoutines[])() noexcept = {&CPU86_OutPort8, &CPU86_OutPort16, &CPU86_OutPort32};
    Xlat86_EmitHelperCall(kRoutines[static_cast<unsigned>(w)]);
    Xlat86_EmitFaultCheck();
    EndRunAfterPortWrite();
    return tRow::Done;
}

constexpr tRowRange kRows[] = {
    {0xE4, 0xE5, 1, &In},
    {0xE6, 0xE7, 1, &Out},
    {0xEC, 0xED, 1, &In},
    {0xEE, 0xEF, 1, &Out},
};

} // namespace

void EndRunAfterPortWrite() { Xlat86_BlockContinues = false; }

std::span<const tRowRange> PortRows() { return kRows; }

} // namespace velmoran::x86::rows
