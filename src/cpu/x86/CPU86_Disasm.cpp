#include "cpu/x86/CPU86_Disasm.h"

#include "cpu/x86/CPU86_DisasmMaps.h"

namespace velmoran::x86 {

namespace {

constexpr const char* kRegs8[8] = {"AL", "CL", "DL", "BL", "AH", "CH", "DH", "BH"};
constexpr const char* kRegs16[8] = {"AX", "CX", "DX", "BX", "SP", "BP", "SI", "DI"};
constexpr const char* kRegs32[8] = {"EAX", "ECX", "EDX", "EBX", "ESP", "EBP", "ESI", "EDI"};
constexpr const char* kSegRegs[6] = {"ES", "CS", "SS", "DS", "FS", "GS"};
constexpr const char* kAluNames[8] = {"ADD ", "OR ", "ADC ", "SBB ", "AND ", "SUB ", "XOR ", "CMP "};
constexpr const char* kShiftNames[8] = {"ROL ", "ROR ", "RCL ", "RCR ", "SHL ", "SHR ", "SAL ", "SAR "};
constexpr const char* kJumpConditions[16] = {
    "JO ", "JNO ", "JB/JNAE ", "JNB/JAE ", "JE/JZ ",   "JNE/JNZ ", "JBE/JNA ", "JNBE/JA ",
    "JS ", "JNS ", "JP/JPE ",  "JNP/JPO ", "JL/JNGE ", "JNL/JGE ", "JLE/JNG ", "JNLE/JG "};
constexpr const char* kSetConditions[16] = {"SETO ",  "SETNO ",  "SETB ",  "SETNB ", "SETZ ", "SETNZ ",
                                            "SETBE ", "SETNBE ", "SETS ",  "SETNS ", "SETP ", "SETNP ",
                                            "SETL ",  "SETNL ",  "SETLE ", "SETNLE "};
constexpr const char* kUnknown = "(?\?\?) ";
constexpr uint32_t kInterruptFlag = 0x200;

const char* RegName(int bits, unsigned n) {
    return bits == 8 ? kRegs8[n & 7] : bits == 16 ? kRegs16[n & 7] : kRegs32[n & 7];
}

void AppendHexDigits(std::string& out, uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

uint32_t SignExtend8(uint32_t value) { return static_cast<uint32_t>(static_cast<int8_t>(value)); }

// The state of one call. A byte the reader refuses sets Failed_; from then on
// reads give 0 and consume nothing, and the finish lists the bytes read.
class Decoder {
public:
    Decoder(const tCPU86State& record, const tCPU86DisasmReader& reader, uint8_t addrSize, uint8_t opSize)
        : reader_(reader), model_(static_cast<uint16_t>(record.CoreID)),
          interruptsOn_((record.EFLAGS & kInterruptFlag) != 0), addrSize_(addrSize == 32 ? 32 : 16),
          opSize_(opSize == 32 ? 32 : 16) {}

    void Run(int32_t& length, uint8_t& flags, std::string& text) {
        Prefixes();
        length = count_;
        flags = flags_;
        if (failed_ || text_.empty()) {
            text_ = kUnknown;
            for (uint32_t i = 0; i < count_; ++i) {
                uint8_t value = 0;
                if (!reader_(i, value)) break;
                AppendHexDigits(text_, value, 2);
            }
        }
        text = std::move(text_);
    }

private:
    const tCPU86DisasmReader& reader_;
    uint16_t model_;
    bool interruptsOn_;
    uint8_t addrSize_;
    uint8_t opSize_;
    uint16_t count_ = 0;
    uint8_t flags_ = 0;
    bool failed_ = false;
    const char* segment_ = nullptr; // the segment prefix's text
    const char* repeat_ = "";       // "REPNE " or "REPE "
    bool opPrefix_ = false, addrPrefix_ = false;
    bool memory_ = false;      // the last r/m operand was memory
    bool operandRead_ = false; // the r/m operand and its displacement are consumed
    uint8_t opcode_ = 0;       // the byte that chose the row
    uint8_t field_ = 0;        // the row's sub-operation: opcode or ModRM bits 3-5
    int modrm_ = -1;
    std::string text_;

    uint8_t Fetch() {
        uint8_t value = 0;
        if (failed_) return 0;
        if (!reader_(count_, value)) {
            failed_ = true;
            return 0;
        }
        ++count_;
        return value;
    }
    uint32_t FetchWord() { return Fetch() | Fetch() << 8; }
    uint32_t FetchDword() { return FetchWord() | FetchWord() << 16; }
    uint32_t FetchSized(int bits) { return bits == 8 ? Fetch() : bits == 16 ? FetchWord() : FetchDword(); }

    uint8_t ModRM() {
        if (modrm_ < 0) modrm_ = Fetch();
        return static_cast<uint8_t>(modrm_);
    }
    unsigned RegField() { return (ModRM() >> 3) & 7; }
    bool ModRMIsMemory() { return (ModRM() >> 6) != 3; }

    std::string SegmentOr(const char* fallback) const { return segment_ != nullptr ? segment_ : fallback; }

    void Unknown() {
        failed_ = true;
        text_.clear();
    }

    // A segment or control register the chip does not have: the instruction
    // is unknown, but its displacement still counts in its length so that a
    // step over lands after it.
    void UnknownRegister() {
        if (!operandRead_) RM(16, false);
        Unknown();
    }

    void Prefixes() {
        for (;;) {
            const uint8_t byte = Fetch();
            if (failed_) return;
            memory_ = false;
            switch (byte) {
            case 0x26:
            case 0x2E:
            case 0x36:
            case 0x3E:
                if (segment_ != nullptr) return Unknown();
                segment_ = SegmentText((byte >> 3) & 3);
                continue;
            case 0x64:
            case 0x65:
                if (segment_ != nullptr) return Unknown();
                if (model_ < kModel386) {
                    text_ = byte == 0x64 ? "(386+) FS:" : "(386+) GS:";
                    return;
                }
                segment_ = SegmentText(byte == 0x64 ? 4 : 5);
                continue;
            case 0x66:
                if (opPrefix_) return Unknown();
                if (model_ < kModel386) {
                    text_ = "(386+) OPMODE (66h)";
                    return;
                }
                opPrefix_ = true;
                opSize_ = opSize_ == 32 ? 16 : 32;
                continue;
            case 0x67:
                if (addrPrefix_) return Unknown();
                if (model_ < kModel386) {
                    text_ = "(386+) ADRMODE (67h)";
                    return;
                }
                addrPrefix_ = true;
                addrSize_ = addrSize_ == 32 ? 16 : 32;
                continue;
            case 0xF2:
            case 0xF3:
                if (*repeat_ != 0) return Unknown();
                repeat_ = byte == 0xF2 ? "REPNE " : "REPE ";
                flags_ |= kDisasmCallLike;
                continue;
            case 0xF0:
                // Listed on its own; the next call decodes what it locks.
                text_ = "LOCK";
                return;
            default:
                opcode_ = byte;
                field_ = (byte >> 3) & 7;
                return RunRow(kCPU86DisasmOneByte[byte]);
            }
        }
    }

    static const char* SegmentText(unsigned n) {
        static constexpr const char* kTexts[6] = {"ES:", "CS:", "SS:", "DS:", "FS:", "GS:"};
        return kTexts[n];
    }

    void RunRow(const tCPU86DisasmRow& row) {
        if (model_ < row.AbsentBelow || ((row.Flags & rfGoneOnP5) != 0 && model_ >= kModelP5))
            return Unknown();
        flags_ |= row.Flags & (rfCall | rfJump);
        if ((row.Flags & rfHalt) != 0)
            flags_ |= interruptsOn_ ? kDisasmCallLike : kDisasmCallLike | kDisasmNoReturn;
        if (model_ < row.MarkBelow) return Format(row.Marked, row.Flags);
        if ((row.Flags & rfGroup) != 0) {
            const unsigned reg = RegField();
            if (failed_) return;
            field_ = static_cast<uint8_t>(reg);
            return RunRow(kCPU86DisasmGroups[(row.Group + reg) & 0xFF]);
        }
        if ((row.Flags & rfExtended) != 0) {
            opcode_ = Fetch();
            if (failed_) return;
            field_ = (opcode_ >> 3) & 7;
            return RunRow(kCPU86DisasmExtended[opcode_]);
        }
        const char* text = opSize_ == 32 && row.Text32 != nullptr ? row.Text32 : row.Text16;
        Format(text, row.Flags);
        if ((row.Flags & rfMemoryOnly) != 0 && !memory_) text_.clear();
    }

    // Expands a row's template; see CPU86_DisasmMaps.h for the tokens.
    void Format(const char* text, uint8_t rowFlags) {
        if (text == nullptr) return;
        for (const char* p = text; *p != 0 && !failed_; ++p) {
            if (*p != '%') {
                text_ += *p;
                continue;
            }
            switch (*++p) {
            case 'b': text_ += RM(8, false); break;
            case 'w': text_ += RM(16, false); break;
            case 'd': text_ += RM(32, false); break;
            case 'L': text_ += RM(addrSize_, true); break;
            case 'B': text_ += RegName(8, RegField()); break;
            case 'W': text_ += RegName(16, RegField()); break;
            case 'D': text_ += RegName(32, RegField()); break;
            case 'S': {
                const unsigned n = RegField();
                if (n > 5) return UnknownRegister();
                text_ += kSegRegs[n];
                break;
            }
            case 'C': {
                const unsigned n = RegField();
                if (n > 4) return UnknownRegister();
                text_ += "CR";
                text_ += static_cast<char>('0' + n);
                break;
            }
            case 'j': text_ += RegName(8, opcode_); break;
            case 'k': text_ += RegName(16, opcode_); break;
            case 'l': text_ += RegName(32, opcode_); break;
            case '1': text_ += CPU86_DisasmHex(Fetch(), 8); break;
            case '2': text_ += CPU86_DisasmHex(FetchWord(), 16); break;
            case '4': text_ += CPU86_DisasmHex(FetchDword(), 32); break;
            case 'x': text_ += CPU86_DisasmHex(SignExtend8(Fetch()), 16); break;
            case 'y': text_ += CPU86_DisasmHex(SignExtend8(Fetch()), 32); break;
            case 'r': Relative(8, rowFlags); break;
            case 'R': Relative(16, rowFlags); break;
            case 'Q': Relative(32, rowFlags); break;
            case 'f': FarPointer(16); break;
            case 'F': FarPointer(32); break;
            case 'm': {
                const uint32_t offset = FetchSized(addrSize_);
                text_ += SegmentOr("DS:") + "[" + CPU86_DisasmSignedHex(offset, addrSize_, false) + "]";
                break;
            }
            case 'X': text_ += SegmentOr("DS:") + (addrSize_ == 32 ? "[EBX+AL]" : "[BX+AL]"); break;
            case 's': text_ += SegmentOr("DS:"); break;
            case 'i': text_ += addrSize_ == 32 ? "[ESI]" : "[SI]"; break;
            case 'e': text_ += addrSize_ == 32 ? "ES:[EDI]" : "ES:[DI]"; break;
            case 'p': text_ += repeat_; break;
            case 'P': text_ += *repeat_ != 0 ? "REP " : ""; break;
            case 'M': text_ += kAluNames[field_]; break;
            case 'H': text_ += kShiftNames[field_]; break;
            case 'c': text_ += kJumpConditions[opcode_ & 0xF]; break;
            case 't': text_ += kSetConditions[opcode_ & 0xF]; break;
            case 'J': text_ += addrSize_ == 32 ? "JECXZ " : "JCXZ "; break;
            case 'z': {
                const char size = *++p;
                if (ModRMIsMemory()) {
                    text_ += size;
                    text_ += ',';
                }
                break;
            }
            default: return Unknown(); // a fault in a map's template
            }
        }
    }

    void Relative(int bits, uint8_t rowFlags) {
        const uint32_t displacement = FetchSized(bits);
        const uint32_t sign = 1u << (bits - 1);
        if ((rowFlags & rfJumpIfForward) != 0 && (displacement & sign) == 0) flags_ |= kDisasmNoReturn;
        text_ += CPU86_DisasmSignedHex(displacement, bits, true);
    }

    void FarPointer(int offsetBits) {
        const uint32_t offset = FetchSized(offsetBits);
        const uint32_t segment = FetchWord();
        text_ += CPU86_DisasmHex(segment, 16) + ":" + CPU86_DisasmHex(offset, offsetBits);
    }

    // The r/m operand: a register for mod 11, else the memory form of the
    // address size with its displacement. Bare (LEA, 16-bit addresses) drops
    // the segment and the brackets.
    std::string RM(int bits, bool bare) {
        const uint8_t modrm = ModRM();
        const unsigned mod = modrm >> 6, rm = modrm & 7;
        if (failed_) return {};
        operandRead_ = true;
        if (mod == 3) {
            memory_ = false;
            return bare ? std::string() : RegName(bits, rm);
        }
        memory_ = true;
        return addrSize_ == 32 ? Memory32(mod, rm) : Memory16(mod, rm, bare);
    }

    static std::string Joined(const std::string& base, const std::string& displacement) {
        const bool plus = !displacement.empty() && displacement[0] != '-' && !base.empty();
        return base + (plus ? "+" : "") + displacement;
    }

    std::string Memory16(unsigned mod, unsigned rm, bool bare) {
        static constexpr const char* kBases[8] = {"BX+SI", "BX+DI", "BP+SI", "BP+DI", "SI", "DI", "BP", "BX"};
        std::string base = kBases[rm];
        const char* segment = rm == 2 || rm == 3 || rm == 6 ? "SS:" : "DS:";
        std::string displacement;
        if (mod == 0 && rm == 6) {
            base.clear();
            segment = "DS:";
            displacement = CPU86_DisasmSignedHex(FetchWord(), 16, false);
        } else if (mod == 1) {
            displacement = CPU86_DisasmSignedHex(Fetch(), 8, false);
        } else if (mod == 2) {
            displacement = CPU86_DisasmSignedHex(FetchWord(), 16, false);
        }
        const std::string inner = Joined(base, displacement);
        return bare ? inner : SegmentOr(segment) + "[" + inner + "]";
    }

    std::string Displacement32(unsigned mod) {
        if (mod == 1) return CPU86_DisasmSignedHex(Fetch(), 8, false);
        if (mod == 2) return CPU86_DisasmSignedHex(FetchDword(), 32, false);
        return {};
    }

    std::string Memory32(unsigned mod, unsigned rm) {
        if (rm == 4) return Sib(mod);
        std::string base = kRegs32[rm];
        const char* segment = "DS:";
        std::string displacement;
        if (rm == 5 && mod == 0) {
            base.clear();
            displacement = CPU86_DisasmSignedHex(FetchDword(), 32, false);
        } else {
            if (rm == 5) segment = "SS:";
            displacement = Displacement32(mod);
        }
        return SegmentOr(segment) + "[" + Joined(base, displacement) + "]";
    }

    std::string Sib(unsigned mod) {
        const uint8_t sib = Fetch();
        const unsigned baseReg = sib & 7, index = (sib >> 3) & 7, scale = sib >> 6;
        std::string displacement = Displacement32(mod);
        std::string base = kRegs32[baseReg];
        const char* segment = baseReg == 4 || baseReg == 5 ? "SS:" : "DS:";
        if (baseReg == 5 && mod == 0) {
            base.clear();
            segment = "DS:";
            displacement = CPU86_DisasmSignedHex(FetchDword(), 32, false);
        }
        std::string out = SegmentOr(segment) + "[" + base;
        if (index != 4) {
            out += "+";
            out += kRegs32[index];
            out += "*";
            out += static_cast<char>('0' + (1 << scale));
        }
        if (!displacement.empty()) out += (displacement[0] == '-' ? "" : "+") + displacement;
        return out + "]";
    }
};

// Reads through the record's PeekSegByte at CS:EIP + offset. A host
// exception from a device's read callback counts as an unreadable byte.
bool PeekCodeByte(void* object, uint32_t offset, uint8_t& value) {
    const tCPU86State& record = *static_cast<const tCPU86State*>(object);
    if (record.PeekSegByte == nullptr) return false;
    try {
        return record.PeekSegByte(record.CS, record.EIP + offset, value) == 0;
    } catch (...) {
        return false;
    }
}

} // namespace

std::string CPU86_DisasmHex(uint32_t value, int bits) {
    std::string out;
    AppendHexDigits(out, value, bits / 4);
    return out + "h";
}

std::string CPU86_DisasmSignedHex(uint32_t value, int bits, bool plus) {
    const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    value &= mask;
    const bool negative = (value >> (bits - 1)) != 0;
    std::string out = negative ? "-" : plus ? "+" : "";
    // The most negative value is its own magnitude.
    AppendHexDigits(out, negative ? (0u - value) & mask : value, bits / 4);
    return out + "h";
}

void CPU86_DisasmInstruction(const tCPU86State& record, const tCPU86DisasmReader& reader, uint8_t addrSize,
                             uint8_t opSize, int32_t& length, uint8_t& flags, std::string& text) {
    Decoder(record, reader, addrSize, opSize).Run(length, flags, text);
}

void CPU86_Disassemble(const tCPU86State& record, int32_t& length, uint8_t& flags, std::string& text) {
    const uint8_t size = (record.CS.Flags & dfBig) != 0 ? 32 : 16;
    const tCPU86DisasmReader reader{&PeekCodeByte, const_cast<tCPU86State*>(&record)};
    CPU86_DisasmInstruction(record, reader, size, size, length, flags, text);
}

int32_t CPU86_DisassembleOp(uint32_t, std::string& text, std::string& bytes, std::string& explain,
                            std::string& flagsText, std::string& operand, std::string& cycles,
                            uint8_t& flags) {
    cpuClearDisasmTexts(text, bytes, explain, flagsText, operand, cycles);
    int32_t length = 0;
    CPU86_Disassemble(*cpu, length, flags, text);
    return length;
}

} // namespace velmoran::x86
