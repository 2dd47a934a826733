/*
 * Turns the instruction at one address into text and, when that address equals PC, also explains
 * it with the live registers, flags and memory. I8080_Disassemble clears the caller's strings and
 * binds a tI8080Disassembly to them, whose Run fetches the opcode and decodes it to one handler.
 * The handler reads its operand bytes first, then writes the text, and only when explaining peeks
 * at data and writes the explanation. A failed read makes it return early, and strings still empty
 * at the end receive placeholders. The CPU record is only read here, and results come from the
 * same ALU helpers the core applies.
 */
#include "cpu/i8080/CPU_I8080_ASM.h"

#include "cpu/i8080/CPU_I8080.h"
#include "cpu/i8080/CPU_I8080_ALU.h"

#include <array>
#include <string_view>

namespace velmoran {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes the highest digit first and drops anything above the requested digits: 5Ah with two
// digits takes shift 4, then 0, and appends "5A".
void appendHex(std::string& out, uint32_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
}

// clang-format off
constexpr std::array<std::string_view, 8> kRegNames = {"B", "C", "D", "E", "H", "L", "M", "A"};
// Entry 3 is SP, which is right for LXI, DAD, INX and DCX; PUSH and POP give that field another
// meaning and test for kPairPSW before indexing here.
constexpr std::array<std::string_view, 4> kPairTexts = {"B", "D", "H", "SP"};
constexpr std::array<std::string_view, 4> kPairNames = {"BC", "DE", "HL", "SP"};
// The trailing space belongs to the entry because the handlers append the operand directly.
constexpr std::array<std::string_view, 8> kAluTexts = {"ADD ", "ADC ", "SUB ", "SBB ", "ANA ", "XRA ", "ORA ", "CMP "};
constexpr std::array<std::string_view, 8> kAluImmTexts = {"ADI ", "ACI ", "SUI ", "SBI ", "ANI ", "XRI ", "ORI ", "CPI "};
// These entries already open the parenthesis and name A, so ExplainAlu appends A's value, the
// operand piece and the closing text.
constexpr std::array<std::string_view, 8> kAluNames = {"add(A=", "adc(A=", "sub(A=", "sbb(A=", "and(A=", "xor(A=", "or(A=", "cmp(A="};
constexpr std::array<std::string_view, 4> kRotateTexts = {"RLC", "RRC", "RAL", "RAR"};
constexpr std::array<std::string_view, 4> kRotateNames = {"rol(A=", "ror(A=", "rcl(A=", "rcr(A="};
// Conditions by the opcode's bits 5-3: NZ Z NC C PO PE P M.
constexpr std::array<std::string_view, 8> kConditionTexts = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
// Each entry opens a parenthesis that the handler closes after the distance or return address; a
// "j", "call" or "ret" goes in front.
constexpr std::array<std::string_view, 8> kConditionNames = {"nz(", "z(", "nc(", "c(", "np(", "p(", "ns(", "s("};
// Lower case asks for a clear flag and upper case for a set one; Verdict adds the answer and
// closes the parenthesis.
constexpr std::array<std::string_view, 8> kConditionPieces = {" (z?", " (Z?", " (c?", " (C?", " (p?", " (P?", " (s?", " (S?"};
// One flag per pair of conditions, indexed by the condition shifted right once; the dropped low
// bit says whether the flag must be set.
constexpr std::array<uint8_t, 4> kConditionFlags = {i8080ZF, i8080CF, i8080PF, i8080SF};
// clang-format on

constexpr unsigned kRegM = 6;
// In PUSH and POP, pair field 3 means A and F together, whereas Pair(3) would answer SP.
constexpr unsigned kPairPSW = 3;
constexpr int kTakenExtraCycles = 6;

// The working state of one Disassemble call; nothing of it outlives the call,
// so the console may disassemble while the machine runs.
class tI8080Disassembly {
public:
    // PC is compared with the address as given, before masking, so an address with bits above the
    // mask is not explained even if its masked form equals PC. The 64-bit comparison keeps those
    // upper bits.
    tI8080Disassembly(uint32_t addr, std::string& text, std::string& bytes, std::string& explain,
                      std::string& operand, uint8_t& flags)
        : cpu_(i8080::cpu), explaining_(uint64_t{addr} == cpu_.PC), next_(addr & cpu_.AddressMask),
          text_(text), bytes_(bytes), explain_(explain), operand_(operand), flags_(flags) {}

    // Decodes the instruction; answers the bytes read.
    int32_t Run() {
        // With an unreadable opcode no handler runs, so the text stays empty and the answer is 0.
        if (ReadOpByte(opcode_)) Decode();
        return byteCount_;
    }

    bool ExplainMode() const { return explaining_; }
    uint8_t Opcode() const { return opcode_; }
    // Stays 0 unless a conditional call or return is being explained and its condition holds,
    // since without live flags there is nothing to decide it by.
    int ExtraCycles() const { return extraCycles_; }

private:
    // --- Reads ---
    // Every read is a debugger read, so a memory-mapped device sees no CPU access.

    bool ReadOpByte(uint8_t& value) {
        // Reading into a local leaves the caller's value, the position, the count and the byte
        // text unchanged when the read fails.
        uint8_t byte = 0;
        if (!cpu_.ReadByteEx || !cpu_.ReadByteEx(next_, byte, true)) return false;
        value = byte;
        // Wraps at the address mask, so an instruction that starts at the top of the address space
        // continues at its bottom.
        next_ = (next_ + 1) & cpu_.AddressMask;
        ++byteCount_;
        appendHex(bytes_, byte, 2);
        return true;
    }

    // Operand words are stored low byte first: bytes 00 40 give 4000h. If only the high byte is
    // unreadable, the low one has already been counted and added to the byte text.
    bool ReadOpWord(uint16_t& value) {
        uint8_t low = 0, high = 0;
        if (!ReadOpByte(low) || !ReadOpByte(high)) return false;
        value = static_cast<uint16_t>(low | (high << 8));
        return true;
    }

    bool PeekByte(uint32_t address, uint8_t& value) {
        return cpu_.ReadByteEx && cpu_.ReadByteEx(address & cpu_.AddressMask, value, true);
    }

    // The second byte's address wraps at 16 bits before PeekByte applies the mask, so a word at
    // FFFFh takes its high byte from 0000h even under a wider mask. Used for the return address
    // and for POP.
    bool PeekWord(uint32_t address, uint16_t& value) {
        uint8_t low = 0, high = 0;
        if (!PeekByte(address & 0xFFFF, low) || !PeekByte((address + 1) & 0xFFFF, high)) return false;
        value = static_cast<uint16_t>(low | (high << 8));
        return true;
    }

    // Here the increment wraps at the address mask and not at 16 bits; the two word peeks differ
    // only when the mask is wider than 16 bits.
    bool PeekWordMasked(uint32_t address, uint16_t& value) {
        const uint32_t a = address & cpu_.AddressMask;
        uint8_t low = 0, high = 0;
        if (!PeekByte(a, low) || !PeekByte((a + 1) & cpu_.AddressMask, high)) return false;
        value = static_cast<uint16_t>(low | (high << 8));
        return true;
    }

    // --- Pieces of the texts ---

    uint16_t NextAddress() const { return static_cast<uint16_t>(next_); }
    // CF is bit 0 of F, so this is exactly 0 or 1, as the ALU and rotate helpers expect of their
    // carry argument.
    uint8_t Carry() const { return cpu_.F & i8080CF; }
    // An odd condition wants its flag set, an even one wants it clear. For PE, 5 selects entry 2,
    // the parity flag, and its low bit 1 asks for it set; PO, 4, takes the same flag and asks for
    // it clear.
    bool Holds(unsigned cc) const { return ((cpu_.F & kConditionFlags[cc >> 1]) != 0) == ((cc & 1) != 0); }

    // "-" below the next address, "+" above; `equal` when they meet.
    std::string_view DirectionMark(uint16_t target, std::string_view equal) const {
        // The next address is the end of the instruction only after the operand bytes have been
        // read, so handlers must call this and Distance after ReadOpWord.
        if (target < NextAddress()) return "-";
        if (target > NextAddress()) return "+";
        return equal;
    }

    std::string Distance(uint16_t target) const {
        // Both sides are widened to int32_t so that the difference keeps its sign. A JMP at 0100h
        // to itself ends at 0103h and shows -03h.
        return I8080Dis_SignedHex(int32_t{target} - int32_t{NextAddress()});
    }

    // ",B=12h", or ",[HL]=[4000h]=5Ah" for memory; false when memory is unreadable.
    bool OperandPiece(unsigned r, uint8_t& value, std::string& piece) {
        // Field 6 must be caught before Reg8, which would answer A for it.
        if (r == kRegM) {
            if (!PeekByte(cpu_.HL, value)) return false;
            piece = ",[HL]=[" + I8080Dis_Hex16(cpu_.HL) + "]=" + I8080Dis_Hex8(value);
        } else {
            value = cpu_.Reg8(r);
            piece = std::string(",") + std::string(kRegNames[r]) + "=" + I8080Dis_Hex8(value);
        }
        return true;
    }

    void Explain(std::string text, std::string_view operand) {
        explain_ = std::move(text);
        operand_ = operand;
    }

    // --- Decoding, by the same opcode fields the core decodes ---

    void Decode() {
        // The opcode splits into x (bits 7-6), y (5-3) and z (2-0), with y split again into p and
        // q. C6h gives x=3, y=0, z=6, which is AluImmediate(0), the ADI form.
        const unsigned op = opcode_, x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
        switch (x) {
        case 0: DecodeBlock0(y, z, p, q); break;
        // 76h sits where MOV M,M would be, so it has to be picked out before the move handler.
        case 1: op == 0x76 ? Halt() : Mov(y, z); break;
        case 2: Alu(y, z); break;
        default: DecodeBlock3(y, z, p, q); break;
        }
    }

    void DecodeBlock0(unsigned y, unsigned z, unsigned p, unsigned q) {
        switch (z) {
        // Only 00 is the documented NOP; the other seven opcodes of this column take the starred
        // form.
        case 0: y == 0 ? Nop("NOP") : Undocumented(); break;
        case 1: q == 0 ? Lxi(p) : Dad(p); break;
        case 2:
            // Pair fields 0 and 1 address through BC and DE; 2 and 3 carry a direct address
            // instead. 32h has p=3 and q=0, hence STA.
            if (p < 2)
                q == 0 ? Stax(p) : Ldax(p);
            else if (p == 2)
                q == 0 ? Shld() : Lhld();
            else
                q == 0 ? Sta() : Lda();
            break;
        case 3: IncDecPair(p, q == 0); break;
        case 4: IncDec(y, true); break;
        case 5: IncDec(y, false); break;
        case 6: Mvi(y); break;
        default:
            if (y < 4)
                Rotate(y);
            else if (y == 4)
                Daa();
            else if (y == 5)
                Cma();
            else if (y == 6)
                Stc();
            else
                Cmc();
            break;
        }
    }

    void DecodeBlock3(unsigned y, unsigned z, unsigned p, unsigned q) {
        switch (z) {
        case 0: ReturnIf(y); break;
        case 1:
            // With q=0 all four pairs are POP; with q=1 the pair field picks four unrelated
            // instructions, C9, D9, E9 and F9.
            if (q == 0)
                Pop(p);
            else if (p == 0)
                Ret("RET");
            else if (p == 1)
                Undocumented();
            else if (p == 2)
                Pchl();
            else
                Sphl();
            break;
        case 2: JumpIf(y); break;
        case 3:
            switch (y) {
            case 0: Jmp("JMP "); break;
            case 1: Undocumented(); break;
            case 2: Out(); break;
            case 3: In(); break;
            case 4: Xthl(); break;
            case 5: Xchg(); break;
            case 6: Plain("DI", "disable hwints"); break;
            default: Plain("EI", "enable hwints"); break;
            }
            break;
        case 4: CallIf(y); break;
        case 5:
            // With q=1 only CDh is the documented CALL; DDh, EDh and FDh go to the starred form.
            if (q == 0)
                Push(p);
            else if (p == 0)
                Call("CALL ");
            else
                Undocumented();
            break;
        case 6: AluImmediate(y); break;
        default: Rst(y); break;
        }
    }

    // The opcodes Intel left undefined run as NOP, JMP, RET and CALL; their
    // texts carry a star.
    void Undocumented() {
        switch (opcode_) {
        case 0xCB: Jmp("*JMP "); break;
        case 0xD9: Ret("*RET"); break;
        case 0xDD:
        case 0xED:
        case 0xFD: Call("*CALL "); break;
        default: Nop("*NOP"); break;
        }
    }

    // --- Handlers: operand, Text, then (explaining only) data reads and Explain ---

    void Nop(std::string_view text) { Plain(text, "nop"); }

    void Plain(std::string_view text, std::string_view explanation) {
        text_ = text;
        if (explaining_) Explain(std::string(explanation), "w/o");
    }

    void Halt() { Plain("HLT", "halt"); }

    void Lxi(unsigned p) {
        uint16_t nn = 0;
        if (!ReadOpWord(nn)) return;
        text_ = "LXI " + std::string(kPairTexts[p]) + "," + I8080Dis_Hex16(nn);
        if (explaining_) Explain("set(" + std::string(kPairNames[p]) + "):=" + I8080Dis_Hex16(nn), "word");
    }

    void Dad(unsigned p) {
        text_ = "DAD " + std::string(kPairTexts[p]);
        if (!explaining_) return;
        const uint16_t pair = cpu_.Pair(p);
        // Hex16 keeps the low 16 bits, so the sum is shown wrapped as HL will hold it: F000h plus
        // 2000h shows 1000h.
        Explain("add(HL=" + I8080Dis_Hex16(cpu_.HL) + "," + std::string(kPairNames[p]) + "=" +
                    I8080Dis_Hex16(pair) + "):=" + I8080Dis_Hex16(cpu_.HL + pair),
                "word");
    }

    void Stax(unsigned p) {
        text_ = "STAX " + std::string(kPairTexts[p]);
        if (!explaining_) return;
        Explain("mov([" + std::string(kPairNames[p]) + "]=[" + I8080Dis_Hex16(cpu_.Pair(p)) +
                    "],A):=" + I8080Dis_Hex8(cpu_.A),
                "byte");
    }

    void Ldax(unsigned p) {
        text_ = "LDAX " + std::string(kPairTexts[p]);
        uint8_t m = 0;
        // When the memory cannot be read the mnemonic stays and the explanation ends up as "-";
        // the other handlers that peek at data do the same.
        if (!explaining_ || !PeekByte(cpu_.Pair(p), m)) return;
        Explain("mov(A,[" + std::string(kPairNames[p]) + "]=[" + I8080Dis_Hex16(cpu_.Pair(p)) +
                    "]):=" + I8080Dis_Hex8(m),
                "byte");
    }

    void Shld() {
        uint16_t nn = 0;
        if (!ReadOpWord(nn)) return;
        text_ = "SHLD " + I8080Dis_Hex16(nn);
        if (explaining_) Explain("mov([" + I8080Dis_Hex16(nn) + "],HL):=" + I8080Dis_Hex16(cpu_.HL), "word");
    }

    void Lhld() {
        uint16_t nn = 0, mm = 0;
        if (!ReadOpWord(nn)) return;
        text_ = "LHLD " + I8080Dis_Hex16(nn);
        if (!explaining_ || !PeekWordMasked(nn, mm)) return;
        Explain("mov(HL,[" + I8080Dis_Hex16(nn) + "]):=" + I8080Dis_Hex16(mm), "word");
    }

    void Sta() {
        uint16_t nn = 0;
        if (!ReadOpWord(nn)) return;
        text_ = "STA " + I8080Dis_Hex16(nn);
        if (explaining_) Explain("mov([" + I8080Dis_Hex16(nn) + "],A):=" + I8080Dis_Hex8(cpu_.A), "byte");
    }

    void Lda() {
        uint16_t nn = 0;
        uint8_t m = 0;
        if (!ReadOpWord(nn)) return;
        text_ = "LDA " + I8080Dis_Hex16(nn);
        if (!explaining_ || !PeekByte(nn, m)) return;
        Explain("mov(A,[" + I8080Dis_Hex16(nn) + "]):=" + I8080Dis_Hex8(m), "byte");
    }

    void IncDecPair(unsigned p, bool increment) {
        text_ = (increment ? "INX " : "DCX ") + std::string(kPairTexts[p]);
        if (!explaining_) return;
        const uint16_t pair = cpu_.Pair(p);
        // The cast wraps at both ends: DCX of 0000h gives FFFFh and INX of FFFFh gives 0000h.
        const auto result = static_cast<uint16_t>(increment ? pair + 1 : pair - 1);
        Explain((increment ? "inc(" : "dec(") + std::string(kPairNames[p]) + "=" + I8080Dis_Hex16(pair) +
                    "):=" + I8080Dis_Hex16(result),
                "word");
    }

    void IncDec(unsigned r, bool increment) {
        text_ = (increment ? "INR " : "DCR ") + std::string(kRegNames[r]);
        if (!explaining_) return;
        const std::string name = increment ? "inc(" : "dec(";
        uint8_t value = 0;
        std::string shown;
        if (r == kRegM) {
            if (!PeekByte(cpu_.HL, value)) return;
            shown = "[HL]=[" + I8080Dis_Hex16(cpu_.HL) + "]=" + I8080Dis_Hex8(value);
        } else {
            value = cpu_.Reg8(r);
            shown = std::string(kRegNames[r]) + "=" + I8080Dis_Hex8(value);
        }
        // The helper also computes flags, but only the new value is shown.
        const tI8080Result result = increment ? I8080_Inc(value) : I8080_Dec(value);
        Explain(name + shown + "):=" + I8080Dis_Hex8(result.value), "byte");
    }

    void Mvi(unsigned r) {
        uint8_t n = 0;
        if (!ReadOpByte(n)) return;
        text_ = "MVI " + std::string(kRegNames[r]) + "," + I8080Dis_Hex8(n);
        if (!explaining_) return;
        // The old memory byte plays no part in MVI M, so only its address is shown and nothing is
        // peeked.
        const std::string target =
            r == kRegM ? "[HL]=[" + I8080Dis_Hex16(cpu_.HL) + "]" : std::string(kRegNames[r]);
        Explain("set(" + target + "):=" + I8080Dis_Hex8(n), "byte");
    }

    void Rotate(unsigned kind) {
        text_ = kRotateTexts[kind];
        if (!explaining_) return;
        // The carry matters to RAL and RAR only: RAL with A=80h and the carry set gives 01h, while
        // RLC gives 01h from bit 7 alone.
        const tI8080Result result = I8080_Rotate(kind, cpu_.A, Carry());
        Explain(std::string(kRotateNames[kind]) + I8080Dis_Hex8(cpu_.A) +
                    ",1):=" + I8080Dis_Hex8(result.value),
                "byte");
    }

    void Daa() {
        text_ = "DAA";
        // F must be passed as it stands before the instruction, because AC and C can force a
        // correction by themselves. With both clear, A=9Bh gets 06h and 60h added and shows 01h.
        if (explaining_)
            Explain("daa(A=" + I8080Dis_Hex8(cpu_.A) + "):=" + I8080Dis_Hex8(I8080_Daa(cpu_.A, cpu_.F).value),
                    "byte");
    }

    void Cma() {
        text_ = "CMA";
        // The complement is computed as an int with all upper bits set; Hex8 masks it to a byte,
        // so 3Ch shows C3h.
        if (explaining_) Explain("not(A=" + I8080Dis_Hex8(cpu_.A) + "):=" + I8080Dis_Hex8(~cpu_.A), "byte");
    }

    void Stc() {
        text_ = "STC";
        if (explaining_) Explain("set(C_FLAG):=1", "flag");
    }

    void Cmc() {
        text_ = "CMC";
        if (!explaining_) return;
        const char before = Carry() ? '1' : '0', after = Carry() ? '0' : '1';
        Explain(std::string("not(C_FLAG=") + before + "):=" + after, "flag");
    }

    void Mov(unsigned d, unsigned s) {
        text_ = "MOV " + std::string(kRegNames[d]) + "," + std::string(kRegNames[s]);
        if (!explaining_) return;
        // Equal fields mean a register moved onto itself. M onto M cannot arrive here, since that
        // opcode is decoded as HLT.
        if (d == s) {
            Explain("nop", "byte");
        } else if (s == kRegM) {
            uint8_t m = 0;
            if (!PeekByte(cpu_.HL, m)) return;
            Explain("mov(" + std::string(kRegNames[d]) + ",[HL]=[" + I8080Dis_Hex16(cpu_.HL) +
                        "]):=" + I8080Dis_Hex8(m),
                    "byte");
        } else if (d == kRegM) {
            Explain("mov([HL]=[" + I8080Dis_Hex16(cpu_.HL) + "]," + std::string(kRegNames[s]) +
                        "):=" + I8080Dis_Hex8(cpu_.Reg8(s)),
                    "byte");
        } else {
            Explain("mov(" + std::string(kRegNames[d]) + "," + std::string(kRegNames[s]) +
                        "):=" + I8080Dis_Hex8(cpu_.Reg8(s)),
                    "byte");
        }
    }

    // The explanation shared by the register, memory and immediate forms.
    void ExplainAlu(unsigned op, uint8_t x, const std::string& piece) {
        // CMP answers A unchanged, so its flags are shown instead of a value. With A=10h, CPI 20h
        // computes 10h + DFh + 1 = F0h with no carry out, which means a borrow, and the text is
        // "cmp(A=10h,20h)=SzAPC".
        const tI8080Result result = I8080_Alu(op, cpu_.A, x, Carry());
        const std::string shown = std::string(kAluNames[op]) + I8080Dis_Hex8(cpu_.A) + piece;
        if (op == i8080CMP)
            Explain(shown + ")=" + I8080Dis_FlagsShort(result.flags), "byte");
        else
            Explain(shown + "):=" + I8080Dis_Hex8(result.value), "byte");
    }

    void Alu(unsigned op, unsigned r) {
        text_ = std::string(kAluTexts[op]) + std::string(kRegNames[r]);
        uint8_t x = 0;
        std::string piece;
        // OperandPiece fills both the value and its text, and must succeed before either is used.
        if (explaining_ && OperandPiece(r, x, piece)) ExplainAlu(op, x, piece);
    }

    void AluImmediate(unsigned op) {
        uint8_t n = 0;
        if (!ReadOpByte(n)) return;
        text_ = std::string(kAluImmTexts[op]) + I8080Dis_Hex8(n);
        if (explaining_) ExplainAlu(op, n, "," + I8080Dis_Hex8(n));
    }

    void Out() {
        uint8_t n = 0;
        if (!ReadOpByte(n)) return;
        text_ = "OUT " + I8080Dis_Hex8(n);
        if (explaining_) Explain("out(" + I8080Dis_Hex8(n) + ",A):=" + I8080Dis_Hex8(cpu_.A), "byte");
    }

    // Shows the port number only: reading the port could change the device.
    void In() {
        uint8_t n = 0;
        if (!ReadOpByte(n)) return;
        text_ = "IN " + I8080Dis_Hex8(n);
        if (explaining_) Explain("in(A," + I8080Dis_Hex8(n) + ")", "byte");
    }

    std::string_view PairExplainName(unsigned p) const { return p == kPairPSW ? "AF" : kPairNames[p]; }
    uint16_t StackPairValue(unsigned p) const {
        // A is the high byte and F the low one: A=12h and F=46h show as 1246h.
        return p == kPairPSW ? static_cast<uint16_t>((cpu_.A << 8) | cpu_.F) : cpu_.Pair(p);
    }

    void Pop(unsigned p) {
        text_ = "POP " + std::string(p == kPairPSW ? "PSW" : kPairTexts[p]);
        uint16_t mm = 0;
        if (!explaining_ || !PeekWord(cpu_.SP, mm)) return;
        Explain("pop(" + std::string(PairExplainName(p)) + ",[SP]=[" + I8080Dis_Hex16(cpu_.SP) +
                    "]):=" + I8080Dis_Hex16(mm),
                "word");
    }

    void Push(unsigned p) {
        text_ = "PUSH " + std::string(p == kPairPSW ? "PSW" : kPairTexts[p]);
        if (!explaining_) return;
        Explain("push(" + std::string(PairExplainName(p)) + ",[SP-2]=[" +
                    I8080Dis_Hex16(static_cast<uint16_t>(cpu_.SP - 2)) +
                    "])=" + I8080Dis_Hex16(StackPairValue(p)),
                "word");
    }

    void Xthl() {
        text_ = "XTHL";
        uint16_t mm = 0;
        if (!explaining_ || !PeekWordMasked(cpu_.SP, mm)) return;
        Explain("xchg(HL=" + I8080Dis_Hex16(cpu_.HL) + ",[SP]=[" + I8080Dis_Hex16(cpu_.SP) +
                    "]=" + I8080Dis_Hex16(mm) + ")",
                "word");
    }

    void Xchg() {
        text_ = "XCHG";
        if (explaining_)
            Explain("xchg(HL=" + I8080Dis_Hex16(cpu_.HL) + ",DE=" + I8080Dis_Hex16(cpu_.DE) + ")", "word");
    }

    void Sphl() {
        text_ = "SPHL";
        if (explaining_) Explain("mov(SP,HL):=" + I8080Dis_Hex16(cpu_.HL), "word");
    }

    // --- Transfers ---

    void Jmp(std::string_view text) {
        uint16_t nn = 0;
        if (!ReadOpWord(nn)) return;
        text_ = std::string(text) + I8080Dis_Hex16(nn);
        if (!explaining_) return;
        // A target equal to the next address gets no mark at all. The flag below it is set only
        // when explaining, as are the flags of the other transfers.
        Explain(std::string(DirectionMark(nn, "")) + "jmp(" + Distance(nn) + ")=" + I8080Dis_Hex16(nn),
                "im16");
        flags_ |= kDisasmNoReturn;
    }

    void Pchl() {
        text_ = "PCHL";
        if (!explaining_) return;
        Explain(std::string(DirectionMark(cpu_.HL, "")) + "jmp(HL)=" + I8080Dis_Hex16(cpu_.HL), "word");
        flags_ |= kDisasmNoReturn;
    }

    void Call(std::string_view text) {
        uint16_t nn = 0;
        if (!ReadOpWord(nn)) return;
        text_ = std::string(text) + I8080Dis_Hex16(nn);
        if (!explaining_) return;
        // Unlike a jump, a call to the very next address is marked "=".
        Explain(std::string(DirectionMark(nn, "=")) + "call(" + Distance(nn) + ")=" + I8080Dis_Hex16(nn),
                "im16");
        flags_ |= kDisasmCallLike;
    }

    void Ret(std::string_view text) {
        text_ = text;
        uint16_t mm = 0;
        if (!explaining_ || !PeekWord(cpu_.SP, mm)) return;
        Explain("=ret(" + I8080Dis_Hex16(mm) + ")", "w/o");
        flags_ |= kDisasmNoReturn;
    }

    // Restarts 3 and 5 explain without the leading "=" of the others.
    void Rst(unsigned n) {
        text_ = "RST " + std::to_string(n);
        if (!explaining_) return;
        // The restart address is eight times the number, so RST 7 shows 0038h.
        const std::string_view mark = (n == 3 || n == 5) ? "" : "=";
        Explain(std::string(mark) + "swint " + std::to_string(n) + " (" + I8080Dis_Hex16(n * 8) + ")", "w/o");
        flags_ |= kDisasmCallLike;
    }

    std::string Verdict(unsigned cc) const {
        return std::string(kConditionPieces[cc]) + (Holds(cc) ? "YES)" : "NO)");
    }

    void JumpIf(unsigned cc) {
        uint16_t nn = 0;
        if (!ReadOpWord(nn)) return;
        text_ = "J" + std::string(kConditionTexts[cc]) + " " + I8080Dis_Hex16(nn);
        if (!explaining_) return;
        const bool holds = Holds(cc);
        // Only a taken forward jump leaves the step-over nothing to stop at:
        // a taken backward one closes a loop that falls through later.
        const std::string_view mark = holds ? DirectionMark(nn, "") : "";
        // A JNZ at 0110h to 0100h ends at 0113h; with Z clear it reads "-jnz(-13h)=0100h (z?YES)".
        // No extra cycles are recorded, as only conditional calls and returns cost more when
        // taken.
        Explain(std::string(mark) + "j" + std::string(kConditionNames[cc]) + Distance(nn) +
                    ")=" + I8080Dis_Hex16(nn) + Verdict(cc),
                "im16");
        // The operands have been read by now, so NextAddress is the fall-through address; a jump
        // exactly to it does not count as forward.
        if (holds && nn > NextAddress()) flags_ |= kDisasmNoReturn;
    }

    void CallIf(unsigned cc) {
        uint16_t nn = 0;
        if (!ReadOpWord(nn)) return;
        text_ = "C" + std::string(kConditionTexts[cc]) + " " + I8080Dis_Hex16(nn);
        if (!explaining_) return;
        const bool holds = Holds(cc);
        // An untaken call carries no mark, yet it is still flagged as call-like below; the extra
        // cycles depend on the condition.
        const std::string_view mark = holds ? DirectionMark(nn, "=") : "";
        Explain(std::string(mark) + "call" + std::string(kConditionNames[cc]) + Distance(nn) +
                    ")=" + I8080Dis_Hex16(nn) + Verdict(cc),
                "im16");
        flags_ |= kDisasmCallLike;
        if (holds) extraCycles_ = kTakenExtraCycles;
    }

    void ReturnIf(unsigned cc) {
        text_ = "R" + std::string(kConditionTexts[cc]);
        uint16_t mm = 0;
        if (!explaining_ || !PeekWord(cpu_.SP, mm)) return;
        const bool holds = Holds(cc);
        Explain(std::string(holds ? "=" : "") + "ret" + std::string(kConditionNames[cc]) +
                    I8080Dis_Hex16(mm) + ")" + Verdict(cc),
                "w/o");
        flags_ |= kDisasmNoReturn;
        // The table holds the cost of the untaken form, so the taken one adds its surplus here.
        if (holds) extraCycles_ = kTakenExtraCycles;
    }

    // Members are initialised in declaration order, and both explaining_ and next_ are computed
    // from cpu_, so it must stay ahead of them.
    tCPUI8080State& cpu_;
    const bool explaining_;
    uint32_t next_;
    int32_t byteCount_ = 0;
    // Keeps 00 when the opcode cannot be read, so the cycle lookup still has a valid index.
    uint8_t opcode_ = 0x00;
    int extraCycles_ = 0;
    std::string& text_;
    std::string& bytes_;
    std::string& explain_;
    std::string& operand_;
    uint8_t& flags_;
};

} // namespace

std::string I8080Dis_Hex8(uint32_t value) {
    std::string out;
    appendHex(out, value & 0xFF, 2);
    return out + "h";
}

std::string I8080Dis_Hex16(uint32_t value) {
    std::string out;
    appendHex(out, value & 0xFFFF, 4);
    return out + "h";
}

std::string I8080Dis_SignedHex(int32_t value) {
    // Negating in unsigned arithmetic is defined for the lowest int32_t too, where negating the
    // signed value would overflow.
    const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // Distances up to FFh take two digits and longer ones four: -3 gives "-03h", 256 gives
    // "+0100h" and zero gives "+00h".
    return (value < 0 ? "-" : "+") +
           (magnitude > 0xFF ? I8080Dis_Hex16(magnitude) : I8080Dis_Hex8(magnitude));
}

std::string I8080Dis_FlagsText(uint8_t f) {
    // One character per bit of F, from bit 7 down. The fixed bits have a 0 in the table and so
    // always show a dash: F=46h gives "-Z---P--".
    std::string text = "SZ-A-P-C";
    constexpr std::array<uint8_t, 8> kBits = {i8080SF, i8080ZF, 0, i8080AF, 0, i8080PF, 0, i8080CF};
    for (size_t i = 0; i < text.size(); ++i)
        if (!(f & kBits[i])) text[i] = '-';
    return text;
}

std::string I8080Dis_FlagsShort(uint8_t f) {
    std::string text = "szapc";
    constexpr std::array<uint8_t, 5> kBits = {i8080SF, i8080ZF, i8080AF, i8080PF, i8080CF};
    for (size_t i = 0; i < text.size(); ++i)
        if (f & kBits[i]) text[i] = static_cast<char>(text[i] - 'a' + 'A');
    // Every flag keeps its letter here, upper case when set and lower case when clear: 46h gives
    // "sZaPc".
    return text;
}

int32_t I8080_Disassemble(uint32_t addr, std::string& text, std::string& bytes, std::string& explain,
                          std::string& flagsText, std::string& operand, std::string& cycles, uint8_t& flags) {
    // The strings must start empty, because the handlers leave them alone on a failed read and the
    // placeholder tests below look for emptiness.
    cpuClearDisasmTexts(text, bytes, explain, flagsText, operand, cycles);
    flags = 0;

    tI8080Disassembly disassembly(addr, text, bytes, explain, operand, flags);
    const int32_t length = disassembly.Run();

    if (text.empty()) text = "???";
    if (bytes.empty()) bytes = "????";
    if (disassembly.ExplainMode()) {
        if (explain.empty()) explain = "-";
        // These are the flags as they stand before the instruction runs. Away from PC the flags,
        // explanation and operand strings stay as they were cleared.
        flagsText = I8080Dis_FlagsText(i8080::cpu.F);
        if (operand.empty()) operand = "w/o";
    }
    cycles = std::to_string(I8080CycleTable[disassembly.Opcode()] + disassembly.ExtraCycles());
    // Counts the bytes actually read, so it is 0 for an unreadable opcode and short for a
    // truncated instruction; a caller stepping by it must allow for 0.
    return length;
}

} // namespace velmoran
