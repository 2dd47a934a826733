// The 68000's data moves: MOVE, MOVEA, MOVEQ, the register forms EXT, EXG
// and SWAP, and Scc, which stores a condition as a byte.
#include "cpu/m68k/CPU_M68K_Core.h"
#include "cpu/m68k/CPU_M68K_Text.h"

#include <cstdint>
#include <type_traits>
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

// 0100 1001 11 000 yyy, EXT's third opmode, is no 68000 instruction: it
// belongs to EXT, not to LEA with a data register, and is illegal.
bool ExtendUndefined(uint16_t op) { return RaiseIllegalInstruction(op); }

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

// --- Trace halves -----------------------------------------------------------------------------

// A moved value's source: an immediate as its value, else the operand with
// the size's suffix.
template <class Size>
std::string Source(const tOperand& op, const std::string& ea, const char* suffix) {
    return op.mode == kModeImmediate ? SizedH<Size>(op.value) : Shown(op, ea, suffix);
}

template <class Size>
const char* MoveSizeName() {
    return Size::kBytes == 4 ? "longword" : SizeName<Size>();
}

// The destination is decoded after the source's update, as the execute half
// does, whether or not an explanation is wanted.
template <class Size>
bool TraceMove(uint16_t op, tTraceOut& out) {
    tOperand src, dst;
    std::string srcText, dstText;
    if (!TraceDecode<Size>(op, src, true, srcText)) return false;
    src.Commit();
    if (!TraceDecode<Size>(DestinationField(op), dst, false, dstText)) return false;
    out.text = Sized<Size>("MOVE") + " " + srcText + "," + dstText;
    if (!out.explainWanted) return true;
    if (!dst.Has(kDataAlterable)) return Refuse(out, "invalid addrmode");
    out.explain = "mov(" + Source<Size>(src, srcText, SizeSuffix<Size>()) + "," + Shown(dst, dstText, "") +
                  "):=" + SizedH<Size>(src.value);
    out.operand = MoveSizeName<Size>();
    return true;
}

template <class Size>
bool TraceMoveAddress(uint16_t op, tTraceOut& out) {
    tOperand src;
    std::string srcText;
    if (!TraceDecode<Size>(op, src, true, srcText)) return false;
    const std::string an = AddrRegister(op >> 9);
    out.text = Sized<Size>("MOVEA") + " " + srcText + "," + an;
    if (!out.explainWanted) return true;
    const std::string value = HexH(SignExtend<Size>(src.value));
    out.explain = src.mode == kModeImmediate
                      ? "set(" + an + "):=" + value
                      : "mov(" + Shown(src, srcText, SizeSuffix<Size>()) + "," + an + "):=" + value;
    out.operand = SizeName<Size>();
    return true;
}

bool TraceMoveQuick(uint16_t op, tTraceOut& out) {
    const std::string dn = DataRegister(op >> 9);
    out.text = "MOVEQ #" + SignedHexDollar(static_cast<int8_t>(op)) + "," + dn;
    if (!out.explainWanted) return true;
    out.explain = "set(" + dn + "):=" + HexH(SignExtend<tByte>(op));
    out.operand = "sim8";
    return true;
}

template <class Size>
bool TraceExtend(uint16_t op, tTraceOut& out) {
    using tFrom = std::conditional_t<Size::kBytes == 2, tByte, tWord>;
    const std::string dn = DataRegister(op);
    out.text = Sized<Size>("EXT") + " " + dn;
    if (!out.explainWanted) return true;
    const uint32_t reg = cpu.D[op & 7];
    out.explain = "signext(" + dn + SizeSuffix<tFrom>() + "=" + SizedH<tFrom>(reg) +
                  "):=" + SizedH<Size>(SignExtend<tFrom>(reg));
    out.operand = SizeName<Size>();
    return true;
}

// No text: the console shows the word as no instruction.
bool TraceExtendUndefined(uint16_t, tTraceOut&) { return false; }

bool TraceSwap(uint16_t op, tTraceOut& out) {
    const std::string dn = DataRegister(op);
    out.text = "SWAP " + dn;
    if (!out.explainWanted) return true;
    const uint32_t reg = cpu.D[op & 7];
    out.explain = "swapw(" + dn + "=" + HexH(reg) + "):=" + HexH((reg >> 16) | (reg << 16));
    out.operand = "w/o";
    return true;
}

bool TraceExchange(uint16_t op, tTraceOut& out) {
    const unsigned rx = (op >> 9) & 7, ry = op & 7;
    const unsigned pair = (op >> 3) & 0x1F;
    const bool firstAddress = pair == 0x09, secondAddress = pair != 0x08;
    const std::string x = (firstAddress ? "A" : "D") + std::to_string(rx);
    const std::string y = (secondAddress ? "A" : "D") + std::to_string(ry);
    out.text = "EXG " + x + "," + y;
    if (!out.explainWanted) return true;
    const uint32_t vx = firstAddress ? cpu.A[rx] : cpu.D[rx], vy = secondAddress ? cpu.A[ry] : cpu.D[ry];
    out.explain = "xchg(" + x + "=" + HexH(vx) + ",+" + y + "=" + HexH(vy) + ")";
    out.operand = "dword";
    return true;
}

// Refused before the explanation: Scc writes its operand.
bool TraceSetByCondition(uint16_t op, tTraceOut& out) {
    tOperand ea;
    std::string text;
    if (!TraceDecode<tByte>(op, ea, false, text)) return false;
    const unsigned condition = (op >> 8) & 15;
    out.text = std::string("S") + kConditionTexts[condition].name + " " + text;
    if (!ea.Has(kDataAlterable)) {
        out.text = "illegal addrmode";
        return false;
    }
    if (!out.explainWanted) return true;
    out.explain = "set(" + Shown(ea, text, ".b") + "):=" + (TestCondition(cpu.SR, condition) ? "FFh" : "0h") +
                  " (" + ConditionQuestion(condition, cpu.SR) + ")";
    out.operand = "byte";
    return true;
}

} // namespace

void InstallMoves() {
    // 00ss: MOVE, sizes 01 byte, 11 word, 10 long; destination mode 001 is MOVEA.
    Install(0xF000, 0x1000, Move<tByte>, TraceMove<tByte>);
    Install(0xF000, 0x3000, Move<tWord>, TraceMove<tWord>);
    Install(0xF000, 0x2000, Move<tLong>, TraceMove<tLong>);
    Install(0xF1C0, 0x3040, MoveAddress<tWord>, TraceMoveAddress<tWord>);
    Install(0xF1C0, 0x2040, MoveAddress<tLong>, TraceMoveAddress<tLong>);
    Install(0xF100, 0x7000, MoveQuick, TraceMoveQuick);
    Install(0xFFF8, 0x4880, Extend<tWord>, TraceExtend<tWord>);
    Install(0xFFF8, 0x48C0, Extend<tLong>, TraceExtend<tLong>);
    Install(0xFFF8, 0x49C0, ExtendUndefined, TraceExtendUndefined); // after LEA, whose words these are not
    Install(0xFFF8, 0x4840, Swap, TraceSwap);
    Install(0xF1F8, 0xC140, Exchange, TraceExchange);
    Install(0xF1F8, 0xC148, Exchange, TraceExchange);
    Install(0xF1F8, 0xC188, Exchange, TraceExchange);
    // Mode 001 is DBcc.
    InstallIf(0xF0C0, 0x50C0, SetByCondition, TraceSetByCondition,
              [](uint16_t w) { return ((w >> 3) & 7) != 1; });
}

} // namespace velmoran::m68k
