#include "cpu/z80/CPU_Z80_ASM.h"

#include <array>

namespace velmoran {

namespace {

// Name tables indexed by the opcode's fields: x = op >> 6, y = (op >> 3) & 7,
// z = op & 7, p = y >> 1, q = y & 1.
constexpr const char* kRegisters[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
constexpr const char* kPairs[4] = {"BC", "DE", "HL", "SP"};
constexpr const char* kStackPairs[4] = {"BC", "DE", "HL", "AF"};
constexpr const char* kConditions[8] = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
constexpr const char* kAccumulatorOps[8] = {"ADD A,", "ADC A,", "SUB A,", "SBC A,",
                                            "AND A,", "XOR A,", "OR A,",  "CP A,"};
constexpr const char* kAccumulatorRotates[8] = {"RLCA", "RRCA", "RLA", "RRA",
                                                "DAA",  "CPL",  "SCF", "CCF (CMC)"};
constexpr const char* kShifts[8] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SLL", "SRL"};
constexpr const char* kBitOps[4] = {nullptr, "BIT", "RES", "SET"};
// ED 4E and ED 6E are the undocumented "IM 0/1", which the chip runs as IM 0.
constexpr const char* kInterruptModes[8] = {"IM 0", "IM 0", "IM 1", "IM 2", "IM 0", "IM 0", "IM 1", "IM 2"};
// ED 47..6F by y; ED 77 and ED 7F do nothing on the chip and stay undefined.
constexpr const char* kSpecialLoads[6] = {"LD I,A", "LD R,A", "LD A,I", "LD A,R", "RRD", "RLD"};
// ED A0..BB: rows by y - 4, columns by z.
constexpr const char* kBlockOps[4][4] = {{"LDI", "CPI", "INI", "OUTI"},
                                         {"LDD", "CPD", "IND", "OUTD"},
                                         {"LDIR", "CPIR", "INIR", "OTIR"},
                                         {"LDDR", "CPDR", "INDR", "OTDR"}};

// The most bytes one decoding reads. An instruction needs at most four; the
// rest is room for redundant DD/FD prefixes, which the chip accepts without
// limit, while memory full of prefixes still ends the decoding.
constexpr uint16_t kMaxBytes = 16;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// What an undefined opcode or an unreadable byte gives, before the hex of the
// bytes read. Escaped, since question marks before a bracket make a trigraph.
constexpr char kUnknownText[] = "(?\?\?) ";

struct tOpcodeFields {
    uint8_t x, y, z, p, q;
    explicit tOpcodeFields(uint8_t op)
        : x(op >> 6), y((op >> 3) & 7), z(op & 7), p(static_cast<uint8_t>(y >> 1)), q(y & 1) {}
};

std::string HexText(uint32_t value, int minDigits) {
    char digits[8];
    int count = 0;
    do {
        digits[count++] = kHexDigits[value & 15];
        value >>= 4;
    } while (value != 0 || count < minDigits);
    std::string text = "0x";
    while (count > 0) text += digits[--count];
    return text;
}

std::string Digit(uint8_t value) { return std::string(1, static_cast<char>('0' + value)); }

std::string IndexedOperand(const char* index, uint8_t displacement) {
    return std::string("(") + index + Z80Asm_SignedHex8(displacement) + ")";
}

// The CB-page operation on `operand`: a rotate or shift, or BIT/RES/SET.
std::string BitOperation(const tOpcodeFields& f, const std::string& operand) {
    if (f.x == 0) return kShifts[f.y] + (" " + operand);
    return kBitOps[f.x] + (" " + Digit(f.y) + "," + operand);
}

// One decoding: the bytes read so far, the cursor into them and the text
// being built. Bytes are kept, so that going back over a declined prefix or
// writing the unknown form never reads memory twice.
class tZ80AsmDecoder {
public:
    tZ80AsmDecoder(const tZ80AsmReader& reader, uint16_t pc) : reader_(reader), pc_(pc) {}

    int32_t Run(std::string& text, uint8_t& flags) {
        DecodeMain();
        if (refused_ || text_.empty()) {
            const uint16_t length = refused_ ? fetched_ : cursor_;
            text = kUnknownText;
            for (uint16_t i = 0; i < length; ++i) {
                text += kHexDigits[bytes_[i] >> 4];
                text += kHexDigits[bytes_[i] & 15];
            }
            return length;
        }
        text = text_;
        flags |= flags_;
        return cursor_;
    }

private:
    bool ReadAtPC(uint16_t offset, uint8_t& value) const {
        if (!reader_) return false;
        const uint32_t addr = static_cast<uint16_t>(pc_ + offset);
        try {
            return reader_(addr, value);
        } catch (...) {
            // A device handler that fails on a debugger read makes the byte unreadable.
            return false;
        }
    }

    // After a refused read every further read gives 0 without touching
    // memory; the decoding runs on and its text is dropped.
    uint8_t ReadByte() {
        if (refused_) return 0;
        if (cursor_ == fetched_) {
            if (fetched_ == kMaxBytes || !ReadAtPC(fetched_, bytes_[fetched_])) {
                refused_ = true;
                return 0;
            }
            ++fetched_;
        }
        return bytes_[cursor_++];
    }

    uint16_t ReadWord() {
        const uint8_t low = ReadByte();
        return static_cast<uint16_t>(low | (ReadByte() << 8));
    }

    void DecodeMain() {
        while (!refused_) {
            const uint16_t start = cursor_;
            const uint8_t op = ReadByte();
            if (refused_) return;
            bool accepted = true;
            switch (op) {
            case 0xCB: DecodeCB(); break;
            case 0xED: DecodeED(); break;
            case 0xDD: accepted = DecodeIndex("IX"); break;
            case 0xFD: accepted = DecodeIndex("IY"); break;
            default: DecodeUnprefixed(op); break;
            }
            if (accepted) return;
            // The prefix acts on its own, as on the chip: it counts in the
            // length, and the byte after it starts the instruction again.
            cursor_ = static_cast<uint16_t>(start + 1);
            text_.clear();
            flags_ = 0;
        }
    }

    // The prefixes CB, DD, ED and FD never reach here.
    void DecodeUnprefixed(uint8_t op) {
        const tOpcodeFields f(op);
        switch (f.x) {
        case 0: DecodeLoadsAndArithmetic(f); break;
        case 1:
            if (op == 0x76)
                text_ = "HALT";
            else
                LoadRegisters(f.y, f.z);
            break;
        case 2: text_ = kAccumulatorOps[f.y] + Register(f.z); break;
        default: DecodeControl(f); break;
        }
    }

    // Opcodes 00-3F.
    void DecodeLoadsAndArithmetic(const tOpcodeFields& f) {
        switch (f.z) {
        case 0:
            if (f.y == 0)
                text_ = "NOP";
            else if (f.y == 1)
                text_ = "EX AF,AF'";
            else if (f.y == 2)
                RelativeJump("DJNZ ", true);
            else if (f.y == 3)
                RelativeJump("JR ", false);
            else
                RelativeJump(std::string("JR ") + kConditions[f.y - 4] + ",", true);
            break;
        case 1:
            if (f.q == 0) {
                const std::string target = Pair(f.p);
                text_ = "LD " + target + "," + Z80Asm_Hex16(ReadWord());
            } else {
                const std::string target = PairHL();
                text_ = "ADD " + target + "," + Pair(f.p);
            }
            break;
        case 2: {
            // (BC), (DE) with A; (nn) with HL, then with A.
            const std::string memory = f.p == 0   ? "(BC)"
                                       : f.p == 1 ? "(DE)"
                                                  : "(" + Z80Asm_Hex16(ReadWord()) + ")";
            const std::string reg = f.p == 2 ? PairHL() : "A";
            text_ = f.q == 0 ? "LD " + memory + "," + reg : "LD " + reg + "," + memory;
            break;
        }
        case 3: text_ = (f.q == 0 ? "INC " : "DEC ") + Pair(f.p); break;
        case 4: text_ = "INC " + Register(f.y); break;
        case 5: text_ = "DEC " + Register(f.y); break;
        case 6: {
            // (IX+d) reads its displacement before the byte operand.
            const std::string target = Register(f.y);
            text_ = "LD " + target + "," + Z80Asm_Hex8(ReadByte());
            break;
        }
        default: text_ = kAccumulatorRotates[f.y]; break;
        }
    }

    // Opcodes C0-FF.
    void DecodeControl(const tOpcodeFields& f) {
        switch (f.z) {
        case 0:
            text_ = std::string("RET ") + kConditions[f.y];
            flags_ |= kDisasmNoReturn;
            break;
        case 1:
            if (f.q == 0) {
                text_ = "POP " + StackPair(f.p);
            } else if (f.p == 0) {
                text_ = "RET";
                flags_ |= kDisasmNoReturn;
            } else if (f.p == 1) {
                text_ = "EXX";
            } else if (f.p == 2) {
                text_ = "JP (" + PairHL() + ")";
                flags_ |= kDisasmNoReturn;
            } else {
                text_ = "LD SP," + PairHL();
            }
            break;
        case 2:
            // A conditional absolute jump may fall through: it is neither
            // call-like nor a sure jump, so it sets no step flag.
            text_ = std::string("JP ") + kConditions[f.y] + "," + Z80Asm_Hex16(ReadWord());
            break;
        case 3: DecodeMiscellaneous(f.y); break;
        case 4:
            text_ = std::string("CALL ") + kConditions[f.y] + "," + Z80Asm_Hex16(ReadWord());
            flags_ |= kDisasmCallLike;
            break;
        case 5:
            if (f.q == 0) {
                text_ = "PUSH " + StackPair(f.p);
            } else if (f.p == 0) {
                text_ = "CALL " + Z80Asm_Hex16(ReadWord());
                flags_ |= kDisasmCallLike;
            }
            break;
        case 6: text_ = kAccumulatorOps[f.y] + Z80Asm_Hex8(ReadByte()); break;
        default:
            text_ = "RST " + Digit(f.y);
            flags_ |= kDisasmCallLike;
            break;
        }
    }

    // Opcodes C3, D3, DB, E3, EB, F3, FB (CB is a prefix).
    void DecodeMiscellaneous(uint8_t y) {
        switch (y) {
        case 0:
            text_ = "JP " + Z80Asm_Hex16(ReadWord());
            flags_ |= kDisasmNoReturn;
            break;
        case 2: text_ = "OUT (" + Z80Asm_Hex8(ReadByte()) + "),A"; break;
        case 3: text_ = "IN A,(" + Z80Asm_Hex8(ReadByte()) + ")"; break;
        case 4: text_ = "EX (SP)," + PairHL(); break;
        case 5: text_ = "EX DE,HL"; break; // an index prefix leaves it alone
        case 6: text_ = "DI"; break;
        case 7: text_ = "EI"; break;
        default: break;
        }
    }

    void LoadRegisters(uint8_t y, uint8_t z) {
        // With (HL) on one side an index prefix changes only that side: the
        // other stays H or L (LD H,(IX+d)).
        std::string target, source;
        if (z == 6) {
            target = kRegisters[y];
            source = Register(z);
        } else if (y == 6) {
            target = Register(y);
            source = kRegisters[z];
        } else {
            target = Register(y);
            source = Register(z);
        }
        text_ = "LD " + target + "," + source;
    }

    void RelativeJump(const std::string& head, bool conditional) {
        const uint8_t displacement = ReadByte();
        text_ = head + Z80Asm_SignedHex8(displacement);
        // A conditional branch backwards is a loop that ends at the next
        // instruction; one forwards may jump past it.
        if (!conditional || static_cast<int8_t>(displacement) > 0) flags_ |= kDisasmNoReturn;
    }

    void DecodeCB() {
        const tOpcodeFields f(ReadByte());
        text_ = BitOperation(f, kRegisters[f.z]);
    }

    // Answers false when the prefix does not apply to the next byte.
    bool DecodeIndex(const char* index) {
        const uint8_t op = ReadByte();
        if (op == 0xCB) {
            DecodeIndexCB(index);
            return true;
        }
        if (op == 0xDD || op == 0xED || op == 0xFD) return false;
        // The prefix applies exactly when the opcode names H, L, (HL) or HL.
        index_ = index;
        indexUsed_ = false;
        DecodeUnprefixed(op);
        index_ = nullptr;
        return indexUsed_;
    }

    void DecodeIndexCB(const char* index) {
        const uint8_t displacement = ReadByte();
        const tOpcodeFields f(ReadByte());
        const std::string operation = BitOperation(f, IndexedOperand(index, displacement));
        // Except for BIT, the chip also copies the result into the register
        // that z names.
        if (f.x == 1 || f.z == 6)
            text_ = operation;
        else
            text_ = std::string("LD ") + kRegisters[f.z] + "," + operation;
    }

    // Leaves the text empty for an undefined opcode. The duplicates of NEG,
    // RETN and IM among 44-7E decode as the chip runs them.
    void DecodeED() {
        const uint8_t op = ReadByte();
        const tOpcodeFields f(op);
        if (f.x == 2) {
            if (f.y >= 4 && f.z < 4) text_ = kBlockOps[f.y - 4][f.z];
            // Stepping over a block copy runs it to its end.
            if (op == 0xB0) flags_ |= kDisasmCallLike;
            return;
        }
        if (f.x != 1) return;
        switch (f.z) {
        case 0: text_ = f.y == 6 ? "IN (C)" : std::string("IN ") + kRegisters[f.y] + ",(C)"; break;
        case 1: text_ = std::string("OUT (C),") + (f.y == 6 ? "0" : kRegisters[f.y]); break;
        case 2: text_ = (f.q == 0 ? "SBC HL," : "ADC HL,") + std::string(kPairs[f.p]); break;
        case 3: {
            const std::string memory = "(" + Z80Asm_Hex16(ReadWord()) + ")";
            text_ = f.q == 0 ? "LD " + memory + "," + kPairs[f.p]
                             : std::string("LD ") + kPairs[f.p] + "," + memory;
            break;
        }
        case 4: text_ = "NEG"; break;
        case 5:
            text_ = f.y == 1 ? "RETI" : "RETN";
            flags_ |= kDisasmNoReturn;
            break;
        case 6: text_ = kInterruptModes[f.y]; break;
        default:
            if (f.y < 6) text_ = kSpecialLoads[f.y];
            break;
        }
    }

    // Operands under an index prefix: H and L become the index halves, (HL)
    // becomes (X+d) and the pair HL the index register itself.
    std::string Register(uint8_t r) {
        if (index_ != nullptr) {
            if (r == 6) {
                indexUsed_ = true;
                return IndexedOperand(index_, ReadByte());
            }
            if (r == 4 || r == 5) {
                indexUsed_ = true;
                return index_ + std::string(r == 4 ? "H" : "L");
            }
        }
        return kRegisters[r];
    }

    std::string PairHL() {
        if (index_ == nullptr) return "HL";
        indexUsed_ = true;
        return index_;
    }

    std::string Pair(uint8_t p) { return p == 2 ? PairHL() : kPairs[p]; }
    std::string StackPair(uint8_t p) { return p == 2 ? PairHL() : kStackPairs[p]; }

    const tZ80AsmReader& reader_;
    const uint16_t pc_;
    std::array<uint8_t, kMaxBytes> bytes_{};
    uint16_t fetched_ = 0; // bytes_[0, fetched_) have been read
    uint16_t cursor_ = 0;  // offset of the next byte to decode
    bool refused_ = false;
    std::string text_;
    uint8_t flags_ = 0;
    const char* index_ = nullptr; // "IX" or "IY" while a prefix applies
    bool indexUsed_ = false;
};

} // namespace

std::string Z80Asm_Hex8(uint8_t value) { return HexText(value, 1); }

std::string Z80Asm_Hex16(uint16_t value) { return HexText(value, 2); }

std::string Z80Asm_SignedHex8(uint8_t value) {
    const int signedValue = static_cast<int8_t>(value);
    const uint32_t magnitude = static_cast<uint32_t>(signedValue < 0 ? -signedValue : signedValue);
    return (signedValue < 0 ? "-" : "+") + HexText(magnitude, 2);
}

int32_t Z80Asm_Disassemble(const tZ80AsmReader& reader, uint16_t pc, std::string& text, uint8_t& flags) {
    tZ80AsmDecoder decoder(reader, pc);
    return decoder.Run(text, flags);
}

tZ80AsmReader Z80Asm_DebugReader(tCPUContext& cpu) {
    return {[](void* object, uint32_t addr, uint8_t& value) {
                const tCPUContext& record = *static_cast<const tCPUContext*>(object);
                return record.ReadByteEx && record.ReadByteEx(addr, value, true);
            },
            &cpu};
}

} // namespace velmoran
