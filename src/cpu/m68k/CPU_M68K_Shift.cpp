// The 68000's shifts and rotates (ASd, LSd, ROXd, ROd on a data register at
// every size, and on a memory word by one) and the bit operations BTST,
// BCHG, BCLR and BSET with a static or a register bit number. The kind and
// direction come from the opcode's fields, so one handler serves each shape.
#include "cpu/m68k/CPU_M68K_Core.h"
#include "cpu/m68k/CPU_M68K_Text.h"

#include <cstdint>

namespace velmoran::m68k {

namespace {

// One routine, Shift, computes result and flags for the shifts and rotates, and both halves of
// each instruction use it. The execute halves decode the opcode, call it on a copy of SR, then
// store the result and the new SR. The trace halves call it on a throwaway copy, so the
// explanation shows the result without changing the CPU. The bit operations follow the same split
// around ApplyBit and BitAccepted. InstallShifts binds each execute and trace pair to its opcode
// pattern. The enumerators equal the opcode's two-bit kind field, which is passed in uncast and
// also indexes the name tables.
enum tShiftKind : unsigned { kArithmetic = 0, kLogical = 1, kRotateExtend = 2, kRotate = 3 };

// Shifts A by K (0-63) at the size and answers the result with the new SR.
// Counts at or above the width are worked out, never handed to a host shift.
template <class Size>
uint32_t Shift(unsigned kind, bool left, uint32_t a, unsigned k, uint16_t& sr) {
    // The work is done in 64 bits, so a long can be shifted by up to 32 and ROXd can hold its
    // 33-bit value without an undefined host shift.
    constexpr unsigned n = Size::kBits;
    constexpr uint64_t mask = Size::kMask;
    a &= Size::kMask;
    const bool x = sr & M68K_X;
    // N, Z, V and C start clear and are added below. X and the remaining SR bits carry over unless
    // setsX replaces X.
    uint16_t f = static_cast<uint16_t>(sr & ~kNZVC);
    uint64_t r = a;
    bool carry = false;
    bool overflow = false;
    bool setsX = kind != kRotate;
    // A register count can be zero. The value and X then stay, N and Z still follow the value, and
    // C is cleared, except that the rotates through X copy X into C.
    if (k == 0) {
        carry = kind == kRotateExtend && x;
        setsX = false;
    } else {
        switch (kind) {
        case kArithmetic:
        case kLogical:
            if (left) {
                r = k >= n ? 0 : (uint64_t{a} << k) & mask;
                // C is the last bit pushed out, bit n - k of the original. For a byte of 81h, a
                // count of 8 gives 0 with C from bit 0, and a count of 9 gives C clear.
                carry = k <= n && ((uint64_t{a} >> (n - k)) & 1);
                if (kind == kArithmetic) {
                    if (k < n) {
                        // V is set if the sign bit changes at any step, which means the top k + 1
                        // bits are not all alike. For a byte shifted by 1, top is C0h: 40h gives V
                        // set, while C0h gives V clear.
                        const uint64_t top = ((uint64_t{1} << (k + 1)) - 1) << (n - k - 1);
                        overflow = (a & top) != 0 && (a & top) != top;
                    } else {
                        // At n or more shifts zeros have reached the sign bit, so any set bit must
                        // have changed it along the way.
                        overflow = a != 0;
                    }
                }
            } else {
                const bool msb = a & Size::kSign;
                const bool fill = kind == kArithmetic && msb;
                if (k >= n)
                    r = fill ? mask : 0;
                else
                    r = ((uint64_t{a} >> k) | (fill ? (mask << (n - k)) : 0)) & mask;
                // Past the width only copies of the fill leave the register: ASR of byte 80h by 10
                // gives FFh with C set, LSR gives 0 with C clear.
                carry = k <= n ? ((uint64_t{a} >> (k - 1)) & 1) : fill;
            }
            break;
        case kRotate: {
            const unsigned s = k % n;
            // A whole number of turns leaves the value alone, and must skip the shift by n - s,
            // which would be a 32-bit shift of a 32-bit value for a long.
            r = s == 0 ? a
                : left ? ((uint64_t{a} << s) | (a >> (n - s))) & mask
                       : ((uint64_t{a} >> s) | (uint64_t{a} << (n - s))) & mask;
            // C is the bit that wrapped round last, found at the end it entered. It is taken even
            // after full turns: ROL of byte 81h by 8 leaves 81h and sets C.
            carry = left ? (r & 1) : (r >> (n - 1)) & 1;
            break;
        }
        default: {
            // X sits above the MSB: an (n + 1)-bit rotation.
            const unsigned s = k % (n + 1);
            // With X clear, ROXL of byte 80h by 1 turns 080h into 100h: the result is 0 and the
            // ninth bit becomes both C and X. A byte count of 9 is a full turn.
            const uint64_t wide = (uint64_t{x} << n) | a;
            const uint64_t wideMask = (uint64_t{1} << (n + 1)) - 1;
            const uint64_t rotated =
                s == 0 ? wide
                       : (left ? (wide << s) | (wide >> (n + 1 - s)) : (wide >> s) | (wide << (n + 1 - s))) &
                             wideMask;
            r = rotated & mask;
            carry = (rotated >> n) & 1;
            break;
        }
        }
    }
    f |= FlagsNZ<Size>(static_cast<uint32_t>(r));
    if (carry) f |= M68K_C;
    if (overflow) f |= M68K_V;
    // X copies C for the shifts and the rotates through X. ROd and a zero count leave it as it
    // was.
    if (setsX) f = static_cast<uint16_t>((f & ~M68K_X) | (carry ? M68K_X : 0));
    sr = f;
    return static_cast<uint32_t>(r);
}

// 1110 ccc d ss i tt yyy: count ccc (0 = 8), or register ccc modulo 64.
template <class Size>
bool ShiftRegister(uint16_t op) {
    const unsigned field = (op >> 9) & 7;
    // In the immediate form a field of 0 means 8, so only the register form can yield a zero
    // count, for example from a register holding 64.
    const unsigned count = op & 0x20 ? cpu.D[field] & 63 : (field ? field : 8);
    uint32_t& dy = cpu.D[op & 7];
    uint16_t sr = cpu.SR;
    const uint32_t r = Shift<Size>((op >> 3) & 3, op & 0x100, dy, count, sr);
    // Bits above the operand size survive: LSR.B by 4 on 12345678h leaves 12345607h.
    dy = (dy & ~Size::kMask) | r;
    cpu.SR = sr;
    return true;
}

// 1110 0tt d 11 eeeeee: a memory word by one.
bool ShiftMemory(uint16_t op) {
    tOperand ea;
    if (!Decode<tWord>(op, ea, true)) return false;
    if (!ea.Has(kMemoryAlterable)) return RaiseBadAddressing();
    uint16_t sr = cpu.SR;
    // SR is stored only after the write succeeds, so a failed write leaves the flags unchanged.
    if (!WriteBack<tWord>(ea, Shift<tWord>((op >> 9) & 3, op & 0x100, ea.value, 1, sr))) return false;
    cpu.SR = sr;
    return true;
}

const char* ShiftName(unsigned kind, bool left) {
    static const char* const kNames[4][2] = {
        {"ASR", "ASL"}, {"LSR", "LSL"}, {"ROXR", "ROXL"}, {"ROR", "ROL"}};
    return kNames[kind & 3][left ? 1 : 0];
}

// "sal(3,D1.b=40h):=0h"; the rotations through X show X as it stands.
template <class Size>
std::string ShiftExplanation(unsigned kind, bool left, unsigned count, const std::string& view, uint32_t a) {
    static const char* const kVerbs[4][2] = {
        {"sar(", "sal("}, {"shr(", "shl("}, {"ror(", "rol("}, {"ror(", "rol("}};
    uint16_t sr = cpu.SR;
    const uint32_t r = Shift<Size>(kind, left, a, count, sr);
    const std::string x = (cpu.SR & M68K_X) ? "XF=1" : "XF=0";
    std::string inner = std::to_string(count) + "," + view;
    // Both rotate kinds share the same verbs, so the XF term tells them apart. It stands on the
    // side where X enters: after the operand going left, before it going right.
    if (kind == kRotateExtend) inner = left ? inner + "," + x : std::to_string(count) + "," + x + "," + view;
    return kVerbs[kind & 3][left ? 1 : 0] + inner + "):=" + SizedH<Size>(r);
}

template <class Size>
bool TraceShiftRegister(uint16_t op, tTraceOut& out) {
    const unsigned field = (op >> 9) & 7, kind = (op >> 3) & 3;
    const bool left = op & 0x100;
    // This must match the count rule of ShiftRegister, or the trace would explain a different
    // shift from the one executed.
    const unsigned count = op & 0x20 ? cpu.D[field] & 63 : (field ? field : 8);
    const std::string dy = DataRegister(op);
    out.text = Sized<Size>(ShiftName(kind, left)) + " " +
               (op & 0x20 ? DataRegister(field) : "#" + HexDollar(count)) + "," + dy;
    if (!out.explainWanted) return true;
    const uint32_t a = cpu.D[op & 7] & Size::kMask;
    out.explain =
        ShiftExplanation<Size>(kind, left, count, dy + SizeSuffix<Size>() + "=" + SizedH<Size>(a), a);
    out.operand = SizeName<Size>();
    return true;
}

bool TraceShiftMemory(uint16_t op, tTraceOut& out) {
    const unsigned kind = (op >> 9) & 3;
    const bool left = op & 0x100;
    tOperand ea;
    std::string text;
    if (!TraceDecode<tWord>(op, ea, true, text)) return false;
    out.text = Sized<tWord>(ShiftName(kind, left)) + " 1," + text;
    if (!out.explainWanted) return true;
    out.explain = ShiftExplanation<tWord>(kind, left, 1, View<tWord>(ea, text), ea.value);
    // Refuse replaces the explanation just built with its reason; the disassembled text stays.
    if (!ea.Has(kMemoryAlterable)) return Refuse(out, "illegal addrmode");
    out.operand = "word";
    return true;
}

// --- Bit operations ---------------------------------------------------------------------------
// A data register is a long (bit number modulo 32), memory a byte (modulo 8).
// Z shows the bit's old value inverted; no other flag changes.

enum class tBitOp : unsigned { Test, Change, Clear, Set };

// Bit is a mask with one bit set, not a bit number. Test falls to the default and returns the
// value unchanged.
uint32_t ApplyBit(tBitOp kind, uint32_t value, uint32_t bit) {
    switch (kind) {
    case tBitOp::Change: return value ^ bit;
    case tBitOp::Clear: return value & ~bit;
    case tBitOp::Set: return value | bit;
    default: return value;
    }
}

// BTST reads any data operand (the register form even an immediate); the
// others write, so they need data alterable.
template <tBitOp Kind, bool kStatic>
bool BitAccepted(const tOperand& ea) {
    return Kind == tBitOp::Test ? ea.Has(kData) && !(kStatic && ea.mode == kModeImmediate)
                                : ea.Has(kDataAlterable);
}

template <tBitOp Kind, bool kStatic>
bool Bit(uint16_t op) {
    uint32_t number = 0;
    if constexpr (kStatic) {
        uint16_t w = 0;
        // The bit number's word precedes the extension words of the effective address, so it must
        // be fetched before Decode.
        if (!access.FetchWord(w)) return false;
        number = w & 0xFF;
    } else {
        number = cpu.D[(op >> 9) & 7];
    }
    bool wasSet = false;
    // Registers are handled apart because Decode is used here at byte size, while a register
    // operand needs all 32 bits.
    if (((op >> 3) & 7) == 0) {
        uint32_t& reg = cpu.D[op & 7];
        const uint32_t bit = 1u << (number & 31);
        wasSet = reg & bit;
        reg = ApplyBit(Kind, reg, bit);
    } else {
        tOperand ea;
        if (!Decode<tByte>(op, ea, true)) return false;
        if (!BitAccepted<Kind, kStatic>(ea)) return RaiseBadAddressing();
        // Only the low three bits of the number count for memory: number 10 selects bit 2, mask
        // 04h.
        const uint32_t bit = 1u << (number & 7);
        wasSet = ea.value & bit;
        // BTST stores nothing, so the pending address register update is committed directly
        // instead of going through WriteBack.
        if (Kind == tBitOp::Test)
            ea.Commit();
        else if (!WriteBack<tByte>(ea, ApplyBit(Kind, ea.value, bit)))
            return false;
    }
    cpu.SR = static_cast<uint16_t>((cpu.SR & ~M68K_Z) | (wasSet ? 0 : M68K_Z));
    return true;
}

template <tBitOp Kind, bool kStatic>
bool TraceBit(uint16_t op, tTraceOut& out) {
    static const char* const kNames[] = {"BTST", "BCHG", "BCLR", "BSET"};
    static const char* const kVerbs[] = {"bitTst(", "bitTstInv(", "bitTstClr(", "bitTstSet("};
    uint32_t number = 0;
    std::string numberText;
    if constexpr (kStatic) {
        uint16_t w = 0;
        if (!access.FetchWord(w)) return false;
        number = w & 0xFF;
        numberText = "#" + HexDollar(number);
    } else {
        number = cpu.D[(op >> 9) & 7];
        numberText = DataRegister(op >> 9);
    }
    tOperand ea;
    std::string text;
    if (!TraceDecode<tByte>(op, ea, true, text)) return false;
    out.text = std::string(kNames[static_cast<unsigned>(Kind)]) + " " + numberText + "," + text;
    if (!out.explainWanted) return true;
    const bool inRegister = ea.reg != nullptr;
    if (!inRegister && !BitAccepted<Kind, kStatic>(ea)) return Refuse(out, "invalid addrmod");
    // The text keeps the number as encoded, while the explanation shows it reduced: #$A on memory
    // is explained as bit 2.
    const unsigned bit = number & (inRegister ? 31 : 7);
    // The register is read in full, since the byte-sized decode would not cover bits 8 to 31.
    const uint32_t value = inRegister ? *ea.reg : ea.value;
    out.explain = std::string(kVerbs[static_cast<unsigned>(Kind)]) + std::to_string(bit) + "," +
                  Shown(ea, text, inRegister ? ".l" : ".b") +
                  ")=" + ((value >> bit) & 1 ? "off,z=0" : "ON,Z=1");
    out.operand = inRegister ? "dword" : "byte";
    return true;
}

template <tBitOp Kind>
void InstallBit() {
    // The operation sits in opcode bits 7-6 in tBitOp's order, so the enumerators must keep their
    // values. Set gives C0h, hence patterns 08C0h and 01C0h.
    const auto k = static_cast<uint16_t>(static_cast<unsigned>(Kind) << 6);
    Install(0xFFC0, 0x0800 | k, Bit<Kind, true>, TraceBit<Kind, true>);
    // Mode 001 of the register form is MOVEP.
    InstallIf(0xF1C0, 0x0100 | k, Bit<Kind, false>, TraceBit<Kind, false>,
              [](uint16_t w) { return ((w >> 3) & 7) != 1; });
}

} // namespace

void InstallShifts() {
    Install(0xF0C0, 0xE000, ShiftRegister<tByte>, TraceShiftRegister<tByte>);
    Install(0xF0C0, 0xE040, ShiftRegister<tWord>, TraceShiftRegister<tWord>);
    Install(0xF0C0, 0xE080, ShiftRegister<tLong>, TraceShiftRegister<tLong>);
    // Size field 11 marks the memory form, so it cannot overlap the three register patterns. The
    // mask also requires bit 11 clear, leaving two bits for the kind.
    Install(0xF8C0, 0xE0C0, ShiftMemory, TraceShiftMemory);
    InstallBit<tBitOp::Test>();
    InstallBit<tBitOp::Change>();
    InstallBit<tBitOp::Clear>();
    InstallBit<tBitOp::Set>();
}

} // namespace velmoran::m68k
