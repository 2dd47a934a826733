#include "cpu/m68k/CPU_M68K_Trace.h"

#include "cpu/m68k/CPU_M68K_Core.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace velmoran::m68k {

namespace {

// --- The tracer's accessors -------------------------------------------------------------------
// Fetches read through the host's reporting read and count the instruction's
// bytes; data reads are debugger reads at the address given, even when odd,
// so they show what the instruction uses; writes are only noted.

struct tWrite {
    uint32_t addr;
    uint32_t value;
    unsigned bytes;
};

uint8_t byteCount = 0;
bool counting = true;
std::string byteText;
std::vector<tWrite> writes;

bool PeekByte(uint32_t addr, uint8_t& value, bool debug) {
    value = 0xFF;
    return cpu.ReadByteEx && cpu.ReadByteEx(addr & cpu.AddressMask, value, debug);
}

bool TraceFetch(unsigned bytes, uint32_t& value) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        uint8_t b = 0;
        if (!PeekByte(cpu.PC, b, false)) return false;
        cpu.PC = (cpu.PC + 1) & cpu.AddressMask;
        if (counting) ++byteCount;
        v = (v << 8) | b;
    }
    if (counting) {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%0*X", static_cast<int>(bytes * 2), v);
        byteText += digits;
    }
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

bool TraceWriteByte(uint32_t addr, uint8_t value) {
    writes.push_back({addr & cpu.AddressMask, value, 1});
    return true;
}
bool TraceWriteWord(uint32_t addr, uint16_t value) {
    writes.push_back({addr & cpu.AddressMask, value, 2});
    return true;
}
bool TraceWriteLong(uint32_t addr, uint32_t value) {
    writes.push_back({addr & cpu.AddressMask, value, 4});
    return true;
}

constexpr tAccessTable kTraceAccess = {TraceFetchWord, TraceFetchLong, TraceReadByte,  TraceReadWord,
                                       TraceReadLong,  TraceWriteByte, TraceWriteWord, TraceWriteLong};

std::string HexH(uint32_t value) {
    char digits[12];
    std::snprintf(digits, sizeof digits, "%Xh", value);
    return digits;
}

// Everything the explanation compares before and after the instruction.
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
    void Restore() const {
        cpu.PC = pc;
        cpu.SR = sr;
        cpu.Stopped = stopped;
        cpu.OtherSP = otherSP;
        std::copy(std::begin(d), std::end(d), cpu.D);
        std::copy(std::begin(a), std::end(a), cpu.A);
    }
};

void Append(std::string& out, const std::string& item) {
    if (!out.empty()) out += ", ";
    out += item;
}

// What the instruction would change, from a run of its execute handler over
// the tracer's accessors: the registers, the condition codes, the memory it
// writes, or the exception it ends in. An instruction that changes nothing
// but PC is explained by its own name.
std::string Explain(uint16_t opcode, const tSnapshot& before, const std::string& text) {
    writes.clear();
    counting = false;
    before.Restore();
    cpu.PC = (before.pc + 2) & cpu.AddressMask;
    cpu.PendingVector = 0;
    const bool done = traceTable[opcode].execute(opcode);
    counting = true;
    if (!done) {
        const unsigned vector = cpu.PendingVector;
        if (vector >= kVectorTrapBase && vector < kVectorTrapBase + 16)
            return "swtrap(" + std::to_string(vector) + ")";
        return vector ? "exception " + std::to_string(vector) : "fails";
    }
    std::string out;
    for (int i = 0; i < 8; ++i)
        if (cpu.D[i] != before.d[i]) Append(out, "D" + std::to_string(i) + ":=" + HexH(cpu.D[i]));
    for (int i = 0; i < 8; ++i)
        if (cpu.A[i] != before.a[i]) Append(out, "A" + std::to_string(i) + ":=" + HexH(cpu.A[i]));
    if (cpu.OtherSP != before.otherSP) Append(out, "OtherSP:=" + HexH(cpu.OtherSP));
    for (const tWrite& w : writes)
        Append(out, "[" + HexH(w.addr) +
                        (w.bytes == 1   ? "].b"
                         : w.bytes == 2 ? "].w"
                                        : "].l") +
                        ":=" + HexH(w.value));
    if (cpu.SR != before.sr) Append(out, "Flags:=" + SRDashText(cpu.SR));
    const uint32_t next = (before.pc + byteCount) & cpu.AddressMask;
    if (cpu.PC != next) Append(out, "PC:=" + HexH(cpu.PC));
    if (out.empty()) {
        out = text.substr(0, text.find(' '));
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    }
    if (traceTakesX) out += std::string(" (from XF=") + ((before.sr & M68K_X) ? "1)" : "0)");
    return out;
}

} // namespace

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

std::string HexDollar(uint32_t value) {
    char digits[12];
    std::snprintf(digits, sizeof digits, "$%X", value);
    return digits;
}

std::string SignedHexDollar(int32_t value) {
    const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    return (value < 0 ? "-" : "+") + HexDollar(magnitude);
}

bool traceTakesX = false;
uint8_t traceFlags = 0;

const char* const kConditionNames[16] = {"T",  "F",  "HI", "LS", "CC", "CS", "NE", "EQ",
                                         "VC", "VS", "PL", "MI", "GE", "LT", "GT", "LE"};

namespace {

std::string AddressRegisterText(unsigned n) { return n == 7 ? "SP" : "A" + std::to_string(n); }

// The index of a brief extension word shows the register's value: its low
// word sign-extended, or the whole register as a signed 32-bit number.
std::string IndexText(uint16_t ext) {
    const uint32_t index = cpu.Reg(ext >> 12);
    return SignedHexDollar(static_cast<int32_t>(ext & 0x0800 ? index : SignExtend<tWord>(index)));
}

std::string DisplacementText(uint16_t ext) {
    return SignedHexDollar(static_cast<int32_t>(SignExtend<tByte>(ext)));
}

} // namespace

template <class Size>
bool EAText(unsigned field, std::string& text) {
    const unsigned n = field & 7;
    const std::string an = AddressRegisterText(n);
    uint16_t w = 0;
    switch ((field >> 3) & 7) {
    case 0: text = "D" + std::to_string(n); return true;
    case 1:
        if constexpr (Size::kBytes == 1) return false;
        text = "A" + std::to_string(n);
        return true;
    case 2: text = "(" + an + ")"; return true;
    case 3: text = "(" + an + ")+"; return true;
    case 4: text = "-(" + an + ")"; return true;
    case 5:
        if (!access.FetchWord(w)) return false;
        text = "(" + SignedHexDollar(static_cast<int16_t>(w)) + "," + an + ")";
        return true;
    case 6:
        if (!access.FetchWord(w)) return false;
        text = "(" + DisplacementText(w) + "," + an + "," + IndexText(w) + ")";
        return true;
    default: break;
    }
    switch (n) {
    case 0:
        if (!access.FetchWord(w)) return false;
        text = "(" + HexDollar(SignExtend<tWord>(w)) + ").W";
        return true;
    case 1: {
        uint32_t l = 0;
        if (!access.FetchLong(l)) return false;
        text = "(" + HexDollar(l) + ").L";
        return true;
    }
    case 2:
        if (!access.FetchWord(w)) return false;
        text = "(" + SignedHexDollar(static_cast<int16_t>(w)) + ",PC)";
        return true;
    case 3:
        if (!access.FetchWord(w)) return false;
        text = "(" + DisplacementText(w) + ",PC," + IndexText(w) + ")";
        return true;
    case 4: {
        uint32_t value = 0;
        if constexpr (Size::kBytes == 4) {
            if (!access.FetchLong(value)) return false;
        } else {
            if (!access.FetchWord(w)) return false;
            value = w & Size::kMask;
        }
        text = "#" + HexDollar(value);
        return true;
    }
    default: return false;
    }
}

template bool EAText<tByte>(unsigned, std::string&);
template bool EAText<tWord>(unsigned, std::string&);
template bool EAText<tLong>(unsigned, std::string&);

int32_t Disassemble(uint32_t addr, std::string& text, std::string& bytes, std::string& explain,
                    std::string& flagsText, std::string& operand, std::string& cycles, uint8_t& flags) {
    cpuClearDisasmTexts(text, bytes, explain, flagsText, operand, cycles);
    flags = 0;
    const tSnapshot before = tSnapshot::Take();
    const uint8_t pendingVector = cpu.PendingVector;
    const uint8_t irqCheck = cpu.IRQCheck;
    const bool explainWanted = cpu.PC == addr;
    cpu.PC = addr;
    access = kTraceAccess;
    byteCount = 0;
    byteText.clear();
    counting = true;
    traceTakesX = false;
    traceFlags = 0;

    uint16_t opcode = 0;
    std::string size;
    if (TraceFetchWord(opcode)) {
        const tSnapshot atOpcode = tSnapshot::Take();
        if (!traceTable[opcode].text(opcode, text, size)) text.clear();
        if (explainWanted && !text.empty()) {
            tSnapshot start = before;
            start.pc = addr;
            explain = Explain(opcode, start, text);
        }
        atOpcode.Restore();
    }
    if (text.empty()) text = "???";
    bytes = byteText.empty() ? "????" : byteText;
    flags = traceFlags;
    if (explainWanted) {
        flagsText = SRDashText(before.sr);
        operand = size.empty() ? "w/o" : size;
    }
    const int32_t length = byteCount;
    before.Restore();
    cpu.PendingVector = pendingVector;
    cpu.IRQCheck = irqCheck;
    access = kExecutionAccess;
    writes.clear();
    return length;
}

} // namespace velmoran::m68k
