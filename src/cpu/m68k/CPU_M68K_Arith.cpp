// The 68000's arithmetic and logic: add, subtract, compare and the logic
// operations in their register, immediate, quick and extended shapes, the
// one-operand forms, the status-register forms, multiply, divide, CHK and
// the decimal operations. One operation per kind, parameterised by size; the
// shape handlers decode, call it and write back, applying (An)+ and -(An)
// only after the last point of failure.
#include "cpu/m68k/CPU_M68K_Core.h"
#include "cpu/m68k/CPU_M68K_Text.h"

#include <cstdint>
#include <string>
#include <type_traits>

namespace velmoran::m68k {

namespace {

// --- Operations: result and the new SR from source, destination and SR -----------------------

template <class Size>
struct tAdd {
    static constexpr const char* kVerb = "add";
    static constexpr bool kWrites = true;
    static uint32_t Run(uint32_t s, uint32_t d, uint16_t& sr) {
        const uint32_t r = (d + s) & Size::kMask;
        sr = static_cast<uint16_t>((sr & ~kXNZVC) | AddFlags<Size>(s, d, r));
        return r;
    }
};

template <class Size>
struct tSub {
    static constexpr const char* kVerb = "sub";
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
    static constexpr const char* kVerb = "cmp";
    static constexpr bool kWrites = false;
    static uint32_t Run(uint32_t s, uint32_t d, uint16_t& sr) {
        const uint32_t r = (d - s) & Size::kMask;
        sr = static_cast<uint16_t>((sr & ~kNZVC) | (SubFlags<Size>(s, d, r) & kNZVC));
        return d;
    }
};

template <class Size>
struct tAnd {
    static constexpr const char* kVerb = "and";
    static constexpr bool kWrites = true;
    static uint32_t Run(uint32_t s, uint32_t d, uint16_t& sr) {
        const uint32_t r = d & s & Size::kMask;
        sr = LogicFlags<Size>(sr, r);
        return r;
    }
};

template <class Size>
struct tOr {
    static constexpr const char* kVerb = "or";
    static constexpr bool kWrites = true;
    static uint32_t Run(uint32_t s, uint32_t d, uint16_t& sr) {
        const uint32_t r = (d | s) & Size::kMask;
        sr = LogicFlags<Size>(sr, r);
        return r;
    }
};

template <class Size>
struct tEor {
    static constexpr const char* kVerb = "xor";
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
    static constexpr const char* kVerb = "neg";
    static constexpr bool kWrites = true;
    static uint32_t Run(uint32_t s, uint16_t& sr) { return tSub<Size>::Run(s, 0, sr); }
};

template <class Size>
struct tNegx {
    static constexpr const char* kVerb = "neg";
    static constexpr bool kTakesX = true;
    static constexpr bool kWrites = true;
    static uint32_t Run(uint32_t s, uint16_t& sr) { return Extended<Size, true>(s, 0, sr); }
};

template <class Size>
struct tNot {
    static constexpr const char* kVerb = "not";
    static constexpr bool kWrites = true;
    static uint32_t Run(uint32_t s, uint16_t& sr) {
        const uint32_t r = ~s & Size::kMask;
        sr = LogicFlags<Size>(sr, r);
        return r;
    }
};

template <class Size>
struct tClr {
    static constexpr const char* kVerb = "set";
    static constexpr bool kWrites = true;
    static uint32_t Run(uint32_t, uint16_t& sr) {
        sr = LogicFlags<Size>(sr, 0);
        return 0;
    }
};

template <class Size>
struct tTst {
    static constexpr const char* kVerb = "test";
    static constexpr bool kWrites = false;
    static uint32_t Run(uint32_t s, uint16_t& sr) {
        sr = LogicFlags<Size>(sr, s);
        return s;
    }
};

// TAS: flags from the byte as it was, then bit 7 set.
struct tTas {
    static constexpr const char* kVerb = "tstsem";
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
    static constexpr const char* kVerb = "negdec";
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
// The remainder in the high word and the quotient in the low; false when the
// quotient does not fit.
template <bool kSigned>
bool Quotient(uint32_t dividend, uint32_t divisor, uint32_t& result) {
    int64_t quotient = 0, remainder = 0;
    if constexpr (kSigned) {
        quotient = int64_t{static_cast<int32_t>(dividend)} / static_cast<int16_t>(divisor);
        remainder = int64_t{static_cast<int32_t>(dividend)} % static_cast<int16_t>(divisor);
    } else {
        quotient = dividend / divisor;
        remainder = dividend % divisor;
    }
    if (kSigned ? quotient < -32768 || quotient > 32767 : quotient > 0xFFFF) return false;
    result = (static_cast<uint32_t>(remainder) << 16) | (static_cast<uint32_t>(quotient) & 0xFFFF);
    return true;
}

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
    uint32_t result = 0;
    if (!Quotient<kSigned>(dn, ea.value, result)) {
        cpu.SR = static_cast<uint16_t>((cpu.SR & ~(M68K_V | M68K_C)) | M68K_V);
        return true;
    }
    dn = result;
    cpu.SR = LogicFlags<tWord>(cpu.SR, result);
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

// --- Trace halves -----------------------------------------------------------------------------
// Each decodes as its execute half does over the tracer's accessors, runs
// the same operation on the operands it read, and writes the texts; a check
// the execute half would fail ends the explanation with its reason.

constexpr char kADD[] = "ADD", kSUB[] = "SUB", kAND[] = "AND", kOR[] = "OR", kEOR[] = "EOR";
constexpr char kADDQ[] = "ADDQ", kSUBQ[] = "SUBQ";
constexpr char kCMP[] = "CMP", kADDA[] = "ADDA", kSUBA[] = "SUBA", kCMPA[] = "CMPA";
constexpr char kORI[] = "ORI", kANDI[] = "ANDI", kSUBI[] = "SUBI", kADDI[] = "ADDI", kEORI[] = "EORI",
               kCMPI[] = "CMPI";
constexpr char kNEG[] = "NEG", kNEGX[] = "NEGX", kNOT[] = "NOT", kCLR[] = "CLR", kTST[] = "TST",
               kTAS[] = "TAS", kNBCD[] = "NBCD";
constexpr char kInvalid[] = "invalid addrmode";

// "add(" with "1," after it for the operations that take X in, when X is set.
template <class Op>
std::string Verb() {
    std::string verb = std::string(Op::kVerb) + "(";
    if constexpr (requires { Op::kTakesX; })
        if (cpu.SR & M68K_X) verb += "1,";
    return verb;
}

// ADD, SUB, AND, OR: towards the operand "add(D1=5h,[5000h].b=FBh):=0h",
// towards Dn "add([5000h].b=FBh,D1=5h):=0h".
template <template <class> class Op, class Size, bool kDataOnly, const char* Name>
bool TraceDnEa(uint16_t op, tTraceOut& out) {
    tOperand ea;
    std::string text;
    if (!TraceDecode<Size>(op, ea, true, text)) return false;
    const std::string dn = DataRegister(op >> 9);
    const bool toEa = op & 0x100;
    out.text = Sized<Size>(Name) + ' ' + (toEa ? dn + "," + text : text + "," + dn);
    if (!out.explainWanted) return true;
    if (toEa ? !ea.Has(kMemoryAlterable) : kDataOnly && !ea.Has(kData)) return Refuse(out, kInvalid);
    const uint32_t reg = DataRegisterOf<Size>(op) & Size::kMask;
    const std::string regView = dn + "=" + SizedH<Size>(reg), view = View<Size>(ea, text);
    uint16_t sr = cpu.SR;
    const uint32_t r = toEa ? Op<Size>::Run(reg, ea.value, sr) : Op<Size>::Run(ea.value, reg, sr);
    out.explain =
        Verb<Op<Size>>() + (toEa ? regView + "," + view : view + "," + regView) + "):=" + SizedH<Size>(r);
    out.operand = SizeName<Size>();
    return true;
}

template <class Size>
bool TraceEor(uint16_t op, tTraceOut& out) {
    tOperand ea;
    std::string text;
    if (!TraceDecode<Size>(op, ea, true, text)) return false;
    const std::string dn = DataRegister(op >> 9);
    out.text = Sized<Size>(kEOR) + ' ' + dn + "," + text;
    if (!out.explainWanted) return true;
    if (!ea.Has(kDataAlterable)) return Refuse(out, kInvalid);
    const uint32_t reg = DataRegisterOf<Size>(op) & Size::kMask;
    uint16_t sr = cpu.SR;
    const uint32_t r = tEor<Size>::Run(reg, ea.value, sr);
    out.explain =
        "xor(" + dn + "=" + SizedH<Size>(reg) + "," + View<Size>(ea, text) + "):=" + SizedH<Size>(r);
    out.operand = SizeName<Size>();
    return true;
}

// "add(3h,D0.b=1h):=4h"; a compare shows the flags it leaves instead.
template <template <class> class Op, class Size>
std::string Applied(uint32_t s, const tOperand& ea, const std::string& view, const std::string& shownSource) {
    uint16_t sr = cpu.SR;
    const uint32_t r = Op<Size>::Run(s, ea.value, sr);
    const std::string head = Verb<Op<Size>>() + shownSource + "," + view;
    return Op<Size>::kWrites ? head + "):=" + SizedH<Size>(r) : head + ")=" + CcrText(sr);
}

template <template <class> class Op, class Size, const char* Name>
bool TraceImmediate(uint16_t op, tTraceOut& out) {
    uint32_t imm = 0;
    tOperand ea;
    std::string text;
    if (!FetchImmediate<Size>(imm) || !TraceDecode<Size>(op, ea, true, text)) return false;
    out.text = Sized<Size>(Name) + " #" + HexDollar(imm) + "," + text;
    if (!out.explainWanted) return true;
    if (!ea.Has(kDataAlterable)) return Refuse(out, kInvalid);
    out.explain = Applied<Op, Size>(imm, ea, View<Size>(ea, text), SizedH<Size>(imm));
    out.operand = SizeName<Size>();
    return true;
}

// An address register takes the whole register: shown and summed as longs.
template <template <class> class Op, class Size, const char* Name>
bool TraceQuick(uint16_t op, tTraceOut& out) {
    const uint32_t q = ((op >> 9) & 7) ? (op >> 9) & 7 : 8;
    tOperand ea;
    std::string text;
    if (!TraceDecode<Size>(op, ea, true, text)) return false;
    out.text = Sized<Size>(Name) + " #" + HexDollar(q) + "," + text;
    if (!out.explainWanted) return true;
    if (!ea.Has(kAlterable)) return Refuse(out, kInvalid);
    if (ea.isAddrReg) {
        tOperand whole = ea;
        whole.value = *ea.reg;
        out.explain = Applied<Op, tLong>(q, whole, View<tLong>(whole, text), HexH(q));
    } else {
        out.explain = Applied<Op, Size>(q, ea, View<Size>(ea, text), HexH(q));
    }
    out.operand = SizeName<Size>();
    return true;
}

// ADDX, SUBX, ABCD, SBCD: "add(1,D1=FFh,D0=1h):=1h" with X set; the memory
// form names its registers "-(A1)" and shows the operands read there.
template <class Size, uint32_t (*Run)(uint32_t, uint32_t, uint16_t&), const char* Name, const char* VerbText,
          bool kSized, bool kShowsX>
bool TracePair(uint16_t op, tTraceOut& out) {
    const unsigned rx = (op >> 9) & 7, ry = op & 7;
    const bool memory = op & 8;
    const auto name = [memory](unsigned n) {
        return memory ? "-(A" + std::to_string(n) + ")" : DataRegister(n);
    };
    out.text = (kSized ? Sized<Size>(Name) : std::string(Name)) + " " + name(ry) + "," + name(rx);
    if (!out.explainWanted) return true;
    uint32_t s = cpu.D[ry] & Size::kMask, d = cpu.D[rx] & Size::kMask;
    if (memory) {
        const auto step = [](unsigned n) { return Size::kBytes == 1 && n == 7 ? 2u : Size::kBytes; };
        const uint32_t ay = cpu.A[ry] - step(ry);
        const uint32_t ax = (rx == ry ? ay : cpu.A[rx]) - step(rx);
        if (!ReadMemory<Size>(ay, s) || !ReadMemory<Size>(ax, d)) return false;
    }
    uint16_t sr = cpu.SR;
    const uint32_t r = Run(s, d, sr);
    out.explain = std::string(VerbText) + "(" + (kShowsX && (cpu.SR & M68K_X) ? "1," : "") + name(ry) + "=" +
                  SizedH<Size>(s) + "," + name(rx) + "=" + SizedH<Size>(d) + "):=" + SizedH<Size>(r);
    out.operand = SizeName<Size>();
    return true;
}

template <class Size>
bool TraceCmpm(uint16_t op, tTraceOut& out) {
    const unsigned rx = (op >> 9) & 7, ry = op & 7;
    const std::string ax = "A" + std::to_string(rx), ay = "A" + std::to_string(ry);
    out.text = Sized<Size>("CMPM") + " (" + ay + ")+,(" + ax + ")+";
    if (!out.explainWanted) return true;
    const auto step = [](unsigned n) { return Size::kBytes == 1 && n == 7 ? 2u : Size::kBytes; };
    const uint32_t from = cpu.A[ry];
    const uint32_t to = rx == ry ? from + step(ry) : cpu.A[rx];
    uint32_t s = 0, d = 0;
    if (!ReadMemory<Size>(from, s) || !ReadMemory<Size>(to, d)) return false;
    uint16_t sr = cpu.SR;
    tCmp<Size>::Run(s, d, sr);
    out.explain =
        "cmp([" + ay + "]=" + SizedH<Size>(s) + ",[" + ax + "]=" + SizedH<Size>(d) + ")=" + CcrText(sr);
    out.operand = SizeName<Size>();
    return true;
}

// ADDA, SUBA, CMPA: the source as ".sw" (a word, sign-extended) or ".l",
// an immediate as its signed value; An as it stands before any update.
template <template <class> class Op, class Size, const char* Name>
bool TraceAddressArithmetic(uint16_t op, tTraceOut& out) {
    tOperand ea;
    std::string text;
    if (!TraceDecode<Size>(op, ea, true, text)) return false;
    const unsigned n = (op >> 9) & 7;
    const std::string an = AddrRegister(n);
    out.text = Sized<Size>(Name) + ' ' + text + "," + an;
    if (!out.explainWanted) return true;
    const uint32_t value = SignExtend<Size>(ea.value);
    const std::string source = ea.mode == kModeImmediate ? SignedHexH(static_cast<int32_t>(value))
                                                         : Shown(ea, text, Size::kBytes == 2 ? ".sw" : ".l");
    const uint32_t reg = cpu.A[n];
    uint16_t sr = cpu.SR;
    const uint32_t r = Op<tLong>::Run(value, reg, sr);
    // CMPA shows the subtraction's own X too.
    out.explain =
        Verb<Op<tLong>>() + source + "," + an +
        (Op<tLong>::kWrites ? "):=" + HexH(r) : ")=" + CcrText(SubFlags<tLong>(value, reg, reg - value)));
    out.operand = Size::kBytes == 2 ? "sword" : "dword";
    return true;
}

// NEG, NEGX, NOT, NBCD "neg([5000h].b=1h):=FFh"; CLR "set(D0.l):=0"; TAS
// "tstsem(D0.b=5h)=xnzvc".
template <class Op, class Size, const char* Name, bool kSized = true>
bool TraceUnary(uint16_t op, tTraceOut& out) {
    tOperand ea;
    std::string text;
    if (!TraceDecode<Size>(op, ea, true, text)) return false;
    out.text = (kSized ? Sized<Size>(Name) : std::string(Name)) + ' ' + text;
    if (!out.explainWanted) return true;
    constexpr bool kClear = std::is_same_v<Op, tClr<Size>>;
    if (!ea.Has(kDataAlterable)) return Refuse(out, kClear ? "invalid addrmod" : kInvalid);
    uint16_t sr = cpu.SR;
    const uint32_t r = Op::Run(ea.value, sr);
    if constexpr (kClear)
        out.explain = "set(" + Shown(ea, text, SizeSuffix<Size>()) + "):=0";
    else if constexpr (!Op::kWrites || std::is_same_v<Op, tTas>)
        out.explain = Verb<Op>() + View<Size>(ea, text) + ")=" + CcrText(sr);
    else
        out.explain = Verb<Op>() + View<Size>(ea, text) + "):=" + SizedH<Size>(r);
    out.operand = SizeName<Size>();
    return true;
}

template <class Size>
bool TraceTst(uint16_t op, tTraceOut& out) {
    tOperand ea;
    std::string text;
    if (!TraceDecode<Size>(op, ea, true, text)) return false;
    out.text = Sized<Size>(kTST) + ' ' + text;
    if (!out.explainWanted) return true;
    if (ea.mode == kModePCDisp || ea.mode == kModePCIndex) return Refuse(out, kInvalid);
    out.explain = "test(" + View<Size>(ea, text) + ")=" + CcrText(LogicFlags<Size>(cpu.SR, ea.value));
    out.operand = SizeName<Size>();
    return true;
}

template <class Size>
bool TraceCmp(uint16_t op, tTraceOut& out) {
    tOperand ea;
    std::string text;
    if (!TraceDecode<Size>(op, ea, true, text)) return false;
    const std::string dn = DataRegister(op >> 9);
    out.text = Sized<Size>(kCMP) + ' ' + text + "," + dn;
    if (!out.explainWanted) return true;
    const uint32_t reg = DataRegisterOf<Size>(op) & Size::kMask;
    uint16_t sr = cpu.SR;
    tCmp<Size>::Run(ea.value, reg, sr);
    out.explain = "cmp(" + View<Size>(ea, text) + "," + dn + "=" + SizedH<Size>(reg) + ")=" + CcrText(sr);
    out.operand = SizeName<Size>();
    return true;
}

// MULU, MULS, DIVU, DIVS, CHK <ea>,Dn: a word source, data operands only.
// Answers the register's name, or empty when the explanation ends here.
std::string WordSourceText(uint16_t op, const char* name, tTraceOut& out, tOperand& ea, std::string& view) {
    std::string text;
    if (!TraceDecode<tWord>(op, ea, true, text)) return {};
    const std::string dn = DataRegister(op >> 9);
    out.text = std::string(name) + ".W " + text + "," + dn;
    if (!out.explainWanted) return {};
    if (!ea.Has(kData)) {
        Refuse(out, kInvalid);
        return {};
    }
    view = View<tWord>(ea, text);
    return dn;
}

template <bool kSigned>
bool TraceMultiply(uint16_t op, tTraceOut& out) {
    tOperand ea;
    std::string view;
    const std::string dn = WordSourceText(op, kSigned ? "MULS" : "MULU", out, ea, view);
    if (dn.empty()) return !out.text.empty() && out.explain.empty();
    const uint32_t multiplier = DataRegisterOf<tWord>(op) & 0xFFFF;
    const uint32_t product =
        kSigned ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(ea.value)) *
                                        static_cast<int32_t>(static_cast<int16_t>(multiplier)))
                : multiplier * ea.value;
    out.explain = std::string(kSigned ? "imul(" : "mul(") + view + "," + dn + "=" +
                  SizedH<tWord>(multiplier) + "):=" + HexH(product);
    out.operand = "word";
    return true;
}

template <bool kSigned>
bool TraceDivide(uint16_t op, tTraceOut& out) {
    tOperand ea;
    std::string view;
    const std::string dn = WordSourceText(op, kSigned ? "DIVS" : "DIVU", out, ea, view);
    if (dn.empty()) return !out.text.empty() && out.explain.empty();
    if (ea.value == 0) return Refuse(out, "divide by zero");
    // An overflow is no failure: the division runs, sets V and leaves Dn.
    out.operand = "word";
    const uint32_t dividend = DataRegisterOf<tWord>(op);
    uint32_t result = 0;
    if (!Quotient<kSigned>(dividend, ea.value, result)) {
        out.explain = "overflow";
        return true;
    }
    out.explain = std::string(kSigned ? "idiv(" : "div(") + view + "," + dn + "=" + HexH(dividend) +
                  "):=" + HexH(result);
    return true;
}

bool TraceChk(uint16_t op, tTraceOut& out) {
    tOperand ea;
    std::string view;
    const std::string dn = WordSourceText(op, "CHK", out, ea, view);
    if (dn.empty()) return !out.text.empty() && out.explain.empty();
    const auto value = static_cast<int16_t>(DataRegisterOf<tWord>(op));
    out.explain = "bounds(" + view + ">=[" + dn + "=" + SizedH<tWord>(static_cast<uint32_t>(value)) +
                  "]>=0)=" + (value < 0 || value > static_cast<int16_t>(ea.value) ? "false" : "true");
    out.operand = "word";
    return true;
}

bool TraceMoveFromSR(uint16_t op, tTraceOut& out) {
    tOperand ea;
    std::string text;
    if (!TraceDecode<tWord>(op, ea, true, text)) return false;
    out.text = "MOVE SR," + text;
    if (!out.explainWanted) return true;
    if (!ea.Has(kDataAlterable)) return Refuse(out, kInvalid);
    out.explain = "mov(SR," + View<tWord>(ea, text) + "):=" + HexH(cpu.SR & cpu.SRMask);
    out.operand = "word";
    return true;
}

// MOVE <ea>,CCR "mov(D0.w=FFh,MathFlags)=XNZVC"; MOVE <ea>,SR, privileged,
// shows the whole SR it loads.
template <bool kWholeSR>
bool TraceMoveToSR(uint16_t op, tTraceOut& out) {
    tOperand ea;
    std::string text;
    if (!TraceDecode<tWord>(op, ea, true, text)) return false;
    out.text = "MOVE " + text + (kWholeSR ? ",SR" : ",CCR");
    if (!out.explainWanted) return true;
    if (!ea.Has(kData)) return Refuse(out, kInvalid);
    if (kWholeSR && !(cpu.SR & M68K_S)) return Refuse(out, "supervisor error");
    out.explain = "mov(" + View<tWord>(ea, text) +
                  (kWholeSR ? ",Flags)=" + SrText(ea.value) : ",MathFlags)=" + CcrText(ea.value & M68K_CCR));
    out.operand = "word";
    return true;
}

// ANDI, ORI, EORI to CCR or SR: the flags as they will stand.
template <tSRLogic Logic, bool kWholeSR, const char* Name>
bool TraceImmediateSR(uint16_t, tTraceOut& out) {
    uint16_t imm = 0;
    if (!access.FetchWord(imm)) return false;
    if (!kWholeSR) imm = static_cast<uint16_t>(imm & 0xFF);
    out.text =
        std::string(Name) + (kWholeSR ? ".W #" + HexDollar(imm) + ",SR" : ".B #" + HexDollar(imm) + ",CCR");
    if (!out.explainWanted) return true;
    if (kWholeSR && !(cpu.SR & M68K_S)) return Refuse(out, "supervisor error");
    static const char* const kVerbs[] = {"and(", "or(", "xor("};
    const uint16_t sr = cpu.SR;
    const uint16_t bits = kWholeSR ? imm : static_cast<uint16_t>(imm & M68K_CCR);
    uint16_t after = sr;
    switch (Logic) {
    case tSRLogic::And: after = static_cast<uint16_t>(sr & (kWholeSR ? bits : bits | 0xFF00)); break;
    case tSRLogic::Or: after = static_cast<uint16_t>(sr | bits); break;
    case tSRLogic::Eor: after = static_cast<uint16_t>(sr ^ bits); break;
    }
    after = static_cast<uint16_t>(after & cpu.SRMask);
    out.explain = std::string(kVerbs[static_cast<unsigned>(Logic)]) + HexH(imm) +
                  (kWholeSR ? ",Flags)=" + SrText(after) : ",MathFlags)=" + CcrText(after));
    out.operand = "n/a";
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
    Install(0xFFC0, 0x0000 | s, Immediate<tOr, Size>, TraceImmediate<tOr, Size, kORI>);
    Install(0xFFC0, 0x0200 | s, Immediate<tAnd, Size>, TraceImmediate<tAnd, Size, kANDI>);
    Install(0xFFC0, 0x0400 | s, Immediate<tSub, Size>, TraceImmediate<tSub, Size, kSUBI>);
    Install(0xFFC0, 0x0600 | s, Immediate<tAdd, Size>, TraceImmediate<tAdd, Size, kADDI>);
    Install(0xFFC0, 0x0A00 | s, Immediate<tEor, Size>, TraceImmediate<tEor, Size, kEORI>);
    Install(0xFFC0, 0x0C00 | s, Immediate<tCmp, Size>, TraceImmediate<tCmp, Size, kCMPI>);
    // NEGX, CLR, NEG, NOT, TST <ea>
    Install(0xFFC0, 0x4000 | s, Unary<tNegx<Size>, Size>, TraceUnary<tNegx<Size>, Size, kNEGX>);
    Install(0xFFC0, 0x4200 | s, Unary<tClr<Size>, Size>, TraceUnary<tClr<Size>, Size, kCLR>);
    Install(0xFFC0, 0x4400 | s, Unary<tNeg<Size>, Size>, TraceUnary<tNeg<Size>, Size, kNEG>);
    Install(0xFFC0, 0x4600 | s, Unary<tNot<Size>, Size>, TraceUnary<tNot<Size>, Size, kNOT>);
    Install(0xFFC0, 0x4A00 | s, Tst<Size>, TraceTst<Size>);
    // ADDQ, SUBQ #q,<ea>
    Install(0xF1C0, 0x5000 | s, Quick<tAdd, Size>, TraceQuick<tAdd, Size, kADDQ>);
    Install(0xF1C0, 0x5100 | s, Quick<tSub, Size>, TraceQuick<tSub, Size, kSUBQ>);
    // OR, SUB, CMP, EOR, AND, ADD between <ea> and Dn (both directions)
    Install(0xF0C0, 0x8000 | s, DnEa<tOr, Size, true>, TraceDnEa<tOr, Size, true, kOR>);
    Install(0xF0C0, 0x9000 | s, DnEa<tSub, Size, false>, TraceDnEa<tSub, Size, false, kSUB>);
    Install(0xF1C0, 0xB000 | s, Cmp<Size>, TraceCmp<Size>);
    Install(0xF1C0, 0xB100 | s, Eor<Size>, TraceEor<Size>);
    Install(0xF0C0, 0xC000 | s, DnEa<tAnd, Size, true>, TraceDnEa<tAnd, Size, true, kAND>);
    Install(0xF0C0, 0xD000 | s, DnEa<tAdd, Size, false>, TraceDnEa<tAdd, Size, false, kADD>);
    // CMPM over EOR's address-register encodings
    Install(0xF1F8, 0xB108 | s, Cmpm<Size>, TraceCmpm<Size>);
}

} // namespace

void InstallArithmetic() {
    InstallSized<tByte>();
    InstallSized<tWord>();
    InstallSized<tLong>();
    // SUBX, ADDX, SBCD, ABCD over the register-pair encodings of SUB, ADD, OR, AND
    static constexpr char kADDX[] = "ADDX", kSUBX[] = "SUBX", kABCD[] = "ABCD", kSBCD[] = "SBCD";
    static constexpr char kAdd[] = "add", kSub[] = "sub", kAddDec[] = "adddec", kSubDec[] = "subdec";
    Install(0xF1F0, 0x9100, Pair<tByte, SubExtended<tByte>>,
            TracePair<tByte, SubExtended<tByte>, kSUBX, kSub, true, true>);
    Install(0xF1F0, 0x9140, Pair<tWord, SubExtended<tWord>>,
            TracePair<tWord, SubExtended<tWord>, kSUBX, kSub, true, true>);
    Install(0xF1F0, 0x9180, Pair<tLong, SubExtended<tLong>>,
            TracePair<tLong, SubExtended<tLong>, kSUBX, kSub, true, true>);
    Install(0xF1F0, 0xD100, Pair<tByte, AddExtended<tByte>>,
            TracePair<tByte, AddExtended<tByte>, kADDX, kAdd, true, true>);
    Install(0xF1F0, 0xD140, Pair<tWord, AddExtended<tWord>>,
            TracePair<tWord, AddExtended<tWord>, kADDX, kAdd, true, true>);
    Install(0xF1F0, 0xD180, Pair<tLong, AddExtended<tLong>>,
            TracePair<tLong, AddExtended<tLong>, kADDX, kAdd, true, true>);
    Install(0xF1F0, 0xC100, Pair<tByte, Abcd>, TracePair<tByte, Abcd, kABCD, kAddDec, false, false>);
    Install(0xF1F0, 0x8100, Pair<tByte, Sbcd>, TracePair<tByte, Sbcd, kSBCD, kSubDec, false, false>);

    // ADDA, SUBA, CMPA <ea>,An
    Install(0xF1C0, 0xD0C0, AddressArithmetic<tAdd, tWord>, TraceAddressArithmetic<tAdd, tWord, kADDA>);
    Install(0xF1C0, 0xD1C0, AddressArithmetic<tAdd, tLong>, TraceAddressArithmetic<tAdd, tLong, kADDA>);
    Install(0xF1C0, 0x90C0, AddressArithmetic<tSub, tWord>, TraceAddressArithmetic<tSub, tWord, kSUBA>);
    Install(0xF1C0, 0x91C0, AddressArithmetic<tSub, tLong>, TraceAddressArithmetic<tSub, tLong, kSUBA>);
    Install(0xF1C0, 0xB0C0, AddressArithmetic<tCmp, tWord>, TraceAddressArithmetic<tCmp, tWord, kCMPA>);
    Install(0xF1C0, 0xB1C0, AddressArithmetic<tCmp, tLong>, TraceAddressArithmetic<tCmp, tLong, kCMPA>);

    // MULU, MULS, DIVU, DIVS, CHK <ea>,Dn
    Install(0xF1C0, 0xC0C0, Multiply<false>, TraceMultiply<false>);
    Install(0xF1C0, 0xC1C0, Multiply<true>, TraceMultiply<true>);
    Install(0xF1C0, 0x80C0, Divide<false>, TraceDivide<false>);
    Install(0xF1C0, 0x81C0, Divide<true>, TraceDivide<true>);
    Install(0xF1C0, 0x4180, Chk, TraceChk);

    // TAS, NBCD, and the status-register moves
    Install(0xFFC0, 0x4AC0, Unary<tTas, tByte>, TraceUnary<tTas, tByte, kTAS, false>);
    Install(0xFFC0, 0x4800, Unary<tNbcd, tByte>, TraceUnary<tNbcd, tByte, kNBCD, false>);
    Install(0xFFC0, 0x40C0, MoveFromSR, TraceMoveFromSR);
    Install(0xFFC0, 0x44C0, MoveToSR<false>, TraceMoveToSR<false>);
    Install(0xFFC0, 0x46C0, MoveToSR<true>, TraceMoveToSR<true>);
    Install(0xFFFF, 0x003C, ImmediateSR<tSRLogic::Or, false>, TraceImmediateSR<tSRLogic::Or, false, kORI>);
    Install(0xFFFF, 0x007C, ImmediateSR<tSRLogic::Or, true>, TraceImmediateSR<tSRLogic::Or, true, kORI>);
    Install(0xFFFF, 0x023C, ImmediateSR<tSRLogic::And, false>, TraceImmediateSR<tSRLogic::And, false, kANDI>);
    Install(0xFFFF, 0x027C, ImmediateSR<tSRLogic::And, true>, TraceImmediateSR<tSRLogic::And, true, kANDI>);
    Install(0xFFFF, 0x0A3C, ImmediateSR<tSRLogic::Eor, false>, TraceImmediateSR<tSRLogic::Eor, false, kEORI>);
    Install(0xFFFF, 0x0A7C, ImmediateSR<tSRLogic::Eor, true>, TraceImmediateSR<tSRLogic::Eor, true, kEORI>);
}

} // namespace velmoran::m68k
