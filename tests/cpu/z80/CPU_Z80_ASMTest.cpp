/*
 * Checks the text, byte length and step flags that the Z80 disassembler gives for known machine
 * code. The table tests hand rows of bytes and expected results to ExpectRows, which loads each
 * row into a fresh TestMemory, decodes it through Disassemble and also compares the log of
 * addresses read. Other tests set up a TestMemory themselves to wrap addresses, refuse reads, nest
 * decodings or fill memory with prefixes. The last two go through a CPU record's debug reader and
 * compare decoded lengths with the PC movement recorded in test vectors.
 */
#include "cpu/z80/CPU_Z80_ASM.h"
#include "support/ConformanceVectors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <vector>

using namespace velmoran;

namespace {

// Escaped, since question marks before a bracket make a trigraph.
const std::string kUnknown = "(?\?\?) ";

// Short names for the flags column of the tables. A row without the fourth value expects kNone, so
// a flag the decoder sets by mistake fails that row.
constexpr uint8_t kNone = 0;
constexpr uint8_t kCall = kDisasmCallLike;
constexpr uint8_t kJump = kDisasmNoReturn;

// 64 KB seen through the disassembler's byte reader: every read is logged,
// and the addresses marked unreadable are refused (or throw, like a device
// handler that fails).
struct TestMemory {
    // Zeroed at the start, so an address that no test loads reads as 0x00, which decodes as NOP.
    std::array<uint8_t, 0x10000> bytes{};
    // Holds refused reads too, in the order they were asked for; tests compare it to prove that no
    // byte is skipped, repeated or read ahead.
    std::vector<uint32_t> reads;
    std::set<uint32_t> unreadable;
    bool throwWhenUnreadable = false;
    // Runs inside a read, after it is logged and before its byte is delivered, which lets a test
    // start a second decoding in the middle of the first.
    std::function<void()> onRead;

    // Logs first and decides afterwards, so a refused address still shows up in the log. An
    // address above 0xFFFF is refused instead of indexing past the array: a decoder that forgot to
    // wrap its PC gets a failure here, not a stray byte.
    bool Read(uint32_t addr, uint8_t& value) {
        reads.push_back(addr);
        if (onRead) onRead();
        if (addr > 0xFFFF || unreadable.count(addr) != 0) {
            if (throwWhenUnreadable) throw std::runtime_error("bus fault");
            return false;
        }
        value = bytes[addr];
        return true;
    }

    // The reader works on this very object, so the TestMemory has to stay alive for as long as the
    // reader is used.
    tZ80AsmReader Reader() { return tZ80AsmReader::bind<&TestMemory::Read>(this); }

    // Overwrites only the bytes given and leaves the rest as they were. The 16-bit address wraps,
    // so code loaded at 0xFFFF continues at 0x0000.
    void Load(uint16_t addr, const std::vector<uint8_t>& code) {
        for (uint8_t b : code) bytes[addr++] = b;
    }
};

struct Decoded {
    std::string text;
    int32_t length = 0;
    uint8_t flags = 0;
};

// The flags argument is the value the caller's flag byte holds before decoding. The disassembler
// gets it by reference and adds to it, so a non-zero start shows whether bits set earlier survive.
Decoded Disassemble(TestMemory& memory, uint16_t pc, uint8_t flags = 0) {
    Decoded out;
    out.flags = flags;
    out.length = Z80Asm_Disassemble(memory.Reader(), pc, out.text, out.flags);
    return out;
}

// Labels a failing row by its code: the bytes DD 09 become "DD 09 ", with a space after each byte.
std::string HexBytes(const std::vector<uint8_t>& code) {
    std::string text;
    for (uint8_t b : code) {
        static const char digits[] = "0123456789ABCDEF";
        // The high half comes first: 0x3E gives 3 from the shift and E from the mask.
        text += digits[b >> 4];
        text += digits[b & 15];
        text += ' ';
    }
    return text;
}

struct Row {
    std::vector<uint8_t> code;
    std::string text;
    // Counts prefixes as well as opcode and operands, and is also the number of reads ExpectRows
    // allows.
    int32_t length;
    uint8_t flags = kNone;
};

// Each row is decoded at 0x4000 in memory filled with 0xAA beyond the code,
// so a decoder that reads too far sees a byte the row did not give. Every
// decoding must read each of its bytes once, in order, and nothing else.
void ExpectRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(HexBytes(row.code));
        // A new memory for each row keeps the read log of one row out of the next.
        TestMemory memory;
        // The fill has to come before Load, or it would wipe out the row's code.
        memory.bytes.fill(0xAA);
        memory.Load(0x4000, row.code);
        const Decoded got = Disassemble(memory, 0x4000);
        EXPECT_EQ(got.text, row.text);
        EXPECT_EQ(got.length, row.length);
        EXPECT_EQ(got.flags, row.flags);
        // Built from the row's own length: a length of 3 expects reads of 0x4000, 0x4001 and
        // 0x4002, so one more operand fetch fails even when the text comes out right.
        std::vector<uint32_t> expectedReads;
        for (int32_t i = 0; i < row.length; ++i) expectedReads.push_back(0x4000u + static_cast<uint32_t>(i));
        EXPECT_EQ(memory.reads, expectedReads);
    }
}

} // namespace

// Pins three number styles. Hex8 has no padding (0x05 gives 0x5), while Hex16 pads to two digits
// (0x0005 gives 0x05) and grows as needed. SignedHex8 reads the byte as two's complement: 0xF0 is
// 240 - 256 = -16, printed as -0x10. The edge is 0x80, whose magnitude of 128 does not fit a
// signed byte but must still print as -0x80.
TEST(Z80AsmNumbers, OperandTexts) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Z80Asm_Hex8(0x00), "0x0"},         {Z80Asm_Hex8(0x05), "0x5"},
        {Z80Asm_Hex8(0x1F), "0x1F"},        {Z80Asm_Hex8(0xFF), "0xFF"},
        {Z80Asm_Hex16(0x0000), "0x00"},     {Z80Asm_Hex16(0x0005), "0x05"},
        {Z80Asm_Hex16(0x0123), "0x123"},    {Z80Asm_Hex16(0xC000), "0xC000"},
        {Z80Asm_SignedHex8(0x05), "+0x05"}, {Z80Asm_SignedHex8(0xF0), "-0x10"},
        {Z80Asm_SignedHex8(0x00), "+0x00"}, {Z80Asm_SignedHex8(0x80), "-0x80"},
        {Z80Asm_SignedHex8(0x7F), "+0x7F"}, {Z80Asm_SignedHex8(0xFF), "-0x01"},
    };
    for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
}

// Sixteen-bit operands are stored low byte first, so 34 12 prints as 0x1234. Relative jumps print
// their displacement, not the target. The rows flag a conditional relative jump only when it goes
// forward: 20 05 carries kJump, while 20 FB (backward) and 38 00 (zero) do not. A conditional RET
// is flagged, a conditional JP is not, and 0x76 is HALT although it sits among the register loads.
TEST(Z80AsmDecode, UnprefixedForms) {
    ExpectRows({
        {{0x00}, "NOP", 1},
        {{0x08}, "EX AF,AF'", 1},
        {{0x10, 0xFE}, "DJNZ -0x02", 2},
        {{0x10, 0x05}, "DJNZ +0x05", 2, kJump},
        {{0x18, 0xFE}, "JR -0x02", 2, kJump},
        {{0x18, 0x00}, "JR +0x00", 2, kJump},
        {{0x20, 0x05}, "JR NZ,+0x05", 2, kJump},
        {{0x20, 0xFB}, "JR NZ,-0x05", 2},
        {{0x38, 0x00}, "JR C,+0x00", 2},
        {{0x01, 0x34, 0x12}, "LD BC,0x1234", 3},
        {{0x31, 0x05, 0x00}, "LD SP,0x05", 3},
        {{0x39}, "ADD HL,SP", 1},
        {{0x02}, "LD (BC),A", 1},
        {{0x1A}, "LD A,(DE)", 1},
        {{0x22, 0x00, 0x40}, "LD (0x4000),HL", 3},
        {{0x2A, 0x10, 0x00}, "LD HL,(0x10)", 3},
        {{0x32, 0x00, 0xC0}, "LD (0xC000),A", 3},
        {{0x3A, 0x23, 0x01}, "LD A,(0x123)", 3},
        {{0x13}, "INC DE", 1},
        {{0x3B}, "DEC SP", 1},
        {{0x04}, "INC B", 1},
        {{0x35}, "DEC (HL)", 1},
        {{0x3E, 0x05}, "LD A,0x5", 2},
        {{0x36, 0x1F}, "LD (HL),0x1F", 2},
        {{0x07}, "RLCA", 1},
        {{0x27}, "DAA", 1},
        {{0x3F}, "CCF (CMC)", 1},
        {{0x41}, "LD B,C", 1},
        {{0x66}, "LD H,(HL)", 1},
        {{0x74}, "LD (HL),H", 1},
        {{0x76}, "HALT", 1},
        {{0x7F}, "LD A,A", 1},
        {{0x80}, "ADD A,B", 1},
        {{0x96}, "SUB A,(HL)", 1},
        {{0x9F}, "SBC A,A", 1},
        {{0xAB}, "XOR A,E", 1},
        {{0xC6, 0x00}, "ADD A,0x0", 2},
        {{0xFE, 0x10}, "CP A,0x10", 2},
        {{0xC0}, "RET NZ", 1, kJump},
        {{0xF8}, "RET M", 1, kJump},
        {{0xC9}, "RET", 1, kJump},
        {{0xC1}, "POP BC", 1},
        {{0xF1}, "POP AF", 1},
        {{0xE5}, "PUSH HL", 1},
        {{0xF5}, "PUSH AF", 1},
        {{0xD9}, "EXX", 1},
        {{0xE9}, "JP (HL)", 1, kJump},
        {{0xF9}, "LD SP,HL", 1},
        {{0xC2, 0x00, 0xC0}, "JP NZ,0xC000", 3},
        {{0xEA, 0x34, 0x12}, "JP PE,0x1234", 3},
        {{0xC3, 0x00, 0xC0}, "JP 0xC000", 3, kJump},
        {{0xD3, 0xFE}, "OUT (0xFE),A", 2},
        {{0xDB, 0xFE}, "IN A,(0xFE)", 2},
        {{0xE3}, "EX (SP),HL", 1},
        {{0xEB}, "EX DE,HL", 1},
        {{0xF3}, "DI", 1},
        {{0xFB}, "EI", 1},
        {{0xC4, 0x38, 0x00}, "CALL NZ,0x38", 3, kCall},
        {{0xCD, 0x00, 0x10}, "CALL 0x1000", 3, kCall},
        {{0xC7}, "RST 0", 1, kCall},
        {{0xFF}, "RST 7", 1, kCall},
    });
}

// The byte after CB splits into 2, 3 and 3 bits: 0xD9 is 11 011 001, which is SET, bit 3, register
// C. In the group below 0x40 the middle bits pick the rotate or shift instead, and a low field of
// 6 means (HL).
TEST(Z80AsmDecode, BitInstructions) {
    ExpectRows({
        {{0xCB, 0x00}, "RLC B", 2},
        {{0xCB, 0x0E}, "RRC (HL)", 2},
        {{0xCB, 0x17}, "RL A", 2},
        {{0xCB, 0x1A}, "RR D", 2},
        {{0xCB, 0x23}, "SLA E", 2},
        {{0xCB, 0x2C}, "SRA H", 2},
        {{0xCB, 0x36}, "SLL (HL)", 2},
        {{0xCB, 0x3D}, "SRL L", 2},
        {{0xCB, 0x7F}, "BIT 7,A", 2},
        {{0xCB, 0x86}, "RES 0,(HL)", 2},
        {{0xCB, 0xD9}, "SET 3,C", 2},
    });
}

// The prefix turns HL into IX or IY, and H and L into the index halves. An instruction with a
// memory operand is the exception: there (HL) becomes (IX+d) and H or L keeps its plain meaning,
// so DD 74 05 stores H, not IXH. For DD 36 the displacement comes before the immediate: 05 12 is
// offset 5, value 0x12.
TEST(Z80AsmDecode, IndexForms) {
    ExpectRows({
        {{0xDD, 0x09}, "ADD IX,BC", 2},
        {{0xFD, 0x29}, "ADD IY,IY", 2},
        {{0xDD, 0x39}, "ADD IX,SP", 2},
        {{0xDD, 0x21, 0x34, 0x12}, "LD IX,0x1234", 4},
        {{0xDD, 0x22, 0x00, 0x40}, "LD (0x4000),IX", 4},
        {{0xFD, 0x2A, 0x10, 0x00}, "LD IY,(0x10)", 4},
        {{0xDD, 0x23}, "INC IX", 2},
        {{0xFD, 0x2B}, "DEC IY", 2},
        {{0xDD, 0x24}, "INC IXH", 2},
        {{0xDD, 0x25}, "DEC IXH", 2},
        {{0xDD, 0x26, 0x05}, "LD IXH,0x5", 3},
        {{0xFD, 0x2C}, "INC IYL", 2},
        {{0xFD, 0x2D}, "DEC IYL", 2},
        {{0xFD, 0x2E, 0xFF}, "LD IYL,0xFF", 3},
        {{0xDD, 0x34, 0x05}, "INC (IX+0x05)", 3},
        {{0xFD, 0x34, 0xFE}, "INC (IY-0x02)", 3},
        {{0xDD, 0x35, 0x80}, "DEC (IX-0x80)", 3},
        {{0xDD, 0x36, 0x05, 0x12}, "LD (IX+0x05),0x12", 4},
        {{0xDD, 0x44}, "LD B,IXH", 2},
        {{0xFD, 0x4D}, "LD C,IYL", 2},
        {{0xDD, 0x7C}, "LD A,IXH", 2},
        {{0xDD, 0x46, 0x00}, "LD B,(IX+0x00)", 3},
        {{0xFD, 0x66, 0x01}, "LD H,(IY+0x01)", 3},
        {{0xDD, 0x6E, 0xFF}, "LD L,(IX-0x01)", 3},
        {{0xDD, 0x7E, 0xFE}, "LD A,(IX-0x02)", 3},
        {{0xDD, 0x60}, "LD IXH,B", 2},
        {{0xDD, 0x64}, "LD IXH,IXH", 2},
        {{0xDD, 0x65}, "LD IXH,IXL", 2},
        {{0xDD, 0x67}, "LD IXH,A", 2},
        {{0xFD, 0x6C}, "LD IYL,IYH", 2},
        {{0xFD, 0x6F}, "LD IYL,A", 2},
        {{0xDD, 0x70, 0x05}, "LD (IX+0x05),B", 3},
        {{0xDD, 0x74, 0x05}, "LD (IX+0x05),H", 3},
        {{0xFD, 0x75, 0x7F}, "LD (IY+0x7F),L", 3},
        {{0xDD, 0x84}, "ADD A,IXH", 2},
        {{0xFD, 0x8D}, "ADC A,IYL", 2},
        {{0xDD, 0x96, 0x03}, "SUB A,(IX+0x03)", 3},
        {{0xFD, 0x9E, 0x00}, "SBC A,(IY+0x00)", 3},
        {{0xDD, 0xA4}, "AND A,IXH", 2},
        {{0xDD, 0xAD}, "XOR A,IXL", 2},
        {{0xFD, 0xB6, 0x10}, "OR A,(IY+0x10)", 3},
        {{0xDD, 0xBE, 0xFF}, "CP A,(IX-0x01)", 3},
        {{0xDD, 0xE1}, "POP IX", 2},
        {{0xFD, 0xE5}, "PUSH IY", 2},
        {{0xDD, 0xE3}, "EX (SP),IX", 2},
        {{0xFD, 0xE9}, "JP (IY)", 2, kJump},
        {{0xDD, 0xF9}, "LD SP,IX", 2},
    });
}

// A prefix that the next byte does not use acts on its own: it counts in the
// length and the byte after it is decoded again without it.
TEST(Z80AsmDecode, IndexPrefixDeclined) {
    // In a run of prefixes the last one wins: DD FD 21 34 12 loads IY, and both prefixes count in
    // the length of 5. An ED opcode ignores the prefix before it, and flags come from the
    // instruction finally decoded.
    ExpectRows({
        {{0xDD, 0x00}, "NOP", 2},
        {{0xDD, 0xEB}, "EX DE,HL", 2},
        {{0xFD, 0xD9}, "EXX", 2},
        {{0xDD, 0x76}, "HALT", 2},
        {{0xDD, 0x3E, 0x05}, "LD A,0x5", 3},
        {{0xDD, 0x01, 0x34, 0x12}, "LD BC,0x1234", 4},
        {{0xDD, 0xC3, 0x00, 0xC0}, "JP 0xC000", 4, kJump},
        {{0xFD, 0xCD, 0x00, 0x10}, "CALL 0x1000", 4, kCall},
        {{0xDD, 0xDD, 0x21, 0x34, 0x12}, "LD IX,0x1234", 5},
        {{0xDD, 0xFD, 0x21, 0x34, 0x12}, "LD IY,0x1234", 5},
        {{0xFD, 0xED, 0xB0}, "LDIR", 3, kCall},
        {{0xDD, 0xDD, 0xFD, 0xCB, 0x01, 0x06}, "RLC (IY+0x01)", 6},
    });
}

// Here the displacement comes before the final opcode byte, so DD CB 05 06 is RLC with offset 5. A
// low field other than 6 names a register that also receives the result, shown as a load in front:
// 0x9D is 10 011 101, RES 3 with L. BIT stores nothing, so 0x7A prints without a register although
// its low field is 2.
TEST(Z80AsmDecode, IndexedBitInstructions) {
    ExpectRows({
        {{0xDD, 0xCB, 0x05, 0x06}, "RLC (IX+0x05)", 4},
        {{0xDD, 0xCB, 0x05, 0x07}, "LD A,RLC (IX+0x05)", 4},
        {{0xDD, 0xCB, 0x05, 0x00}, "LD B,RLC (IX+0x05)", 4},
        {{0xFD, 0xCB, 0xFE, 0x3E}, "SRL (IY-0x02)", 4},
        {{0xFD, 0xCB, 0x10, 0x34}, "LD H,SLL (IY+0x10)", 4},
        {{0xFD, 0xCB, 0xFF, 0x46}, "BIT 0,(IY-0x01)", 4},
        {{0xDD, 0xCB, 0x02, 0x7A}, "BIT 7,(IX+0x02)", 4},
        {{0xFD, 0xCB, 0x01, 0x86}, "RES 0,(IY+0x01)", 4},
        {{0xDD, 0xCB, 0x80, 0x9D}, "LD L,RES 3,(IX-0x80)", 4},
        {{0xDD, 0xCB, 0x00, 0xFF}, "LD A,SET 7,(IX+0x00)", 4},
    });
}

// Register field 6 has no register here: ED 70 prints IN without a target and ED 71 outputs 0. Of
// the repeating block instructions in these rows only LDIR expects kCall; LDDR, CPIR and the
// others expect no flag.
TEST(Z80AsmDecode, ExtendedForms) {
    ExpectRows({
        {{0xED, 0x40}, "IN B,(C)", 2},
        {{0xED, 0x78}, "IN A,(C)", 2},
        {{0xED, 0x70}, "IN (C)", 2},
        {{0xED, 0x41}, "OUT (C),B", 2},
        {{0xED, 0x79}, "OUT (C),A", 2},
        {{0xED, 0x71}, "OUT (C),0", 2},
        {{0xED, 0x42}, "SBC HL,BC", 2},
        {{0xED, 0x72}, "SBC HL,SP", 2},
        {{0xED, 0x4A}, "ADC HL,BC", 2},
        {{0xED, 0x6A}, "ADC HL,HL", 2},
        {{0xED, 0x43, 0x34, 0x12}, "LD (0x1234),BC", 4},
        {{0xED, 0x63, 0x00, 0x40}, "LD (0x4000),HL", 4},
        {{0xED, 0x7B, 0x00, 0xC0}, "LD SP,(0xC000)", 4},
        {{0xED, 0x44}, "NEG", 2},
        {{0xED, 0x45}, "RETN", 2, kJump},
        {{0xED, 0x4D}, "RETI", 2, kJump},
        {{0xED, 0x46}, "IM 0", 2},
        {{0xED, 0x56}, "IM 1", 2},
        {{0xED, 0x5E}, "IM 2", 2},
        {{0xED, 0x47}, "LD I,A", 2},
        {{0xED, 0x4F}, "LD R,A", 2},
        {{0xED, 0x57}, "LD A,I", 2},
        {{0xED, 0x5F}, "LD A,R", 2},
        {{0xED, 0x67}, "RRD", 2},
        {{0xED, 0x6F}, "RLD", 2},
        {{0xED, 0xA0}, "LDI", 2},
        {{0xED, 0xA1}, "CPI", 2},
        {{0xED, 0xA2}, "INI", 2},
        {{0xED, 0xA3}, "OUTI", 2},
        {{0xED, 0xA8}, "LDD", 2},
        {{0xED, 0xA9}, "CPD", 2},
        {{0xED, 0xAA}, "IND", 2},
        {{0xED, 0xAB}, "OUTD", 2},
        {{0xED, 0xB0}, "LDIR", 2, kCall},
        {{0xED, 0xB1}, "CPIR", 2},
        {{0xED, 0xB2}, "INIR", 2},
        {{0xED, 0xB3}, "OTIR", 2},
        {{0xED, 0xB8}, "LDDR", 2},
        {{0xED, 0xB9}, "CPDR", 2},
        {{0xED, 0xBA}, "INDR", 2},
        {{0xED, 0xBB}, "OTDR", 2},
    });
}

// The duplicates among ED 44-7E decode as what the chip runs; the opcodes
// that do nothing on the chip give the unknown form.
TEST(Z80AsmDecode, ExtendedDuplicatesAndUndefined) {
    // An undefined opcode still takes two bytes, and both appear in the text. That includes ED CB
    // and ED DD: after ED, a byte that would be a prefix elsewhere does not start a new
    // instruction.
    ExpectRows({
        {{0xED, 0x4C}, "NEG", 2},
        {{0xED, 0x7C}, "NEG", 2},
        {{0xED, 0x55}, "RETN", 2, kJump},
        {{0xED, 0x7D}, "RETN", 2, kJump},
        {{0xED, 0x4E}, "IM 0", 2},
        {{0xED, 0x66}, "IM 0", 2},
        {{0xED, 0x6E}, "IM 0", 2},
        {{0xED, 0x76}, "IM 1", 2},
        {{0xED, 0x7E}, "IM 2", 2},
        {{0xED, 0x00}, kUnknown + "ED00", 2},
        {{0xED, 0x3F}, kUnknown + "ED3F", 2},
        {{0xED, 0x77}, kUnknown + "ED77", 2},
        {{0xED, 0x7F}, kUnknown + "ED7F", 2},
        {{0xED, 0x80}, kUnknown + "ED80", 2},
        {{0xED, 0xA4}, kUnknown + "EDA4", 2},
        {{0xED, 0xBC}, kUnknown + "EDBC", 2},
        {{0xED, 0xCB}, kUnknown + "EDCB", 2},
        {{0xED, 0xDD}, kUnknown + "EDDD", 2},
        {{0xED, 0xFF}, kUnknown + "EDFF", 2},
    });
}

TEST(Z80AsmDecode, WrapsAtTheEndOfTheAddressSpace) {
    struct WrapCase {
        uint16_t pc;
        std::vector<uint8_t> code;
        std::string text;
        // Written out in full because the addresses do not simply count up: an instruction at
        // 0xFFFF goes on at 0x0000.
        std::vector<uint32_t> reads;
    };
    const std::vector<WrapCase> cases = {
        {0xFFFF, {0x3E, 0x05}, "LD A,0x5", {0xFFFF, 0x0000}},
        {0xFFFF, {0xCD, 0x00, 0x10}, "CALL 0x1000", {0xFFFF, 0x0000, 0x0001}},
        {0xFFFE, {0xDD, 0xCB, 0x05, 0x07}, "LD A,RLC (IX+0x05)", {0xFFFE, 0xFFFF, 0x0000, 0x0001}},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.text);
        TestMemory memory;
        // Wraps by hand what Load would wrap by its address type: 0xFFFF + 1 is stored at 0x0000.
        // A decoder that asked for 0x10000 instead would be refused by TestMemory and give the
        // unknown form.
        for (size_t i = 0; i < c.code.size(); ++i) memory.bytes[(c.pc + i) & 0xFFFF] = c.code[i];
        const Decoded got = Disassemble(memory, c.pc);
        EXPECT_EQ(got.text, c.text);
        EXPECT_EQ(got.length, static_cast<int32_t>(c.code.size()));
        EXPECT_EQ(memory.reads, c.reads);
    }
}

// A byte the reader refuses, or whose read throws, ends the decoding: the
// text shows the bytes read before it and no step flag is set.
TEST(Z80AsmDecode, RefusedReadGivesTheBytesReadBeforeIt) {
    struct RefusalCase {
        std::vector<uint8_t> code;
        // The one address that fails; the bytes before it read normally. In the first case it is
        // the opcode itself, so nothing is shown and the length is 0.
        uint32_t refused;
        std::string text;
        int32_t length;
    };
    const std::vector<RefusalCase> cases = {
        {{0x00}, 0x4000, kUnknown, 0},
        {{0x3E, 0x05}, 0x4001, kUnknown + "3E", 1},
        {{0xCD, 0x00, 0x10}, 0x4002, kUnknown + "CD00", 2},
        {{0xDD, 0x36, 0x05, 0x12}, 0x4003, kUnknown + "DD3605", 3},
        {{0xDD, 0x01, 0x34, 0x12}, 0x4002, kUnknown + "DD01", 2},
        {{0xFD, 0xCB, 0x05, 0x06}, 0x4003, kUnknown + "FDCB05", 3},
    };
    // Runs the whole table twice, since a refusal and an exception have to end in the same result
    // and no exception may leave the disassembler.
    for (bool throws : {false, true}) {
        for (const RefusalCase& c : cases) {
            SCOPED_TRACE(c.text + (throws ? " (throwing)" : ""));
            TestMemory memory;
            memory.Load(0x4000, c.code);
            memory.unreadable.insert(c.refused);
            memory.throwWhenUnreadable = throws;
            // Starts with a bit already set, so the flag check below catches both an added step
            // flag and a cleared bit. The third case matters most: its opcode is already known as
            // CALL when the read fails.
            const Decoded got = Disassemble(memory, 0x4000, 0x80);
            EXPECT_EQ(got.text, c.text);
            EXPECT_EQ(got.length, c.length);
            EXPECT_EQ(got.flags, 0x80);
            // One more than the length, because the refused read is logged as well; a larger count
            // would mean that the decoder went on after the failure.
            EXPECT_EQ(memory.reads.size(), static_cast<size_t>(c.length + 1));
        }
    }
}

TEST(Z80AsmDecode, AddsStepFlagsWithoutClearingOthers) {
    TestMemory memory;
    // Two instructions in one load: the CALL fills 0x0000 to 0x0002 and a NOP follows at 0x0003.
    // The NOP adds no flag, so its starting value must come back unchanged.
    memory.Load(0x0000, {0xCD, 0x00, 0x10, 0x00});
    EXPECT_EQ(Disassemble(memory, 0x0000, 0x80).flags, 0x80 | kCall);
    EXPECT_EQ(Disassemble(memory, 0x0003, 0x82).flags, 0x82);
}

// Memory full of prefixes, as in erased or garbage memory, must not hang the
// console: the decoding gives up after a bounded number of bytes.
TEST(Z80AsmDecode, EndlessPrefixesEndTheDecoding) {
    for (uint8_t prefix : {0xDD, 0xFD}) {
        TestMemory memory;
        memory.bytes.fill(prefix);
        const Decoded got = Disassemble(memory, 0xFFF0);
        // Only a lower bound, so the exact limit can change without touching this test. The checks
        // after it are built from the length actually returned: all bytes read are counted and
        // shown, and none beyond them is fetched.
        ASSERT_GT(got.length, 4);
        EXPECT_EQ(memory.reads.size(), static_cast<size_t>(got.length));
        std::string expected = kUnknown;
        for (int32_t i = 0; i < got.length; ++i) expected += prefix == 0xDD ? "DD" : "FD";
        EXPECT_EQ(got.text, expected);
        EXPECT_EQ(got.flags, 0);
    }
    // A long but finite run of redundant prefixes still decodes.
    TestMemory memory;
    // Nine prefixes and then a three-byte load, 12 bytes in all. The limit on prefixes must stay
    // high enough for this run.
    memory.Load(0x0100, {0xDD, 0xFD, 0xDD, 0xFD, 0xDD, 0xFD, 0xDD, 0xFD, 0xDD, 0x21, 0x34, 0x12});
    const Decoded got = Disassemble(memory, 0x0100);
    EXPECT_EQ(got.text, "LD IX,0x1234");
    EXPECT_EQ(got.length, 12);
}

TEST(Z80AsmDecode, NoReaderGivesTheUnknownForm) {
    // Starts with old text, to show that the result is replaced and not left over or appended to.
    std::string text = "stale";
    uint8_t flags = 0;
    EXPECT_EQ(Z80Asm_Disassemble(tZ80AsmReader{}, 0x0000, text, flags), 0);
    EXPECT_EQ(text, kUnknown);
}

// The console disassembles while the machine runs; a decoding started from
// inside another one (here from the reader) must not disturb it.
TEST(Z80AsmDecode, DecodingsDoNotShareState) {
    TestMemory memory;
    memory.Load(0x1000, {0xDD, 0x36, 0x05, 0x12});
    memory.Load(0x2000, {0xED, 0xB0});
    Decoded inner;
    bool nested = false;
    memory.onRead = [&] {
        // The inner decoding reads through the same memory and so calls this hook again. The flag
        // is set before it starts; otherwise each read would open another decoding without end.
        if (nested) return;
        nested = true;
        inner = Disassemble(memory, 0x2000);
    };
    // The inner decoding runs during this one's first read, before its DD prefix has even arrived.
    // State kept outside the call would mix the two results.
    const Decoded outer = Disassemble(memory, 0x1000);
    EXPECT_EQ(outer.text, "LD (IX+0x05),0x12");
    EXPECT_EQ(outer.length, 4);
    EXPECT_EQ(outer.flags, 0);
    EXPECT_EQ(inner.text, "LDIR");
    EXPECT_EQ(inner.length, 2);
    EXPECT_EQ(inner.flags, kCall);
}

// In a machine the reader goes through the record's ReadByteEx as a debugger
// read, which memory-mapped devices can tell from the CPU's own.
TEST(Z80AsmDecode, DebugReaderReadsThroughTheRecord) {
    struct Memory {
        std::array<uint8_t, 0x10000> bytes{};
        std::vector<bool> debugFlags;
        bool ReadByteEx(uint32_t addr, uint8_t& value, bool debug) {
            debugFlags.push_back(debug);
            // Stores a byte even for an address it then refuses, so a decoder that looked at the
            // value and not at the result would take 0x00 from 0x8000 as an operand.
            value = bytes[addr & 0xFFFF];
            return addr < 0x8000; // nothing answers above 32 KB
        }
    } memory;
    tCPUContext cpu;
    cpu.ReadByteEx = tMethod<bool(uint32_t, uint8_t&, bool)>::bind<&Memory::ReadByteEx>(&memory);
    // The last address that answers holds an opcode that needs one more byte, so its operand falls
    // on 0x8000 and is refused.
    memory.bytes[0x7FFF] = 0x3E;
    memory.bytes[0x0100] = 0xFF;

    std::string text;
    uint8_t flags = 0;
    EXPECT_EQ(Z80Asm_Disassemble(Z80Asm_DebugReader(cpu), 0x0100, text, flags), 1);
    EXPECT_EQ(text, "RST 7");
    EXPECT_EQ(Z80Asm_Disassemble(Z80Asm_DebugReader(cpu), 0x7FFF, text, flags), 1);
    EXPECT_EQ(text, kUnknown + "3E");
    // One read for the RST and two for the cut-off load, the refused one included, each marked as
    // a debug read.
    EXPECT_EQ(memory.debugFlags, std::vector<bool>({true, true, true}));

    // Its ReadByteEx was never bound; the debug reader must then act like an empty reader.
    tCPUContext unwired;
    EXPECT_EQ(Z80Asm_Disassemble(Z80Asm_DebugReader(unwired), 0x0100, text, flags), 0);
    EXPECT_EQ(text, kUnknown);
}

// The "pc" of one section of a test vector's line, read without parsing the
// whole line: only the first line of each file needs its memory.
int VectorPC(const std::string& line, const char* section) {
    // Finds the section first and the next "pc" after it. The number starts 5 characters further
    // on and stoi stops at the comma, so "pc":1234, gives 1234. A missing section or key gives -1.
    const size_t at = line.find("\"pc\":", line.find(section));
    return at == std::string::npos ? -1 : std::stoi(line.substr(at + 5, 8));
}

// The length of every instruction in the public per-opcode test vectors must
// match how far the chip moved PC, wherever that distance is the same in all
// of an opcode's cases (it differs for jumps, calls, returns and repeats).
TEST(Z80AsmDecode, LengthsMatchTheChip) {
    VELMORAN_SKIP_WITHOUT_CONFORMANCE("the Z80 vectors' lengths");
    const std::filesystem::path folder = test::ConformanceFolder() / "z80";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << "no Z80 vectors at " << folder;
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".jsonl") continue;
        std::ifstream file(entry.path());
        std::string firstLine, line;
        std::set<int> distances;
        while (std::getline(file, line)) {
            // The mask keeps a step across the end of memory small: from 0xFFFF to 0x0001 is 2.
            distances.insert((VectorPC(line, "\"final\"") - VectorPC(line, "\"initial\"")) & 0xFFFF);
            if (firstLine.empty()) firstLine = line;
        }
        // Skips opcodes whose distance varies, and those with a single distance that cannot be a
        // length: 0, or above 16, as for a fixed jump. An empty file leaves the set empty, and the
        // size test comes first so that begin() is not read then.
        if (distances.size() != 1 || *distances.begin() == 0 || *distances.begin() > 16) continue;
        SCOPED_TRACE(entry.path().filename().string());
        const nlohmann::json initial = nlohmann::json::parse(firstLine)["initial"];
        TestMemory memory;
        // Each pair is an address and its byte. Addresses the vector does not list stay 0.
        for (const auto& pair : initial["ram"])
            memory.bytes[pair[0].get<uint32_t>()] = pair[1].get<uint8_t>();
        const Decoded got = Disassemble(memory, initial["pc"].get<uint16_t>());
        EXPECT_EQ(got.length, *distances.begin()) << got.text;
        ++checked;
    }
    // Guards against passing without having compared anything, as with a folder that holds few
    // files or a filter that skips too much.
    EXPECT_GT(checked, 1400);
}
