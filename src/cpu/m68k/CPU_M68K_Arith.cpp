// The 68000's arithmetic and logic: add, subtract, compare and the logic
// operations in their register, immediate, quick and extended shapes, the
// one-operand forms, the status-register forms, multiply, divide, CHK and
// the decimal operations. One operation per kind, parameterised by size; the
// shape handlers decode, call it and write back, applying (An)+ and -(An)
// only after the last point of failure.
#include "cpu/m68k/CPU_M68K_Core.h"
#include "cpu/m68k/CPU_M68K_Text.h"

#include <cstdint>

namespace velmoran::m68k {

namespace {

// --- Operations: result and the new SR from source, destination and SR -----------------------

template <class Size>
struct tAdd {
    static constexpr bool kWrites = true;
    static uint32_t Run(uint32_t s, uint32_t d, uint16_t& sr) {
        const uint32_t r = (d + s) & Size::kMask;
        sr = static_cast<uint16_t>((sr & ~kXNZVC) | AddFlags<Size>(s, d, r));
        return r;
    }
};

template <class Size>
struct tSub {
    static constexpr bool kWrites = true;
    static uint32_t Run(uint32_t s, uint32_t d, uint16_t& sr) {
        const uint32_t r = (d - s) & Size::kMask;
        sr = static_cast<uint16_t>((sr & ~kXNZVC) | SubFlags<Size>(s, d, r));
        return r;
    }
};

// Compare: the subtract rule without X, and nothing written.
template <class Size>
struct tCmp {
    static constexpr bool kWrites = false;
    static uint32_t Run(uint32_t s, uint32_t d, uint16_t& sr) {
        const uint32_t r = (d - s) & Size::kMask;
        sr = static_cast<uint16_t>((sr & ~kNZVC) | (SubFlags<Size>(s, d, r) & kNZVC));
        return d;
    }
};

template <class Size>
struct tAnd {
    static constexpr bool kWrites = true;
    static uint32_t Run(uint32_t s, uint32_t d, uint16_t& sr) {
        const uint32_t r = d & s & Size::kMask;
        sr = LogicFlags<Size>(sr, r);
        return r;
    }
};

template <class Size>
struct tOr {
    static constexpr bool kWrites = true;
    static uint32_t Run(uint32_t s, uint32_t d, uint16_t& sr) {
        const uint32_t r = (d | s) & Size::kMask;
        sr = LogicFlags<Size>(sr, r);
        return r;
    }
};

template <class Size>
struct tEor {
    static constexpr bool kWrites = true;
    static uint32_t Run(uint32_t s, uint32_t d, uint16_t& sr) {
        const uint32_t r = (d ^ s) & Size::kMask;
        sr = LogicFlags<Size>(sr, r);
        return r;
    }
};

// ADDX, SUBX and NEGX take X in and clear Z only on a non-zero result, so a
// chain of them tests a multi-precision value for zero.
template <class Size, bool kSubtract>
uint32_t Extended(uint32_t s, uint32_t d, uint16_t& sr) {
    const uint32_t x = (sr & M68K_X) ? 1 : 0;
    const uint32_t r = (kSubtract ? d - s - x : d + s + x) & Size::kMask;
    uint16_t f = kSubtract ? SubFlags<Size>(s, d, r) : AddFlags<Size>(s, d, r);
    f = static_cast<uint16_t>((f & ~M68K_Z) | (r == 0 ? (sr & M68K_Z) : 0));
    sr = static_cast<uint16_t>((sr & ~kXNZVC) | f);
    return r;
}

// --- One-operand operations -------------------------------------------------------------------

template <class Size>
struct tNeg {
    static constexpr bool kWrites = true;
    static uint32_t Run(uint32_t s, uint16_t& sr) { return tSub<Size>::Run(s, 0, sr); }
};

template <class Size>
struct tNegx {
    static constexpr bool kWrites = true;
    static uint32_t Run(uint32_t s, uint16_t& sr) { return Extended<Size, true>(s, 0, sr); }
};

template <class Size>
struct tNot {
    static constexpr bool kWrites = true;
    static uint32_t Run(uint32_t s, uint16_t& sr) {
        const uint32_t r = ~s & Size::kMask;
        sr = LogicFlags<Size>(sr, r);
        return r;
    }
};

template <class Size>
struct tClr {
    static constexpr bool kWrites = true;
    static uint32_t Run(uint32_t, uint16_t& sr) {
        sr = LogicFlags<Size>(sr, 0);
        return 0;
    }
};

template <class Size>
struct tTst {
    static constexpr bool kWrites = false;
    static uint32_t Run(uint32_t s, uint16_t& sr) {
        sr = LogicFlags<Size>(sr, s);
        return s;
    }
};

// TAS: flags from the byte as it was, then bit 7 set.
struct tTas {
    static constexpr bool kWrites = true;
    static uint32_t Run(uint32_t s, uint16_t& sr) {
        sr = LogicFlags<tByte>(sr, s);
        return s | 0x80;
    }
};

// --- Decimal ----------------------------------------------------------------------------------
// N and V are left alone; Z follows the extended rule (cleared by a non-zero
// result, kept otherwise); X and C are the decimal carry or borrow.

uint16_t DecimalFlags(uint16_t sr, uint32_t result, bool carry) {
    sr = static_cast<uint16_t>(sr & ~(M68K_X | M68K_C));
    if (carry) sr |= M68K_X | M68K_C;
    if (result & 0xFF) sr &= static_cast<uint16_t>(~M68K_Z);
    return sr;
}

uint32_t Abcd(uint32_t s, uint32_t d, uint16_t& sr) {
    const uint32_t x = (sr & M68K_X) ? 1 : 0;
    uint32_t sum = d + s + x;
    if ((d & 0xF) + (s & 0xF) + x > 9) sum += 6;
    const bool carry = sum > 0x9F;
    if (carry) sum += 0x60;
    sr = DecimalFlags(sr, sum, carry);
    return sum & 0xFF;
}

// Digits A-F count as 9.
uint32_t DigitValue(uint32_t b) {
    const uint32_t lo = b & 0xF, hi = (b >> 4) & 0xF;
    return (lo > 9 ? 9 : lo) + 10 * (hi > 9 ? 9 : hi);
}

uint32_t Sbcd(uint32_t s, uint32_t d, uint16_t& sr) {
    int c = static_cast<int>(DigitValue(d)) - static_cast<int>(DigitValue(s)) - ((sr & M68K_X) ? 1 : 0);
    const bool borrow = c < 0;
    if (borrow) c += 100;
    const auto r = static_cast<uint32_t>((c / 10) * 16 + c % 10);
    sr = DecimalFlags(sr, r, borrow);
    return r;
}

struct tNbcd {
    static constexpr bool kWrites = true;
    static uint32_t Run(uint32_t s, uint16_t& sr) { return Sbcd(s, 0, sr); }
};

// --- Shapes -----------------------------------------------------------------------------------

template <class Size>
uint32_t& DataRegisterOf(uint16_t op) {
    return cpu.D[(op >> 9) & 7];
}

template <class Size>
void SetLow(uint32_t& reg, uint32_t value) {
    reg = (reg & ~Size::kMask) | (value & Size::kMask);
}

// ADD, SUB, AND, OR between <ea> and Dn; bit 8 set sends the result to <ea>,
// which must then be memory and alterable. AND and OR take data sources only.
template <template <class> class Op, class Size, bool kDataOnly>
bool DnEa(uint16_t op) {
    tOperand ea;
    if (!Decode<Size>(op, ea, true)) return false;
    uint32_t& dn = DataRegisterOf<Size>(op);
    uint16_t sr = cpu.SR;
    if (op & 0x100) {
        if (!ea.Has(kMemoryAlterable)) return RaiseBadAddressing();
        if (!WriteBack<Size>(ea, Op<Size>::Run(dn & Size::kMask, ea.value, sr))) return false;
    } else {
        if (kDataOnly && !ea.Has(kData)) return RaiseBadAddressing();
        const uint32_t r = Op<Size>::Run(ea.value, dn & Size::kMask, sr);
        if (Op<Size>::kWrites) SetLow<Size>(dn, r);
        ea.Commit();
    }
    cpu.SR = sr;
    return true;
}

// EOR Dn,<ea>: data alterable.
template <class Size>
bool Eor(uint16_t op) {
    tOperand ea;
    if (!Decode<Size>(op, ea, true)) return false;
    if (!ea.Has(kDataAlterable)) return RaiseBadAddressing();
    uint16_t sr = cpu.SR;
    if (!WriteBack<Size>(ea, tEor<Size>::Run(DataRegisterOf<Size>(op) & Size::kMask, ea.value, sr)))
        return false;
    cpu.SR = sr;
    return true;
}

// ORI, ANDI, SUBI, ADDI, EORI, CMPI #imm,<ea>: the immediate first, then the
// operand's extension words; data alterable.
template <template <class> class Op, class Size>
bool Immediate(uint16_t op) {
    uint32_t imm = 0;
    if (!FetchImmediate<Size>(imm)) return false;
    tOperand ea;
    if (!Decode<Size>(op, ea, true)) return false;
    if (!ea.Has(kDataAlterable)) return RaiseBadAddressing();
    uint16_t sr = cpu.SR;
    const uint32_t r = Op<Size>::Run(imm, ea.value, sr);
    if (Op<Size>::kWrites) {
        if (!WriteBack<Size>(ea, r)) return false;
    } else {
        ea.Commit();
    }
    cpu.SR = sr;
    return true;
}

// ADDQ, SUBQ #1-8,<ea>. An address register takes the whole 32-bit sum and
// keeps the flags; a byte to An is refused by the decoder.
template <template <class> class Op, class Size>
bool Quick(uint16_t op) {
    const uint32_t q = ((op >> 9) & 7) ? (op >> 9) & 7 : 8;
    tOperand ea;
    if (!Decode<Size>(op, ea, true)) return false;
    if (!ea.Has(kAlterable)) return RaiseBadAddressing();
    if (ea.isAddrReg) {
        uint16_t ignored = 0;
        *ea.reg = Op<tLong>::Run(q, *ea.reg, ignored);
        return true;
    }
    uint16_t sr = cpu.SR;
    if (!WriteBack<Size>(ea, Op<Size>::Run(q, ea.value, sr))) return false;
    cpu.SR = sr;
    return true;
}

// ADDX, SUBX, ABCD, SBCD: Dy,Dx or -(Ay),-(Ax). Both decrements apply (one
// register named twice steps twice); a byte through A7 steps by 2. The
// registers change only once the write succeeded.
template <class Size, uint32_t (*Run)(uint32_t, uint32_t, uint16_t&)>
bool Pair(uint16_t op) {
    const unsigned rx = (op >> 9) & 7, ry = op & 7;
    uint16_t sr = cpu.SR;
    if (!(op & 8)) {
        SetLow<Size>(cpu.D[rx], Run(cpu.D[ry] & Size::kMask, cpu.D[rx] & Size::kMask, sr));
        cpu.SR = sr;
        return true;
    }
    const auto step = [](unsigned n) { return Size::kBytes == 1 && n == 7 ? 2u : Size::kBytes; };
    const uint32_t ay = cpu.A[ry] - step(ry);
    const uint32_t ax = (rx == ry ? ay : cpu.A[rx]) - step(rx);
    uint32_t s = 0, d = 0;
    if (!ReadMemory<Size>(ay, s) || !ReadMemory<Size>(ax, d)) return false;
    if (!WriteMemory<Size>(ax, Run(s, d, sr))) return false;
    cpu.A[ry] = ay;
    cpu.A[rx] = ax;
    cpu.SR = sr;
    return true;
}

template <class Size>
uint32_t AddExtended(uint32_t s, uint32_t d, uint16_t& sr) {
    return Extended<Size, false>(s, d, sr);
}
template <class Size>
uint32_t SubExtended(uint32_t s, uint32_t d, uint16_t& sr) {
    return Extended<Size, true>(s, d, sr);
}

// CMPM (Ay)+,(Ax)+
template <class Size>
bool Cmpm(uint16_t op) {
    const unsigned rx = (op >> 9) & 7, ry = op & 7;
    const auto step = [](unsigned n) { return Size::kBytes == 1 && n == 7 ? 2u : Size::kBytes; };
    const uint32_t ay = cpu.A[ry];
    const uint32_t ax = rx == ry ? ay + step(ry) : cpu.A[rx];
    uint32_t s = 0, d = 0;
    if (!ReadMemory<Size>(ay, s) || !ReadMemory<Size>(ax, d)) return false;
    uint16_t sr = cpu.SR;
    tCmp<Size>::Run(s, d, sr);
    cpu.A[ry] = ay + step(ry);
    cpu.A[rx] = ax + step(rx);
    cpu.SR = sr;
    return true;
}

// ADDA, SUBA, CMPA <ea>,An: a word source is sign-extended and the whole
// register takes part. The source's (An)+ / -(An) applies before the
// register is used, so ADDA.W (A0)+,A0 adds to the stepped A0.
template <template <class> class Op, class Size>
bool AddressArithmetic(uint16_t op) {
    tOperand ea;
    if (!Decode<Size>(op, ea, true)) return false;
    ea.Commit();
    uint32_t& an = cpu.A[(op >> 9) & 7];
    uint16_t sr = cpu.SR;
    const uint32_t r = Op<tLong>::Run(SignExtend<Size>(ea.value), an, sr);
    if (Op<tLong>::kWrites)
        an = r;
    else
        cpu.SR = sr;
    return true;
}

// NEG, NEGX, NOT, CLR, TAS, NBCD <ea>: data alterable.
template <class Op, class Size>
bool Unary(uint16_t op) {
    tOperand ea;
    if (!Decode<Size>(op, ea, true)) return false;
    if (!ea.Has(kDataAlterable)) return RaiseBadAddressing();
    uint16_t sr = cpu.SR;
    if (!WriteBack<Size>(ea, Op::Run(ea.value, sr))) return false;
    cpu.SR = sr;
    return true;
}

// TST <ea>: everything but the PC-relative modes, An and #imm included.
template <class Size>
bool Tst(uint16_t op) {
    tOperand ea;
    if (!Decode<Size>(op, ea, true)) return false;
    if (ea.mode == kModePCDisp || ea.mode == kModePCIndex) return RaiseBadAddressing();
    ea.Commit();
    cpu.SR = LogicFlags<Size>(cpu.SR, ea.value);
    return true;
}

// CMP <ea>,Dn: every mode (a byte from An is refused by the decoder).
template <class Size>
bool Cmp(uint16_t op) {
    tOperand ea;
    if (!Decode<Size>(op, ea, true)) return false;
    ea.Commit();
    uint16_t sr = cpu.SR;
    tCmp<Size>::Run(ea.value, DataRegisterOf<Size>(op) & Size::kMask, sr);
    cpu.SR = sr;
    return true;
}

// --- Multiply, divide, CHK --------------------------------------------------------------------

template <bool kSigned>
bool Multiply(uint16_t op) {
    tOperand ea;
    if (!Decode<tWord>(op, ea, true)) return false;
    if (!ea.Has(kData)) return RaiseBadAddressing();
    ea.Commit();
    uint32_t& dn = DataRegisterOf<tWord>(op);
    const uint32_t product =
        kSigned ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(ea.value)) *
                                        static_cast<int32_t>(static_cast<int16_t>(dn)))
                : (dn & 0xFFFF) * ea.value;
    dn = product;
    cpu.SR = LogicFlags<tLong>(cpu.SR, product);
    return true;
}

// Quotient in the low word, remainder (with the dividend's sign) in the high
// word. Overflow sets V and leaves Dn; C is cleared on overflow and on a zero
// divisor, which raises vector 5. 64-bit arithmetic keeps $80000000 / -1
// from trapping the host.
template <bool kSigned>
bool Divide(uint16_t op) {
    tOperand ea;
    if (!Decode<tWord>(op, ea, true)) return false;
    if (!ea.Has(kData)) return RaiseBadAddressing();
    ea.Commit();
    uint32_t& dn = DataRegisterOf<tWord>(op);
    if (ea.value == 0) {
        cpu.SR = static_cast<uint16_t>(cpu.SR & ~M68K_C);
        return Raise(kVectorZeroDivide);
    }
    int64_t quotient = 0, remainder = 0;
    if constexpr (kSigned) {
        const int64_t dividend = static_cast<int32_t>(dn);
        const int64_t divisor = static_cast<int16_t>(ea.value);
        quotient = dividend / divisor;
        remainder = dividend % divisor;
    } else {
        quotient = dn / ea.value;
        remainder = dn % ea.value;
    }
    const bool overflow = kSigned ? quotient < -32768 || quotient > 32767 : quotient > 0xFFFF;
    if (overflow) {
        cpu.SR = static_cast<uint16_t>((cpu.SR & ~(M68K_V | M68K_C)) | M68K_V);
        return true;
    }
    dn = (static_cast<uint32_t>(remainder) << 16) | (static_cast<uint32_t>(quotient) & 0xFFFF);
    cpu.SR = LogicFlags<tWord>(cpu.SR, static_cast<uint32_t>(quotient));
    return true;
}

// CHK <ea>,Dn: vector 6 when Dn's low word is below 0 (N set) or above the
// bound (N clear).
bool Chk(uint16_t op) {
    tOperand ea;
    if (!Decode<tWord>(op, ea, true)) return false;
    if (!ea.Has(kData)) return RaiseBadAddressing();
    const auto value = static_cast<int16_t>(DataRegisterOf<tWord>(op));
    const auto bound = static_cast<int16_t>(ea.value);
    ea.Commit();
    // N shows a negative register; Z, V and C are undefined, and this core
    // sets them as the chip leaves them: Z from the register's word, V and C
    // clear.
    uint16_t sr = static_cast<uint16_t>(cpu.SR & ~kNZVC);
    if (value < 0) sr |= M68K_N;
    if (value == 0) sr |= M68K_Z;
    cpu.SR = sr;
    return value >= 0 && value <= bound ? true : Raise(kVectorChk);
}

// --- Status register --------------------------------------------------------------------------

bool MoveFromSR(uint16_t op) {
    tOperand ea;
    if (!Decode<tWord>(op, ea, true)) return false;
    if (!ea.Has(kDataAlterable)) return RaiseBadAddressing();
    return WriteBack<tWord>(ea, cpu.SR & cpu.SRMask);
}

template <bool kWholeSR>
bool MoveToSR(uint16_t op) {
    if (kWholeSR && !(cpu.SR & M68K_S)) return RaisePrivilege();
    tOperand ea;
    if (!Decode<tWord>(op, ea, true)) return false;
    if (!ea.Has(kData)) return RaiseBadAddressing();
    ea.Commit();
    M68k_SetSR(kWholeSR ? static_cast<uint16_t>(ea.value)
                        : static_cast<uint16_t>((cpu.SR & 0xFF00) | (ea.value & 0xFF)));
    return true;
}

enum class tSRLogic { And, Or, Eor };

// ANDI, ORI, EORI to CCR (the immediate's low byte, condition codes only)
// and to SR (privileged, the whole word through the SR mask).
template <tSRLogic Logic, bool kWholeSR>
bool ImmediateSR(uint16_t) {
    if (kWholeSR && !(cpu.SR & M68K_S)) return RaisePrivilege();
    uint16_t imm = 0;
    if (!access.FetchWord(imm)) return false;
    if (!kWholeSR) imm = static_cast<uint16_t>(imm & M68K_CCR);
    const uint16_t sr = cpu.SR;
    switch (Logic) {
    case tSRLogic::And: M68k_SetSR(static_cast<uint16_t>(sr & (kWholeSR ? imm : imm | 0xFF00))); break;
    case tSRLogic::Or: M68k_SetSR(static_cast<uint16_t>(sr | imm)); break;
    case tSRLogic::Eor: M68k_SetSR(static_cast<uint16_t>(sr ^ imm)); break;
    }
    return true;
}

// --- Texts ------------------------------------------------------------------------------------

constexpr char kADD[] = "ADD", kSUB[] = "SUB", kAND[] = "AND", kOR[] = "OR", kEOR[] = "EOR";
constexpr char kADDQ[] = "ADDQ", kSUBQ[] = "SUBQ";
constexpr char kCMP[] = "CMP", kADDA[] = "ADDA", kSUBA[] = "SUBA", kCMPA[] = "CMPA";
constexpr char kORI[] = "ORI", kANDI[] = "ANDI", kSUBI[] = "SUBI", kADDI[] = "ADDI", kEORI[] = "EORI",
               kCMPI[] = "CMPI";
constexpr char kNEG[] = "NEG", kNEGX[] = "NEGX", kNOT[] = "NOT", kCLR[] = "CLR", kTST[] = "TST",
               kTAS[] = "TAS", kNBCD[] = "NBCD";
constexpr char kMULU[] = "MULU", kMULS[] = "MULS", kDIVU[] = "DIVU", kDIVS[] = "DIVS", kCHK[] = "CHK";
constexpr char kMoveSR[] = "MOVE SR,", kMove[] = "MOVE ", kToCCR[] = ",CCR", kToSR[] = ",SR", kNone[] = "";

template <const char* Name, class Size>
bool TextQuick(uint16_t op, std::string& text, std::string& size) {
    std::string ea;
    if (!EAText<Size>(op, ea)) return false;
    const unsigned q = ((op >> 9) & 7) ? (op >> 9) & 7 : 8;
    text = Sized<Size>(Name) + " #" + HexDollar(q) + "," + ea;
    size = SizeName<Size>();
    return true;
}

template <const char* Name, class Size, bool kSized = true>
bool TextPair(uint16_t op, std::string& text, std::string& size) {
    traceTakesX = true;
    const unsigned rx = (op >> 9) & 7, ry = op & 7;
    const std::string name = kSized ? Sized<Size>(Name) : std::string(Name);
    text = op & 8 ? name + " -(" + PointerRegister(ry) + "),-(" + PointerRegister(rx) + ")"
                  : name + " " + DataRegister(ry) + "," + DataRegister(rx);
    size = SizeName<Size>();
    return true;
}

template <class Size>
bool TextCmpm(uint16_t op, std::string& text, std::string& size) {
    text = Sized<Size>("CMPM") + " (" + PointerRegister(op) + ")+,(" + PointerRegister(op >> 9) + ")+";
    size = SizeName<Size>();
    return true;
}

template <const char* Name, bool kWholeSR>
bool TextImmediateSR(uint16_t, std::string& text, std::string& size) {
    uint16_t imm = 0;
    if (!access.FetchWord(imm)) return false;
    text = std::string(Name) +
           (kWholeSR ? ".W #" + HexDollar(imm) + ",SR" : ".B #" + HexDollar(imm & 0xFF) + ",CCR");
    size = "n/a";
    return true;
}

// --- Installing -------------------------------------------------------------------------------

template <class Size>
constexpr uint16_t SizeBits() {
    return Size::kBytes == 1 ? 0x00 : Size::kBytes == 2 ? 0x40 : 0x80;
}

template <class Size>
void InstallSized() {
    constexpr uint16_t s = SizeBits<Size>();
    // ORI, ANDI, SUBI, ADDI, EORI, CMPI #imm,<ea>
    Install(0xFFC0, 0x0000 | s, Immediate<tOr, Size>, TextImmediate<kORI, Size>);
    Install(0xFFC0, 0x0200 | s, Immediate<tAnd, Size>, TextImmediate<kANDI, Size>);
    Install(0xFFC0, 0x0400 | s, Immediate<tSub, Size>, TextImmediate<kSUBI, Size>);
    Install(0xFFC0, 0x0600 | s, Immediate<tAdd, Size>, TextImmediate<kADDI, Size>);
    Install(0xFFC0, 0x0A00 | s, Immediate<tEor, Size>, TextImmediate<kEORI, Size>);
    Install(0xFFC0, 0x0C00 | s, Immediate<tCmp, Size>, TextImmediate<kCMPI, Size>);
    // NEGX, CLR, NEG, NOT, TST <ea>
    Install(0xFFC0, 0x4000 | s, Unary<tNegx<Size>, Size>, TextUnary<kNEGX, Size, true, true>);
    Install(0xFFC0, 0x4200 | s, Unary<tClr<Size>, Size>, TextUnary<kCLR, Size>);
    Install(0xFFC0, 0x4400 | s, Unary<tNeg<Size>, Size>, TextUnary<kNEG, Size>);
    Install(0xFFC0, 0x4600 | s, Unary<tNot<Size>, Size>, TextUnary<kNOT, Size>);
    Install(0xFFC0, 0x4A00 | s, Tst<Size>, TextUnary<kTST, Size>);
    // ADDQ, SUBQ #q,<ea>
    Install(0xF1C0, 0x5000 | s, Quick<tAdd, Size>, TextQuick<kADDQ, Size>);
    Install(0xF1C0, 0x5100 | s, Quick<tSub, Size>, TextQuick<kSUBQ, Size>);
    // OR, SUB, CMP, EOR, AND, ADD between <ea> and Dn (both directions)
    Install(0xF0C0, 0x8000 | s, DnEa<tOr, Size, true>, TextEaDn<kOR, Size>);
    Install(0xF0C0, 0x9000 | s, DnEa<tSub, Size, false>, TextEaDn<kSUB, Size>);
    Install(0xF1C0, 0xB000 | s, Cmp<Size>, TextEaDn<kCMP, Size, false>);
    Install(0xF1C0, 0xB100 | s, Eor<Size>, TextEaDn<kEOR, Size>);
    Install(0xF0C0, 0xC000 | s, DnEa<tAnd, Size, true>, TextEaDn<kAND, Size>);
    Install(0xF0C0, 0xD000 | s, DnEa<tAdd, Size, false>, TextEaDn<kADD, Size>);
    // CMPM over EOR's address-register encodings
    Install(0xF1F8, 0xB108 | s, Cmpm<Size>, TextCmpm<Size>);
}

} // namespace

void InstallArithmetic() {
    InstallSized<tByte>();
    InstallSized<tWord>();
    InstallSized<tLong>();
    // SUBX, ADDX, SBCD, ABCD over the register-pair encodings of SUB, ADD, OR, AND
    static constexpr char kADDX[] = "ADDX", kSUBX[] = "SUBX", kABCD[] = "ABCD", kSBCD[] = "SBCD";
    Install(0xF1F0, 0x9100, Pair<tByte, SubExtended<tByte>>, TextPair<kSUBX, tByte>);
    Install(0xF1F0, 0x9140, Pair<tWord, SubExtended<tWord>>, TextPair<kSUBX, tWord>);
    Install(0xF1F0, 0x9180, Pair<tLong, SubExtended<tLong>>, TextPair<kSUBX, tLong>);
    Install(0xF1F0, 0xD100, Pair<tByte, AddExtended<tByte>>, TextPair<kADDX, tByte>);
    Install(0xF1F0, 0xD140, Pair<tWord, AddExtended<tWord>>, TextPair<kADDX, tWord>);
    Install(0xF1F0, 0xD180, Pair<tLong, AddExtended<tLong>>, TextPair<kADDX, tLong>);
    Install(0xF1F0, 0xC100, Pair<tByte, Abcd>, TextPair<kABCD, tByte, false>);
    Install(0xF1F0, 0x8100, Pair<tByte, Sbcd>, TextPair<kSBCD, tByte, false>);

    // ADDA, SUBA, CMPA <ea>,An
    Install(0xF1C0, 0xD0C0, AddressArithmetic<tAdd, tWord>, TextEaAn<kADDA, tWord>);
    Install(0xF1C0, 0xD1C0, AddressArithmetic<tAdd, tLong>, TextEaAn<kADDA, tLong>);
    Install(0xF1C0, 0x90C0, AddressArithmetic<tSub, tWord>, TextEaAn<kSUBA, tWord>);
    Install(0xF1C0, 0x91C0, AddressArithmetic<tSub, tLong>, TextEaAn<kSUBA, tLong>);
    Install(0xF1C0, 0xB0C0, AddressArithmetic<tCmp, tWord>, TextEaAn<kCMPA, tWord>);
    Install(0xF1C0, 0xB1C0, AddressArithmetic<tCmp, tLong>, TextEaAn<kCMPA, tLong>);

    // MULU, MULS, DIVU, DIVS, CHK <ea>,Dn
    Install(0xF1C0, 0xC0C0, Multiply<false>, TextEaDn<kMULU, tWord, false>);
    Install(0xF1C0, 0xC1C0, Multiply<true>, TextEaDn<kMULS, tWord, false>);
    Install(0xF1C0, 0x80C0, Divide<false>, TextEaDn<kDIVU, tWord, false>);
    Install(0xF1C0, 0x81C0, Divide<true>, TextEaDn<kDIVS, tWord, false>);
    Install(0xF1C0, 0x4180, Chk, TextEaDn<kCHK, tWord, false>);

    // TAS, NBCD, and the status-register moves
    Install(0xFFC0, 0x4AC0, Unary<tTas, tByte>, TextUnary<kTAS, tByte, false>);
    Install(0xFFC0, 0x4800, Unary<tNbcd, tByte>, TextUnary<kNBCD, tByte, false, true>);
    Install(0xFFC0, 0x40C0, MoveFromSR, TextAround<kMoveSR, kNone, tWord>);
    Install(0xFFC0, 0x44C0, MoveToSR<false>, TextAround<kMove, kToCCR, tWord>);
    Install(0xFFC0, 0x46C0, MoveToSR<true>, TextAround<kMove, kToSR, tWord>);
    Install(0xFFFF, 0x003C, ImmediateSR<tSRLogic::Or, false>, TextImmediateSR<kORI, false>);
    Install(0xFFFF, 0x007C, ImmediateSR<tSRLogic::Or, true>, TextImmediateSR<kORI, true>);
    Install(0xFFFF, 0x023C, ImmediateSR<tSRLogic::And, false>, TextImmediateSR<kANDI, false>);
    Install(0xFFFF, 0x027C, ImmediateSR<tSRLogic::And, true>, TextImmediateSR<kANDI, true>);
    Install(0xFFFF, 0x0A3C, ImmediateSR<tSRLogic::Eor, false>, TextImmediateSR<kEORI, false>);
    Install(0xFFFF, 0x0A7C, ImmediateSR<tSRLogic::Eor, true>, TextImmediateSR<kEORI, true>);
}

} // namespace velmoran::m68k
