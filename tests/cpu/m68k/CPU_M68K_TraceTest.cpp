// The 68000 tracer as the debug console meets it: Disassemble's texts,
// bytes and length, the explanation at the current PC, and the promise that
// tracing any word changes no register, no SR and no memory.

#include "cpu/m68k/CPU_M68K_Trace.h"
#include "M68KTestHost.h"
#include "cpu/m68k/CPU_M68K.h"
#include "cpu/m68k/CPU_M68K_Core.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

using namespace velmoran;

namespace {

// Places instruction words in the test host's RAM, has the core disassemble them and compares the
// returned texts, flags and length with literals. The PC decides how much comes back: with the PC
// on the traced address the tracer adds an explanation built from live register and memory values,
// and with the PC elsewhere it leaves that out. A table runs many instructions over one prepared
// machine state, and the last test walks all 65536 opcode words and compares the machine before
// and after. No test here calls Execute, so registers and RAM hold what the test put there.
constexpr uint32_t kCode = 0x1000;
// Lies above the code, so a peek's address alone tells an operand read from an instruction fetch.
// The debug-read test filters on this.
constexpr uint32_t kData = 0x5000;

// Collects what one Disassemble call hands back: its seven output parameters, and its return value
// in length.
struct tTrace {
    std::string text, bytes, explain, flagsText, operand, cycles;
    uint8_t flags = 0;
    int32_t length = 0;
};

class M68KTraceTest : public ::testing::Test {
protected:
    test::M68KTestHost host;
    // Must stay declared after host: members are initialised in declaration order, and host.cpu is
    // set by the host's constructor.
    tCPUM68kState* cpu = host.cpu;

    void SetUp() override { cpu->IRQCheck = kCpuFalse; }

    // Leaves the PC alone, so the caller decides beforehand whether addr counts as the current
    // instruction.
    tTrace Trace(uint32_t addr) {
        tTrace t;
        t.length =
            cpu->Disassemble(addr, t.text, t.bytes, t.explain, t.flagsText, t.operand, t.cycles, t.flags);
        return t;
    }
    // Writes the words at kCode and moves the PC before tracing. With atPC false the PC becomes 0,
    // which is not kCode, so no explanation is built. Data registers, address registers and SR are
    // not touched, so a test sets those first.
    tTrace TraceCode(std::initializer_list<uint16_t> code, bool atPC = true) {
        host.PutWords(kCode, code);
        cpu->PC = atPC ? kCode : 0;
        return Trace(kCode);
    }
};

// The flags text has one place each for T, S, X, N, Z, V and C, with a dash for a clear bit. Here
// S alone is set, as the core starts in supervisor mode.
TEST_F(M68KTraceTest, ANopAtThePC) {
    const tTrace t = TraceCode({0x4E71});
    EXPECT_EQ(t.text, "NOP");
    EXPECT_EQ(t.bytes, "4E71");
    EXPECT_EQ(t.explain, "nop");
    EXPECT_EQ(t.operand, "n/a");
    EXPECT_EQ(t.flagsText, "-S-----");
    EXPECT_EQ(t.cycles, "");
    EXPECT_EQ(t.length, 2);
}

TEST_F(M68KTraceTest, AwayFromThePCThereIsNoExplanation) {
    const tTrace t = TraceCode({0xD310}, false);
    EXPECT_EQ(t.text, "ADD.B D1,(A0)");
    EXPECT_EQ(t.explain, "");
    EXPECT_EQ(t.flagsText, "");
    EXPECT_EQ(t.operand, "");
}

// The two failures differ in length. A word that can't be read gives 0, as nothing was decoded,
// while a readable word that is no 68000 instruction still shows its bytes and gives 2, so a
// listing can step past it.
TEST_F(M68KTraceTest, UnreadableAndUnclaimedWords) {
    // The host still delivers the byte and merely answers false, so the question marks show that
    // the tracer heeds the answer and not the value.
    host.peeksFail = true;
    tTrace t = TraceCode({0x4E71});
    EXPECT_EQ(t.text, "???");
    EXPECT_EQ(t.bytes, "????");
    EXPECT_EQ(t.length, 0);
    host.peeksFail = false;
    t = TraceCode({0x4E7A});
    EXPECT_EQ(t.text, "???");
    EXPECT_EQ(t.bytes, "4E7A");
    EXPECT_EQ(t.length, 2);
}

// One instruction of every row of the trace halves' tables, traced at the
// PC over a fixed machine state: A0 = 5000h holds FB 01 80 00, A1 = 5010h
// holds 12 34 56 78, the bytes below them 45h and 99h, and the stack at
// 8000h holds 00 1F 00 00 20 00.
struct tRowCase {
    std::vector<uint16_t> code;
    const char* text;
    // Also yields the expected length, two hex digits to a byte: C27C0003 has 8 digits, so 4
    // bytes.
    const char* bytes;
    const char* explain;
    uint8_t flags;
    const char* operand;
    // Supervisor mode, interrupt mask 7 and all condition codes clear. Rows that need X as an
    // input use 2710h, and the user mode row uses 0.
    uint16_t sr = 0x2700;
};

// clang-format off
const tRowCase kRows[] = {
    // Arithmetic and logic operations
    {{0xD310}, "ADD.B D1,(A0)", "D310", "add(D1=5h,[5000h].b=FBh):=0h", 0, "byte"},
    {{0xD250}, "ADD.W (A0),D1", "D250", "add([5000h].w=FB01h,D1=5h):=FB06h", 0, "word"},
    {{0x9280}, "SUB.L D0,D1", "9280", "sub(D0.l=1h,D1=5h):=4h", 0, "dword"},
    {{0xC27C, 0x0003}, "AND.W #$3,D1", "C27C0003", "and(3h,D1=5h):=1h", 0, "word"},
    {{0x8081}, "OR.L D1,D0", "8081", "or(D1.l=5h,D0=1h):=5h", 0, "dword"},
    {{0xC248}, "AND.W A0,D1", "C248", "invalid addrmode", 0, "w/o"},
    {{0xB340}, "EOR.W D1,D0", "B340", "xor(D1=5h,D0.w=1h):=4h", 0, "word"},
    {{0x0600, 0x0003}, "ADDI.B #$3,D0", "06000003", "add(3h,D0.b=1h):=4h", 0, "byte"},
    {{0x0A50, 0x00FF}, "EORI.W #$FF,(A0)", "0A5000FF", "xor(FFh,[5000h].w=FB01h):=FBFEh", 0, "word"},
    {{0x5248}, "ADDQ.W #$1,A0", "5248", "add(1h,A0.l=5000h):=5001h", 0, "word"},
    {{0x5F41}, "SUBQ.W #$7,D1", "5F41", "sub(7h,D1.w=5h):=FFFEh", 0, "word"},
    {{0xB210}, "CMP.B (A0),D1", "B210", "cmp([5000h].b=FBh,D1=5h)=xnzvC", 0, "byte"},
    {{0xB308}, "CMPM.B (A0)+,(A1)+", "B308", "cmp([A0]=FBh,[A1]=12h)=xnzvC", 0, "byte"},
    {{0x0C68, 0x0001, 0x0010}, "CMPI.W #$1,(+$10,A0)", "0C6800010010", "cmp(1h,[5010h].w=1234h)=xnzvc", 0, "word"},
    {{0xD101}, "ADDX.B D1,D0", "D101", "add(1,D1=5h,D0=1h):=7h", 0, "byte", 0x2710},
    {{0x9109}, "SUBX.B -(A1),-(A0)", "9109", "sub(-(A1)=99h,-(A0)=45h):=ACh", 0, "byte"},
    {{0x4400}, "NEG.B D0", "4400", "neg(D0.b=1h):=FFh", 0, "byte"},
    {{0x4040}, "NEGX.W D0", "4040", "neg(1,D0.w=1h):=FFFEh", 0, "word", 0x2710},
    {{0x4641}, "NOT.W D1", "4641", "not(D1.w=5h):=FFFAh", 0, "word"},
    {{0x4A87}, "TST.L D7", "4A87", "test(D7.l=12345678h)=xnzvc", 0, "dword"},
    {{0x4A7A, 0x0000}, "TST.W (+$0,PC)", "4A7A0000", "invalid addrmode", 0, "w/o"},
    {{0x4AD0}, "TAS (A0)", "4AD0", "tstsem([5000h].b=FBh)=xNzvc", 0, "byte"},
    {{0x4382}, "CHK.W D2,D1", "4382", "bounds(D2.w=6h>=[D1=5h]>=0)=true", 0, "word"},
    {{0x40C0}, "MOVE SR,D0", "40C0", "mov(SR,D0.w=1h):=2700h", 0, "word"},
    {{0x44C0}, "MOVE D0,CCR", "44C0", "mov(D0.w=1h,MathFlags)=xnzvC", 0, "word"},
    {{0x46FC, 0x2700}, "MOVE #$2700,SR", "46FC2700", "mov(2700h,Flags)=tSxnzvc", 0, "word"},
    {{0x46FC, 0x2700}, "MOVE #$2700,SR", "46FC2700", "supervisor error", 0, "w/o", 0x0000},
    {{0x023C, 0x00FE}, "ANDI.B #$FE,CCR", "023C00FE", "and(FEh,MathFlags)=XNZVc", 0, "n/a", 0x271F},
    {{0x027C, 0xF8FF}, "ANDI.W #$F8FF,SR", "027CF8FF", "and(F8FFh,Flags)=tSxnzvc", 0, "n/a"},
    // Decimal, shift, rotate, multiply and divide operations
    {{0xC109}, "ABCD -(A1),-(A0)", "C109", "adddec(-(A1)=99h,-(A0)=45h):=44h", 0, "byte"},
    {{0x8101}, "SBCD D1,D0", "8101", "subdec(D1=5h,D0=1h):=96h", 0, "byte"},
    {{0x4801}, "NBCD D1", "4801", "negdec(D1.b=5h):=95h", 0, "byte"},
    {{0xE305}, "ASL.B #$1,D5", "E305", "sal(1,D5.b=80h):=0h", 0, "byte"},
    {{0xE26E}, "LSR.W D1,D6", "E26E", "shr(5,D6.w=FFFFh):=7FFh", 0, "word"},
    {{0xE111}, "ROXL.B #$8,D1", "E111", "rol(8,D1.b=5h,XF=0):=2h", 0, "byte"},
    {{0xE250}, "ROXR.W #$1,D0", "E250", "ror(1,XF=1,D0.w=1h):=8000h", 0, "word", 0x2710},
    {{0xE7D0}, "ROL.W 1,(A0)", "E7D0", "rol(1,[5000h].w=FB01h):=F603h", 0, "word"},
    {{0xC0FC, 0x0003}, "MULU.W #$3,D0", "C0FC0003", "mul(3h,D0=1h):=3h", 0, "word"},
    {{0xC1C8}, "MULS.W A0,D0", "C1C8", "invalid addrmode", 0, "w/o"},
    {{0x86C2}, "DIVU.W D2,D3", "86C2", "div(D2.w=6h,D3=10000h):=42AAAh", 0, "word"},
    {{0x80FC, 0x0000}, "DIVU.W #$0,D0", "80FC0000", "divide by zero", 0, "w/o"},
    // An overflow leaves Dn and sets V: the step succeeds and has its size.
    {{0x86C0}, "DIVU.W D0,D3", "86C0", "overflow", 0, "word"},
    {{0x87C0}, "DIVS.W D0,D3", "87C0", "overflow", 0, "word"},
    // Operand-shape handlers
    {{0x4E70}, "RESET", "4E70", "reset i/o devices", 0, "w/o"},
    {{0x57D8}, "SEQ (A0)+", "57D8", "set([5000h].b):=0h (Z?NO)", 0, "byte"},
    {{0x0310}, "BTST D1,(A0)", "0310", "bitTst(5,[5000h].b)=off,z=0", 0, "byte"},
    {{0x08C5, 0x0021}, "BSET #$21,D5", "08C50021", "bitTstSet(1,D5.l)=ON,Z=1", 0, "dword"},
    {{0x4280}, "CLR.L D0", "4280", "set(D0.l):=0", 0, "dword"},
    {{0xD0C1}, "ADDA.W D1,A0", "D0C1", "add(D1.sw,A0):=5005h", 0, "sword"},
    {{0xB1C9}, "CMPA.L A1,A0", "B1C9", "cmp(A1.l,A0)=XNzvC", 0, "dword"},
    {{0x203C, 0x1234, 0x5678}, "MOVE.L #$12345678,D0", "203C12345678", "mov(12345678h,D0):=12345678h", 0, "longword"},
    {{0x1081}, "MOVE.B D1,(A0)", "1081", "mov(D1.b,[5000h]):=5h", 0, "byte"},
    {{0x76FF}, "MOVEQ #-$1,D3", "76FF", "set(D3):=FFFFFFFFh", 0, "sim8"},
    {{0x4885}, "EXT.W D5", "4885", "signext(D5.b=80h):=FF80h", 0, "word"},
    // EXT's third opmode is no instruction (and no LEA from a data register).
    {{0x49C0}, "???", "49C0", "", 0, "w/o"},
    {{0x49C7}, "???", "49C7", "", 0, "w/o"},
    {{0xC388}, "EXG D1,A0", "C388", "xchg(D1=5h,+A0=5000h)", 0, "dword"},
    {{0x3446}, "MOVEA.W D6,A2", "3446", "mov(D6.w,A2):=FFFFFFFFh", 0, "word"},
    {{0x4ED0}, "JMP (A0)", "4ED0", "+jmp(+3FFEh)=5000h", kDisasmNoReturn, "ea"},
    // Control-flow and system instructions
    {{0x6610}, "BNE +$10", "6610", "+jnz(+10h)=1012h (z?YES)", kDisasmNoReturn, "sim8"},
    {{0x6000, 0xFFFE}, "BRA -$2", "6000FFFE", "-jmp(-4h)=1000h", 0, "sim16"},
    {{0x6100, 0x0010}, "BSR +$10", "61000010", "+call(+Eh)=1012h", kDisasmCallLike, "w/o"},
    {{0x51C9, 0xFFFE}, "DBRA D1,-$2", "51C9FFFE", "-loop(5h,-4h)=1000h", 0, "sim16"},
    {{0x4E90}, "JSR (A0)", "4E90", "+call(+3FFEh)=5000h", kDisasmCallLike, "dword"},
    {{0x4E75}, "RTS", "4E75", "=ret(1F0000h)", kDisasmNoReturn, "w/o"},
    {{0x4E77}, "RTR", "4E77", "=ret(2000h,MathFlags=XNZVC)", kDisasmNoReturn, "w/o"},
    {{0x4E73}, "RTE", "4E73", "=iret(2000h,MainFlags=tsXNZVC)", kDisasmNoReturn, "w/o"},
    {{0x4E56, 0xFFF8}, "LINK A6,-$8", "4E56FFF8", "push(A6),A6=SP,SP-8h", 0, "w/o"},
    {{0x4E58}, "UNLK A0", "4E58", "mov(A0,SP):=5000h, Pop(A0):=FB018000h", 0, "w/o"},
    {{0x4E60}, "MOVE A0,USP", "4E60", "mov(A0,USP):=5000h", 0, "w/o"},
    {{0x43E8, 0x0010}, "LEA (+$10,A0),A1", "43E80010", "lea(A1):=5010h", 0, "dword"},
    {{0x4851}, "PEA (A1)", "4851", "push(EA=5010h)", 0, "dword"},
    {{0x48E7, 0xC002}, "MOVEM.L DR/AR,-(SP)", "48E7C002", "mov(A6,D10,[7FFCh].dw)", 0, "dword"},
    {{0x4C90, 0x0201}, "MOVEM.W (A0),DR/AR", "4C900201", "mov([5000h].w,D0,A1)", 0, "word"},
    {{0x0188, 0x0000}, "MOVEP [TODO]", "01880000", "not ready yet", 0, "n/a"},
    {{0x4847}, "SWAP D7", "4847", "swapw(D7=12345678h):=56781234h", 0, "w/o"},
    {{0x4E43}, "TRAP #3", "4E43", "swtrap(35)", kDisasmCallLike, "n/a"},
    {{0x4E76}, "TRAPV", "4E76", "overflow trap (NO)", 0, "n/a"},
    {{0x4E71}, "NOP", "4E71", "nop", 0, "n/a"},
    {{0x4AFC}, "ILLEGAL", "4AFC", "illegal opcode", 0, "n/a"},
    {{0x4E72, 0x2000}, "STOP [TODO]", "4E722000", "not ready yet", 0, "n/a"},
    {{0x4E7B}, "???", "4E7B", "", 0, "w/o"},
};
// clang-format on

TEST_F(M68KTraceTest, EveryRowSpeaksItsTexts) {
    // Values picked to reach the edge cases of the rows. D3 = 10000h divided by D2 = 6 gives
    // quotient 2AAAh and remainder 4, shown as 42AAAh, while divided by D0 = 1 the quotient no
    // longer fits 16 bits and the row expects an overflow. D5 = 80h has the byte sign bit set for
    // EXT and ASL.
    const uint32_t d[8] = {1, 5, 6, 0x10000, 0, 0x80, 0xFFFF, 0x12345678};
    for (const tRowCase& c : kRows) {
        SCOPED_TRACE(c.text);
        for (int i = 0; i < 8; ++i) {
            cpu->D[i] = d[i];
            cpu->A[i] = kData + 0x10 * static_cast<uint32_t>(i);
        }
        // Replaces the 5070h that the loop gave A7, so that the stack rows read the frame written
        // below.
        cpu->A[7] = 0x8000;
        // Starts two bytes early so that the low byte of the first word lands at 4FFFh, just where
        // -(A0) reads a byte. With 99h below A1, SUBX.B shows 45h - 99h = ACh and ABCD shows 45 +
        // 99 = 144, of which 44h stays.
        host.PutWords(kData - 2, {0x0045, 0xFB01, 0x8000});
        host.PutWords(kData + 0x0E, {0x0099, 0x1234, 0x5678});
        // One layout serves all three returns. RTS takes the first long as its address, 1F0000h,
        // while RTR and RTE take the word 001Fh as flags, with X, N, Z, V and C set, and then the
        // address 2000h.
        host.PutWords(0x8000, {0x001F, 0x0000, 0x2000});
        // Goes word by word because PutWords takes an initializer list, which can't be made from a
        // vector at run time.
        for (size_t i = 0; i < c.code.size(); ++i)
            host.PutWords(kCode + 2 * static_cast<uint32_t>(i), {c.code[i]});
        cpu->SR = c.sr;
        cpu->PC = kCode;
        const tTrace t = Trace(kCode);
        EXPECT_EQ(t.text, c.text);
        EXPECT_EQ(t.bytes, c.bytes);
        EXPECT_EQ(t.explain, c.explain);
        EXPECT_EQ(t.flags, c.flags);
        EXPECT_EQ(t.operand, c.operand);
        // Compares with the core's own formatter to show that the row's SR reached the text. The
        // literal form is pinned by the NOP test.
        EXPECT_EQ(t.flagsText, m68k::SRDashText(c.sr));
        EXPECT_EQ(t.length, static_cast<int32_t>(std::strlen(c.bytes) / 2));
    }
}

// The operand texts of the tracing decoder in every mode.
TEST_F(M68KTraceTest, OperandTexts) {
    const struct {
        std::vector<uint16_t> code;
        const char* text;
    } cases[] = {
        {{0x2F3C, 0x1234, 0x5678}, "MOVE.L #$12345678,-(SP)"},
        {{0x303B, 0x20FC}, "MOVE.W (-$4,PC,+$6),D0"},
        {{0x3030, 0x0800}, "MOVE.W (+$0,A0,-$2),D0"}, // D0.L
        {{0x3038, 0x8000}, "MOVE.W ($FFFF8000).W,D0"},
        {{0x3039, 0x0012, 0x3456}, "MOVE.W ($123456).L,D0"},
        {{0x301F}, "MOVE.W (SP)+,D0"},
        {{0xDF0F}, "ADDX.B -(A7),-(A7)"},
    };
    // An indexed operand prints the index register's present value, even away from the PC.
    // Extension word 20FCh selects D2 as a word with displacement FCh = -4, which gives
    // (-$4,PC,+$6). D0 holds -2 for the 0800h case, which prints -$2.
    cpu->D[2] = 6;
    cpu->D[0] = 0xFFFFFFFE;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        for (size_t i = 0; i < c.code.size(); ++i)
            host.PutWords(kCode + 2 * static_cast<uint32_t>(i), {c.code[i]});
        // Keeps the traced address from being the current instruction, so the operand texts are
        // tested without an explanation.
        cpu->PC = 0;
        const tTrace t = Trace(kCode);
        EXPECT_EQ(t.text, c.text);
        EXPECT_EQ(t.length, 2 * static_cast<int32_t>(c.code.size()));
    }
}

// The leading sign in the explanation stands for a jump that will be made: the row table has
// "+jnz" with Z clear, and here the same BNE with Z set has neither the sign nor the no-return
// flag. The number in brackets counts from the end of the instruction, so DBRA's -$2 from 1002h
// becomes -4h from 1004h.
TEST_F(M68KTraceTest, ConditionalTransfersMarkOnlyWhenTaken) {
    cpu->SR = 0x2704;               // Z set
    tTrace t = TraceCode({0x6610}); // BNE +$10
    EXPECT_EQ(t.explain, "jnz(+10h)=1012h (z?NO)");
    EXPECT_EQ(t.flags, 0);
    // DBRA counts down before it tests, so 0 becomes -1 and the loop ends.
    cpu->D[1] = 0;
    t = TraceCode({0x51C9, 0xFFFE}); // DBRA D1: the count runs out
    EXPECT_EQ(t.explain, "loop(0h,-4h)=1000h");
    // A count of 3 would go on looping, so the missing sign can come from the Z condition alone.
    cpu->D[1] = 3;
    t = TraceCode({0x57C9, 0xFFFE}); // DBEQ D1 with Z set: ends on the condition
    EXPECT_EQ(t.explain, "loopz(3h,-4h)=1000h (Z?YES)");
    // The target would be 1002h + 1 = 1003h, and no instruction can start at an odd address, so
    // the text itself changes.
    t = TraceCode({0x6101}); // an odd displacement
    EXPECT_EQ(t.text, "illegal BSR");
    // Clears S and keeps interrupt mask 7, which makes RTE a privileged instruction in user mode.
    cpu->SR = 0x0700;
    t = TraceCode({0x4E73});
    EXPECT_EQ(t.text, "priv.violation") << "RTE in user mode";
}

TEST_F(M68KTraceTest, DataReadsAreDebugReadsAtTheAddressGiven) {
    // An odd address for a word operand. The tracer must peek 5001h and 5002h as they stand and
    // not round down to 5000h.
    cpu->A[0] = kData + 1;
    TraceCode({0x3010}); // MOVE.W (A0),D0
    std::vector<test::M68KTestHost::tPeek> data;
    // The log also holds the peeks of the opcode at kCode, which are dropped here.
    for (const auto& peek : host.peeks)
        if (peek.addr >= kData) data.push_back(peek);
    // Exact equality fixes the order, high byte first, and the count: a second read of the operand
    // would fail, as would a read without the debug mark.
    EXPECT_EQ(data, (std::vector<test::M68KTestHost::tPeek>{{kData + 1, true}, {kData + 2, true}}));
}

// Every word's trace entry pairs with the execute table's own handler, and
// tracing any word at the PC, explanation included, leaves the machine as it
// was.
TEST_F(M68KTraceTest, TracingAnyWordChangesNothing) {
    // Stops at the first mismatch, since a shifted table would otherwise report thousands of
    // words.
    for (uint32_t w = 0; w < 0x10000; ++w) ASSERT_EQ(m68k::traceTable[w].execute, m68k::execTable[w]) << w;

    // Gives each register a value of its own, so an exchange or a copy between two of them shows
    // up as well as a plain write.
    for (int i = 0; i < 8; ++i) {
        cpu->D[i] = 0x01010101u * static_cast<uint32_t>(i + 1);
        cpu->A[i] = kData + 0x100 * static_cast<uint32_t>(i);
    }
    cpu->OtherSP = 0x9000;
    // Neighbouring bytes differ by 7, so moved data is noticed. The range begins below A0 for
    // predecrement and reaches past A7 = 5700h.
    for (uint32_t a = kData - 0x100; a < kData + 0x900; ++a) host.ram[a] = static_cast<uint8_t>(a * 7);
    const std::vector<uint8_t> before(host.ram.begin() + kData - 0x100, host.ram.begin() + kData + 0x900);
    const auto d = std::to_array(cpu->D);
    const auto a = std::to_array(cpu->A);
    // Written once, since the loop replaces just the opcode word at kCode. These serve as
    // extension words for any opcode that takes them.
    host.PutWords(kCode + 2, {0x0004, 0x0100, 0x0002, 0x0000});
    // The counter is wider than 16 bits because a uint16_t would wrap to 0 and the loop would not
    // end.
    for (uint32_t w = 0; w < 0x10000; ++w) {
        host.PutWords(kCode, {static_cast<uint16_t>(w)});
        cpu->PC = kCode;
        // Odd words run with the condition codes clear and even words with X, Z and C set. Both
        // values keep S set, so privileged instructions get their full explanation.
        const uint16_t sr = w & 1 ? 0x2700 : 0x2715;
        cpu->SR = sr;
        const tTrace t = Trace(kCode);
        ASSERT_EQ(cpu->PC, kCode) << w;
        ASSERT_EQ(cpu->SR, sr) << w;
        ASSERT_EQ(cpu->OtherSP, 0x9000u) << w;
        ASSERT_EQ(std::to_array(cpu->D), d) << w;
        ASSERT_EQ(std::to_array(cpu->A), a) << w;
        // Holds for unclaimed words too, so a listing moves forward whatever it meets.
        ASSERT_GE(t.length, 2) << w;
    }
    // Sees just the writes that went through the callback. The RAM is published to the core here,
    // so a write by the direct path would not be logged, and the comparison below is needed for
    // it.
    EXPECT_TRUE(host.written.empty());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), host.ram.begin() + kData - 0x100));
}

} // namespace
