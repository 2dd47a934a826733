/*
 * Puts 6502 machine code into test RAM, sets the registers and compares what Disassemble returns,
 * text by text, with expected strings. A request goes from the fixture through the core to its
 * ReadByteEx callback, which DebugReader answers from the bus's RAM. The core compares the listed
 * address with PC: only the instruction at PC gets an explanation built from live registers and
 * memory. Tests therefore set PC, registers and RAM before they ask for a listing.
 */
#include "cpu/m6502/CPU_M65_ASM.h"
#include "cpu/m6502/CPU_M65.h"

#include "support/CpuTestBus.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace velmoran;
using velmoran::test::CpuTestBus;

namespace {

// Gathers the output arguments of one Disassemble call, so a test can compare them by name.
struct Listing {
    int32_t length = 0;
    std::string text, bytes, explain, flagsText, operand, cycles;
    // Starts at a value no test expects, so a check for 0 passes only if Disassemble really wrote
    // the flags.
    uint8_t flags = 0xEE;
};

// A debug reader that can refuse addresses and records how it was asked.
struct DebugReader {
    CpuTestBus* bus;
    // Looked up with the full 32-bit address, before read() cuts it to 16 bits.
    std::set<uint32_t> unreadable;
    // Grows over all listings of a test; nothing clears it between calls.
    std::vector<bool> debugFlags;
    bool read(uint32_t addr, uint8_t& value, bool debug) {
        // Recorded before the refusal check, so refused reads are covered by the debug-path test
        // too.
        debugFlags.push_back(debug);
        // A refusal leaves value untouched, so the caller has to go by the returned false.
        if (unreadable.count(addr)) return false;
        value = bus->ram[addr & 0xFFFF];
        return true;
    }
};

// Each test gets a fresh core, bus and reader, so register changes and refused addresses do not
// carry over to the next test.
class M65DisassemblerTest : public ::testing::Test {
protected:
    void SetUp() override {
        cpu = M65_CreateCore();
        bus.attach(*cpu, false);
        // The callback keeps the address of reader, a fixture member, which therefore has to stay
        // in place for as long as the core is used.
        cpu->ReadByteEx = tMethod<bool(uint32_t, uint8_t&, bool)>::bind<&DebugReader::read>(&reader);
        cpu->Init();
        // With a reset pending, the first listing would replace PC with the vector at FFFCh, and
        // the PC a test had chosen would be lost.
        cpu->ResetPending = 0;
        cpu->PC = 0;
        // Bit 5 alone is set, so N, V, Z and C start clear: additions get no carry in, and BNE
        // counts as taken.
        cpu->P = M65_U;
        cpu->S = 0xFD;
    }

    // Leaves PC alone. The explanation, flags text and operand kind stay empty unless addr equals
    // the PC set beforehand.
    Listing disassemble(uint32_t addr) {
        Listing l;
        l.length =
            cpu->Disassemble(addr, l.text, l.bytes, l.explain, l.flagsText, l.operand, l.cycles, l.flags);
        return l;
    }

    // Loads `code` at `at`, makes it the current instruction and lists it.
    Listing explain(uint16_t at, std::initializer_list<uint8_t> code) {
        bus.load(at, code);
        cpu->PC = at;
        return disassemble(at);
    }

    tCPUM65State* cpu = nullptr;
    CpuTestBus bus;
    DebugReader reader{&bus, {}, {}};
};

// Carry is clear, so 05h + 03h gives 08h. The flags text shows P as it stands before the
// instruction, and bit 5, though set, prints as a dash.
TEST_F(M65DisassemblerTest, AdcImmediateAtPC) {
    cpu->A = 0x05;
    const Listing l = explain(0x0200, {0x69, 0x03});
    EXPECT_EQ(l.length, 2);
    EXPECT_EQ(l.text, "ADC #$03");
    EXPECT_EQ(l.bytes, "6903");
    EXPECT_EQ(l.explain, "adc(A=05h,03h):=08h");
    EXPECT_EQ(l.operand, "im8");
    EXPECT_EQ(l.cycles, "2");
    EXPECT_EQ(l.flagsText, "--------");
    EXPECT_EQ(l.flags, 0);
}

// The bytes are those of the test above, but PC is 0200h and the listing is at 0300h. Text, bytes
// and cycles remain, while everything that depends on the machine's state is empty.
TEST_F(M65DisassemblerTest, AwayFromPCOnlyTheListing) {
    bus.load(0x0300, {0x69, 0x03});
    cpu->PC = 0x0200;
    const Listing l = disassemble(0x0300);
    EXPECT_EQ(l.text, "ADC #$03");
    EXPECT_EQ(l.bytes, "6903");
    EXPECT_EQ(l.cycles, "2");
    EXPECT_EQ(l.explain, "");
    EXPECT_EQ(l.flagsText, "");
    EXPECT_EQ(l.operand, "");
    EXPECT_EQ(l.flags, 0);
}

// One row of the table: the machine's state before the instruction, then the expected strings. The
// rows are positional, so a new field has to be added to each of them in the same place.
struct ExplainCase {
    const char* name;
    uint16_t at;
    std::vector<uint8_t> code;
    uint8_t a, x, y, s, p;
    // Address and value pairs for operands, pointers and stack bytes; any address not named here
    // reads as 0 unless the code covers it.
    std::vector<std::pair<uint16_t, uint8_t>> memory;
    const char* text;
    const char* explain;
    const char* operand;
    // Compared as a whole value. Among the conditional branches, only those taken forward past the
    // next instruction expect kDisasmNoReturn; taken backward, taken to the next instruction, or
    // not taken, they expect 0.
    uint8_t flags;
};

// Branch and call distances count from the next instruction: D0 FE at 0200h is 0202h - 2 = 0200h,
// and JSR C000h at C000h is C000h - C003h = -03h. For these the leading sign tells where control
// goes: - back, + forward, = to the next instruction; a branch not taken has none. In a branch
// condition a small letter asks for a clear flag and a capital for a set one.
TEST_F(M65DisassemblerTest, ExplanationsOfTheCurrentInstruction) {
    const uint8_t U = M65_U, Z = M65_Z, C = M65_C;
    // Several rows pin address wrapping. JMP ($10FF) takes its low byte from 10FFh and its high
    // byte from 1000h, giving 1234h. LDX $F0,Y with Y=20h reads 10h, not 110h. PLP with S=FFh
    // pulls from 0100h. LDA ($20),Y does carry into the high byte: 12F0h + 20h = 1310h. In
    // results, capitals are set flags: 10h compared with 20h borrows, leaving F0h, hence Nvzc.
    const ExplainCase cases[] = {
        {"BNE back onto itself",
         0x0200,
         {0xD0, 0xFE},
         0,
         0,
         0,
         0xFD,
         U,
         {},
         "BNE -$02",
         "-jnz(-02h)=0200h (z?YES)",
         "sof8",
         0},
        {"BNE not taken",
         0x0200,
         {0xD0, 0xFE},
         0,
         0,
         0,
         0xFD,
         U | Z,
         {},
         "BNE -$02",
         "jnz(-02h)=0200h (z?NO)",
         "sof8",
         0},
        {"BNE forward",
         0x0200,
         {0xD0, 0x05},
         0,
         0,
         0,
         0xFD,
         U,
         {},
         "BNE +$05",
         "+jnz(+05h)=0207h (z?YES)",
         "sof8",
         kDisasmNoReturn},
        {"BEQ onto the next",
         0x0200,
         {0xF0, 0x00},
         0,
         0,
         0,
         0xFD,
         U | Z,
         {},
         "BEQ +$00",
         "=jz(+00h)=0202h (Z?YES)",
         "sof8",
         0},
        {"BPL",
         0x0200,
         {0x10, 0x10},
         0,
         0,
         0,
         0xFD,
         U,
         {},
         "BPL +$10",
         "+jns(+10h)=0212h (n=0?YES)",
         "sof8",
         kDisasmNoReturn},
        {"BCS not taken",
         0x0200,
         {0xB0, 0x10},
         0,
         0,
         0,
         0xFD,
         U,
         {},
         "BCS +$10",
         "jc(+10h)=0212h (C?NO)",
         "sof8",
         0},
        {"JSR onto itself",
         0xC000,
         {0x20, 0x00, 0xC0},
         0,
         0,
         0,
         0xFD,
         U,
         {},
         "JSR #$C000",
         "-call(-03h)=C000h",
         "im16",
         kDisasmCallLike},
        {"JSR forward",
         0x0200,
         {0x20, 0x03, 0x12},
         0,
         0,
         0,
         0xFD,
         U,
         {},
         "JSR #$1203",
         "+call(+1000h)=1203h",
         "im16",
         kDisasmCallLike},
        {"JSR to the next",
         0x0200,
         {0x20, 0x03, 0x02},
         0,
         0,
         0,
         0xFD,
         U,
         {},
         "JSR #$0203",
         "=call(+00h)=0203h",
         "im16",
         kDisasmCallLike},
        {"JMP to the next",
         0x0200,
         {0x4C, 0x03, 0x02},
         0,
         0,
         0,
         0xFD,
         U,
         {},
         "JMP #$0203",
         "jmp(+00h)=0203h",
         "im16",
         kDisasmNoReturn},
        {"JMP indirect wraps in its page",
         0x0200,
         {0x6C, 0xFF, 0x10},
         0,
         0,
         0,
         0xFD,
         U,
         {{0x10FF, 0x34}, {0x1000, 0x12}},
         "JMP ($10FF)",
         "+jmp [10FFh]=1234h",
         "(abs)",
         kDisasmNoReturn},
        {"STA $10", 0x0200, {0x85, 0x10}, 0x7F, 0, 0, 0xFD, U, {}, "STA $10", "mov([10h],A):=7Fh", "zp", 0},
        {"ASL $2000,X",
         0x0200,
         {0x1E, 0x00, 0x20},
         0,
         1,
         0,
         0xFD,
         U,
         {{0x2001, 0x81}},
         "ASL $2000,X",
         "shl([2001h]=81h,1):=02h",
         "abs,X",
         0},
        {"ROR A with C", 0x0200, {0x6A}, 0x02, 0, 0, 0xFD, U | C, {}, "ROR A", "rcr(A=02h,1):=81h", "reg", 0},
        {"LDA #", 0x0200, {0xA9, 0x10}, 0, 0, 0, 0xFD, U, {}, "LDA #$10", "set(A):=10h", "im8", 0},
        {"LDX $10,Y wraps",
         0x0200,
         {0xB6, 0xF0},
         0,
         0,
         0x20,
         0xFD,
         U,
         {{0x0010, 0x44}},
         "LDX $F0,Y",
         "mov(X,[10h]):=44h",
         "zp,Y",
         0},
        {"LDA ($20),Y",
         0x0200,
         {0xB1, 0x20},
         0,
         0,
         0x20,
         0xFD,
         U,
         {{0x20, 0xF0}, {0x21, 0x12}, {0x1310, 0x99}},
         "LDA ($20),Y",
         "mov(A,[1310h]):=99h",
         "(zp),Y",
         0},
        {"EOR ($10,X)",
         0x0200,
         {0x41, 0x10},
         0xFF,
         2,
         0,
         0xFD,
         U,
         {{0x12, 0x00}, {0x13, 0x30}, {0x3000, 0x0F}},
         "EOR ($10,X)",
         "xor(A=FFh,[3000h]=0Fh):=F0h",
         "(zp,X)",
         0},
        {"CMP #", 0x0200, {0xC9, 0x20}, 0x10, 0, 0, 0xFD, U, {}, "CMP #$20", "cmp(A=10h,20h)=Nvzc", "im8", 0},
        {"CPY $1234",
         0x0200,
         {0xCC, 0x34, 0x12},
         0,
         0,
         0x40,
         0xFD,
         U,
         {{0x1234, 0x40}},
         "CPY $1234",
         "cmp(Y=40h,[1234h]=40h)=nvZC",
         "abs",
         0},
        {"BIT $10",
         0x0200,
         {0x24, 0x10},
         0x3F,
         0,
         0,
         0xFD,
         U | C,
         {{0x10, 0xC0}},
         "BIT $10",
         "test(A=3Fh,[10h]=C0h):=NVZC",
         "zp",
         0},
        {"INC $10,X",
         0x0200,
         {0xF6, 0x10},
         0,
         1,
         0,
         0xFD,
         U,
         {{0x11, 0xFF}},
         "INC $10,X",
         "inc([11h]=FFh):=00h",
         "zp,X",
         0},
        {"DEY", 0x0200, {0x88}, 0, 0, 0x00, 0xFD, U, {}, "DEY", "dec(Y=00h):=FFh", "reg", 0},
        {"TSX", 0x0200, {0xBA}, 0, 0, 0, 0xF0, U, {}, "TSX", "mov(X,SP):=F0h", "reg", 0},
        {"PHA", 0x0200, {0x48}, 0x05, 0, 0, 0xFD, U, {}, "PHA", "push(A,[SP]=[FDh])=05h", "reg", 0},
        {"PHP", 0x0200, {0x08}, 0, 0, 0, 0xFD, U | C, {}, "PHP", "push(Flags,[SP]=[FDh]):=21h", "flags", 0},
        {"PLA",
         0x0200,
         {0x68},
         0,
         0,
         0,
         0xFC,
         U,
         {{0x01FD, 0x77}},
         "PLA",
         "pop(A,[SP+1]=[FDh]):=77h",
         "reg",
         0},
        {"PLP",
         0x0200,
         {0x28},
         0,
         0,
         0,
         0xFF,
         U,
         {{0x0100, 0x03}},
         "PLP",
         "pop(Flags,[SP+1]=[00h]):=03h",
         "flags",
         0},
        {"SEI", 0x0200, {0x78}, 0, 0, 0, 0xFD, U, {}, "SEI", "set(I_FLAG):=1", "flag", 0},
        {"CLD", 0x0200, {0xD8}, 0, 0, 0, 0xFD, U, {}, "CLD", "set(D_FLAG):=0", "flag", 0},
        {"NOP", 0x0200, {0xEA}, 0, 0, 0, 0xFD, U, {}, "NOP", "nop", "w/o", 0},
        {"BRK", 0x0200, {0x00, 0x12}, 0, 0, 0, 0xFD, U, {}, "BRK", "swint FFFEh", "im8", kDisasmCallLike},
        {"RTS",
         0x0200,
         {0x60},
         0,
         0,
         0,
         0xFB,
         U,
         {{0x01FC, 0x02}, {0x01FD, 0x03}},
         "RTS",
         "=ret(0303h)",
         "w/o",
         kDisasmNoReturn},
        {"RTI",
         0x0200,
         {0x40},
         0,
         0,
         0,
         0xFA,
         U,
         {{0x01FB, 0xC3}, {0x01FC, 0x34}, {0x01FD, 0x12}},
         "RTI",
         "iret(1234h,Flags:=C3h)",
         "w/o",
         kDisasmNoReturn},
        {"undocumented NOP zp", 0x0200, {0x04, 0x12}, 0, 0, 0, 0xFD, U, {}, "*NOP $12", "nop", "zp", 0},
        {"undocumented NOP abs,X",
         0x0200,
         {0x1C, 0x34, 0x12},
         0,
         0,
         0,
         0xFD,
         U,
         {},
         "*NOP $1234,X",
         "nop",
         "abs,X",
         0},
        {"undocumented NOP", 0x0200, {0x1A}, 0, 0, 0, 0xFD, U, {}, "*NOP", "nop", "w/o", 0},
        {"immediate NOP", 0x0200, {0x80, 0x12}, 0, 0, 0, 0xFD, U, {}, "NOP #$12", "nop", "im8", 0},
        {"LAX", 0x0200, {0xA7, 0x10}, 0, 0, 0, 0xFD, U, {}, "*LAX $10", "-", "zp", 0},
        {"SBC at EB",
         0x0200,
         {0xEB, 0x01},
         0x05,
         0,
         0,
         0xFD,
         U | C,
         {},
         "*SBC #$01",
         "sbc(A=05h,01h):=04h",
         "im8",
         0},
        {"JAM", 0x0200, {0x02}, 0, 0, 0, 0xFD, U, {}, "???", "-", "w/o", 0},
    };
    for (const ExplainCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, pointers or stack bytes from an earlier row could feed the next
        // explanation.
        bus.ram.fill(0);
        for (auto [addr, value] : c.memory) bus.ram[addr] = value;
        // Copied after the memory cells, so the instruction's bytes win if the two overlap.
        std::copy(c.code.begin(), c.code.end(), bus.ram.begin() + c.at);
        cpu->A = c.a;
        cpu->X = c.x;
        cpu->Y = c.y;
        cpu->S = c.s;
        cpu->P = c.p;
        // Must equal the listed address, or the explanation and operand kind would come back
        // empty.
        cpu->PC = c.at;
        const Listing l = disassemble(c.at);
        EXPECT_EQ(l.text, c.text);
        EXPECT_EQ(l.explain, c.explain);
        EXPECT_EQ(l.operand, c.operand);
        EXPECT_EQ(l.flags, c.flags);
        // The length comes from the row's byte count, so a row must list exactly the bytes its
        // instruction takes; BRK's row has two and so expects 2.
        const int32_t expectedLength = c.code[0] == 0x02 ? 1 : static_cast<int32_t>(c.code.size());
        EXPECT_EQ(l.length, expectedLength);
    }
}

// The letters run from bit 7 down to bit 0. A3h is 1010 0011b: N, Z and C show, while the set bit
// 5 stays a dash, as it does even for FFh.
TEST_F(M65DisassemblerTest, FlagsText) {
    EXPECT_EQ(M65Dis_FlagsText(0xA3), "N-----ZC");
    EXPECT_EQ(M65Dis_FlagsText(0x34), "---B-I--");
    EXPECT_EQ(M65Dis_FlagsText(0xFF), "NV-BDIZC");
    // The same formatting must reach the listing, taken from the live P register.
    cpu->P = 0xA3;
    EXPECT_EQ(explain(0x0200, {0xEA}).flagsText, "N-----ZC");
}

// The count does not depend on what would happen at run time: BNE shows 2 although Z is clear and
// the branch would be taken.
TEST_F(M65DisassemblerTest, CyclesAreTheTableBaseCount) {
    const std::pair<std::vector<uint8_t>, const char*> cases[] = {
        {{0xB1, 0x20}, "5"}, {{0x1D, 0x00, 0x10}, "5"}, {{0xD0, 0x10}, "2"},
        {{0x00, 0x00}, "7"}, {{0x03, 0x10}, "8"},
    };
    for (const auto& [code, cycles] : cases) {
        std::copy(code.begin(), code.end(), bus.ram.begin() + 0x0300);
        // The cast makes a failure print the opcode as a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(disassemble(0x0300).cycles, cycles) << int(code[0]);
    }
}

// Covers three places where a read can fail: the opcode, a later instruction byte, and the data
// the instruction refers to.
TEST_F(M65DisassemblerTest, UnreadableBytes) {
    reader.unreadable = {0x0400};
    Listing l = disassemble(0x0400);
    // Length counts the bytes that were read, here none, so a caller stepping by it would not move
    // on.
    EXPECT_EQ(l.length, 0);
    EXPECT_EQ(l.text, "???");
    EXPECT_EQ(l.bytes, "????");
    EXPECT_EQ(l.cycles, "7");

    bus.load(0x0500, {0xAD, 0x00});
    // Replaces the earlier set. AD needs three bytes and the third is refused, so the length is 2
    // and the two bytes already read are still shown.
    reader.unreadable = {0x0502};
    l = disassemble(0x0500);
    EXPECT_EQ(l.length, 2);
    EXPECT_EQ(l.text, "???");
    EXPECT_EQ(l.bytes, "AD00");

    // The instruction reads fine, the byte it would load does not.
    reader.unreadable = {0x3000};
    // PC has to point here, since the operand at 3000h matters just for the explanation. The text
    // and length stay complete; the explanation falls back to a dash and the operand kind to w/o.
    cpu->PC = 0x0600;
    bus.load(0x0600, {0xAD, 0x00, 0x30});
    l = disassemble(0x0600);
    EXPECT_EQ(l.text, "LDA $3000");
    EXPECT_EQ(l.length, 3);
    EXPECT_EQ(l.explain, "-");
    EXPECT_EQ(l.operand, "w/o");
    EXPECT_EQ(l.flagsText, "--------");
}

TEST_F(M65DisassemblerTest, ReadsOnlyThroughTheDebugPath) {
    cpu->X = 1;
    // The pointer sits at 0Fh + X = 10h and leads to 2000h, so the explanation needs pointer and
    // data reads besides the instruction's own bytes.
    bus.load(0x0010, {0x00, 0x20});
    const Listing l = explain(0x0200, {0x01, 0x0F}); // ORA ($0F,X)
    EXPECT_EQ(l.explain, "or(A=00h,[2000h]=00h):=00h");
    EXPECT_EQ(bus.byteCallbacks, 0) << "no CPU read or fetch";
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(reader.debugFlags.empty());
    for (bool debug : reader.debugFlags) EXPECT_TRUE(debug);
    // Explaining the ORA must not carry it out: PC does not advance.
    EXPECT_EQ(cpu->PC, 0x0200);
    EXPECT_EQ(cpu->A, 0);
}

TEST_F(M65DisassemblerTest, FirstCallAfterResetLoadsThePCFromTheVector) {
    bus.load(0xFFFC, {0x00, 0x03});
    bus.load(0x0300, {0xEA});
    cpu->PC = 0x0200;
    // Comes after PC is set, so the old value 0200h is still there when the first listing begins.
    cpu->Reset();
    Listing l = disassemble(0x0300);
    EXPECT_EQ(cpu->PC, 0x0300);
    EXPECT_EQ(cpu->ResetPending, 0);
    // The first call compares 0300h with the old PC 0200h, so it explains nothing even though PC
    // is 0300h when it returns. The second call finds them equal and gives the explanation.
    EXPECT_EQ(l.explain, "") << "compared with the PC before the vector was loaded";
    l = disassemble(0x0300);
    EXPECT_EQ(l.explain, "nop");
}

} // namespace
