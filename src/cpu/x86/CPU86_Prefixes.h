// The prefixes of the instruction being translated: the rows that apply
// them in any order and number, and the state they leave for the opcode's
// row. Only the 8086 takes prefix runs longer than its length field can
// say; such a run is cut into pieces, each run as an instruction of its
// own, and the prefixes pass from piece to piece. The translator and the
// run loop use this.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// Starts the prefixes of the instruction at CS:EIP: none, or those a cut
// prefix run before it carried there.
void Xlat86_BeginPrefixes();
// An override changed the current segments: they are reset at the next
// instruction.
bool Xlat86_SegmentOverridden();
// The instruction ends here, in the middle of its prefix run; the prefixes
// so far go to the piece that follows once this one has run.
void Xlat86_CutPrefixRun();
// After an instruction ran: a piece hands its prefixes on to CS:EIP, a
// repeated instruction that took them keeps them for its next pass there;
// any other instruction ends what was carried.
void Xlat86_SettlePrefixCarry();

// What waits at CS:EIP. Either way the loop has it translated afresh with
// the prefixes carried, and alone: its translation holds for no other entry
// into those bytes.
enum class tPrefixCarry : uint8_t {
    None,
    // The next piece: nothing is taken before it, as nothing comes between
    // the bytes of one instruction on the chip.
    BetweenPieces,
    // The next pass of a repeated string instruction that took prefixes
    // carried to it. An interrupt may come between passes; it returns to the
    // last piece without the prefixes before it, much as the chip returns
    // to the last prefix alone.
    BetweenPasses,
};
// Read by the loop at every run: kept inline.
extern tPrefixCarry CPU86_CarriedPrefixes;
inline tPrefixCarry CPU86_PrefixCarry() { return CPU86_CarriedPrefixes; }
// A reset: nothing is carried.
void CPU86_DropPrefixCarry();

} // namespace velmoran::x86
