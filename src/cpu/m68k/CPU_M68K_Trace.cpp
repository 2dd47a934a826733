/*
 * Turns one 68000 instruction into text by running the trace handler that its opcode selects in
 * traceTable. Disassemble saves the registers, points PC at the requested address, swaps the
 * global access table to the tracing accessors, runs the handler and puts everything back. Fetches
 * advance PC and collect the instruction's bytes on the way, while the text helpers format
 * operands, conditions and flags from the live registers. Since cpu, access, byteCount and
 * byteText are all shared globals, a trace must finish before another trace or any execution
 * starts.
 */
#include "cpu/m68k/CPU_M68K_Trace.h"

#include "cpu/m68k/CPU_M68K_Core.h"
#include "cpu/m68k/CPU_M68K_Text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace velmoran::m68k {

namespace {

// --- The tracer's accessors -------------------------------------------------------------------
// Fetches read through the host's reporting read and count the instruction's
// bytes; data reads are debugger reads at the address given, even when odd,
// so they show what the instruction uses; writes are discarded.

uint8_t byteCount = 0;
std::string byteText;

// Answers false when the host has set no ReadByteEx callback or when the callback refuses the
// address. The value is preset to FF, and the address is wrapped to the CPU's address bus before
// the host sees it.
bool PeekByte(uint32_t addr, uint8_t& value, bool debug) {
    value = 0xFF;
    return cpu.ReadByteEx && cpu.ReadByteEx(addr & cpu.AddressMask, value, debug);
}

// Assembles the bytes high byte first. On a failure part way, PC and byteCount keep the bytes
// already read, but value and byteText stay untouched: an opcode whose second byte is unreadable
// counts as length 1 and adds no digits.
bool TraceFetch(unsigned bytes, uint32_t& value) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        uint8_t b = 0;
        if (!PeekByte(cpu.PC, b, false)) return false;
        cpu.PC = (cpu.PC + 1) & cpu.AddressMask;
        ++byteCount;
        v = (v << 8) | b;
    }
    // Eight digits and the terminator are the most a fetch needs, so bytes must not exceed 4. The
    // width pads with zeros: a word of 4E prints as 004E.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%0*X", static_cast<int>(bytes * 2), v);
    byteText += digits;
    value = v;
    return true;
}

bool TraceFetchWord(uint16_t& value) {
    uint32_t v = 0;
    if (!TraceFetch(2, v)) return false;
    value = static_cast<uint16_t>(v);
    return true;
}

bool TraceFetchLong(uint32_t& value) { return TraceFetch(4, value); }

// Reads big-endian, byte by byte, so an odd address or one that wraps at the top of the address
// space needs no special case. Unlike a fetch, it moves neither PC nor byteCount.
template <unsigned Bytes>
bool TraceRead(uint32_t addr, uint32_t& value) {
    uint32_t v = 0;
    for (unsigned i = 0; i < Bytes; ++i) {
        uint8_t b = 0;
        if (!PeekByte(addr + i, b, true)) return false;
        v = (v << 8) | b;
    }
    value = v;
    return true;
}

bool TraceReadByte(uint32_t addr, uint8_t& value) {
    uint32_t v = 0;
    const bool ok = TraceRead<1>(addr, v);
    value = static_cast<uint8_t>(v);
    return ok;
}

bool TraceReadWord(uint32_t addr, uint16_t& value) {
    uint32_t v = 0;
    const bool ok = TraceRead<2>(addr, v);
    value = static_cast<uint16_t>(v);
    return ok;
}

bool TraceReadLong(uint32_t addr, uint32_t& value) { return TraceRead<4>(addr, value); }

bool TraceWriteByte(uint32_t, uint8_t) { return true; }
bool TraceWriteWord(uint32_t, uint16_t) { return true; }
bool TraceWriteLong(uint32_t, uint32_t) { return true; }

// The entries are positional and must follow the member order of tAccessTable.
constexpr tAccessTable kTraceAccess = {TraceFetchWord, TraceFetchLong, TraceReadByte,  TraceReadWord,
                                       TraceReadLong,  TraceWriteByte, TraceWriteWord, TraceWriteLong};

// Everything a trace may change and the tracer puts back.
struct tSnapshot {
    uint32_t pc;
    uint16_t sr;
    uint8_t stopped;
    uint32_t otherSP;
    uint32_t d[8];
    uint32_t a[8];

    static tSnapshot Take() {
        tSnapshot s{cpu.PC, cpu.SR, cpu.Stopped, cpu.OtherSP, {}, {}};
        std::copy(std::begin(cpu.D), std::end(cpu.D), s.d);
        std::copy(std::begin(cpu.A), std::end(cpu.A), s.a);
        return s;
    }
    // SR is assigned directly, together with the A registers and OtherSP, so a trace that changed
    // them leaves no mix of old and new values.
    void Restore() const {
        cpu.PC = pc;
        cpu.SR = sr;
        cpu.Stopped = stopped;
        cpu.OtherSP = otherSP;
        std::copy(std::begin(d), std::end(d), cpu.D);
        std::copy(std::begin(a), std::end(a), cpu.A);
    }
};

} // namespace

namespace {

// Upper-case hexadecimal digits without leading zeros.
std::string Digits(uint32_t value) {
    char digits[12];
    std::snprintf(digits, sizeof digits, "%X", value);
    return digits;
}

// Negating as unsigned keeps the smallest value defined: -80000000h gives 80000000h, where a
// signed negation would overflow.
uint32_t Magnitude(int32_t value) {
    return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

} // namespace

std::string HexH(uint32_t value) { return Digits(value) + "h"; }

std::string SignedHexH(int32_t value) { return (value < 0 ? "-" : "+") + HexH(Magnitude(value)); }

namespace {

// lower and bits run in parallel, so both need at least count entries. A set bit gives the
// upper-case letter: with only Z and C set, CcrText answers "xnZvC".
std::string Letters(uint32_t sr, const char* lower, const uint16_t* bits, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out +=
            static_cast<char>((sr & bits[i]) ? std::toupper(static_cast<unsigned char>(lower[i])) : lower[i]);
    return out;
}

} // namespace

std::string CcrText(uint32_t sr) {
    static constexpr uint16_t kBits[] = {M68K_X, M68K_N, M68K_Z, M68K_V, M68K_C};
    return Letters(sr, "xnzvc", kBits, 5);
}

std::string SrText(uint32_t sr) {
    static constexpr uint16_t kBits[] = {M68K_T, M68K_S, M68K_X, M68K_N, M68K_Z, M68K_V, M68K_C};
    return Letters(sr, "tsxnzvc", kBits, 7);
}

// Indexed by the 68000's 4-bit condition code, so the row order is fixed. ConditionQuestion
// appends the answer to the third text: condition 7 with Z set reads "Z?YES".
const tConditionText kConditionTexts[16] = {
    {"T", "_true", "TRUE?"}, {"F", "_false", "false?"}, {"HI", "hi", "C=Z=0?"}, {"LS", "ls", "C=1 or Z=1?"},
    {"CC", "nc", "c?"},      {"CS", "c", "C?"},         {"NE", "nz", "z?"},     {"EQ", "z", "Z?"},
    {"VC", "nv", "v?"},      {"VS", "v", "V?"},         {"PL", "ns", "n?"},     {"MI", "s", "N?"},
    {"GE", "ge", "?"},       {"LT", "lt", "?"},         {"GT", "gt", "?"},      {"LE", "le", "?"},
};

std::string ConditionQuestion(unsigned condition, uint16_t sr) {
    return std::string(kConditionTexts[condition & 15].question) +
           (TestCondition(sr, condition) ? "YES" : "NO");
}

// Compares the addresses as unsigned numbers and puts the sign in front of the text already in
// explain, so that text must be written first. Only a target above next sets aboveFlag; an equal
// target changes nothing unless marksEqual is set.
void MarkDirection(tTraceOut& out, uint32_t target, uint32_t next, bool marksEqual, uint8_t aboveFlag) {
    if (target < next) {
        out.explain = "-" + out.explain;
    } else if (target > next) {
        out.explain = "+" + out.explain;
        out.flags |= aboveFlag;
    } else if (marksEqual) {
        out.explain = "=" + out.explain;
    }
}

std::string SRDashText(uint16_t sr) {
    static constexpr struct {
        uint16_t bit;
        char letter;
    } kBits[] = {{M68K_T, 'T'}, {M68K_S, 'S'}, {M68K_X, 'X'}, {M68K_N, 'N'},
                 {M68K_Z, 'Z'}, {M68K_V, 'V'}, {M68K_C, 'C'}};
    std::string out;
    for (const auto& b : kBits) out += (sr & b.bit) ? b.letter : '-';
    return out;
}

std::string HexDollar(uint32_t value) { return "$" + Digits(value); }

std::string SignedHexDollar(int32_t value) { return (value < 0 ? "-" : "+") + HexDollar(Magnitude(value)); }

namespace {

std::string AddressRegisterText(unsigned n) { return n == 7 ? "SP" : "A" + std::to_string(n); }

// The index of a brief extension word shows the register's value: its low
// word sign-extended, or the whole register as a signed 32-bit number.
std::string IndexText(uint16_t ext) {
    // The top four bits number the register 0 to 15, data registers first and then address
    // registers.
    const uint32_t index = cpu.Reg(ext >> 12);
    // Bit 11 chooses the long index. A register holding 0001FFFE shows as -$2 in word form and as
    // +$1FFFE in long form.
    return SignedHexDollar(static_cast<int32_t>(ext & 0x0800 ? index : SignExtend<tWord>(index)));
}

std::string DisplacementText(uint16_t ext) {
    return SignedHexDollar(static_cast<int32_t>(SignExtend<tByte>(ext)));
}

} // namespace

// The operand's text, its extension words taken by Word and Long in turn.
template <class Size, class Word, class Long>
bool EATextWith(unsigned field, std::string& text, Word&& word, Long&& longword) {
    const unsigned n = field & 7;
    const std::string an = AddressRegisterText(n);
    uint16_t w = 0;
    switch ((field >> 3) & 7) {
    case 0: text = "D" + std::to_string(n); return true;
    case 1:
        // Address registers have no byte-sized access, so the operand is refused.
        if constexpr (Size::kBytes == 1) return false;
        text = "A" + std::to_string(n);
        return true;
    case 2: text = "(" + an + ")"; return true;
    case 3: text = "(" + an + ")+"; return true;
    case 4: text = "-(" + an + ")"; return true;
    case 5:
        if (!word(w)) return false;
        text = "(" + SignedHexDollar(static_cast<int16_t>(w)) + "," + an + ")";
        return true;
    case 6:
        if (!word(w)) return false;
        text = "(" + DisplacementText(w) + "," + an + "," + IndexText(w) + ")";
        return true;
    default: break;
    }
    switch (n) {
    case 0:
        if (!word(w)) return false;
        // Short absolute addresses are sign-extended: 8000 shows as $FFFF8000.
        text = "(" + HexDollar(SignExtend<tWord>(w)) + ").W";
        return true;
    case 1: {
        uint32_t l = 0;
        if (!longword(l)) return false;
        text = "(" + HexDollar(l) + ").L";
        return true;
    }
    case 2:
        if (!word(w)) return false;
        text = "(" + SignedHexDollar(static_cast<int16_t>(w)) + ",PC)";
        return true;
    case 3:
        if (!word(w)) return false;
        text = "(" + DisplacementText(w) + ",PC," + IndexText(w) + ")";
        return true;
    case 4: {
        uint32_t value = 0;
        if constexpr (Size::kBytes == 4) {
            if (!longword(value)) return false;
        } else {
            if (!word(w)) return false;
            // A byte immediate still takes a whole extension word, of which only the part within
            // the operand size is shown.
            value = w & Size::kMask;
        }
        text = "#" + HexDollar(value);
        return true;
    }
    default: return false;
    }
}

// The decoder fetches the extension words; the text reads them again where
// they lie, so they are counted once.
template <class Size>
bool TraceDecode(unsigned field, tOperand& op, bool read, std::string& text) {
    // Must be taken before Decode, which moves PC past the extension words.
    uint32_t at = cpu.PC;
    if (!Decode<Size>(field, op, read)) return false;
    const auto word = [&at](uint16_t& w) {
        const bool ok = access.ReadWord(at, w);
        at += 2;
        return ok;
    };
    const auto longword = [&at](uint32_t& l) {
        const bool ok = access.ReadLong(at, l);
        at += 4;
        return ok;
    };
    return EATextWith<Size>(field, text, word, longword);
}

// The template's body lives in this source file, so other files can link only against the sizes
// instantiated here.
template bool TraceDecode<tByte>(unsigned, tOperand&, bool, std::string&);
template bool TraceDecode<tWord>(unsigned, tOperand&, bool, std::string&);
template bool TraceDecode<tLong>(unsigned, tOperand&, bool, std::string&);

int32_t Disassemble(uint32_t addr, std::string& text, std::string& bytes, std::string& explain,
                    std::string& flagsText, std::string& operand, std::string& cycles, uint8_t& flags) {
    cpuClearDisasmTexts(text, bytes, explain, flagsText, operand, cycles);
    flags = 0;
    const tSnapshot before = tSnapshot::Take();
    const uint8_t pendingVector = cpu.PendingVector;
    const uint8_t irqCheck = cpu.IRQCheck;
    tTraceOut out;
    // Must be compared before PC is overwritten: the explanation uses live registers, which only
    // suit the instruction about to run.
    out.explainWanted = cpu.PC == addr;
    cpu.PC = addr;
    access = kTraceAccess;
    byteCount = 0;
    byteText.clear();

    uint16_t opcode = 0;
    if (TraceFetchWord(opcode)) traceTable[opcode].trace(opcode, out); // a failed trace keeps its texts
    text = out.text.empty() ? "???" : std::move(out.text);
    bytes = byteText.empty() ? "????" : byteText;
    if (out.explainWanted) {
        explain = std::move(out.explain);
        // Uses the saved SR, because the handler may already have changed the live one.
        flagsText = SRDashText(before.sr);
        operand = out.operand.empty() ? "w/o" : std::move(out.operand);
        flags = out.flags;
    }
    // Counts only bytes actually fetched, so it is 0 when the first opcode byte cannot be read.
    const int32_t length = byteCount;
    before.Restore();
    cpu.PendingVector = pendingVector;
    cpu.IRQCheck = irqCheck;
    // Without this, execution would go on with discarded writes and debugger reads.
    access = kExecutionAccess;
    return length;
}

} // namespace velmoran::m68k
