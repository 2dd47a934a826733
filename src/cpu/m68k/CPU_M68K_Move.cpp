// The 68000's data moves: MOVE, MOVEA, MOVEQ, the register forms EXT, EXG
// and SWAP, and Scc, which stores a condition as a byte.
#include "cpu/m68k/CPU_M68K_Core.h"
#include "cpu/m68k/CPU_M68K_Text.h"

#include <cstdint>
#include <utility>

namespace velmoran::m68k {

namespace {

// MOVE's destination field is register-then-mode in bits 11-6; this turns it
// into the usual mode-then-register field.
unsigned DestinationField(uint16_t op) { return ((op >> 3) & 0x38) | ((op >> 9) & 7); }

// MOVE <ea>,<ea>: the source's (An)+ / -(An) applies before the destination
// is decoded (MOVE.W (A0)+,(A0)+ writes at A0 + 2); a refused or failed
// destination puts the source register back.
template <class Size>
bool Move(uint16_t op) {
    tOperand src;
    if (!Decode<Size>(op, src, true)) return false;
    uint32_t* const sourceReg = src.pendingReg;
    const uint32_t sourceWas = sourceReg ? *sourceReg : 0;
    src.Commit();
    const auto putBack = [&] {
        if (sourceReg) *sourceReg = sourceWas;
        return false;
    };
    tOperand dst;
    if (!Decode<Size>(DestinationField(op), dst, false)) return putBack();
    if (!dst.Has(kDataAlterable)) {
        putBack();
        return RaiseBadAddressing();
    }
    if (!WriteBack<Size>(dst, src.value)) return putBack();
    cpu.SR = LogicFlags<Size>(cpu.SR, src.value);
    return true;
}

// MOVEA <ea>,An: the source's update applies first, so MOVEA (A0)+,A0 leaves
// A0 the loaded value. Flags are unchanged.
template <class Size>
bool MoveAddress(uint16_t op) {
    tOperand src;
    if (!Decode<Size>(op, src, true)) return false;
    src.Commit();
    cpu.A[(op >> 9) & 7] = SignExtend<Size>(src.value);
    return true;
}

bool MoveQuick(uint16_t op) {
    const uint32_t value = SignExtend<tByte>(op);
    cpu.D[(op >> 9) & 7] = value;
    cpu.SR = LogicFlags<tLong>(cpu.SR, value);
    return true;
}

// EXT.W sign-extends the low byte into the low word, EXT.L the low word into
// the register.
template <class Size>
bool Extend(uint16_t op) {
    uint32_t& reg = cpu.D[op & 7];
    if constexpr (Size::kBytes == 2)
        reg = (reg & 0xFFFF0000) | (SignExtend<tByte>(reg) & 0xFFFF);
    else
        reg = SignExtend<tWord>(reg);
    cpu.SR = LogicFlags<Size>(cpu.SR, reg);
    return true;
}

// N and Z from the whole swapped register.
bool Swap(uint16_t op) {
    uint32_t& reg = cpu.D[op & 7];
    reg = (reg >> 16) | (reg << 16);
    cpu.SR = LogicFlags<tLong>(cpu.SR, reg);
    return true;
}

// Bits 7-3 choose the pair: 01000 Dx,Dy; 01001 Ax,Ay; 10001 Dx,Ay.
bool Exchange(uint16_t op) {
    const unsigned rx = (op >> 9) & 7, ry = op & 7;
    switch ((op >> 3) & 0x1F) {
    case 0x08: std::swap(cpu.D[rx], cpu.D[ry]); break;
    case 0x09: std::swap(cpu.A[rx], cpu.A[ry]); break;
    default: std::swap(cpu.D[rx], cpu.A[ry]); break;
    }
    return true;
}

// Scc <ea>: $FF when the condition holds, else 0; data alterable.
bool SetByCondition(uint16_t op) {
    tOperand ea;
    if (!Decode<tByte>(op, ea, true)) return false;
    if (!ea.Has(kDataAlterable)) return RaiseBadAddressing();
    return WriteBack<tByte>(ea, TestCondition(cpu.SR, (op >> 8) & 15) ? 0xFF : 0);
}

// --- Texts ------------------------------------------------------------------------------------

template <class Size>
bool TextMove(uint16_t op, std::string& text, std::string& size) {
    std::string src, dst;
    if (!EAText<Size>(op, src) || !EAText<Size>(DestinationField(op), dst)) return false;
    text = Sized<Size>("MOVE") + " " + src + "," + dst;
    size = SizeName<Size>();
    return true;
}

bool TextMoveQuick(uint16_t op, std::string& text, std::string& size) {
    text = "MOVEQ #" + SignedHexDollar(static_cast<int8_t>(op)) + "," + DataRegister(op >> 9);
    size = "sim8";
    return true;
}

template <class Size>
bool TextExtend(uint16_t op, std::string& text, std::string& size) {
    text = Sized<Size>("EXT") + " " + DataRegister(op);
    size = SizeName<Size>();
    return true;
}

bool TextSwap(uint16_t op, std::string& text, std::string& size) {
    text = "SWAP " + DataRegister(op);
    size = "dword";
    return true;
}

bool TextExchange(uint16_t op, std::string& text, std::string& size) {
    const unsigned rx = (op >> 9) & 7, ry = op & 7;
    switch ((op >> 3) & 0x1F) {
    case 0x08: text = "EXG " + DataRegister(rx) + "," + DataRegister(ry); break;
    case 0x09: text = "EXG " + AddrRegister(rx) + "," + AddrRegister(ry); break;
    default: text = "EXG " + DataRegister(rx) + "," + AddrRegister(ry); break;
    }
    size = "dword";
    return true;
}

bool TextSetByCondition(uint16_t op, std::string& text, std::string& size) {
    std::string ea;
    if (!EAText<tByte>(op, ea)) return false;
    text = std::string("S") + kConditionNames[(op >> 8) & 15] + " " + ea;
    size = "byte";
    return true;
}

constexpr char kMOVEA[] = "MOVEA";

} // namespace

void InstallMoves() {
    // 00ss: MOVE, sizes 01 byte, 11 word, 10 long; destination mode 001 is MOVEA.
    Install(0xF000, 0x1000, Move<tByte>, TextMove<tByte>);
    Install(0xF000, 0x3000, Move<tWord>, TextMove<tWord>);
    Install(0xF000, 0x2000, Move<tLong>, TextMove<tLong>);
    Install(0xF1C0, 0x3040, MoveAddress<tWord>, TextEaAn<kMOVEA, tWord>);
    Install(0xF1C0, 0x2040, MoveAddress<tLong>, TextEaAn<kMOVEA, tLong>);
    Install(0xF100, 0x7000, MoveQuick, TextMoveQuick);
    Install(0xFFF8, 0x4880, Extend<tWord>, TextExtend<tWord>);
    Install(0xFFF8, 0x48C0, Extend<tLong>, TextExtend<tLong>);
    Install(0xFFF8, 0x4840, Swap, TextSwap);
    Install(0xF1F8, 0xC140, Exchange, TextExchange);
    Install(0xF1F8, 0xC148, Exchange, TextExchange);
    Install(0xF1F8, 0xC188, Exchange, TextExchange);
    // Mode 001 is DBcc.
    InstallIf(0xF0C0, 0x50C0, SetByCondition, TextSetByCondition,
              [](uint16_t w) { return ((w >> 3) & 7) != 1; });
}

} // namespace velmoran::m68k
