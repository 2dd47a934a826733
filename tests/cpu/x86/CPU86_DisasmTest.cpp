// The x86 disassembler as its callers meet it: byte strings per model and
// code size with the text, length and step flags they must give; programs
// assembled with nasm walked one instruction at a time; the public vectors'
// instruction lengths; unreadable bytes; and the record's Disassemble at
// CS:EIP.
#include "cpu/x86/CPU86_Disasm.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Paging.h"
#include "support/ConformanceVectors.h"
#include "support/X86Fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace velmoran;
using namespace velmoran::x86;

namespace {

namespace fs = std::filesystem;

// Checks the x86 disassembler at two levels. Decode feeds CPU86_DisasmInstruction from a byte
// vector through a read callback; the table of cases, the assembled programs and the public
// vectors run on it, the latter two adding each returned length to their position to find the next
// instruction. The DisasmRecord tests instead call Disassemble on a full core, where CS, EIP,
// EFLAGS and paging decide the result. Paging, the fault queue and fault reporting are reached
// through free functions that take no core, so a test that changes them has to restore them.
constexpr uint16_t k8086 = 0, k286 = 0x2000, k386 = 0x3000, k486 = 0x4000, kP5 = 0x5000;
// The step flags of HLT depend on this bit: 1 while an interrupt can wake it, 3 once none can.
constexpr uint32_t kIF = 0x200;

// Bytes readable up to Limit; beyond it the reader refuses.
struct tByteSource {
    std::vector<uint8_t> bytes;
    size_t limit = SIZE_MAX;

    // Static with an untyped self because the reader pairs the callback with a context pointer. A
    // refused read returns false and leaves value alone.
    static bool Read(void* self, uint32_t offset, uint8_t& value) {
        const tByteSource& source = *static_cast<const tByteSource*>(self);
        if (offset >= source.bytes.size() || offset >= source.limit) return false;
        value = source.bytes[offset];
        return true;
    }
};

struct tDecoded {
    std::string text;
    // The starting -1 and FFh are values no case expects, so an output the disassembler fails to
    // write shows up.
    int32_t length = -1;
    uint8_t flags = 0xFF;
};

// Only the model and EFLAGS are filled in on the bare record, so no other CPU state varies between
// cases. The same size goes into both size parameters. The reader points at source, which must
// live until the call returns.
tDecoded Decode(tByteSource& source, uint16_t model, int codeSize, uint32_t eflags = kIF) {
    tCPU86State record;
    record.CoreID = model;
    record.EFLAGS = eflags;
    tDecoded out;
    const tCPU86DisasmReader reader{&tByteSource::Read, &source};
    const auto size = static_cast<uint8_t>(codeSize);
    CPU86_DisasmInstruction(record, reader, size, size, out.length, out.flags, out.text);
    return out;
}

tDecoded Decode(std::vector<uint8_t> bytes, uint16_t model, int codeSize, uint32_t eflags = kIF) {
    tByteSource source{std::move(bytes)};
    return Decode(source, model, codeSize, eflags);
}

struct tCase {
    uint16_t model;
    int codeSize;
    std::vector<uint8_t> bytes;
    const char* text;
    // Counts the bytes this one text covers, which may be fewer than given: F0 01 07 lists LOCK
    // with length 1 and leaves the ADD for the next call, and C1 E0 04 on the 8086 stops after 1.
    int32_t length;
    // Bit 0 is kDisasmCallLike and bit 1 kDisasmNoReturn: a far CALL gives 1, a far JMP 2.
    // Direction matters for relative jumps: LOOP -02h gives 1 and LOOP +05h 3, JE/JZ -02h gives 0
    // and JE/JZ +05h 2.
    uint8_t flags;
    uint32_t eflags = kIF;
};

void PrintTo(const tCase& c, std::ostream* out) { *out << c.text; }

class Disasm : public ::testing::TestWithParam<tCase> {};

TEST_P(Disasm, GivesTextLengthAndFlags) {
    const tCase& c = GetParam();
    const tDecoded d = Decode(c.bytes, c.model, c.codeSize, c.eflags);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.length, c.length);
    EXPECT_EQ(d.flags, c.flags);
}

// The edge cases every caller relies on: prefixes, operand forms, the step
// flags and the generation marks per model.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Disasm,
    ::testing::Values(
        tCase{k386, 16, {0x8B, 0x46, 0xFE}, "MOV AX,SS:[BP-02h]", 3, 0},
        tCase{k386, 16, {0x26, 0x8B, 0x46, 0xFE}, "MOV AX,ES:[BP-02h]", 4, 0},
        tCase{k386, 16, {0xA1, 0xFE, 0xFF}, "MOV AX,DS:[-0002h]", 3, 0},
        tCase{k386, 16, {0x26, 0x26, 0x90}, "(?\?\?) 2626", 2, 0},
        tCase{k8086, 16, {0x66, 0x90}, "(386+) OPMODE (66h)", 1, 0},
        tCase{k286, 16, {0x67, 0x90}, "(386+) ADRMODE (67h)", 1, 0},
        tCase{k286, 16, {0x64, 0x8B, 0x07}, "(386+) FS:", 1, 0},
        tCase{k8086, 16, {0x65, 0x8B, 0x07}, "(386+) GS:", 1, 0}, tCase{k386, 16, {0x66, 0x90}, "NOP", 2, 0},
        tCase{k386, 16, {0xF3, 0xA4}, "REP MOVSB ES:[DI],DS:[SI]", 2, 1},
        tCase{k386, 16, {0xF2, 0xAE}, "REPNE SCASB AL,ES:[DI]", 2, 1},
        tCase{k386, 16, {0xF3, 0xF3, 0xA4}, "(?\?\?) F3F3", 2, 1},
        tCase{k386, 16, {0xF0, 0x01, 0x07}, "LOCK", 1, 0}, tCase{k8086, 32, {0xF0}, "LOCK", 1, 0},
        tCase{k386, 16, {0x8D, 0x00}, "LEA AX,BX+SI", 2, 0},
        tCase{k386, 16, {0x8D, 0xC0}, "(?\?\?) 8DC0", 2, 0},
        tCase{
            k386, 16, {0x67, 0x8D, 0x04, 0xB5, 0x00, 0x10, 0x00, 0x00}, "LEA AX,DS:[+ESI*4+00001000h]", 8, 0},
        tCase{k386, 16, {0x74, 0xFE}, "JE/JZ -02h", 2, 0}, tCase{k386, 16, {0x74, 0x05}, "JE/JZ +05h", 2, 2},
        tCase{k386, 16, {0xE2, 0xFE}, "LOOP -02h", 2, 1}, tCase{k386, 16, {0xE2, 0x05}, "LOOP +05h", 2, 3},
        tCase{k386, 16, {0xE3, 0x00}, "JCXZ +00h", 2, 2}, tCase{k386, 16, {0xF4}, "HLT", 1, 1, kIF},
        tCase{k386, 16, {0xF4}, "HLT", 1, 3, 0}, tCase{k8086, 16, {0xF4}, "HLT", 1, 3, 0},
        tCase{k386, 16, {0x80, 0x07, 0x12}, "ADD b,DS:[BX],12h", 3, 0},
        tCase{k386, 16, {0x80, 0xC3, 0x12}, "ADD BL,12h", 3, 0},
        tCase{k386, 16, {0x82, 0xC3, 0x12}, "ADD BL,12h", 3, 0},
        tCase{k386, 16, {0x83, 0xC0, 0xFE}, "ADD AX,FFFEh", 3, 0},
        tCase{k386, 16, {0x66, 0x83, 0xC0, 0xFE}, "ADD EAX,FFFFFFFEh", 4, 0},
        tCase{k386, 16, {0x6B, 0x47, 0x12, 0x05}, "IMUL AX,DS:[BX+12h],0005h", 4, 0},
        tCase{k386, 16, {0x66, 0xF7, 0x1F}, "NEG d,DS:[BX]", 3, 0},
        tCase{k386, 16, {0xD1, 0xE0}, "SHL AX,1", 2, 0}, tCase{k386, 16, {0xF6, 0xE3}, "MUL AX,BL", 2, 0},
        tCase{k386, 16, {0xF6, 0xCB, 0x01}, "TEST BL,01h", 3, 0},
        tCase{k386, 16, {0xFF, 0x17}, "CALLN w,DS:[BX]", 2, 1},
        tCase{k386, 16, {0xFF, 0xDB}, "(?\?\?) FFDB", 2, 1},
        tCase{k386, 16, {0xFF, 0xEB}, "(?\?\?) FFEB", 2, 2},
        tCase{k386, 16, {0xFF, 0xFF}, "(?\?\?) FFFF", 2, 0},
        tCase{k386, 16, {0xFF, 0x27}, "JMPN w,DS:[BX]", 2, 2},
        tCase{k486, 16, {0x0F, 0x01, 0x38}, "INVLPG w,DS:[BX+SI]", 3, 0},
        tCase{k386, 16, {0x0F, 0x01, 0x38}, "(486+) INVLPG", 3, 0},
        tCase{k286, 16, {0x0F, 0x01, 0x38}, "(486+) INVLPG", 3, 0},
        tCase{k386, 16, {0x0F, 0x01, 0x28}, "(?\?\?) 0F0128", 3, 0},
        tCase{k386, 16, {0x0F, 0x01, 0xC0}, "(?\?\?) 0F01C0", 3, 0},
        tCase{k386, 16, {0x0F, 0x00, 0x38}, "(?\?\?) 0F0038", 3, 0},
        tCase{k286, 16, {0x0F, 0x00, 0x07}, "SLDT w,DS:[BX]", 3, 0},
        tCase{k286, 16, {0x0F, 0x06}, "CLTS", 2, 0}, tCase{k286, 16, {0x0F, 0xA2}, "(?\?\?) 0FA2", 2, 0},
        tCase{k286, 16, {0x0F, 0xBA, 0xE0, 0x01}, "(?\?\?) 0FBA", 2, 0},
        tCase{k386, 16, {0x0F, 0xA2}, "(586+) CPUID", 2, 0}, tCase{kP5, 16, {0x0F, 0xA2}, "CPUID", 2, 0},
        tCase{k486, 16, {0x0F, 0x31}, "(586+) RDTSC", 2, 0},
        tCase{kP5, 32, {0x0F, 0x34}, "(686+) SYSENTER", 2, 0},
        tCase{k386, 16, {0x0F, 0x08}, "(486+) INVD", 2, 0},
        tCase{k386, 16, {0x0F, 0xB0, 0x07}, "(486+) CMPXCHG", 2, 0},
        tCase{k386, 16, {0x0F, 0xFF}, "(?\?\?) 0FFF", 2, 0},
        tCase{k386, 16, {0x0F, 0x8C, 0xFE, 0xFF}, "JL/JNGE -0002h", 4, 0},
        tCase{k386, 16, {0x0F, 0x84, 0x10, 0x00}, "JE/JZ +0010h", 4, 2},
        tCase{k386, 16, {0x0F, 0xA3, 0xC3}, "BT w,BX,AX", 3, 0},
        tCase{k386, 16, {0x0F, 0x21, 0xC0}, "(?\?\?) 0F21", 2, 0},
        tCase{k386, 16, {0x9A, 0x5B, 0xE0, 0x00, 0xF0}, "CALLF F000h:E05Bh", 5, 1},
        tCase{k386, 32, {0xEA, 0x78, 0x56, 0x34, 0x12, 0x08, 0x00}, "JMPF 0008h:12345678h", 7, 2},
        tCase{k8086, 16, {0xD8, 0xC1}, "(FPU) FPU", 1, 0}, tCase{k386, 16, {0xD8, 0xC1}, "FPU", 1, 0},
        tCase{k386, 16, {0xC6, 0x07, 0x12}, "MOV DS:[BX],12h", 3, 0},
        tCase{k8086, 16, {0x0F, 0x01}, "(286+) 0Fh ...", 1, 0},
        tCase{k8086, 16, {0x60}, "(286+) PUSHA", 1, 0},
        tCase{k8086, 16, {0xF3, 0x6C}, "(286+) REP INSB", 2, 1},
        tCase{k8086, 16, {0xC1, 0xE0, 0x04}, "(286+) C1h ...", 1, 0},
        tCase{k8086, 16, {0x6A, 0xFF}, "(286+) PUSH immed", 1, 0}, tCase{k486, 16, {0xD6}, "SETALC", 1, 0},
        tCase{kP5, 16, {0xD6}, "(?\?\?) D6", 1, 0}, tCase{k386, 16, {0xF1, 0x21}, "EINT 21h", 2, 1},
        tCase{k386, 16, {0xCC}, "INT3", 1, 1}, tCase{k386, 16, {0xCF}, "IRET", 1, 2},
        tCase{k386, 32, {0xCF}, "IRETD", 1, 2}, tCase{k386, 16, {0x8E, 0xF0}, "(?\?\?) 8EF0", 2, 0},
        tCase{k386, 16, {0x0F, 0x22, 0xE8}, "(?\?\?) 0F22E8", 3, 0},
        tCase{k386, 32, {0x8B, 0x44, 0x0B, 0xF0}, "MOV EAX,DS:[EBX+ECX*1-10h]", 4, 0},
        tCase{k386, 32, {0x8B, 0x05, 0x00, 0x10, 0x40, 0x00}, "MOV EAX,DS:[00401000h]", 6, 0},
        tCase{k386, 32, {0x8B, 0x04, 0x25, 0x00, 0x10, 0x00, 0x00}, "MOV EAX,DS:[+00001000h]", 7, 0},
        tCase{k386, 32, {0x8B, 0x45, 0x80}, "MOV EAX,SS:[EBP-80h]", 3, 0},
        tCase{k386, 32, {0x8B, 0x80, 0x00, 0x00, 0x00, 0x80}, "MOV EAX,DS:[EAX-80000000h]", 6, 0},
        tCase{k386, 32, {0x3E, 0x8B, 0x44, 0x24, 0x08}, "MOV EAX,DS:[ESP+08h]", 5, 0},
        tCase{k386, 16, {0x2E, 0xD7}, "XLAT AL,CS:[BX+AL]", 2, 0},
        tCase{k386, 32, {0x26, 0xA0, 0x00, 0x00, 0x00, 0x80}, "MOV AL,ES:[-80000000h]", 6, 0},
        tCase{k386, 16, {0xB8, 0x3C, 0x0A}, "MOV AX,0A3Ch", 3, 0}));

TEST(DisasmText, SignedAndPlainHexFollowTheFieldWidth) {
    // The second argument is the field width in bits and fixes the digit count: 8 gives two
    // digits, 16 gives four with leading zeros.
    EXPECT_EQ(CPU86_DisasmHex(255, 8), "FFh");
    EXPECT_EQ(CPU86_DisasmHex(2620, 16), "0A3Ch");
    // The top bit of the field is the sign: 100h - FEh = 2, hence -02h.
    EXPECT_EQ(CPU86_DisasmSignedHex(0xFE, 8, false), "-02h");
    EXPECT_EQ(CPU86_DisasmSignedHex(0xFFF0, 16, false), "-0010h");
    // The most negative value of a width is its own negation: 100h - 80h = 80h, so the digits stay
    // and only the sign is added.
    EXPECT_EQ(CPU86_DisasmSignedHex(0x80, 8, true), "-80h");
    EXPECT_EQ(CPU86_DisasmSignedHex(0x8000, 16, true), "-8000h");
    EXPECT_EQ(CPU86_DisasmSignedHex(0x80000000u, 32, true), "-80000000h");
    // The last argument only asks for a plus sign on values that are not negative, as a
    // displacement after a register needs.
    EXPECT_EQ(CPU86_DisasmSignedHex(0x1A, 8, true), "+1Ah");
    EXPECT_EQ(CPU86_DisasmSignedHex(0x1A, 8, false), "1Ah");
}

TEST(DisasmReader, AnUnreadableFirstByteGivesNoLength) {
    tByteSource source{{0x90}, 0};
    const tDecoded d = Decode(source, k386, 16);
    EXPECT_EQ(d.text, "(?\?\?) ");
    // Zero tells a caller there is nothing to step over; a walk must stop here or it would not
    // advance.
    EXPECT_EQ(d.length, 0);
}

TEST(DisasmReader, AByteUnreadableMidInstructionListsTheBytesReadSoFar) {
    // ES prefix, opcode, ModRM 87h for BX plus a 16-bit displacement, then 1234h and 5678h, low
    // byte first. The cuts after one to six bytes fall behind the prefix, the opcode and the
    // ModRM, inside the displacement, behind it, and inside the immediate.
    const std::vector<uint8_t> bytes = {0x26, 0x81, 0x87, 0x34, 0x12, 0x78, 0x56};
    for (size_t limit = 1; limit < bytes.size(); ++limit) {
        tByteSource source{bytes, limit};
        const tDecoded d = Decode(source, k386, 16);
        std::string expected = "(?\?\?) ";
        for (size_t i = 0; i < limit; ++i) {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            expected += kDigits[bytes[i] >> 4];
            expected += kDigits[bytes[i] & 15];
        }
        EXPECT_EQ(d.text, expected) << "readable bytes " << limit;
        EXPECT_EQ(d.length, static_cast<int32_t>(limit));
    }
    tByteSource whole{bytes};
    EXPECT_EQ(Decode(whole, k386, 16).text, "ADD w,ES:[BX+1234h],5678h");
}

// A program assembled with nasm: each "; => " comment is the text of the
// next instruction, and the walk must end exactly at the end of the bytes.
void WalkProgram(const char* image, const char* source, uint16_t model, int codeSize) {
    std::ifstream binary(image, std::ios::binary);
    ASSERT_TRUE(binary) << image;
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(binary), {}};
    std::ifstream listing(fs::path(VELMORAN_SOURCE_DIR) / "tests/cpu/x86" / source);
    ASSERT_TRUE(listing) << source;
    size_t at = 0;
    int cases = 0;
    for (std::string line; std::getline(listing, line);) {
        const size_t arrow = line.find("; => ");
        // Lines without the marker carry no expected text and do not advance the walk, so an
        // instruction left unmarked in the listing shifts the comparisons that follow.
        if (arrow == std::string::npos) continue;
        const std::string expected = line.substr(arrow + 5);
        ASSERT_LT(at, bytes.size()) << "the program ended before: " << expected;
        const tDecoded d =
            Decode(std::vector<uint8_t>(bytes.begin() + static_cast<long>(at), bytes.end()), model, codeSize);
        EXPECT_EQ(d.text, expected) << "at offset " << at;
        // Without progress the remaining lines would all be compared with the same bytes, so a
        // zero length ends the test.
        ASSERT_GT(d.length, 0) << expected;
        at += static_cast<size_t>(d.length);
        ++cases;
    }
    // Catches bytes left over after the last marked line, which the checks inside the loop cannot
    // see.
    EXPECT_EQ(at, bytes.size()) << "the lengths do not add up to the program";
    EXPECT_GT(cases, 40);
}

TEST(DisasmProgram, SixteenBitCodeOnThe386) {
    WalkProgram(VELMORAN_X86_DISASM16_IMAGE, "disasm16.asm", k386, 16);
}

TEST(DisasmProgram, ThirtyTwoBitCodeOnThePentiumClassModel) {
    WalkProgram(VELMORAN_X86_DISASM32_IMAGE, "disasm32.asm", kP5, 32);
}

// Every documented instruction of the public vectors: the decoded lengths
// add up to the instruction's byte count (the 286 set ends each with its
// HLT). A LOCK prefix is listed on its own and a second segment prefix reads
// as unknown, so such a case is walked in pieces; the last piece must be the
// instruction itself.
void CheckVectorLengths(const char* folder, uint16_t model, bool trailingHalt) {
    VELMORAN_SKIP_WITHOUT_CONFORMANCE(std::string("the ") + folder + " vectors' lengths");
    const fs::path dir = test::ConformanceFolder() / folder;
    std::ifstream metaFile(dir / "metadata.json");
    ASSERT_TRUE(metaFile) << "cannot read " << dir / "metadata.json";
    const nlohmann::json opcodes = nlohmann::json::parse(metaFile)["opcodes"];
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".jsonl") continue;
        const std::string stem = entry.path().stem().string(); // "80" or "F6.6"
        const std::string opcode = stem.substr(0, 2);
        if (!opcodes.contains(opcode)) continue;
        nlohmann::json meta = opcodes[opcode];
        // In a group such as F6.6 the reg field of the ModRM picks the instruction, so the status
        // sits one level deeper: opcode F6, then reg 6.
        if (stem.size() > 2) meta = meta["reg"][stem.substr(3)];
        if (meta.value("status", "") != "normal") continue;
        std::ifstream cases(entry.path());
        for (std::string line; std::getline(cases, line);) {
            const nlohmann::json c = nlohmann::json::parse(line);
            // Register forms of LEA, LDS, LES, BOUND and far CALL/JMP: the
            // chip raises #UD and the set's bytes past the ModRM are filler.
            if (c["name"] == "(bad)") continue;
            std::vector<uint8_t> bytes = c["bytes"].get<std::vector<uint8_t>>();
            if (trailingHalt) bytes.pop_back();
            const size_t size = bytes.size();
            // Without these NOPs a decoder that reads too far would hit the end of the vector and
            // report only the bytes it had, and the sum could still match; with them an overlong
            // instruction ends past size.
            bytes.resize(size + 8, 0x90); // what follows the instruction
            size_t at = 0;
            tDecoded d;
            while (at < size) {
                d = Decode(std::vector<uint8_t>(bytes.begin() + static_cast<long>(at), bytes.end()), model,
                           16);
                // A length of zero would loop here forever; breaking leaves the position short of
                // size, and the check below reports it.
                if (d.length <= 0) break;
                at += static_cast<size_t>(d.length);
            }
            EXPECT_EQ(at, size) << stem << ": " << c["name"] << " ends with " << d.text;
            ++checked;
        }
    }
    // Guards against passing on nothing, for instance when the metadata keys do not match the file
    // names and every file is skipped.
    EXPECT_GT(checked, 1000);
}

TEST(DisasmVectors, LengthsOfThe8086Set) { CheckVectorLengths("x86-8086", k8086, false); }
TEST(DisasmVectors, LengthsOfThe286Set) { CheckVectorLengths("x86-80286", k286, true); }

// Through the record, as the console and the step-over call it: the bytes
// at CS:EIP, the code size from CS's descriptor, EFLAGS.IF from the record.
TEST(DisasmRecord, DisassembleReadsAtCsEip) {
    test::X86Core core(&CPU86_CreateI386);
    tCPU86State& c = *core.cpu;
    const uint8_t code[] = {0x90, 0xB8, 0x78, 0x56, 0x34, 0x12, 0xF4};
    std::copy(std::begin(code), std::end(code), core.bus.ram.begin() + 0x1230);
    core.StartAt(0);
    // Set after StartAt so that they stand. The address read is Base + EIP = 1200h + 31h = 1231h,
    // which is code[1], the B8h.
    c.CS.Base = 0x1200;
    c.EIP = 0x31;
    // The outputs start non-empty so that the checks below prove Disassemble replaces the text and
    // clears the strings it has nothing for.
    std::string text = "old", bytes = "old", explain = "old", flagsText = "old", operand = "old",
                cycles = "old";
    uint8_t flags = 0xFF;
    // DEADh is not where the code lies, and the result is still the MOV: the first argument does
    // not choose the address.
    EXPECT_EQ(c.Disassemble(0xDEAD, text, bytes, explain, flagsText, operand, cycles, flags), 3);
    EXPECT_EQ(text, "MOV AX,5678h");
    EXPECT_EQ(bytes + explain + flagsText + operand + cycles, "");
    EXPECT_EQ(flags, 0);

    // The same B8h now takes a 32-bit immediate, so the length grows from 1 + 2 to 1 + 4 bytes.
    c.CS.Flags |= dfBig;
    EXPECT_EQ(c.Disassemble(0, text, bytes, explain, flagsText, operand, cycles, flags), 5);
    EXPECT_EQ(text, "MOV EAX,12345678h");

    c.EIP = 0x36;
    c.EFLAGS &= ~kIF;
    EXPECT_EQ(c.Disassemble(0, text, bytes, explain, flagsText, operand, cycles, flags), 1);
    EXPECT_EQ(text, "HLT");
    EXPECT_EQ(flags, kDisasmCallLike | kDisasmNoReturn);
}

// Bytes beyond the RAM (ROM, devices) come through the bus, so the reset
// vector's far jump shows; only a failed page walk makes a byte unreadable.
TEST(DisasmRecord, TheResetVectorReadsThroughTheBus) {
    for (auto* factory : {&CPU86_CreateI8086, &CPU86_CreateI286, &CPU86_CreateI386}) {
        test::X86Core core(factory);
        tCPU86State& c = *core.cpu;
        const uint8_t jump[] = {0xEA, 0x5B, 0xE0, 0x00, 0xF0};
        // StartAt is not called, so CS:EIP is where the factory leaves it, and the bytes laid at
        // FFF0h have to be found from there.
        std::copy(std::begin(jump), std::end(jump), core.bus.ram.begin() + 0xFFF0);
        std::string text, bytes, explain, flagsText, operand, cycles;
        uint8_t flags = 0;
        EXPECT_EQ(c.Disassemble(0, text, bytes, explain, flagsText, operand, cycles, flags), 5)
            << c.Name.view();
        EXPECT_EQ(text, "JMPF F000h:E05Bh");
        EXPECT_EQ(flags, kDisasmNoReturn);

        c.CR0 |= 0x80000000u; // paging on, and no page tables to walk
        // The CR0 bit sits in this core's record, while this switch is a call that takes no core;
        // the test sets the two together.
        CPU86_SetPagingOn(true);
        EXPECT_EQ(c.Disassemble(0, text, bytes, explain, flagsText, operand, cycles, flags), 0);
        EXPECT_EQ(text, "(?\?\?) ");
        // Turned off before the next core is built, because the switch is not tied to the core
        // that goes away here.
        CPU86_SetPagingOn(false);
    }
}

// The console disassembles while a guest fault may be pending, or while a
// helper has switched reporting off around a probe: reading the bytes,
// readable or not, queues nothing, drops nothing and leaves the reporting
// level as it found it.
TEST(DisasmRecord, DisassemblyLeavesTheFaultQueueAndReportingAlone) {
    test::X86Core core(&CPU86_CreateI386);
    tCPU86State& c = *core.cpu;
    core.StartAt(0x100);
    std::string text, bytes, explain, flagsText, operand, cycles;
    uint8_t flags = 0;
    const auto disassemble = [&] {
        return c.Disassemble(0, text, bytes, explain, flagsText, operand, cycles, flags);
    };

    // Vector 13 stands for the guest's pending fault. Each pass below must leave exactly this one
    // in the queue.
    ASSERT_TRUE(CPU86_QueueFault(13, 0, false));
    for (const bool paged : {false, true}) {
        if (paged) { // no page tables: every byte unreadable
            c.CR0 |= 0x80000000u;
            CPU86_SetPagingOn(true);
        }
        EXPECT_EQ(disassemble(), paged ? 0 : 2) << "paged " << paged;
        EXPECT_EQ(CPU86_FaultCount(), 1u) << "paged " << paged;
        EXPECT_TRUE(CPU86_FaultsReported()) << "paged " << paged;
    }
    CPU86_SetPagingOn(false);
    CPU86_PopFault();
    EXPECT_EQ(CPU86_FaultCount(), 0u);

    // Imitates a helper probing memory. Off and On are paired, so disassembly must not add or drop
    // a level of its own, or the checks after it would see the wrong state.
    CPU86_FaultsOff();
    disassemble();
    EXPECT_FALSE(CPU86_FaultsReported()) << "a probe's reporting stays off";
    CPU86_FaultsOn();
    EXPECT_TRUE(CPU86_FaultsReported());
    // Proves that reporting really came back: the raise returns true and takes the count from 0 to
    // 1.
    EXPECT_TRUE(CPU86_RaiseGP(0)) << "a guest fault after the console's read is queued";
    EXPECT_EQ(CPU86_FaultCount(), 1u);
    // The queue is reached without a core, so a fault left here could show up in a later test.
    CPU86_PopFault();
}

} // namespace
