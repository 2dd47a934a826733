/*
 * Turns one 6502 instruction in memory into debugger text: mnemonic and operand, raw bytes, cycle
 * count and, when PC equals the address on entry, a prediction of what it is about to do.
 * M65_Disassemble reads the opcode and operand bytes through a tContext, which counts and records
 * them, then formats the instruction from its opcode table entry. For the instruction at the PC,
 * Explain works out addresses and results from the live registers and memory without executing
 * anything. A failed read travels back as false, and the entry point then substitutes placeholder
 * texts.
 */
#include "cpu/m6502/CPU_M65_ASM.h"

#include "cpu/m6502/CPU_M65.h"
#include "cpu/m6502/CPU_M65_Opcodes.h"

#include <cstdio>
#include <cstdlib>

namespace velmoran {
namespace m6502 {
namespace {

// State of one disassembly, passed through all the formatting helpers. It holds references to the
// CPU record and to the caller's byte string, so it must not outlive the call that builds it.
struct tContext {
    const tCPUM65State& cpu;
    // Runs on without wrapping; the address mask is applied at each read in PeekByte.
    uint32_t cursor;        // the next instruction byte
    std::string& bytes;     // the instruction bytes read so far, in hex
    int32_t length = 0;     // how many
    bool suffixHex = false; // "0Ah" inside explanations, "$0A" before
};

// Every read of the debugger goes through the host's debug path, so a device
// behind the address sees a debugger look, not a CPU access.
bool PeekByte(const tCPUM65State& cpu, uint32_t addr, uint8_t& value) {
    // Without a host callback every read fails, which the callers report as unreadable memory
    // instead of crashing. The mask folds addresses past the end of the bus back to its start.
    return cpu.ReadByteEx && cpu.ReadByteEx(addr & cpu.AddressMask, value, true);
}

// Low byte first, as the 6502 stores words. On failure the output keeps its old value, so callers
// must test the result before using it.
bool PeekWord(const tCPUM65State& cpu, uint32_t addr, uint16_t& value) {
    uint8_t lo = 0;
    uint8_t hi = 0;
    if (!PeekByte(cpu, addr, lo) || !PeekByte(cpu, addr + 1, hi)) return false;
    value = static_cast<uint16_t>(lo | (hi << 8));
    return true;
}

// Reads a pointer from the zero page. The second address is cut to a byte because the chip never
// leaves page zero here: a pointer at $FF takes its low byte from $FF and its high byte from $00,
// not $0100.
bool PeekZPWord(const tCPUM65State& cpu, uint8_t z, uint16_t& value) {
    uint8_t lo = 0;
    uint8_t hi = 0;
    if (!PeekByte(cpu, z, lo) || !PeekByte(cpu, static_cast<uint8_t>(z + 1), hi)) return false;
    value = static_cast<uint16_t>(lo | (hi << 8));
    return true;
}

// The byte the next pull would fetch. S points at the free slot below the top of the stack, hence
// the +1, and the cast keeps the sum in page one: S=$FF reads $0100.
bool PeekStack(const tCPUM65State& cpu, uint8_t& value) {
    return PeekByte(cpu, 0x0100 + static_cast<uint8_t>(cpu.S + 1), value);
}

// A word on the stack, offset bytes above S. Each half wraps within page one on its own: with
// S=$FE and offset 1 the low byte comes from $01FF and the high byte from $0100.
bool PeekStackWord(const tCPUM65State& cpu, uint8_t offset, uint16_t& value) {
    uint8_t lo = 0;
    uint8_t hi = 0;
    if (!PeekByte(cpu, 0x0100 + static_cast<uint8_t>(cpu.S + offset), lo) ||
        !PeekByte(cpu, 0x0100 + static_cast<uint8_t>(cpu.S + offset + 1), hi))
        return false;
    value = static_cast<uint16_t>(lo | (hi << 8));
    return true;
}

// The digit count is a minimum width: larger values print in full instead of being cut. Eight
// digits and the terminator fit the buffer for any 32-bit value.
std::string hexDigits(unsigned value, int digits) {
    char text[12];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// The single place that picks the notation, so the same helpers serve both the instruction text
// and the explanation. The suffix form gets no leading zero: 255 becomes "FFh".
std::string Hex(const tContext& ctx, unsigned value, int digits) {
    return ctx.suffixHex ? hexDigits(value, digits) + "h" : "$" + hexDigits(value, digits);
}

std::string Hex8(const tContext& ctx, uint8_t value) { return Hex(ctx, value, 2); }
std::string Hex16(const tContext& ctx, uint16_t value) { return Hex(ctx, value, 4); }

// A signed offset: its sign, then its magnitude as a byte, or as a word past 255.
std::string SignedHex(const tContext& ctx, int32_t value) {
    // The magnitude is taken in 32 bits, so the byte offset -128 comes out as 80 hex without
    // overflow.
    const unsigned magnitude = static_cast<unsigned>(std::abs(value));
    return (value < 0 ? "-" : "+") + Hex(ctx, magnitude, magnitude > 0xFF ? 4 : 2);
}

// Widening the signed byte keeps its sign: operand byte $FB is -5 and prints as "-$05".
std::string SignedHex8(const tContext& ctx, int8_t value) { return SignedHex(ctx, value); }

// Consumes one instruction byte. Cursor, length and hex text move together and only after a
// successful read, so they always describe the same bytes.
bool ReadOpByte(tContext& ctx, uint8_t& value) {
    if (!PeekByte(ctx.cpu, ctx.cursor, value)) return false;
    ++ctx.cursor;
    ++ctx.length;
    ctx.bytes += hexDigits(value, 2);
    return true;
}

// When the second read fails the first byte stays counted and listed, so a truncated instruction
// still reports the bytes that were there.
bool ReadOpWord(tContext& ctx, uint16_t& value) {
    uint8_t lo = 0;
    uint8_t hi = 0;
    if (!ReadOpByte(ctx, lo) || !ReadOpByte(ctx, hi)) return false;
    value = static_cast<uint16_t>(lo | (hi << 8));
    return true;
}

// "nvzc", each letter in capitals when that flag is set.
std::string FlagsShort(uint8_t p) {
    std::string text = "nvzc";
    const uint8_t bits[4] = {M65_N, M65_V, M65_Z, M65_C};
    // The bit order must match the letters, not the register layout: P=$81 has N and C set and
    // gives "NvzC".
    for (int i = 0; i < 4; ++i)
        if (p & bits[i]) text[i] = static_cast<char>(text[i] - 'a' + 'A');
    return text;
}

// Switches the context to suffix notation for good and passes its argument through. It has to run
// after the instruction text is built, or that text would change notation too.
bool ExplainMode(tContext& ctx, bool explaining) {
    ctx.suffixHex = true;
    return explaining;
}

// The operand kind shown beside the explanation. Explain uses it as the starting value, and
// several operations replace it with something more exact.
const char* modeKind(tM65Mode mode) {
    switch (mode) {
    case tM65Mode::Acc: return "reg";
    case tM65Mode::Imm: return "im8";
    case tM65Mode::Zp: return "zp";
    case tM65Mode::ZpX: return "zp,X";
    case tM65Mode::ZpY: return "zp,Y";
    case tM65Mode::Abs: return "abs";
    case tM65Mode::AbsX: return "abs,X";
    case tM65Mode::AbsY: return "abs,Y";
    case tM65Mode::IndX: return "(zp,X)";
    case tM65Mode::IndY: return "(zp),Y";
    case tM65Mode::Ind: return "(abs)";
    case tM65Mode::Rel: return "sof8";
    default: return "w/o";
    }
}

// The instruction's operand as the assembler writes it.
std::string operandText(const tContext& ctx, tM65Op op, tM65Mode mode, uint16_t value) {
    // One-byte operands arrive in the low half of the word, so the modes that take one use this
    // and ignore the rest.
    const uint8_t byte = static_cast<uint8_t>(value);
    switch (mode) {
    case tM65Mode::Acc: return "A";
    case tM65Mode::Imm: return "#" + Hex8(ctx, byte);
    case tM65Mode::Zp: return Hex8(ctx, byte);
    case tM65Mode::ZpX: return Hex8(ctx, byte) + ",X";
    case tM65Mode::ZpY: return Hex8(ctx, byte) + ",Y";
    // JSR and JMP use the absolute word as the target itself, not as the address of data, so it is
    // marked like an immediate.
    case tM65Mode::Abs: return (op == tM65Op::JSR || op == tM65Op::JMP ? "#" : "") + Hex16(ctx, value);
    case tM65Mode::AbsX: return Hex16(ctx, value) + ",X";
    case tM65Mode::AbsY: return Hex16(ctx, value) + ",Y";
    case tM65Mode::IndX: return "(" + Hex8(ctx, byte) + ",X)";
    case tM65Mode::IndY: return "(" + Hex8(ctx, byte) + "),Y";
    case tM65Mode::Ind: return "(" + Hex16(ctx, value) + ")";
    // Shows the raw displacement; the target address appears only in the explanation.
    case tM65Mode::Rel: return SignedHex8(ctx, static_cast<int8_t>(byte));
    default: return "";
    }
}

// Undocumented opcodes carry a "*" (the immediate NOPs excepted, as
// assemblers write them); the JAM opcodes stay undecoded.
std::string Undocumented(const tContext& ctx, const tM65Opcode& entry, uint16_t value) {
    if (entry.op == tM65Op::JAM) return "";
    const std::string operand = operandText(ctx, entry.op, entry.mode, value);
    const bool plain = entry.op == tM65Op::NOP && entry.mode == tM65Mode::Imm;
    return (plain ? "" : "*") + std::string(M65_Mnemonic(entry.op)) + (operand.empty() ? "" : " " + operand);
}

std::string instructionText(const tContext& ctx, const tM65Opcode& entry, uint16_t value) {
    if (!entry.documented) return Undocumented(ctx, entry, value);
    const std::string operand = operandText(ctx, entry.op, entry.mode, value);
    // The operand brings its own separating space, so instructions without one end cleanly after
    // the mnemonic.
    return std::string(M65_Mnemonic(entry.op)) + (operand.empty() ? "" : " " + operand);
}

// --- The explanation ------------------------------------------------------------------------------

struct tM65Explanation {
    std::string text;
    // Points at string literals only, so no ownership is involved.
    const char* operand = "w/o";
    uint8_t flags = 0;
};

// The memory operand of an instruction at the current PC: its effective
// address (written as a byte for the zero-page modes) and the byte there.
struct tM65Access {
    uint16_t ea = 0;
    std::string eaText;
    uint8_t m = 0;
};

// Repeats the chip's address arithmetic with the current X and Y, so the answer holds only for the
// instruction about to run. It returns false for modes without a memory operand and when the
// pointer or the final byte cannot be read.
bool Access(const tContext& ctx, tM65Mode mode, uint16_t value, tM65Access& access) {
    const tCPUM65State& cpu = ctx.cpu;
    const uint8_t byte = static_cast<uint8_t>(value);
    bool zeroPage = false;
    switch (mode) {
    case tM65Mode::Imm: access.m = byte; return true;
    case tM65Mode::Zp:
        access.ea = byte;
        zeroPage = true;
        break;
    case tM65Mode::ZpX:
        // Zero-page indexing wraps inside the page: operand $F0 with X=$20 addresses $10, not
        // $0110.
        access.ea = static_cast<uint8_t>(byte + cpu.X);
        zeroPage = true;
        break;
    case tM65Mode::ZpY:
        access.ea = static_cast<uint8_t>(byte + cpu.Y);
        zeroPage = true;
        break;
    case tM65Mode::Abs: access.ea = value; break;
    // Indexing past $FFFF wraps to the bottom of memory: $FFF0 with X=$20 gives $0010.
    case tM65Mode::AbsX: access.ea = static_cast<uint16_t>(value + cpu.X); break;
    case tM65Mode::AbsY: access.ea = static_cast<uint16_t>(value + cpu.Y); break;
    case tM65Mode::IndX:
        // X is added before the pointer is fetched, and the pointer's own location wraps in page
        // zero.
        if (!PeekZPWord(cpu, static_cast<uint8_t>(byte + cpu.X), access.ea)) return false;
        break;
    case tM65Mode::IndY:
        if (!PeekZPWord(cpu, byte, access.ea)) return false;
        // Y is added after the pointer is fetched, with a full 16-bit carry, so the result may lie
        // in the next page.
        access.ea = static_cast<uint16_t>(access.ea + cpu.Y);
        break;
    default: return false;
    }
    // Must follow the switch, since the indirect modes know their address only after reading the
    // pointer.
    access.eaText = zeroPage ? Hex8(ctx, static_cast<uint8_t>(access.ea)) : Hex16(ctx, access.ea);
    return PeekByte(cpu, access.ea, access.m);
}

// Control transfers are prefixed by the direction of their target.
char directionPrefix(int32_t offset, bool markEqual) {
    if (offset < 0) return '-';
    if (offset > 0) return '+';
    return markEqual ? '=' : '\0';
}

std::string prefixed(char prefix, const std::string& text) { return prefix ? prefix + text : text; }

// Decodes the branch from opcode bits alone. BNE at $C003 with operand $FB goes to $C003-5+2=$C000
// and, with Z clear, reads "-jnz(-05h)=C000h (z?YES)".
bool ExplainBranch(const tContext& ctx, uint8_t opcode, uint32_t addr, uint16_t value, tM65Explanation& out) {
    struct tBranchText {
        const char* op;
        const char* condition;
    };
    // Indexed by bits 7-5 of the opcode: the flag (N, V, C, Z) and the value taken on.
    constexpr tBranchText kTexts[8] = {
        {"jns(", " (n=0?"}, {"js(", " (N?"}, {"jno(", " (v?"}, {"jo(", " (V?"},
        {"jnc(", " (c?"},   {"jc(", " (C?"}, {"jnz(", " (z?"}, {"jz(", " (Z?"},
    };
    // Indexed by opcode bits 7-6, so the order is that of the encoding, not of the bits in P.
    constexpr uint8_t kFlags[4] = {M65_N, M65_V, M65_C, M65_Z};
    const tBranchText& texts = kTexts[opcode >> 5];
    // Bit 5 is the flag value that takes the branch. BEQ is $F0: index 3 selects Z and bit 5 is
    // set, so it is taken when Z is 1.
    const bool taken = ((ctx.cpu.P & kFlags[opcode >> 6]) != 0) == ((opcode & 0x20) != 0);
    const int8_t offset = static_cast<int8_t>(value);
    // The displacement counts from the end of the two-byte instruction, hence the 2; the cast
    // wraps at 64K.
    const uint16_t target = static_cast<uint16_t>(addr + offset + 2);
    std::string text = texts.op + SignedHex8(ctx, offset) + ")=" + Hex16(ctx, target) + texts.condition +
                       (taken ? "YES)" : "NO)");
    // A branch not taken gets neither prefix nor flag, since execution simply falls through.
    if (taken) {
        text = prefixed(directionPrefix(offset, true), text);
        if (offset > 0) out.flags |= kDisasmNoReturn;
    }
    out.text = text;
    out.operand = "sof8";
    return true;
}

// The default stands for SBC; callers must pass only the five operations of the ORA group.
const char* aluName(tM65Op op) {
    switch (op) {
    case tM65Op::ORA: return "or";
    case tM65Op::AND: return "and";
    case tM65Op::EOR: return "xor";
    case tM65Op::ADC: return "adc";
    default: return "sbc";
    }
}

// The default stands for ROR, the one shift not listed.
const char* shiftName(tM65Op op) {
    switch (op) {
    case tM65Op::ASL: return "shl";
    case tM65Op::LSR: return "shr";
    case tM65Op::ROL: return "rcl";
    default: return "rcr";
    }
}

// Builds the explanation of the instruction at the current PC; false when a
// byte it needs cannot be read.
bool Explain(const tContext& ctx, uint8_t opcode, uint32_t addr, uint16_t value, tM65Explanation& out) {
    const tCPUM65State& cpu = ctx.cpu;
    const tM65Opcode& entry = M65_Opcodes[opcode];
    const tM65Op op = entry.op;
    const tM65Mode mode = entry.mode;
    // Only the low byte carries flags.
    const uint8_t p = static_cast<uint8_t>(cpu.P);
    auto h8 = [&](unsigned v) { return Hex8(ctx, static_cast<uint8_t>(v)); };
    auto h16 = [&](unsigned v) { return Hex16(ctx, static_cast<uint16_t>(v)); };
    // The register a load, store, compare or transfer names, by mnemonic.
    auto reg = [&](char name) -> uint8_t { return name == 'A' ? cpu.A : name == 'X' ? cpu.X : cpu.Y; };

    out.operand = modeKind(mode);
    // Relies on the third letter of the mnemonic naming the register, as in LDX, STY or CPX. It is
    // meaningless for other operations, which must not use it.
    const char regName = M65_Mnemonic(op)[2];
    tM65Access access;

    switch (op) {
    case tM65Op::ORA:
    case tM65Op::AND:
    case tM65Op::EOR:
    case tM65Op::ADC:
    case tM65Op::SBC: {
        if (!Access(ctx, mode, value, access)) return false;
        uint8_t r = 0;
        uint8_t flags = 0;
        switch (op) {
        case tM65Op::ORA: r = cpu.A | access.m; break;
        case tM65Op::AND: r = cpu.A & access.m; break;
        case tM65Op::EOR: r = cpu.A ^ access.m; break;
        // The shared arithmetic helpers keep the prediction in step with the instruction itself,
        // carry included. The new flags they return are not shown.
        case tM65Op::ADC: r = M65_Adc(cpu.A, access.m, flags); break;
        default: r = M65_Sbc(cpu.A, access.m, flags); break;
        }
        const std::string source =
            mode == tM65Mode::Imm ? "," + h8(access.m) : ",[" + access.eaText + "]=" + h8(access.m);
        out.text = std::string(aluName(op)) + "(A=" + h8(cpu.A) + source + "):=" + h8(r);
        return true;
    }
    case tM65Op::CMP:
    case tM65Op::CPX:
    case tM65Op::CPY: {
        if (!Access(ctx, mode, value, access)) return false;
        // The third letter of CMP is not a register, so the accumulator is named explicitly.
        const char name = op == tM65Op::CMP ? 'A' : regName;
        const uint8_t r = reg(name);
        const uint8_t diff = static_cast<uint8_t>(r - access.m);
        // Compare is a subtraction that discards its result: carry means no borrow. A=$10 against
        // $20 leaves $F0, so N is set and Z and C are clear. V is untouched by a compare and is
        // carried over from P.
        const uint8_t flags = static_cast<uint8_t>((diff == 0 ? M65_Z : 0) | (diff & M65_N) |
                                                   (r >= access.m ? M65_C : 0) | (p & M65_V));
        const std::string source =
            mode == tM65Mode::Imm ? "," + h8(access.m) : ",[" + access.eaText + "]=" + h8(access.m);
        out.text = std::string("cmp(") + name + "=" + h8(r) + source + ")=" + FlagsShort(flags);
        return true;
    }
    case tM65Op::BIT: {
        if (!Access(ctx, mode, value, access)) return false;
        // Bits 7 and 6 of the operand land directly on N and V, which have the same positions. The
        // mask 3D hex keeps the other old flags but drops Z, which comes from A AND the operand.
        // A=$01 with $C0 sets N, V and Z.
        const uint8_t flags =
            static_cast<uint8_t>((access.m & 0xC0) | (p & 0x3D) | ((cpu.A & access.m) == 0 ? M65_Z : 0));
        out.text =
            "test(A=" + h8(cpu.A) + ",[" + access.eaText + "]=" + h8(access.m) + "):=" + FlagsShort(flags);
        return true;
    }
    case tM65Op::LDA:
    case tM65Op::LDX:
    case tM65Op::LDY:
        if (!Access(ctx, mode, value, access)) return false;
        out.text = mode == tM65Mode::Imm
                       ? std::string("set(") + regName + "):=" + h8(access.m)
                       : std::string("mov(") + regName + ",[" + access.eaText + "]):=" + h8(access.m);
        return true;
    case tM65Op::STA:
    case tM65Op::STX:
    case tM65Op::STY:
        // Only the address text is needed, but the target byte is read as well, so a store to an
        // unreadable address gets no explanation. The value shown is the register's, not what
        // memory holds now.
        if (!Access(ctx, mode, value, access)) return false;
        out.text = "mov([" + access.eaText + "]," + regName + "):=" + h8(reg(regName));
        return true;
    case tM65Op::ASL:
    case tM65Op::LSR:
    case tM65Op::ROL:
    case tM65Op::ROR: {
        const bool accumulator = mode == tM65Mode::Acc;
        // Accumulator mode must skip Access, which returns false for it.
        if (!accumulator && !Access(ctx, mode, value, access)) return false;
        const uint8_t m = accumulator ? cpu.A : access.m;
        // C is bit 0 of P, so the masked value is already 0 or 1 and can be shifted into place.
        const unsigned carryIn = p & M65_C;
        uint8_t r = 0;
        switch (op) {
        case tM65Op::ASL: r = static_cast<uint8_t>(m << 1); break;
        case tM65Op::LSR: r = m >> 1; break;
        case tM65Op::ROL: r = static_cast<uint8_t>((m << 1) | carryIn); break;
        // The old carry enters at bit 7: $02 with carry set becomes $01 | $80 = $81.
        default: r = static_cast<uint8_t>((m >> 1) | (carryIn << 7)); break;
        }
        const std::string target = accumulator ? "A=" + h8(m) : "[" + access.eaText + "]=" + h8(m);
        out.text = std::string(shiftName(op)) + "(" + target + ",1):=" + h8(r);
        return true;
    }
    case tM65Op::INC:
    case tM65Op::DEC:
        if (!Access(ctx, mode, value, access)) return false;
        // The sum is computed as an int and h8 cuts it to a byte, so $FF incremented shows 00h and
        // $00 decremented shows FFh.
        out.text = std::string(op == tM65Op::INC ? "inc" : "dec") + "([" + access.eaText +
                   "]=" + h8(access.m) + "):=" + h8(op == tM65Op::INC ? access.m + 1 : access.m - 1);
        return true;
    case tM65Op::INX:
    case tM65Op::INY:
    case tM65Op::DEX:
    case tM65Op::DEY: {
        const char name = M65_Mnemonic(op)[2];
        const bool increment = op == tM65Op::INX || op == tM65Op::INY;
        out.text = std::string(increment ? "inc(" : "dec(") + name + "=" + h8(reg(name)) +
                   "):=" + h8(increment ? reg(name) + 1 : reg(name) - 1);
        out.operand = "reg";
        return true;
    }
    // These cases break instead of returning, so that they share the "reg" operand kind set after
    // the switch.
    case tM65Op::TAX: out.text = "mov(X,A):=" + h8(cpu.A); break;
    case tM65Op::TAY: out.text = "mov(Y,A):=" + h8(cpu.A); break;
    case tM65Op::TXA: out.text = "mov(A,X):=" + h8(cpu.X); break;
    case tM65Op::TYA: out.text = "mov(A,Y):=" + h8(cpu.Y); break;
    case tM65Op::TSX: out.text = "mov(X,SP):=" + h8(cpu.S); break;
    case tM65Op::TXS: out.text = "mov(SP,X):=" + h8(cpu.X); break;
    case tM65Op::PHA: out.text = "push(A,[SP]=[" + h8(cpu.S) + "])=" + h8(cpu.A); break;
    case tM65Op::PHP:
        out.text = "push(Flags,[SP]=[" + h8(cpu.S) + "]):=" + h8(p);
        out.operand = "flags";
        return true;
    case tM65Op::PLA:
    case tM65Op::PLP: {
        uint8_t pulled = 0;
        if (!PeekStack(cpu, pulled)) return false;
        // The address shown is the offset within page one, wrapped to a byte like the read itself.
        out.text = std::string(op == tM65Op::PLA ? "pop(A" : "pop(Flags") + ",[SP+1]=[" + h8(cpu.S + 1) +
                   "]):=" + h8(pulled);
        out.operand = op == tM65Op::PLA ? "reg" : "flags";
        return true;
    }
    case tM65Op::CLC:
        out.text = "set(C_FLAG):=0";
        out.operand = "flag";
        return true;
    case tM65Op::SEC:
        out.text = "set(C_FLAG):=1";
        out.operand = "flag";
        return true;
    case tM65Op::CLI:
        out.text = "set(I_FLAG):=0";
        out.operand = "flag";
        return true;
    case tM65Op::SEI:
        out.text = "set(I_FLAG):=1";
        out.operand = "flag";
        return true;
    case tM65Op::CLV:
        out.text = "set(V_FLAG):=0";
        out.operand = "flag";
        return true;
    case tM65Op::CLD:
        out.text = "set(D_FLAG):=0";
        out.operand = "flag";
        return true;
    case tM65Op::SED:
        out.text = "set(D_FLAG):=1";
        out.operand = "flag";
        return true;
    case tM65Op::NOP:
        // Of the memory forms only the zero-page one looks at its byte.
        if (mode == tM65Mode::Zp && !Access(ctx, mode, value, access)) return false;
        out.text = "nop";
        return true;
    case tM65Op::BRK:
        // Names the location of the vector; the handler address stored there is not read.
        out.text = "swint " + h16(0xFFFE);
        out.operand = "im8";
        out.flags = kDisasmCallLike;
        return true;
    case tM65Op::JSR:
    case tM65Op::JMP: {
        uint16_t target = value;
        if (mode == tM65Mode::Ind) {
            // The pointer does not carry into its high byte, as the chip reads it.
            uint8_t lo = 0;
            uint8_t hi = 0;
            // Both bytes come from the same page: a pointer at $10FF takes its low byte from $10FF
            // and its high byte from $1000.
            if (!PeekByte(cpu, value, lo) ||
                !PeekByte(cpu, (value & 0xFF00) | static_cast<uint8_t>(value + 1), hi))
                return false;
            target = static_cast<uint16_t>(lo | (hi << 8));
        }
        // Measured from the instruction after the three-byte jump and not wrapped, so its sign
        // tells whether the target lies above or below. A JMP at $C000 to $C010 gives +0Dh.
        const int32_t offset = static_cast<int32_t>(target) - static_cast<int32_t>(addr + 3);
        const bool call = op == tM65Op::JSR;
        // The indirect form prints the pointer instead of the distance, but its prefix still
        // follows the resolved target.
        const std::string body = mode == tM65Mode::Ind ? "jmp [" + h16(value) + "]=" + h16(target)
                                                       : std::string(call ? "call(" : "jmp(") +
                                                             SignedHex(ctx, offset) + ")=" + h16(target);
        out.text = prefixed(directionPrefix(offset, call), body);
        out.operand = mode == tM65Mode::Ind ? "(abs)" : "im16";
        out.flags = call ? kDisasmCallLike : kDisasmNoReturn;
        return true;
    }
    case tM65Op::RTS: {
        uint16_t returnAddress = 0;
        if (!PeekStackWord(cpu, 1, returnAddress)) return false;
        // JSR pushes the address of its own last byte, so the return goes one past the stacked
        // word: $C002 on the stack resumes at $C003.
        out.text = "=ret(" + h16(returnAddress + 1) + ")";
        out.flags = kDisasmNoReturn;
        return true;
    }
    case tM65Op::RTI: {
        uint8_t status = 0;
        uint16_t returnAddress = 0;
        // The status byte lies on top with the return address above it, hence offset 2. Unlike
        // RTS, the stacked address is used as it is.
        if (!PeekStack(cpu, status) || !PeekStackWord(cpu, 2, returnAddress)) return false;
        out.text = "iret(" + h16(returnAddress) + ",Flags:=" + h8(status) + ")";
        out.flags = kDisasmNoReturn;
        return true;
    }
    case tM65Op::BPL:
    case tM65Op::BMI:
    case tM65Op::BVC:
    case tM65Op::BVS:
    case tM65Op::BCC:
    case tM65Op::BCS:
    case tM65Op::BNE:
    case tM65Op::BEQ: return ExplainBranch(ctx, opcode, addr, value, out);
    default:
        // The other undocumented operations name their operand kind and leave
        // the explanation to the default.
        return true;
    }
    // The transfers and the stack pushes.
    out.operand = "reg";
    return true;
}

} // namespace
} // namespace m6502

// Spells out P from bit 7 down, with a dash for each clear flag. Bit 5 has no letter and shows a
// dash whatever its value: $A5 gives "N----I-C".
std::string M65Dis_FlagsText(uint8_t p) {
    std::string text = "NV-BDIZC";
    for (int bit = 0; bit < 8; ++bit)
        if (!(p & (0x80 >> bit)) || bit == 2) text[bit] = '-';
    return text;
}

// Entry point for the debugger. It returns the number of bytes actually read, which is 0 when even
// the opcode is unreadable, so a caller stepping by the result must cope with that.
int32_t M65_Disassemble(uint32_t addr, std::string& text, std::string& bytes, std::string& explain,
                        std::string& flagsText, std::string& operand, std::string& cycles, uint8_t& flags) {
    using namespace m6502;
    bool explaining = cpu.PC == addr;
    // Before the first Execute after a reset the PC still waits for its vector.
    if (cpu.ResetPending) {
        uint16_t pc = 0;
        if (PeekWord(cpu, 0xFFFC, pc)) cpu.PC = pc;
        cpu.ResetPending = 0;
    }

    // Has to come before the first read: instruction bytes are appended to the string, and later
    // steps use emptiness to tell that a text was not produced.
    cpuClearDisasmTexts(text, bytes, explain, flagsText, operand, cycles);
    flags = 0;

    tContext ctx{cpu, addr, bytes};
    uint8_t opcode = 0;
    // Stands in when the opcode cannot be read, so the cycle text is always a number.
    unsigned baseCycles = M65_Opcodes[0x00].cycles;
    if (ReadOpByte(ctx, opcode)) {
        const tM65Opcode& entry = M65_Opcodes[opcode];
        baseCycles = entry.cycles;
        // BRK reads the signature byte after it; JAM opcodes stay one byte long.
        const int operandLength = entry.op == tM65Op::BRK   ? 1
                                  : entry.op == tM65Op::JAM ? 0
                                                            : M65_OperandLength(entry.mode);
        uint16_t value = 0;
        uint8_t byte = 0;
        const bool operandRead = operandLength == 0   ? true
                                 : operandLength == 1 ? ReadOpByte(ctx, byte)
                                                      : ReadOpWord(ctx, value);
        // Brings both operand sizes into one variable for the formatting helpers, with the high
        // byte zero for a single byte.
        if (operandLength == 1) value = byte;
        if (operandRead) text = instructionText(ctx, entry, value);

        explaining = ExplainMode(ctx, explaining);
        tM65Explanation explanation;
        // The results go to the caller only when Explain succeeds; otherwise the flags stay 0 and
        // the operand kind falls back to the default below.
        if (explaining && !text.empty() && Explain(ctx, opcode, addr, value, explanation)) {
            explain = explanation.text;
            operand = explanation.operand;
            flags = explanation.flags;
        }
    }

    if (text.empty()) text = "???";
    // Appears only when the opcode itself was unreadable; a missing operand still leaves the
    // opcode byte listed.
    if (bytes.empty()) bytes = "????";
    if (explaining) {
        // Reached when a read failed or the opcode was not decoded, and also for undocumented
        // operations, which succeed with an empty explanation but keep their operand kind.
        if (explain.empty()) explain = "-";
        flagsText = M65Dis_FlagsText(static_cast<uint8_t>(cpu.P));
        if (operand.empty()) operand = "w/o";
    }
    // The table's base count, with nothing added for page crossings or taken branches.
    cycles = std::to_string(baseCycles);
    return ctx.length;
}

} // namespace velmoran
