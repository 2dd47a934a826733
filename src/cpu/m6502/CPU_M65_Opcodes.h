// The NMOS 6502 opcode map: for each of the 256 opcodes its operation, its
// addressing mode and its base cycle count. The core builds its handler table
// from it and the disassembler decodes from it, so the two never disagree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace velmoran {

// Ties each opcode byte to what it does, how its operand is written and what it costs, all at
// compile time. Two 256-entry tables, one of operation and mode, one of base cycles, are indexed
// by the opcode itself; buildM65Opcodes merges them row by row into M65_Opcodes and works out
// which entries are documented. From an entry, the mode gives the operand length and the operation
// gives the mnemonic. The order of tM65Op carries meaning: it selects the mnemonic and divides
// documented operations from undocumented ones.
enum class tM65Mode : uint8_t {
    Imp,  // implied
    Acc,  // accumulator
    Imm,  // #nn
    Zp,   // nn
    ZpX,  // nn,X
    // Used by LDX, STX, LAX and SAX, which involve X themselves and so index with Y: $B4 is LDY
    // nn,X but $B6 is LDX nn,Y.
    ZpY,  // nn,Y
    Abs,  // nnnn
    AbsX, // nnnn,X
    AbsY, // nnnn,Y
    IndX, // (nn,X)
    IndY, // (nn),Y
    Ind,  // (nnnn), JMP only
    // One signed byte, counted from the address after the branch: $FE (-2) at $1000 gives $1002 -
    // 2 = $1000, a branch to itself.
    Rel,  // branches
};

// clang-format off
enum class tM65Op : uint8_t {
    // The documented instruction set.
    ADC, AND, ASL, BCC, BCS, BEQ, BIT, BMI, BNE, BPL, BRK, BVC, BVS, CLC,
    CLD, CLI, CLV, CMP, CPX, CPY, DEC, DEX, DEY, EOR, INC, INX, INY, JMP,
    JSR, LDA, LDX, LDY, LSR, NOP, ORA, PHA, PHP, PLA, PLP, ROL, ROR, RTI,
    RTS, SBC, SEC, SED, SEI, STA, STX, STY, TAX, TAY, TSX, TXA, TXS, TYA,
    // The undocumented NMOS operations ("No More Secrets" names).
    SLO, RLA, SRE, RRA, SAX, LAX, DCP, ISC, ANC, ALR, ARR, SBX, ANE, LXA,
    // JAM must stay last, because the size check in M65_Mnemonic takes it as the end of the list.
    // A new undocumented operation belongs between SLO and JAM, with its name at the same place in
    // the array.
    SHA, SHX, SHY, TAS, LAS, JAM,
};
// clang-format on

constexpr std::string_view M65_Mnemonic(tM65Op op) {
    constexpr std::string_view names[] = {
        "ADC", "AND", "ASL", "BCC", "BCS", "BEQ", "BIT", "BMI", "BNE", "BPL", "BRK", "BVC", "BVS",
        "CLC", "CLD", "CLI", "CLV", "CMP", "CPX", "CPY", "DEC", "DEX", "DEY", "EOR", "INC", "INX",
        "INY", "JMP", "JSR", "LDA", "LDX", "LDY", "LSR", "NOP", "ORA", "PHA", "PHP", "PLA", "PLP",
        "ROL", "ROR", "RTI", "RTS", "SBC", "SEC", "SED", "SEI", "STA", "STX", "STY", "TAX", "TAY",
        "TSX", "TXA", "TXS", "TYA", "SLO", "RLA", "SRE", "RRA", "SAX", "LAX", "DCP", "ISC", "ANC",
        "ALR", "ARR", "SBX", "ANE", "LXA", "SHA", "SHX", "SHY", "TAS", "LAS", "JAM",
    };
    // Catches a missing or surplus name (JAM is 75, so 76 names are needed), but not two names
    // swapped: the order has to be kept by hand.
    static_assert(std::size(names) == static_cast<size_t>(tM65Op::JAM) + 1);
    // LDA is enumerator 29 and picks names[29]. There is no range check, so op must be a real
    // enumerator. The view stays valid after the return because it points at a string literal.
    return names[static_cast<uint8_t>(op)];
}

// Operand bytes after the opcode.
constexpr int M65_OperandLength(tM65Mode mode) {
    switch (mode) {
    case tM65Mode::Imp:
    // BRK is mapped as Imp and so answers 0, although the processor skips a padding byte after it.
    case tM65Mode::Acc: return 0;
    case tM65Mode::Abs:
    case tM65Mode::AbsX:
    case tM65Mode::AbsY:
    case tM65Mode::Ind: return 2;
    // Immediate, zero-page, branch and both (nn) indirect modes. For the latter the instruction
    // holds only the pointer's zero-page address; the 16-bit pointer itself lies in memory. A new
    // mode with another length needs its own case, or it silently counts as 1.
    default: return 1;
    }
}

// The field order matters: buildM65Opcodes fills entries by position.
struct tM65Opcode {
    tM65Op op;
    // Also fixes the instruction's size, 1 + M65_OperandLength(mode): $4C, JMP Abs, takes 3 bytes.
    tM65Mode mode;
    uint8_t cycles;  // charged whatever the address; extras are the instruction's own
    bool documented; // false for the undocumented NMOS opcodes, NOP forms other than EA included
};

namespace detail {

// The hand-written part of an entry; cycles and the documented flag are joined to it later.
struct tM65MapEntry {
    tM65Op op;
    tM65Mode mode;
};

// clang-format off
constexpr tM65MapEntry kM65Map[256] = {
#define E(o, m) {tM65Op::o, tM65Mode::m}
    // 0
    E(BRK,Imp), E(ORA,IndX), E(JAM,Imp), E(SLO,IndX), E(NOP,Zp),  E(ORA,Zp),  E(ASL,Zp),  E(SLO,Zp),
    E(PHP,Imp), E(ORA,Imm),  E(ASL,Acc), E(ANC,Imm),  E(NOP,Abs), E(ORA,Abs), E(ASL,Abs), E(SLO,Abs),
    // 1
    E(BPL,Rel), E(ORA,IndY), E(JAM,Imp), E(SLO,IndY), E(NOP,ZpX), E(ORA,ZpX), E(ASL,ZpX), E(SLO,ZpX),
    E(CLC,Imp), E(ORA,AbsY), E(NOP,Imp), E(SLO,AbsY), E(NOP,AbsX),E(ORA,AbsX),E(ASL,AbsX),E(SLO,AbsX),
    // 2
    E(JSR,Abs), E(AND,IndX), E(JAM,Imp), E(RLA,IndX), E(BIT,Zp),  E(AND,Zp),  E(ROL,Zp),  E(RLA,Zp),
    E(PLP,Imp), E(AND,Imm),  E(ROL,Acc), E(ANC,Imm),  E(BIT,Abs), E(AND,Abs), E(ROL,Abs), E(RLA,Abs),
    // 3
    E(BMI,Rel), E(AND,IndY), E(JAM,Imp), E(RLA,IndY), E(NOP,ZpX), E(AND,ZpX), E(ROL,ZpX), E(RLA,ZpX),
    E(SEC,Imp), E(AND,AbsY), E(NOP,Imp), E(RLA,AbsY), E(NOP,AbsX),E(AND,AbsX),E(ROL,AbsX),E(RLA,AbsX),
    // 4
    E(RTI,Imp), E(EOR,IndX), E(JAM,Imp), E(SRE,IndX), E(NOP,Zp),  E(EOR,Zp),  E(LSR,Zp),  E(SRE,Zp),
    E(PHA,Imp), E(EOR,Imm),  E(LSR,Acc), E(ALR,Imm),  E(JMP,Abs), E(EOR,Abs), E(LSR,Abs), E(SRE,Abs),
    // 5
    E(BVC,Rel), E(EOR,IndY), E(JAM,Imp), E(SRE,IndY), E(NOP,ZpX), E(EOR,ZpX), E(LSR,ZpX), E(SRE,ZpX),
    E(CLI,Imp), E(EOR,AbsY), E(NOP,Imp), E(SRE,AbsY), E(NOP,AbsX),E(EOR,AbsX),E(LSR,AbsX),E(SRE,AbsX),
    // 6
    E(RTS,Imp), E(ADC,IndX), E(JAM,Imp), E(RRA,IndX), E(NOP,Zp),  E(ADC,Zp),  E(ROR,Zp),  E(RRA,Zp),
    E(PLA,Imp), E(ADC,Imm),  E(ROR,Acc), E(ARR,Imm),  E(JMP,Ind), E(ADC,Abs), E(ROR,Abs), E(RRA,Abs),
    // 7
    E(BVS,Rel), E(ADC,IndY), E(JAM,Imp), E(RRA,IndY), E(NOP,ZpX), E(ADC,ZpX), E(ROR,ZpX), E(RRA,ZpX),
    E(SEI,Imp), E(ADC,AbsY), E(NOP,Imp), E(RRA,AbsY), E(NOP,AbsX),E(ADC,AbsX),E(ROR,AbsX),E(RRA,AbsX),
    // 8
    E(NOP,Imm), E(STA,IndX), E(NOP,Imm), E(SAX,IndX), E(STY,Zp),  E(STA,Zp),  E(STX,Zp),  E(SAX,Zp),
    E(DEY,Imp), E(NOP,Imm),  E(TXA,Imp), E(ANE,Imm),  E(STY,Abs), E(STA,Abs), E(STX,Abs), E(SAX,Abs),
    // 9
    E(BCC,Rel), E(STA,IndY), E(JAM,Imp), E(SHA,IndY), E(STY,ZpX), E(STA,ZpX), E(STX,ZpY), E(SAX,ZpY),
    E(TYA,Imp), E(STA,AbsY), E(TXS,Imp), E(TAS,AbsY), E(SHY,AbsX),E(STA,AbsX),E(SHX,AbsY),E(SHA,AbsY),
    // A
    E(LDY,Imm), E(LDA,IndX), E(LDX,Imm), E(LAX,IndX), E(LDY,Zp),  E(LDA,Zp),  E(LDX,Zp),  E(LAX,Zp),
    E(TAY,Imp), E(LDA,Imm),  E(TAX,Imp), E(LXA,Imm),  E(LDY,Abs), E(LDA,Abs), E(LDX,Abs), E(LAX,Abs),
    // B
    E(BCS,Rel), E(LDA,IndY), E(JAM,Imp), E(LAX,IndY), E(LDY,ZpX), E(LDA,ZpX), E(LDX,ZpY), E(LAX,ZpY),
    E(CLV,Imp), E(LDA,AbsY), E(TSX,Imp), E(LAS,AbsY), E(LDY,AbsX),E(LDA,AbsX),E(LDX,AbsY),E(LAX,AbsY),
    // C
    E(CPY,Imm), E(CMP,IndX), E(NOP,Imm), E(DCP,IndX), E(CPY,Zp),  E(CMP,Zp),  E(DEC,Zp),  E(DCP,Zp),
    E(INY,Imp), E(CMP,Imm),  E(DEX,Imp), E(SBX,Imm),  E(CPY,Abs), E(CMP,Abs), E(DEC,Abs), E(DCP,Abs),
    // D
    E(BNE,Rel), E(CMP,IndY), E(JAM,Imp), E(DCP,IndY), E(NOP,ZpX), E(CMP,ZpX), E(DEC,ZpX), E(DCP,ZpX),
    E(CLD,Imp), E(CMP,AbsY), E(NOP,Imp), E(DCP,AbsY), E(NOP,AbsX),E(CMP,AbsX),E(DEC,AbsX),E(DCP,AbsX),
    // E
    E(CPX,Imm), E(SBC,IndX), E(NOP,Imm), E(ISC,IndX), E(CPX,Zp),  E(SBC,Zp),  E(INC,Zp),  E(ISC,Zp),
    E(INX,Imp), E(SBC,Imm),  E(NOP,Imp), E(SBC,Imm),  E(CPX,Abs), E(SBC,Abs), E(INC,Abs), E(ISC,Abs),
    // F
    E(BEQ,Rel), E(SBC,IndY), E(JAM,Imp), E(ISC,IndY), E(NOP,ZpX), E(SBC,ZpX), E(INC,ZpX), E(ISC,ZpX),
    E(SED,Imp), E(SBC,AbsY), E(NOP,Imp), E(ISC,AbsY), E(NOP,AbsX),E(SBC,AbsX),E(INC,AbsX),E(ISC,AbsX),
#undef E
};

// Base cycles, row = high nibble. The absolute,X and absolute,Y read forms
// are charged as one fixed count whatever the address.
constexpr uint8_t kM65Cycles[256] = {
    7, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6,
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 5, 5, 7, 7,
    6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6,
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 5, 5, 7, 7,
    6, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 5, 5, 7, 7,
    6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6,
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 5, 5, 7, 7,
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,
    2, 6, 2, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,
    2, 5, 2, 5, 4, 4, 4, 4, 2, 4, 2, 5, 4, 4, 4, 4,
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 5, 5, 7, 7,
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 5, 5, 7, 7,
};
// clang-format on

constexpr std::array<tM65Opcode, 256> buildM65Opcodes() {
    std::array<tM65Opcode, 256> table{};
    // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and never end
    // the loop.
    for (int opcode = 0; opcode < 256; ++opcode) {
        const tM65MapEntry e = kM65Map[opcode];
        // Relies on SLO being the first undocumented enumerator; a documented operation added
        // after it would be marked wrongly.
        const bool undocumentedOp = e.op >= tM65Op::SLO;
        // These share an operation with a documented opcode, so the enumerator cannot tell them
        // apart: $EB is a second SBC #nn beside $E9, and $1A is a NOP like $EA.
        const bool undocumentedForm = (e.op == tM65Op::NOP && opcode != 0xEA) || opcode == 0xEB;
        // $E9 becomes {SBC, Imm, 2, true} and $EB {SBC, Imm, 2, false}.
        table[opcode] = {e.op, e.mode, kM65Cycles[opcode], !undocumentedOp && !undocumentedForm};
    }
    return table;
}

} // namespace detail

// Being constexpr, it is ready before any static initialiser runs, so tables built at start-up can
// read it; inline gives all including sources one shared copy.
inline constexpr std::array<tM65Opcode, 256> M65_Opcodes = detail::buildM65Opcodes();

} // namespace velmoran
