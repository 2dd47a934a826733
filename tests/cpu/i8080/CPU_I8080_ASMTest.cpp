// The i8080 disassembler and explaining tracer: texts, explanations, the
// step flags and cycle texts, the failure defaults, and that it only looks.

#include "cpu/i8080/CPU_I8080_ASM.h"

#include "cpu/i8080/CPU_I8080.h"
#include "support/CpuTestBus.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <tuple>
#include <vector>

namespace velmoran {
namespace {

using test::CpuTestBus;

// Collects everything one call of the disassembler returns, so a test can compare the parts by
// name. The tests place code in the simulated memory, choose the registers and the PC, and call
// Disassemble through the fixture, which records how each byte was read and can make chosen
// addresses fail. A table of single instructions at the PC checks texts and explanations; further
// tests cover addresses away from the PC, number and flag formats, failed reads, and that decoding
// leaves the machine unchanged.
struct Disassembly {
    std::string text, bytes, explain, flagsText, operand, cycles;
    // An unlikely starting value, so a call that leaves the flags unwritten is noticed.
    uint8_t flags = 0xEE;
    int32_t length = -1;
};

// Unlike the execution tests, this fixture supplies its own debugger read, which lets a test see
// the debug argument and block single addresses.
class I8080DisTest : public ::testing::Test {
protected:
    CpuTestBus bus;
    tCPUI8080State& cpu = *static_cast<tCPUI8080State*>(I8080_CreateCore());
    // Addresses at which reads fail. They are compared as passed in, before the cut to 16 bits.
    std::set<uint32_t> unreadable;
    // The debug argument of every read in order; a test clears it to look at one instruction
    // alone.
    std::vector<bool> debugFlags;

    void SetUp() override {
        bus.attach(cpu);
        cpu.Init();
        // Bound after attach, so that the fixture's own routine is the one in place when the
        // disassembler reads.
        cpu.ReadByteEx = tMethod<bool(uint32_t, uint8_t&, bool)>::bind<&I8080DisTest::ReadByteEx>(this);
        // A register set every case starts from.
        cpu.A = 0x12;
        cpu.F = 0x02;
        cpu.BC = 0x1234;
        cpu.DE = 0x5678;
        cpu.HL = 0x4000;
        cpu.SP = 0x0300;
        // The byte that M operands find through HL.
        bus.ram[0x4000] = 0x01;
        // The word 0100h on top of the stack, low byte first, which POP and the returns show.
        bus.load(0x0300, {0x00, 0x01});
    }

    // A blocked address returns false and leaves value alone, but the attempt is still recorded in
    // debugFlags.
    bool ReadByteEx(uint32_t addr, uint8_t& value, bool debug) {
        debugFlags.push_back(debug);
        if (unreadable.count(addr)) return false;
        value = bus.ram[addr & 0xFFFF];
        return true;
    }

    Disassembly Disassemble(uint32_t addr) {
        Disassembly d;
        // Each text starts out as "stale", so a field the disassembler fails to set or clear
        // cannot pass for an empty or default one.
        d.text = d.bytes = d.explain = d.flagsText = d.operand = d.cycles = "stale";
        d.length =
            cpu.Disassemble(addr, d.text, d.bytes, d.explain, d.flagsText, d.operand, d.cycles, d.flags);
        return d;
    }
};

// --- One instruction at the PC, with the fixture's registers ----------------------------------

using Setup = std::function<void(tCPUI8080State&, CpuTestBus&)>;

// One instruction with the state it meets and every text expected for it. Nothing is executed, so
// explain shows the results that the instruction would produce.
struct ExplainCase {
    const char* name;
    // The instruction's address, which the test also uses as PC, because explanations are given
    // only there.
    uint16_t addr;
    std::vector<uint8_t> code;
    // Changes to the fixture's registers or memory; left empty when its standard values will do.
    Setup setup;
    const char* text;
    const char* explain;
    const char* operand;
    // The count as text, already including the extra 6 cycles when a conditional call or return
    // would be taken.
    const char* cycles;
    // Step flags for a debugger, such as kDisasmCallLike for calls and RST, or 0 for ordinary
    // instructions.
    uint8_t flags;
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const ExplainCase& c, std::ostream* os) { *os << c.name; }

// Adds the case parameter to the disassembler fixture, so each case starts from the same register
// set.
class I8080ExplainTest : public I8080DisTest, public ::testing::WithParamInterface<ExplainCase> {};

TEST_P(I8080ExplainTest, TextAndExplanation) {
    const ExplainCase& c = GetParam();
    // The mask lets an instruction run over the end of memory: the CALL at FFFEh has its last byte
    // at 0000h.
    for (size_t i = 0; i < c.code.size(); ++i) bus.ram[(c.addr + i) & 0xFFFF] = c.code[i];
    // An empty std::function would throw when called, so cases without a setup skip this.
    if (c.setup) c.setup(cpu, bus);
    cpu.PC = c.addr;
    std::string bytes;
    for (uint8_t b : c.code) {
        // Two digits and the terminating zero. The expected dump has no separators, so C4h, 00h,
        // 01h becomes "C40001".
        char hex[3];
        snprintf(hex, sizeof hex, "%02X", b);
        bytes += hex;
    }

    const Disassembly d = Disassemble(c.addr);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.bytes, bytes);
    EXPECT_EQ(d.length, static_cast<int32_t>(c.code.size()));
    // Distances count from the next address: a CNZ at 00F0h ends at 00F3h, so its target 0100h is
    // +0Dh. The mark in front appears only when the transfer is taken, and a call to the very next
    // address gets "=".
    EXPECT_EQ(d.explain, c.explain);
    EXPECT_EQ(d.operand, c.operand);
    // CNZ shows 17 when its condition holds and 11 when it fails; RNC taken shows 11 and RNZ not
    // taken 5.
    EXPECT_EQ(d.cycles, c.cycles);
    // In this table a conditional jump carries kDisasmNoReturn only if it is taken and goes
    // forward past the next instruction; taken backwards, to the next address, or not at all, it
    // has 0. Conditional calls and returns keep their flag even when the condition fails.
    EXPECT_EQ(d.flags, c.flags);
    // The flags shown are those before the instruction, since it has not run.
    EXPECT_EQ(d.flagsText, I8080Dis_FlagsText(cpu.F));
}

// The helpers return lambdas that capture by value, because their arguments are gone by the time
// the test runs the setup.
Setup withA(uint8_t a) {
    return [=](tCPUI8080State& c, CpuTestBus&) { c.A = a; };
}
// F supplies both the carry for instructions such as ADC and the conditions of transfers: 42h sets
// Z, 03h sets C.
Setup withF(uint8_t f) {
    return [=](tCPUI8080State& c, CpuTestBus&) { c.F = f; };
}
Setup withAF(uint8_t a, uint8_t f) {
    return [=](tCPUI8080State& c, CpuTestBus&) {
        c.A = a;
        c.F = f;
    };
}
// Writes the high half of BC only, so C keeps the fixture's 34h.
Setup withB(uint8_t b) {
    return [=](tCPUI8080State& c, CpuTestBus&) { c.B() = b; };
}
Setup withHL(uint16_t hl) {
    return [=](tCPUI8080State& c, CpuTestBus&) { c.HL = hl; };
}
// With SP at 0, PUSH B has to show its target as FFFEh, which checks the wrap below zero.
Setup withSP(uint16_t sp) {
    return [=](tCPUI8080State& c, CpuTestBus&) { c.SP = sp; };
}
// Stores one byte, or two when next is given. It is an int so that -1 can mean "none" and still
// differ from every byte value; EFh followed by BEh reads back as the word BEEFh.
Setup withByte(uint16_t addr, uint8_t value, int next = -1) {
    return [=](tCPUI8080State&, CpuTestBus& bus) {
        bus.ram[addr] = value;
        if (next >= 0) bus.ram[addr + 1] = static_cast<uint8_t>(next);
    };
}

// Fixture registers: A=12h F=02h BC=1234h DE=5678h HL=4000h SP=0300h;
// [4000h]=01h, the word at 0300h is 0100h.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Opcodes, I8080ExplainTest,
    ::testing::Values(
        ExplainCase{"ADD_B", 0, {0x80}, withB(0x34), "ADD B", "add(A=12h,B=34h):=46h", "byte", "4", 0},
        ExplainCase{"ADC_M_with_carry", 0, {0x8E}, withF(0x03),
                    "ADC M", "adc(A=12h,[HL]=[4000h]=01h):=14h", "byte", "7", 0},
        ExplainCase{"SBB_C_with_borrow", 0, {0x99}, withF(0x03),
                    "SBB C", "sbb(A=12h,C=34h):=DDh", "byte", "4", 0},
        ExplainCase{"ANA_A", 0, {0xA7}, {}, "ANA A", "and(A=12h,A=12h):=12h", "byte", "4", 0},
        ExplainCase{"ADI_wraps", 0, {0xC6, 0x20}, withA(0xF0),
                    "ADI 20h", "add(A=F0h,20h):=10h", "byte", "7", 0},
        ExplainCase{"ORI", 0, {0xF6, 0x0A}, {}, "ORI 0Ah", "or(A=12h,0Ah):=1Ah", "byte", "7", 0},
        ExplainCase{"CPI_equal", 0, {0xFE, 0x12}, {}, "CPI 12h", "cmp(A=12h,12h)=sZAPc", "byte", "7", 0},
        ExplainCase{"CMP_M", 0, {0xBE}, {}, "CMP M", "cmp(A=12h,[HL]=[4000h]=01h)=szAPc", "byte", "7", 0},
        ExplainCase{"CMP_below", 0, {0xBA}, {}, "CMP D", "cmp(A=12h,D=56h)=SzapC", "byte", "4", 0},
        ExplainCase{"MOV_M_A", 0, {0x77}, withA(0x5A), "MOV M,A", "mov([HL]=[4000h],A):=5Ah", "byte", "7", 0},
        ExplainCase{"MOV_E_M", 0, {0x5E}, {}, "MOV E,M", "mov(E,[HL]=[4000h]):=01h", "byte", "7", 0},
        ExplainCase{"MOV_B_C", 0, {0x41}, {}, "MOV B,C", "mov(B,C):=34h", "byte", "5", 0},
        ExplainCase{"MOV_B_B", 0, {0x40}, {}, "MOV B,B", "nop", "byte", "5", 0},
        ExplainCase{"MVI_M", 0, {0x36, 0x0A}, {}, "MVI M,0Ah", "set([HL]=[4000h]):=0Ah", "byte", "10", 0},
        ExplainCase{"MVI_L", 0, {0x2E, 0xFF}, {}, "MVI L,FFh", "set(L):=FFh", "byte", "7", 0},
        ExplainCase{"INR_A_of_FF", 0, {0x3C}, withA(0xFF), "INR A", "inc(A=FFh):=00h", "byte", "5", 0},
        ExplainCase{"DCR_B_of_00", 0, {0x05}, withB(0), "DCR B", "dec(B=00h):=FFh", "byte", "5", 0},
        ExplainCase{"INR_M", 0, {0x34}, {}, "INR M", "inc([HL]=[4000h]=01h):=02h", "byte", "10", 0},
        ExplainCase{"INX_H_wraps", 0, {0x23}, withHL(0xFFFF),
                    "INX H", "inc(HL=FFFFh):=0000h", "word", "5", 0},
        ExplainCase{"DCX_SP", 0, {0x3B}, {}, "DCX SP", "dec(SP=0300h):=02FFh", "word", "5", 0},
        ExplainCase{"DAD_D", 0, {0x19}, {}, "DAD D", "add(HL=4000h,DE=5678h):=9678h", "word", "10", 0},
        ExplainCase{"LXI_H", 0, {0x21, 0x34, 0x12}, {}, "LXI H,1234h", "set(HL):=1234h", "word", "10", 0},
        ExplainCase{"LXI_SP", 0, {0x31, 0x00, 0xF0}, {}, "LXI SP,F000h", "set(SP):=F000h", "word", "10", 0},
        ExplainCase{"STAX_B", 0, {0x02}, {}, "STAX B", "mov([BC]=[1234h],A):=12h", "byte", "7", 0},
        ExplainCase{"LDAX_D", 0, {0x1A}, withByte(0x5678, 0x77),
                    "LDAX D", "mov(A,[DE]=[5678h]):=77h", "byte", "7", 0},
        ExplainCase{"SHLD", 0, {0x22, 0x00, 0x50}, {},
                    "SHLD 5000h", "mov([5000h],HL):=4000h", "word", "16", 0},
        ExplainCase{"LHLD", 0, {0x2A, 0x00, 0x50}, withByte(0x5000, 0xEF, 0xBE),
                    "LHLD 5000h", "mov(HL,[5000h]):=BEEFh", "word", "16", 0},
        ExplainCase{"STA", 0, {0x32, 0x00, 0x50}, {}, "STA 5000h", "mov([5000h],A):=12h", "byte", "13", 0},
        ExplainCase{"LDA", 0, {0x3A, 0x00, 0x40}, {}, "LDA 4000h", "mov(A,[4000h]):=01h", "byte", "13", 0},
        ExplainCase{"RLC", 0, {0x07}, withA(0x81), "RLC", "rol(A=81h,1):=03h", "byte", "4", 0},
        ExplainCase{"RRC", 0, {0x0F}, withA(0x01), "RRC", "ror(A=01h,1):=80h", "byte", "4", 0},
        ExplainCase{"RAL_takes_carry", 0, {0x17}, withAF(0x80, 0x03),
                    "RAL", "rcl(A=80h,1):=01h", "byte", "4", 0},
        ExplainCase{"RAR_takes_carry", 0, {0x1F}, withAF(0x01, 0x03),
                    "RAR", "rcr(A=01h,1):=80h", "byte", "4", 0},
        ExplainCase{"DAA", 0, {0x27}, withA(0x9A), "DAA", "daa(A=9Ah):=00h", "byte", "4", 0},
        ExplainCase{"CMA", 0, {0x2F}, withA(0x0F), "CMA", "not(A=0Fh):=F0h", "byte", "4", 0},
        ExplainCase{"STC", 0, {0x37}, withF(0x03), "STC", "set(C_FLAG):=1", "flag", "4", 0},
        ExplainCase{"CMC_of_set_carry", 0, {0x3F}, withF(0x03), "CMC", "not(C_FLAG=1):=0", "flag", "4", 0},
        ExplainCase{"OUT", 0, {0xD3, 0x10}, {}, "OUT 10h", "out(10h,A):=12h", "byte", "10", 0},
        ExplainCase{"IN", 0, {0xDB, 0x80}, {}, "IN 80h", "in(A,80h)", "byte", "10", 0},
        ExplainCase{"POP_PSW", 0, {0xF1}, {}, "POP PSW", "pop(AF,[SP]=[0300h]):=0100h", "word", "10", 0},
        ExplainCase{"PUSH_B_below_zero", 0, {0xC5}, withSP(0),
                    "PUSH B", "push(BC,[SP-2]=[FFFEh])=1234h", "word", "11", 0},
        ExplainCase{"PUSH_PSW", 0, {0xF5}, withF(0xD7),
                    "PUSH PSW", "push(AF,[SP-2]=[02FEh])=12D7h", "word", "11", 0},
        ExplainCase{"XTHL", 0, {0xE3}, {}, "XTHL", "xchg(HL=4000h,[SP]=[0300h]=0100h)", "word", "18", 0},
        ExplainCase{"XCHG", 0, {0xEB}, {}, "XCHG", "xchg(HL=4000h,DE=5678h)", "word", "4", 0},
        ExplainCase{"SPHL", 0, {0xF9}, {}, "SPHL", "mov(SP,HL):=4000h", "word", "5", 0},
        ExplainCase{"NOP", 0, {0x00}, {}, "NOP", "nop", "w/o", "4", 0},
        ExplainCase{"HLT", 0, {0x76}, {}, "HLT", "halt", "w/o", "7", 0},
        ExplainCase{"DI", 0, {0xF3}, {}, "DI", "disable hwints", "w/o", "4", 0},
        ExplainCase{"EI", 0, {0xFB}, {}, "EI", "enable hwints", "w/o", "4", 0},
        // Transfers: the mark in front tells the direction from the next address.
        ExplainCase{"CNZ_taken", 0x00F0, {0xC4, 0x00, 0x01}, {},
                    "CNZ 0100h", "+callnz(+0Dh)=0100h (z?YES)", "im16", "17", kDisasmCallLike},
        ExplainCase{"CNZ_not_taken", 0x00F0, {0xC4, 0x00, 0x01}, withF(0x42),
                    "CNZ 0100h", "callnz(+0Dh)=0100h (z?NO)", "im16", "11", kDisasmCallLike},
        ExplainCase{"CPE_to_next_taken", 0x0100, {0xEC, 0x03, 0x01}, withF(0x06),
                    "CPE 0103h", "=callp(+00h)=0103h (P?YES)", "im16", "17", kDisasmCallLike},
        ExplainCase{"JZ_back_taken", 0x0100, {0xCA, 0xE0, 0x00}, withF(0x42),
                    "JZ 00E0h", "-jz(-23h)=00E0h (Z?YES)", "im16", "10", 0},
        ExplainCase{"JC_forward_taken", 0x0100, {0xDA, 0x00, 0x02}, withF(0x03),
                    "JC 0200h", "+jc(+FDh)=0200h (C?YES)", "im16", "10", kDisasmNoReturn},
        ExplainCase{"JNZ_not_taken", 0x0100, {0xC2, 0x00, 0x02}, withF(0x42),
                    "JNZ 0200h", "jnz(+FDh)=0200h (z?NO)", "im16", "10", 0},
        ExplainCase{"JM_to_next_taken", 0x0100, {0xFA, 0x03, 0x01}, withF(0x82),
                    "JM 0103h", "js(+00h)=0103h (S?YES)", "im16", "10", 0},
        ExplainCase{"JPO_taken", 0x0100, {0xE2, 0x00, 0x02}, {},
                    "JPO 0200h", "+jnp(+FDh)=0200h (p?YES)", "im16", "10", kDisasmNoReturn},
        ExplainCase{"JP_taken", 0x0100, {0xF2, 0x00, 0x02}, {},
                    "JP 0200h", "+jns(+FDh)=0200h (s?YES)", "im16", "10", kDisasmNoReturn},
        ExplainCase{"RNZ_not_taken", 0, {0xC0}, withF(0x42),
                    "RNZ", "retnz(0100h) (z?NO)", "w/o", "5", kDisasmNoReturn},
        ExplainCase{"RNC_taken", 0, {0xD0}, {}, "RNC", "=retnc(0100h) (c?YES)", "w/o", "11", kDisasmNoReturn},
        ExplainCase{"RET", 0, {0xC9}, {}, "RET", "=ret(0100h)", "w/o", "10", kDisasmNoReturn},
        ExplainCase{"CALL_back", 0x0100, {0xCD, 0x00, 0x01}, {},
                    "CALL 0100h", "-call(-03h)=0100h", "im16", "17", kDisasmCallLike},
        ExplainCase{"CALL_next", 0x0100, {0xCD, 0x03, 0x01}, {},
                    "CALL 0103h", "=call(+00h)=0103h", "im16", "17", kDisasmCallLike},
        ExplainCase{"JMP_next", 0x0100, {0xC3, 0x03, 0x01}, {},
                    "JMP 0103h", "jmp(+00h)=0103h", "im16", "10", kDisasmNoReturn},
        ExplainCase{"JMP_distance_255", 0, {0xC3, 0x02, 0x01}, {},
                    "JMP 0102h", "+jmp(+FFh)=0102h", "im16", "10", kDisasmNoReturn},
        ExplainCase{"JMP_distance_256", 0, {0xC3, 0x03, 0x01}, {},
                    "JMP 0103h", "+jmp(+0100h)=0103h", "im16", "10", kDisasmNoReturn},
        ExplainCase{"PCHL", 0, {0xE9}, {}, "PCHL", "+jmp(HL)=4000h", "word", "5", kDisasmNoReturn},
        ExplainCase{"RST_0", 0, {0xC7}, {}, "RST 0", "=swint 0 (0000h)", "w/o", "11", kDisasmCallLike},
        ExplainCase{"RST_3", 0, {0xDF}, {}, "RST 3", "swint 3 (0018h)", "w/o", "11", kDisasmCallLike},
        ExplainCase{"RST_5", 0, {0xEF}, {}, "RST 5", "swint 5 (0028h)", "w/o", "11", kDisasmCallLike},
        ExplainCase{"RST_7", 0, {0xFF}, {}, "RST 7", "=swint 7 (0038h)", "w/o", "11", kDisasmCallLike},
        ExplainCase{"CALL_wraps_at_FFFE", 0xFFFE, {0xCD, 0x10, 0x00}, {},
                    "CALL 0010h", "+call(+0Fh)=0010h", "im16", "17", kDisasmCallLike},
        // The opcodes Intel left undefined.
        ExplainCase{"undocumented_08", 0, {0x08}, {}, "*NOP", "nop", "w/o", "4", 0},
        ExplainCase{"undocumented_38", 0, {0x38}, {}, "*NOP", "nop", "w/o", "4", 0},
        ExplainCase{"undocumented_CB", 0, {0xCB, 0x34, 0x12}, {},
                    "*JMP 1234h", "+jmp(+1231h)=1234h", "im16", "10", kDisasmNoReturn},
        ExplainCase{"undocumented_D9", 0, {0xD9}, {}, "*RET", "=ret(0100h)", "w/o", "10", kDisasmNoReturn},
        ExplainCase{"undocumented_DD", 0, {0xDD, 0x34, 0x12}, {},
                    "*CALL 1234h", "+call(+1231h)=1234h", "im16", "17", kDisasmCallLike},
        ExplainCase{"undocumented_ED", 0, {0xED, 0x34, 0x12}, {},
                    "*CALL 1234h", "+call(+1231h)=1234h", "im16", "17", kDisasmCallLike}),
    [](const auto& test) { return std::string(test.param.name); });
// clang-format on

// --- Away from the PC ---------------------------------------------------------------------------

TEST_F(I8080DisTest, AwayFromThePcOnlyTheInstructionIsDecoded) {
    bus.load(0x00F0, {0xC4, 0x00, 0x01}); // CNZ 0100h, whose condition holds
    cpu.PC = 0x1000;
    // Addresses are cut to 16 bits for reading, so both find the same CNZ.
    for (uint32_t addr : {0x00F0u, 0x100F0u}) {
        const Disassembly d = Disassemble(addr);
        EXPECT_EQ(d.text, "CNZ 0100h");
        EXPECT_EQ(d.bytes, "C40001");
        EXPECT_EQ(d.length, 3);
        // Away from the PC the registers say nothing about the moment the instruction will run, so
        // the explanation, flags and operand are empty, not "-" as after a failed read.
        EXPECT_EQ(d.explain, "");
        EXPECT_EQ(d.flagsText, "");
        EXPECT_EQ(d.operand, "");
        // The condition would hold with the current F, but it is not looked at here, so the count
        // of the untaken call is shown.
        EXPECT_EQ(d.cycles, "11");
        EXPECT_EQ(d.flags, 0);
    }
    // With the PC on the CNZ the full address is compared, so 100F0h still counts as elsewhere
    // while 00F0h gets the explanation and the taken count of 17.
    cpu.PC = 0x00F0;
    EXPECT_EQ(Disassemble(0x100F0).explain, "") << "PC + 10000h is not the PC";
    EXPECT_EQ(Disassemble(0x00F0).cycles, "17");
}

TEST_F(I8080DisTest, FlagsTextShowsTheFiveFlags) {
    // One place for each bit from 7 down to 0. Bit 1 is set in D7h but shows as a dash, because it
    // is not a flag.
    EXPECT_EQ(I8080Dis_FlagsText(0xD7), "SZ-A-P-C");
    EXPECT_EQ(I8080Dis_FlagsText(0x02), "--------");
    EXPECT_EQ(I8080Dis_FlagsText(0x41), "-Z-----C");
    // The short form has a letter for each of the five flags, in upper case when set and lower
    // case when clear.
    EXPECT_EQ(I8080Dis_FlagsShort(0xD7), "SZAPC");
    EXPECT_EQ(I8080Dis_FlagsShort(0x02), "szapc");

    cpu.F = 0xD7;
    bus.ram[0] = 0x00;
    // Init left PC at 0, so the NOP at address 0 counts as the current instruction and the flags
    // are shown.
    EXPECT_EQ(Disassemble(0).flagsText, "SZ-A-P-C");
}

TEST_F(I8080DisTest, NumberForms) {
    EXPECT_EQ(I8080Dis_Hex8(10), "0Ah");
    // Only the low byte is used, so 1FFh prints as FFh.
    EXPECT_EQ(I8080Dis_Hex8(0x1FF), "FFh");
    EXPECT_EQ(I8080Dis_Hex16(0xABC), "0ABCh");
    EXPECT_EQ(I8080Dis_SignedHex(0), "+00h");
    EXPECT_EQ(I8080Dis_SignedHex(255), "+FFh");
    // Distances up to 255 take two digits and larger ones four, so the width changes between FFh
    // and 0100h.
    EXPECT_EQ(I8080Dis_SignedHex(256), "+0100h");
    EXPECT_EQ(I8080Dis_SignedHex(300), "+012Ch");
    // The sign is followed by the magnitude: -2 is written -02h and not as the two's complement
    // FEh.
    EXPECT_EQ(I8080Dis_SignedHex(-2), "-02h");
    EXPECT_EQ(I8080Dis_SignedHex(-65535), "-FFFFh");
}

// --- Failed reads -------------------------------------------------------------------------------

TEST_F(I8080DisTest, UnreadableOpcodeGivesTheDefaults) {
    unreadable.insert(0x0000);
    const Disassembly d = Disassemble(0);
    EXPECT_EQ(d.text, "???");
    // Four question marks stand for the opcode byte that could not be read, and the length of 0
    // agrees that nothing was.
    EXPECT_EQ(d.bytes, "????");
    EXPECT_EQ(d.length, 0);
    // The PC is here, so an explanation was due; a dash marks it as failed, unlike the empty text
    // given away from the PC.
    EXPECT_EQ(d.explain, "-");
    EXPECT_EQ(d.flagsText, "--------");
    EXPECT_EQ(d.operand, "w/o");
    // With no opcode to look up, the count falls back to 4.
    EXPECT_EQ(d.cycles, "4");
    EXPECT_EQ(d.flags, 0);
}

TEST_F(I8080DisTest, UnreadableOperandKeepsTheBytesRead) {
    bus.load(0, {0xC3, 0x34});
    unreadable.insert(0x0002);
    const Disassembly d = Disassemble(0);
    EXPECT_EQ(d.text, "???");
    EXPECT_EQ(d.bytes, "C334");
    // Counts the bytes that were read and not the 3 a JMP has, so it agrees with the dump.
    EXPECT_EQ(d.length, 2);
    EXPECT_EQ(d.explain, "-");
    EXPECT_EQ(d.operand, "w/o");
    // The opcode was read, so its count is known even though the target is not.
    EXPECT_EQ(d.cycles, "10");
    EXPECT_EQ(d.flags, 0);
}

TEST_F(I8080DisTest, UnreadableDataLeavesTheTextAndNoStepFlags) {
    bus.load(0, {0xC0}); // RNZ, taken, with its return address unreadable
    // The high byte of the word at SP. The opcode itself can still be read, so the text is
    // complete and only the explanation fails.
    unreadable.insert(0x0301);
    Disassembly d = Disassemble(0);
    EXPECT_EQ(d.text, "RNZ");
    EXPECT_EQ(d.explain, "-");
    EXPECT_EQ(d.operand, "w/o");
    // The condition holds and a readable stack would give 11, but after the failure the base count
    // stays.
    EXPECT_EQ(d.cycles, "5");
    // A readable RNZ has kDisasmNoReturn; here it is left out together with the explanation.
    EXPECT_EQ(d.flags, 0);

    // The same rule for a data operand: the instruction's three bytes are readable, but the byte
    // it would load at 0301h is not.
    bus.load(0, {0x3A, 0x01, 0x03}); // LDA 0301h
    d = Disassemble(0);
    EXPECT_EQ(d.text, "LDA 0301h");
    EXPECT_EQ(d.explain, "-");
    EXPECT_EQ(d.operand, "w/o");
}

// --- It only looks ------------------------------------------------------------------------------

auto Registers(const tCPUI8080State& c) {
    // The tuple holds copies of the visible machine state, so a snapshot and the live record can
    // be compared in one step.
    return std::tuple(c.A, c.F, c.BC, c.DE, c.HL, c.SP, c.PC, c.INTE, c.EIDelay, c.Halted, c.IRQCheck,
                      c.TotalCycles);
}

// Every opcode at the PC: every read is a debugger read, nothing in the CPU
// or memory changes, and the length and base cycles match the instruction.
TEST_F(I8080DisTest, EveryOpcodeDecodesWithoutTouchingTheMachine) {
    const auto lengthOf = [](unsigned op) {
        // Works out the length from the bit pattern, apart from the disassembler's own decoding.
        // The masks pick LXI, the four direct loads and stores, and the conditional jumps and
        // calls; the single opcodes are JMP, CALL and their undocumented twins.
        const bool threeBytes = (op & 0xCF) == 0x01 || (op & 0xE7) == 0x22 || (op & 0xC7) == 0xC2 ||
                                (op & 0xC7) == 0xC4 || op == 0xC3 || op == 0xCB || op == 0xCD || op == 0xDD ||
                                op == 0xED || op == 0xFD;
        // MVI, the eight arithmetic and logic forms with an immediate byte, OUT and IN.
        const bool twoBytes = (op & 0xC7) == 0x06 || (op & 0xC7) == 0xC6 || op == 0xD3 || op == 0xDB;
        return threeBytes ? 3 : twoBytes ? 2 : 1;
    };
    // Operand bytes for the longer instructions. Together they form the address 0302h, which is
    // readable.
    bus.ram[0x0201] = 0x02;
    bus.ram[0x0202] = 0x03;
    for (unsigned op = 0; op < 256; ++op) {
        bus.ram[0x0200] = static_cast<uint8_t>(op);
        cpu.PC = 0x0200;
        // Full copies of the record and the memory, taken before decoding, so a change made by
        // either Disassemble call below is found.
        const tCPUI8080State before = cpu;
        const auto ramBefore = bus.ram;
        // Drops the reads of the previous opcode, so a failure is reported for the right one.
        debugFlags.clear();

        const Disassembly d = Disassemble(0x0200);
        EXPECT_NE(d.text, "???") << std::hex << op;
        // A dash marks a failed explanation, so this demands a real one for all 256 opcodes.
        EXPECT_NE(d.explain, "-") << std::hex << op;
        EXPECT_EQ(d.length, lengthOf(op)) << std::hex << op;
        const int base = I8080CycleTable[op];
        // Taken conditional calls and returns add 6, from 11 to 17 and from 5 to 11. Which of them
        // are taken depends on the fixture's F, so both counts are accepted.
        EXPECT_TRUE(d.cycles == std::to_string(base) || d.cycles == std::to_string(base + 6))
            << std::hex << op;
        // Looks for any read made without the debug argument, since such a read could trigger side
        // effects in a handler.
        EXPECT_EQ(std::count(debugFlags.begin(), debugFlags.end(), false), 0) << std::hex << op;
        // An address 10000h higher wraps to the same bytes and must give the same text, although
        // it does not count as the PC.
        EXPECT_EQ(Disassemble(0x0200 + 0x10000).text, d.text);

        EXPECT_TRUE(Registers(before) == Registers(cpu)) << std::hex << op;
        EXPECT_TRUE(bus.ram == ramBefore) << std::hex << op;
    }
    EXPECT_TRUE(bus.portLog.empty()) << "IN reads no port";
}

} // namespace
} // namespace velmoran
