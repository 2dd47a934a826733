/*
 * Turns the PDP-11 instruction at an address into assembler text, its code words and a cost, and,
 * when that address is the current PC, into an explanation of what it is about to do.
 * PDP_Disassemble saves the registers and PSW, points PC at the address, fetches the word and
 * looks it up in kInfo, whose shape picks DecodeData or DecodeControl. The operand walk moves the
 * real cpu registers as it goes, and RunTraced then rewinds them to the saved set and runs the
 * instruction to learn its result. The global cpu is thus scratch space during a call, and
 * tRestore must be built before the first change to it.
 */
#include "cpu/pdp11/CPU_PDP_Trace.h"

#include "base/FormatOctal.h"
#include "cpu/pdp11/CPU_PDP_Core.h"

#include <array>
#include <cstdlib>

namespace velmoran {
namespace pdp11 {

namespace {

// The value the traced instruction last wrote to memory (it writes nothing).
uint16_t traceWritten = 0;

// Every byte the tracer sees is a debugger read: a device page shows its
// contents without side effects.
bool peekByte(uint32_t addr, uint8_t& value) {
    // With no reader set the read simply fails, and the callers turn that into missing text rather
    // than a call through an empty hook.
    return cpu.ReadByteEx && cpu.ReadByteEx(addr & cpu.AddressMask, value, true);
}

// The two bytes at Addr and Addr + 1, as a fetch reads them (Addr may be odd).
bool peekCodeWord(uint16_t addr, uint16_t& value) {
    uint8_t lo = 0;
    uint8_t hi = 0;
    // The second address wraps in 16 bits, so a word at 177777 takes its high byte from address 0.
    // The output is assigned only after both reads succeed.
    if (!peekByte(addr, lo) || !peekByte(static_cast<uint16_t>(addr + 1), hi)) return false;
    value = static_cast<uint16_t>(lo | (hi << 8));
    return true;
}

} // namespace

bool tTraceAccess::ReadByte(uint16_t addr, uint8_t& value) { return peekByte(addr, value); }

// The address is dropped and the value kept, so a traced instruction can store or push without
// changing memory. A later write replaces an earlier one.
bool tTraceAccess::WriteByte(uint16_t, uint8_t value) {
    traceWritten = value;
    return true;
}

bool tTraceAccess::ReadWord(uint16_t addr, uint16_t& value) {
    // Data words are read at even addresses: a request for 1001 reads the pair at 1000 and 1001.
    // Code words go through peekCodeWord directly and keep an odd address.
    return peekCodeWord(static_cast<uint16_t>(addr & 0xFFFE), value);
}

bool tTraceAccess::WriteWord(uint16_t, uint16_t value) {
    traceWritten = value;
    return true;
}

bool tTraceAccess::FetchWord(uint16_t& value) {
    uint16_t& pc = cpu.R[kPDPPC];
    // PC moves only after a successful read, so a failed fetch leaves it on the word that could
    // not be read.
    if (!peekCodeWord(pc, value)) return false;
    pc = static_cast<uint16_t>(pc + 2);
    return true;
}

namespace {

using T = tTraceAccess;

// --- Texts ----------------------------------------------------------------------------------------

std::string octal(uint16_t value) { return FormatOctal(value, tOctalDigits::Fewest); }

std::string signedOctal(int16_t value) {
    // The negation is done in int, so even -32768 has a magnitude and prints as -100000. Zero
    // prints as +0.
    return value < 0 ? "-" + octal(static_cast<uint16_t>(-value)) : "+" + octal(static_cast<uint16_t>(value));
}

// S is the operand size, tByte or tWord, and its mask drops the bits above it before formatting.
template <class S>
std::string valueText(uint16_t value) {
    return octal(value & S::kMask);
}

std::string registerName(unsigned n) {
    return n == kPDPSP ? "SP" : n == kPDPPC ? "PC" : "R" + std::to_string(n);
}

// "TNZVC" with "-" for every clear bit.
std::string flagsText(uint16_t psw) {
    // The letters follow the PSW bits from T downwards, one shift for each place, so the string's
    // order must match the bit order. A PSW of 011 has N and C set and gives "-N--C".
    std::string text = "TNZVC";
    for (int i = 0; i < 5; ++i)
        if ((psw & (PDP_T >> i)) == 0) text[static_cast<size_t>(i)] = '-';
    return text;
}

// "nzvc", each letter in capitals when that flag is set.
std::string resultFlags(uint16_t psw) {
    // Works like flagsText but starts at N and leaves T out: a PSW of 011 gives "NzvC".
    std::string text = "nzvc";
    for (int i = 0; i < 4; ++i)
        if ((psw & (PDP_N >> i)) != 0) text[static_cast<size_t>(i)] = static_cast<char>(text[i] - 'a' + 'A');
    return text;
}

// A control transfer's explanation opens with its direction.
std::string directed(uint16_t target, uint16_t after, bool markEqual, const std::string& text) {
    // Both addresses are compared as unsigned 16-bit numbers, so a branch that wraps past the end
    // of memory is marked by where it lands, not by the sign of its displacement.
    if (target < after) return "-" + text;
    if (target > after) return "+" + text;
    return markEqual ? "=" + text : text;
}

// --- What each instruction shows ------------------------------------------------------------------

enum class tShape : uint8_t {
    Reserved,
    Modify,   // verb(loc):=new
    Clear,    // the same, the operand only written
    CarryIn,  // verb(loc,CF=c):=new
    Test,     // test(loc=value)=flags
    SignBits, // setbits(NF=n,loc):=new
    ToPSW,    // mov(Flags,loc=value):=flags
    FromPSW,  // mov(loc,Flags):=new
    Move,
    Compare, // verb(src,dst)=flags
    Combine, // verb(src,dst):=new
    Xor,
    Branch,
    Sob,
    Jump,
    Call,
    Return,
    InterruptReturn,
    Trap,
    Fixed, // the verb is the whole explanation
    ConditionCodes,
};

// One table row for an instruction. The verb usually carries its own opening parenthesis, and the
// condition opens one that the branch code closes with "YES)" or "NO)", so changing either string
// means changing the code that completes it.
struct tInfo {
    const char* mnemonic = "";
    const char* verb = "";
    tShape shape = tShape::Reserved;
    bool byte = false;
    const char* condition = ""; // of a conditional branch
    uint16_t vector = 0;        // of a trap
};

// The table is built at compile time and indexed directly by tInstr, so it needs no set-up call
// and has a slot for each value below Count.
constexpr auto kInfo = [] {
    std::array<tInfo, static_cast<size_t>(tInstr::Count)> t{};
    auto set = [&t](tInstr id, tInfo info) { t[static_cast<size_t>(id)] = info; };
    // Steps through consecutive enumerators, so the tables filled by it must list their rows in
    // exactly the order tInstr declares them. Inserting an enumerator inside such a run would
    // shift the rows after it onto the wrong instructions.
    auto nth = [](tInstr first, unsigned i) { return static_cast<tInstr>(static_cast<unsigned>(first) + i); };
    using enum tShape;
    set(tInstr::HALT, {"HLT", "", Trap, false, "", 004});
    set(tInstr::WAIT, {"WAIT", "wait interrupt", Fixed});
    set(tInstr::RTI, {"RTI", "", InterruptReturn});
    set(tInstr::BPT, {"BPT", "", Trap, false, "", 014});
    set(tInstr::IOT, {"IOT", "", Trap, false, "", 020});
    set(tInstr::RESET, {"RESET", "reset i/o", Fixed});
    set(tInstr::RTT, {"RTT", "", InterruptReturn});
    set(tInstr::JMP, {"JMP", "", Jump});
    set(tInstr::RTS, {"RTS", "", Return});
    set(tInstr::ConditionCodes, {"", "", ConditionCodes});
    set(tInstr::SWAB, {"SWAB", "bswap(", Modify});
    // The row order is that of tInstr from BR on. BR's empty condition is what tells DecodeControl
    // to leave out the question and answer.
    constexpr tInfo kBranches[15] = {
        {"BR", "jmp(", Branch, false, ""},
        {"BNE", "jnz(", Branch, false, " (z?"},
        {"BEQ", "jz(", Branch, false, " (Z?"},
        {"BGE", "jge(", Branch, false, " (NF=VF?"},
        {"BLT", "jl(", Branch, false, " (NF<>VF?"},
        {"BGT", "jg(", Branch, false, " (ZF=0 and NF=VF?"},
        {"BLE", "jle(", Branch, false, " (ZF=1 or NF<>VF?"},
        {"BPL", "jns(", Branch, false, " (n?"},
        {"BMI", "js(", Branch, false, " (N?"},
        {"BHI", "jhi(", Branch, false, " (CF=ZF=0?"},
        {"BLOS", "jls(", Branch, false, " (CF=1 or ZF=1?"},
        {"BVC", "jno(", Branch, false, " (v?"},
        {"BVS", "jo(", Branch, false, " (V?"},
        {"BCC/BHIS", "jnc(", Branch, false, " (c?"},
        {"BCS/BLO", "jc(", Branch, false, " (C?"},
    };
    for (unsigned i = 0; i < 15; ++i) set(nth(tInstr::BR, i), kBranches[i]);
    set(tInstr::JSR, {"JSR", "", Call});
    constexpr tInfo kOneOperand[12] = {
        {"CLR", "set(", Clear},  {"COM", "not(", Modify},  {"INC", "inc(", Modify},  {"DEC", "dec(", Modify},
        {"NEG", "neg(", Modify}, {"ADC", "add(", CarryIn}, {"SBC", "sub(", CarryIn}, {"TST", "test(", Test},
        {"ROR", "rcr(", Modify}, {"ROL", "rcl(", Modify},  {"ASR", "sar(", Modify},  {"ASL", "sal(", Modify},
    };
    // Runs parallel to kOneOperand: the same index must name the byte form of the same operation.
    constexpr const char* kOneOperandBytes[12] = {"CLRB", "COMB", "INCB", "DECB", "NEGB", "ADCB",
                                                  "SBCB", "TSTB", "RORB", "ROLB", "ASRB", "ASLB"};
    for (unsigned i = 0; i < 12; ++i) {
        set(nth(tInstr::CLR, i), kOneOperand[i]);
        // The byte form is a copy of the word row, so verb and shape are shared and only the name
        // and the size flag differ.
        tInfo byte = kOneOperand[i];
        byte.mnemonic = kOneOperandBytes[i];
        byte.byte = true;
        set(nth(tInstr::CLRB, i), byte);
    }
    set(tInstr::SXT, {"*SXT", "setbits(", SignBits});
    set(tInstr::MTPS, {"MTPS", "mov(", ToPSW, true});
    set(tInstr::MFPS, {"MFPS", "mov(", FromPSW, true});
    constexpr tInfo kTwoOperand[5] = {
        {"MOV", "mov(", Move},       {"CMP", "cmp(", Compare}, {"BIT", "test(", Compare},
        {"BIC", "andnot(", Combine}, {"BIS", "or(", Combine},
    };
    constexpr const char* kTwoOperandBytes[5] = {"MOVB", "CMPB", "BITB", "BICB", "BISB"};
    // Only these five have byte forms filled in here. ADD and SUB are set separately below, as
    // word operations.
    for (unsigned i = 0; i < 5; ++i) {
        set(nth(tInstr::MOV, i), kTwoOperand[i]);
        tInfo byte = kTwoOperand[i];
        byte.mnemonic = kTwoOperandBytes[i];
        byte.byte = true;
        set(nth(tInstr::MOVB, i), byte);
    }
    set(tInstr::ADD, {"ADD", "add(", Combine});
    set(tInstr::SUB, {"SUB", "sub(", Combine});
    set(tInstr::XOR, {"XOR", "xor(", Xor});
    set(tInstr::SOB, {"SOB", "", Sob});
    set(tInstr::EMT, {"EMT", "", Trap, false, "", 030});
    set(tInstr::TRAP, {"TRAP", "", Trap, false, "", 034});
    return t;
}();

// The default branch takes the shapes that DecodeData handles, where the kind is the operand size.
// ConditionCodes starts as "w/o" here, but DecodeControl replaces it according to how many flags
// are named.
const char* operandKind(const tInfo& info) {
    switch (info.shape) {
    case tShape::Branch: return "sim8";
    case tShape::Sob: return "-offs";
    case tShape::Jump:
    case tShape::Call: return "n/a";
    case tShape::Trap: return "trap";
    case tShape::Reserved:
    case tShape::Return:
    case tShape::InterruptReturn:
    case tShape::Fixed:
    case tShape::ConditionCodes: return "w/o";
    default: return info.byte ? "byte" : "word";
    }
}

// --- Walking the instruction ----------------------------------------------------------------------

// One operand as the tracer shows it.
struct tOperandView {
    std::string text;  // as the assembler writes it
    // Stays empty when no explanation is wanted as well, but then nothing prints it. While
    // explaining, empty means a bare value.
    std::string loc;   // where it lives: a register, [address], or empty for a literal
    bool bare = false; // shown as its value: a (PC) or (PC)+ source, or such a destination of CMP-XOR
    uint16_t value = 0;
    tOperand op;
};

// Roles of an operand, for its location and whether its value is read.
enum class tRole : uint8_t { Single, Written, Source, Destination, MoveDestination, Target };

// Carries the state of one disassembly. The bytes string belongs to the caller and grows as words
// are passed, so it and the length keep what was counted even if a later operand fails.
struct tTracer {
    std::string& bytes;
    uint16_t after = 0; // the address after the instruction, once known
    int32_t length = 0;
    bool explaining = false;

    // Counts the instruction word at Before when PC has just passed it.
    bool Account(uint16_t before) {
        // PC has moved by exactly 2 only when an operand used up a word of the instruction, as
        // (PC)+ or X(Rn) does. Modes that leave PC alone, or step it back like -(PC), add nothing,
        // which is success and not an error. An instruction word plus one literal gives a length
        // of 4.
        if (cpu.R[kPDPPC] != static_cast<uint16_t>(before + 2)) return true;
        uint16_t word = 0;
        if (!peekCodeWord(before, word)) return false;
        bytes += (bytes.empty() ? "" : " ") + FormatOctal(word, tOctalDigits::Fixed);
        length += 2;
        return true;
    }

    // The operand text: X(Rn) and @X(Rn) read X at PC; for JMP and JSR a
    // PC-relative X shows as the signed distance.
    bool Text(unsigned field, bool pcRelative, std::string& text) const {
        const unsigned mode = (field >> 3) & 7;
        const std::string r = registerName(field & 7);
        uint16_t x = 0;
        // X is only peeked at, with PC left in place, so this must run before Resolve moves PC
        // past it.
        if (mode >= 6 && !peekCodeWord(cpu.R[kPDPPC], x)) return false;
        switch (mode) {
        case 0: text = r; break;
        case 1: text = "(" + r + ")"; break;
        case 2: text = "(" + r + ")+"; break;
        case 3: text = "@(" + r + ")+"; break;
        case 4: text = "-(" + r + ")"; break;
        case 5: text = "@-(" + r + ")"; break;
        case 6:
            // An X of 177774 on PC shows as -4 for a jump, but as 177774(PC) for a data operand.
            text = pcRelative && (field & 7) == kPDPPC ? signedOctal(static_cast<int16_t>(x))
                                                       : octal(x) + "(" + r + ")";
            break;
        default: text = "@" + octal(x) + "(" + r + ")"; break;
        }
        return true;
    }

    // Text, location and (where shown) value of an operand, its register
    // changes made as the executor makes them.
    template <class S>
    bool Operand(unsigned field, tRole role, tOperandView& view) {
        const unsigned mode = (field >> 3) & 7;
        const unsigned n = field & 7;
        // The order matters from here on: text first while PC still points at X, then the
        // location, and last the Resolve that changes the registers.
        if (!Text(field, role == tRole::Target, view.text)) return false;
        view.bare =
            n == kPDPPC && (mode == 1 || mode == 2) && (role == tRole::Source || role == tRole::Destination);
        if (mode == 0) {
            view.loc = registerName(n);
        } else if (explaining && !view.bare) {
            // The address comes from a separate peeking pass, made before the real one steps any
            // register.
            tOperand peeked;
            if (!Resolve<T, S, tResolve::Peek>(field, peeked)) return false;
            view.loc = "[" + octal(peeked.addr) + "]";
        }
        const uint16_t before = cpu.R[kPDPPC];
        // Done even when only listing, because this is what carries PC over the operand's extra
        // word so that the next operand is read from the right place.
        if (!Resolve<T, S>(field, view.op)) return false;
        const bool written =
            role == tRole::Written || role == tRole::MoveDestination || role == tRole::Target;
        // A bare operand is loaded even without an explanation, since its value is part of the
        // assembler text. Operands that are only written or jumped to are never read, so their
        // value stays 0.
        if (!written && (explaining || view.bare) && !Load<T, S>(view.op, view.value)) return false;
        return Account(before);
    }
};

// What the instruction makes of its destination and the flags: the
// executor's own handler run over the tracer's accessors from the saved
// registers.
struct tOutcome {
    uint16_t psw = 0;
    uint16_t pc = 0;
    uint16_t result = 0; // the value written, or the destination register's
};

tOutcome RunTraced(uint16_t word, const std::array<uint16_t, 8>& registers, uint16_t psw, uint16_t at,
                   const tOperand& destination, bool byte) {
    // The operand walk has already stepped the registers, so the instruction must start again from
    // the saved set; otherwise an autoincrement would be applied twice.
    for (unsigned i = 0; i < 8; ++i) cpu.R[i] = registers[i];
    // The word is passed in already fetched, so PC starts just after it, where any operand words
    // begin.
    cpu.R[kPDPPC] = static_cast<uint16_t>(at + 2);
    cpu.PSW = psw;
    // Cleared so that an instruction that writes nothing reports 0 instead of the value left by
    // the previous trace.
    traceWritten = 0;
    ExecuteTraced(word);
    // A register destination is read back from cpu after the run, while a memory destination never
    // reached memory and is found in traceWritten.
    tOutcome outcome{cpu.PSW, cpu.R[kPDPPC], destination.reg >= 0 ? cpu.R[destination.reg] : traceWritten};
    // A byte result in a register may come with a filled high byte: 177601 is cut to 201.
    if (byte) outcome.result &= 0xFF;
    return outcome;
}

struct tDecoded {
    std::string text;
    std::string explain;
    const char* operand = "w/o";
    uint8_t flags = 0;
};

std::string conditionCodesText(uint16_t word, bool explain) {
    const uint16_t bits = word & 017;
    const bool set = (word & 020) != 0;
    // With no flag selected the set/clear bit makes no difference, so both forms are a NOP.
    if (bits == 0) return explain ? "nop" : "NOP";
    if (bits == 017)
        return explain ? std::string("set(NZVC_FLAGS):=") + (set ? "1" : "0") : set ? "SCC" : "CCC";
    static constexpr char kLetters[4] = {'C', 'V', 'Z', 'N'};
    std::string names;
    std::string letters;
    // Names are appended from C up to N while letters are put in front, so the second list reads
    // in NZVC order. For 0263, bits 0 and 1 with the set bit give "SEC!SEV" and
    // "set(VC_FLAGS):=1".
    for (int i = 0; i < 4; ++i) {
        if ((bits & (1 << i)) == 0) continue;
        names += (names.empty() ? "" : "!") + std::string(set ? "SE" : "CL") + kLetters[i];
        letters.insert(letters.begin(), kLetters[i]);
    }
    if (!explain) return names;
    return "set(" + letters + (letters.size() == 1 ? "_FLAG" : "_FLAGS") + "):=" + (set ? "1" : "0");
}

// Handles the instructions that work on data. It returns false when an operand can't be read, and
// the caller then shows no text for the instruction.
template <class S>
bool DecodeData(tTracer& t, const tInfo& info, uint16_t word, uint16_t at,
                const std::array<uint16_t, 8>& saved, uint16_t psw, tDecoded& out) {
    const bool twoOperand = info.shape == tShape::Move || info.shape == tShape::Compare ||
                            info.shape == tShape::Combine || info.shape == tShape::Xor;
    tOperandView src;
    tOperandView dst;
    const unsigned reg = (word >> 6) & 7;
    // The source goes first because its extra word comes first in the code, and because its
    // register steps must be visible to the destination. XOR's source is a plain register, so it
    // needs no walk.
    if (twoOperand && info.shape != tShape::Xor && !t.Operand<S>(word >> 6, tRole::Source, src)) return false;
    // These shapes replace the operand without looking at it, so the Written role keeps it from
    // being read.
    const bool writeOnly =
        info.shape == tShape::Clear || info.shape == tShape::SignBits || info.shape == tShape::FromPSW;
    const tRole role = writeOnly                    ? tRole::Written
                       : !twoOperand                ? tRole::Single
                       : info.shape == tShape::Move ? tRole::MoveDestination
                                                    : tRole::Destination;
    if (!t.Operand<S>(word, role, dst)) return false;

    // Only Source and Destination operands can be bare, so one-operand instructions print their
    // text unchanged.
    auto shown = [](const tOperandView& v) { return v.bare ? valueText<S>(v.value) : v.text; };
    out.operand = operandKind(info);
    if (info.shape == tShape::Xor)
        out.text = std::string(info.mnemonic) + " " + registerName(reg) + "," + shown(dst);
    else if (twoOperand)
        out.text = std::string(info.mnemonic) + " " + shown(src) + "," + shown(dst);
    else
        out.text = std::string(info.mnemonic) + " " + dst.text;
    if (!t.explaining) return true;

    // From here cpu holds the state after the instruction. The operand views were filled before,
    // so they still show the old values.
    const tOutcome done = RunTraced(word, saved, psw, at, dst.op, info.byte);
    const std::string result = valueText<S>(done.result);
    // Gives "R1=5" for a located operand and just "5" for a literal. A compare of R1=5 with the
    // literal 7 becomes "cmp(R1=5,7)=NzvC".
    auto part = [](const tOperandView& v) {
        return v.loc.empty() ? valueText<S>(v.value) : v.loc + "=" + valueText<S>(v.value);
    };
    auto bit = [psw](uint16_t flag) { return (psw & flag) != 0 ? "1" : "0"; };
    switch (info.shape) {
    case tShape::Modify:
    case tShape::Clear: out.explain = info.verb + dst.loc + "):=" + result; break;
    case tShape::CarryIn: out.explain = info.verb + dst.loc + ",CF=" + bit(PDP_C) + "):=" + result; break;
    case tShape::Test:
        out.explain = "test(" + dst.loc + "=" + valueText<S>(dst.value) + ")=" + resultFlags(done.psw);
        break;
    case tShape::SignBits:
        out.explain = std::string("setbits(NF=") + bit(PDP_N) + "," + dst.loc + "):=" + result;
        break;
    case tShape::ToPSW:
        out.explain = "mov(Flags," + dst.loc + "=" + valueText<S>(dst.value) + "):=" + resultFlags(done.psw);
        break;
    case tShape::FromPSW: out.explain = "mov(" + dst.loc + ",Flags):=" + result; break;
    case tShape::Move:
        // While explaining, only a bare source has an empty location, so a literal move reads as
        // "set" and any other as "mov". The value shown is the one read from the source, not the
        // traced result.
        out.explain = src.loc.empty() ? "set(" + dst.loc + "):=" + valueText<S>(src.value)
                                      : "mov(" + src.loc + "," + dst.loc + "):=" + valueText<S>(src.value);
        break;
    case tShape::Compare:
        out.explain = info.verb + part(src) + "," + part(dst) + ")=" + resultFlags(done.psw);
        break;
    case tShape::Xor:
        // The register's value comes from the saved set, since cpu has already been through the
        // traced run.
        out.explain = "xor(" + registerName(reg) + "=" + octal(saved[reg]) + "," + part(dst) + "):=" + result;
        break;
    default: out.explain = info.verb + part(src) + "," + part(dst) + "):=" + result; break;
    }
    return true;
}

// Branches, jumps, returns, traps and the one-word operations.
bool DecodeControl(tTracer& t, const tInfo& info, uint16_t word, uint16_t at,
                   const std::array<uint16_t, 8>& saved, uint16_t psw, tDecoded& out) {
    const unsigned reg = (word >> 6) & 7;
    out.operand = operandKind(info);
    switch (info.shape) {
    case tShape::Branch: {
        // The low byte is a signed count of words: 0377 is -1, so the displacement is -2 and the
        // branch at 1000 goes to 1002-2=1000, itself.
        const auto displacement = static_cast<int16_t>(2 * static_cast<int8_t>(word));
        out.text = std::string(info.mnemonic) + " " + signedOctal(displacement);
        if (!t.explaining) return true;
        const auto target = static_cast<uint16_t>(t.after + displacement);
        // The decision uses the saved PSW, so no traced run is needed.
        const bool taken = BranchTaken(Instruction(word), psw);
        std::string text = info.verb + signedOctal(displacement) + ")=" + octal(target);
        if (*info.condition != '\0') text += info.condition + std::string(taken ? "YES)" : "NO)");
        // Only a taken branch gets a direction sign. At 1000 a BNE by +4 gives "+jnz(+4)=1006
        // (z?YES)" with Z clear, and "jnz(+4)=1006 (z?NO)" with Z set.
        out.explain = taken ? directed(target, t.after, false, text) : text;
        if (taken && target > t.after) out.flags = kDisasmNoReturn;
        return true;
    }
    case tShape::Sob: {
        const auto displacement = static_cast<int16_t>(-2 * (word & 077));
        out.text = "SOB " + registerName(reg) + "," + signedOctal(displacement);
        if (!t.explaining) return true;
        // The counter is named as the destination register, so the result is its value after the
        // decrement.
        const tOutcome done = RunTraced(word, saved, psw, at, tOperand{0, static_cast<int8_t>(reg)}, false);
        const auto target = static_cast<uint16_t>(t.after + displacement);
        const bool taken = done.result != 0;
        const std::string head = "loopnz(" + octal(done.result) + "?";
        // With R1=3 at 1000 and a count field of 2, the result is "-loopnz(2?YES,-4)=776"; with
        // R1=1 it is "loopnz(0?NO,-4)".
        out.explain = taken ? directed(target, t.after, false,
                                       head + "YES," + signedOctal(displacement) + ")=" + octal(target))
                            : head + "NO," + signedOctal(displacement) + ")";
        // The displacement is never positive, so this is true only when the subtraction wraps
        // below address 0.
        if (taken && target > t.after) out.flags = kDisasmNoReturn;
        return true;
    }
    case tShape::Jump:
    case tShape::Call: {
        const bool call = info.shape == tShape::Call;
        tOperandView target;
        const bool toRegister = (word & 070) == 0;
        // A register has no address to jump to, so only its text is built, and nothing is resolved
        // or executed.
        if (toRegister) {
            if (!t.Text(word, true, target.text)) return false;
        } else if (!t.Operand<tWord>(word, tRole::Target, target)) {
            return false;
        }
        // Taken after the operand's extra word and before the traced run, which overwrites PC with
        // the target.
        t.after = cpu.R[kPDPPC];
        out.text = std::string(info.mnemonic) + " " + (call ? registerName(reg) + "," : "") + target.text;
        if (!t.explaining) return true;
        out.flags = call ? kDisasmCallLike : kDisasmNoReturn;
        if (toRegister) {
            out.explain = "illegal operand";
            return true;
        }
        // Only the new PC is used, so an empty destination will do. The word that JSR pushes ends
        // in traceWritten.
        const tOutcome done = RunTraced(word, saved, psw, at, tOperand{}, false);
        const auto displacement = static_cast<int16_t>(done.pc - t.after);
        out.explain = directed(done.pc, t.after, call,
                               std::string(call ? "call(" : "jmp(") + signedOctal(displacement) +
                                   ")=" + octal(done.pc));
        return true;
    }
    case tShape::Return: {
        out.text = "RTS " + registerName(word & 7);
        uint16_t top = 0;
        // An unreadable stack still leaves a valid text. The explanation stays empty, and
        // PDP_Disassemble then reports no flags.
        if (!t.explaining || !T::ReadWord(saved[kPDPSP], top)) return true;
        // RTS PC returns to the word it pops; RTS Rn to Rn.
        const tOutcome done = RunTraced(word, saved, psw, at, tOperand{}, false);
        out.explain = "=ret(" + octal(done.pc) + ")";
        out.flags = kDisasmNoReturn;
        return true;
    }
    case tShape::InterruptReturn: {
        out.text = info.mnemonic;
        uint16_t pc = 0;
        uint16_t newPSW = 0;
        // The return address and the new PSW are read straight from the saved stack, PC first and
        // PSW in the word above it, and the instruction itself is not run.
        if (!t.explaining || !T::ReadWord(saved[kPDPSP], pc) ||
            !T::ReadWord(static_cast<uint16_t>(saved[kPDPSP] + 2), newPSW))
            return true;
        out.explain = "iret(" + octal(pc) + ",Flags:=" + octal(newPSW) + ")";
        out.flags = kDisasmNoReturn;
        return true;
    }
    case tShape::Trap: {
        out.text = info.mnemonic;
        // Only EMT and TRAP have vectors this high, and they show their low byte as a number.
        if (info.vector >= 030) out.text += " " + octal(word & 0377);
        uint16_t handler = 0;
        // The vector serves as the address from which the handler's address is read; if that
        // fails, only the text is given.
        if (!t.explaining || !T::ReadWord(info.vector, handler)) return true;
        out.explain = directed(handler, t.after, true, "swint[" + octal(info.vector) + "]=" + octal(handler));
        out.flags = kDisasmCallLike;
        return true;
    }
    case tShape::Fixed:
        out.text = info.mnemonic;
        // Set without checking whether an explanation is wanted, since PDP_Disassemble copies it
        // only in that case.
        out.explain = info.verb;
        return true;
    case tShape::ConditionCodes: {
        out.text = conditionCodesText(word, false);
        out.explain = conditionCodesText(word, true);
        const unsigned bits = word & 017;
        // Clearing the lowest set bit leaves zero only if there was just one: 4 gives "flag",
        // while 6 & 5 = 4 gives "flags".
        out.operand = bits == 0 ? "w/o" : (bits & (bits - 1)) == 0 ? "flag" : "flags";
        return true;
    }
    default: return false;
    }
}

// Puts the registers and PSW back however the call ends.
class tRestore {
public:
    // The copy doubles as the starting state for RunTraced, so it must be taken while cpu still
    // holds the machine's own values.
    tRestore() : psw_(cpu.PSW) {
        for (unsigned i = 0; i < 8; ++i) registers_[i] = cpu.R[i];
    }
    ~tRestore() {
        for (unsigned i = 0; i < 8; ++i) cpu.R[i] = registers_[i];
        cpu.PSW = psw_;
    }
    tRestore(const tRestore&) = delete;
    tRestore& operator=(const tRestore&) = delete;

    const std::array<uint16_t, 8>& Registers() const { return registers_; }
    uint16_t PSW() const { return psw_; }

private:
    std::array<uint16_t, 8> registers_{};
    uint16_t psw_;
};

} // namespace
} // namespace pdp11

int32_t PDP_Disassemble(uint32_t addr, std::string& text, std::string& bytes, std::string& explain,
                        std::string& flagsText, std::string& operand, std::string& cycles, uint8_t& flags) {
    using namespace pdp11;
    // The fallbacks at the end test for empty strings, and words are appended to bytes, so the
    // outputs must not carry text from an earlier call.
    cpuClearDisasmTexts(text, bytes, explain, flagsText, operand, cycles);
    flags = 0;
    const tRestore restore;
    const auto at = static_cast<uint16_t>(addr);
    // Compared before the tracer moves PC.
    tTracer t{bytes};
    // The full 32-bit address is compared, so one above 177777 is never explained, although its
    // low 16 bits are still decoded.
    t.explaining = restore.Registers()[kPDPPC] == addr;
    cpu.R[kPDPPC] = at;
    uint16_t word = 0;
    tDecoded decoded;
    bool built = false;
    if (T::FetchWord(word) && t.Account(at)) {
        t.after = cpu.R[kPDPPC];
        const tInfo& info = kInfo[static_cast<size_t>(Instruction(word))];
        const uint16_t psw = restore.PSW();
        switch (info.shape) {
        case tShape::Reserved: break;
        case tShape::Modify:
        case tShape::Clear:
        case tShape::CarryIn:
        case tShape::Test:
        case tShape::SignBits:
        case tShape::ToPSW:
        case tShape::FromPSW:
        case tShape::Move:
        case tShape::Compare:
        case tShape::Combine:
        case tShape::Xor:
            built = info.byte ? DecodeData<tByte>(t, info, word, at, restore.Registers(), psw, decoded)
                              : DecodeData<tWord>(t, info, word, at, restore.Registers(), psw, decoded);
            break;
        default: built = DecodeControl(t, info, word, at, restore.Registers(), psw, decoded); break;
        }
        // Filled for any word that could be read, even a reserved one or one whose operands fail.
        cycles = std::to_string(PDP_OpcodeCost(word));
    }
    if (built) {
        text = decoded.text;
        if (t.explaining) {
            explain = decoded.explain;
            operand = decoded.operand;
            // Flags describe the explained transfer, so without an explanation they are cleared.
            flags = explain.empty() ? 0 : decoded.flags;
        }
    }
    if (text.empty()) text = "???";
    if (bytes.empty()) bytes = "????";
    if (t.explaining) {
        // Qualified because the parameter of the same name hides the function. The saved PSW is
        // used since the traced run may have changed the live one.
        flagsText = pdp11::flagsText(restore.PSW());
        if (operand.empty()) operand = "w/o";
    }
    // This is 0 when the first word could not be read, so a caller that steps by the length must
    // handle that case itself.
    return t.length;
}

} // namespace velmoran
