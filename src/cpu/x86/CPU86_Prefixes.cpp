#include "cpu/x86/CPU86_Prefixes.h"

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Operands.h"
#include "cpu/x86/CPU86_Rows.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_XlatState.h"

namespace velmoran::x86 {

namespace {

// An instruction's prefixes, kept as the bytes that apply them again: each
// applies once, whatever their order and number; of the segment overrides
// and of F2h/F3h the last decides (0: none came).
struct tPrefixes {
    uint8_t segment = 0;
    uint8_t repeat = 0;
    bool operandSize = false;
    bool addressSize = false;
};

tPrefixes current;
// The instruction being translated ends at a cut of its prefix run; it
// took prefixes carried to it.
bool cutHere = false;
bool tookCarry = false;

// What a cut prefix run hands to the instruction at CS:EIP (its state is
// CPU86_CarriedPrefixes).
struct tCarry {
    uint32_t csBase = 0;
    uint32_t eip = 0;
    tPrefixes prefixes;
};
tCarry carry;

} // namespace

tPrefixCarry CPU86_CarriedPrefixes = tPrefixCarry::None;

namespace rows {

namespace {

tRow SegPrefix(uint16_t index) {
    const uint8_t opcode = static_cast<uint8_t>(index);
    // 26h ES, 2Eh CS, 36h SS, 3Eh DS: bits 3-4 are the segment's number.
    unsigned seg = (opcode >> 3) & 3;
    if (opcode == 0x64 || opcode == 0x65) {
        if (!Xlat86_Need386()) return tRow::Done;
        seg = opcode == 0x64 ? 4 : 5;
    }
    cpu->DataSeg = cpu->StackSeg = Xlat86_SegReg(seg);
    current.segment = opcode;
    return tRow::Prefix;
}

tRow OperandSizePrefix(uint16_t) {
    if (!Xlat86_Need386()) return tRow::Done;
    if (!current.operandSize) {
        current.operandSize = true;
        Xlat86_DispatchBase ^= 0x100;
        CPU86_OperandSize32 ^= 0xFF;
        CPU86_OperandSizePrefix ^= 0xFF;
    }
    return tRow::Prefix;
}

tRow AddressSizePrefix(uint16_t) {
    if (!Xlat86_Need386()) return tRow::Done;
    if (!current.addressSize) {
        current.addressSize = true;
        CPU86_AddressSize32 ^= 0xFF;
    }
    return tRow::Prefix;
}

// A repeated instruction ends its run: each pass comes back through the loop.
tRow RepeatPrefix(uint16_t index) {
    Xlat86_BlockContinues = false;
    current.repeat = static_cast<uint8_t>(index);
    Xlat86_EmitFpuOff();
    return tRow::Prefix;
}

// The bus lock means nothing to the one processor of a machine: LOCK is a
// prefix like any other, counted in the instruction's length, and leaves
// the others in force.
tRow LockPrefix(uint16_t) { return tRow::Prefix; }

constexpr tRowRange kPrefixRows[] = {
    {0x26, 0x3E, 8, &SegPrefix},         {0x64, 0x65, 1, &SegPrefix},  {0x66, 0x66, 1, &OperandSizePrefix},
    {0x67, 0x67, 1, &AddressSizePrefix}, {0xF0, 0xF0, 1, &LockPrefix}, {0xF2, 0xF3, 1, &RepeatPrefix},
};

} // namespace

std::span<const tRowRange> PrefixRows() { return kPrefixRows; }

tRepPrefix RepPrefix() {
    if (current.repeat == 0) return tRepPrefix::None;
    return (current.repeat & 1) != 0 ? tRepPrefix::RepE : tRepPrefix::RepNE;
}

} // namespace rows

void Xlat86_BeginPrefixes() {
    current = {};
    cutHere = tookCarry = false;
    if (CPU86_CarriedPrefixes == tPrefixCarry::None) return;
    const tCPU86State& c = *cpu;
    if (c.CS.Base != carry.csBase || c.EIP != carry.eip) {
        CPU86_CarriedPrefixes = tPrefixCarry::None;
        return;
    }
    tookCarry = true;
    // Applied again as their rows apply them; their cycles were charged
    // with the piece that fetched them. The carry holds until this
    // instruction has run: a translation given up for room comes back here.
    const tPrefixes p = carry.prefixes;
    if (p.segment != 0) rows::SegPrefix(p.segment);
    if (p.repeat != 0) rows::RepeatPrefix(p.repeat);
    if (p.operandSize) rows::OperandSizePrefix(0x66);
    if (p.addressSize) rows::AddressSizePrefix(0x67);
}

bool Xlat86_SegmentOverridden() { return current.segment != 0; }

void Xlat86_CutPrefixRun() {
    cutHere = true;
    // The single-step trap comes after the whole instruction.
    Xlat86_HoldTrap = true;
}

void Xlat86_SettlePrefixCarry() {
    const tCPU86State& c = *cpu;
    if (cutHere) {
        CPU86_CarriedPrefixes = tPrefixCarry::BetweenPieces;
        carry = {c.CS.Base, c.EIP, current};
    } else if (tookCarry && current.repeat != 0 && c.CS.Base == carry.csBase && c.EIP == carry.eip) {
        CPU86_CarriedPrefixes = tPrefixCarry::BetweenPasses;
    } else {
        CPU86_CarriedPrefixes = tPrefixCarry::None;
    }
}

void CPU86_DropPrefixCarry() { CPU86_CarriedPrefixes = tPrefixCarry::None; }

} // namespace velmoran::x86
