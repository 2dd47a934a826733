// The PDP-11 tracer as the debug console meets it: the text, words,
// explanation and flags of the instruction at an address, and that a call
// leaves the machine exactly as it was. Words are C++ octal literals.

#include "cpu/pdp11/CPU_PDP.h"
#include "support/PDPFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace velmoran;

namespace {

// Checks what Disassemble reports about a PDP-11 instruction and that asking for it has no side
// effects. Tests place instruction words in the fixture's memory with Put, call List at an address
// and compare the columns it returns. SetUp points the PC at kCode, which matters because
// explanation, operand kind and flags are filled only for the instruction at the PC. The last test
// runs all 65536 words against a separate model of reserved words and lengths, then executes one
// instruction to show that the machine still works normally.
constexpr uint16_t kCode = test::kPDPCode;
constexpr uint16_t kStack = test::kPDPStack;
constexpr uint16_t kData = test::kPDPData;

struct tListing {
    int32_t length = 0;
    std::string text, bytes, explain, flagsText, operand, cycles;
    uint8_t flags = 0;
};

class PDPTraceTest : public test::PDPFixture {
protected:
    void SetUp() override {
        PDPFixture::SetUp();
        cpu->R[kPDPPC] = kCode;
    }

    // Disassemble fills its results by reference, and six of them are strings in a row. Swapping
    // two arguments here would still compile and would silently mix up the columns in every test.
    tListing List(uint32_t at) {
        tListing l;
        l.length =
            cpu->Disassemble(at, l.text, l.bytes, l.explain, l.flagsText, l.operand, l.cycles, l.flags);
        return l;
    }
};

TEST_F(PDPTraceTest, AnImmediateMoveAtThePC) {
    Put(kCode, {012700, 5});
    const tListing l = List(kCode);
    EXPECT_EQ(l.text, "MOV 5,R0");
    EXPECT_EQ(l.bytes, "012700 000005");
    EXPECT_EQ(l.length, 4);
    EXPECT_EQ(l.explain, "set(R0):=5");
    EXPECT_EQ(l.operand, "word");
    EXPECT_EQ(l.flagsText, "-----");
    EXPECT_EQ(l.cycles, "1") << "the word's own cost entry, not the whole instruction's";
    EXPECT_EQ(l.flags, 0);
}

// Away from the PC only the listing's columns are filled.
TEST_F(PDPTraceTest, AwayFromThePCNothingIsExplained) {
    Put(kCode + 4, {012700, 5});
    const tListing l = List(kCode + 4);
    EXPECT_EQ(l.text, "MOV 5,R0");
    EXPECT_EQ(l.length, 4);
    EXPECT_EQ(l.explain, "");
    EXPECT_EQ(l.flagsText, "");
    EXPECT_EQ(l.operand, "");
    EXPECT_EQ(l.flags, 0);
}

TEST_F(PDPTraceTest, AnUnreadableWordListsAsUnknownWithNoLength) {
    bus.debugReadsFail = true;
    const tListing l = List(kCode);
    EXPECT_EQ(l.length, 0) << "the listing must not advance by a byte";
    EXPECT_EQ(l.text, "???");
    EXPECT_EQ(l.bytes, "????");
}

struct tTraceCase {
    const char* name;
    std::vector<uint16_t> code;
    uint16_t psw;
    uint16_t r0, r1, r2;
    const char* text;
    const char* explain;
    const char* operand;
    uint8_t flags;
    int32_t length;
};

// Explanations at the PC, with R0-R2 as given, SP at kStack (holding 001234
// and 000340), the word 7 at kData and the HALT and EMT vectors at 004000 and
// 005000.
TEST_F(PDPTraceTest, ExplanationsAtThePC) {
    // These have to be constexpr. N | C has type int, and a braced initializer accepts it for the
    // uint16_t psw field only because it is a constant that fits.
    constexpr uint16_t N = PDP_N, Z = PDP_Z, C = PDP_C;
    // Targets count from the PC after the whole instruction, with code at 01000. INC 10(PC) is
    // four bytes long, so it names 01004 + 010 = 01014. BNE with offset byte 0375 goes back three
    // words, to 01002 - 6 = 0774. A taken forward branch carries kDisasmNoReturn, while a taken
    // backward one has no flag.
    const tTraceCase cases[] = {
        {"INC X(PC)", {005267, 010}, 0, 0, 0, 0, "INC 10(PC)", "inc([1014]):=1", "word", 0, 4},
        {"BR back", {000777}, 0, 0, 0, 0, "BR -2", "-jmp(-2)=1000", "sim8", 0, 2},
        {"BR forward", {000500}, 0, 0, 0, 0, "BR +200", "+jmp(+200)=1202", "sim8", kDisasmNoReturn, 2},
        {"BNE taken back", {001375}, 0, 0, 0, 0, "BNE -6", "-jnz(-6)=774 (z?YES)", "sim8", 0, 2},
        {"BEQ not taken", {001402}, 0, 0, 0, 0, "BEQ +4", "jz(+4)=1006 (Z?NO)", "sim8", 0, 2},
        {"BCS taken forward",
         {0103402},
         C,
         0,
         0,
         0,
         "BCS/BLO +4",
         "+jc(+4)=1006 (C?YES)",
         "sim8",
         kDisasmNoReturn,
         2},
        {"WAIT", {000001}, 0, 0, 0, 0, "WAIT", "wait interrupt", "w/o", 0, 2},
        {"HALT", {000000}, 0, 0, 0, 0, "HLT", "+swint[4]=4000", "trap", kDisasmCallLike, 2},
        {"EMT", {0104123}, 0, 0, 0, 0, "EMT 123", "+swint[30]=5000", "trap", kDisasmCallLike, 2},
        {"MOVB immediate", {0112700, 0200}, 0, 0, 0, 0, "MOVB 200,R0", "set(R0):=200", "byte", 0, 4},
        {"MOV (R1)+,(R1)", {012111}, 0, 0, kData, 0, "MOV (R1)+,(R1)", "mov([2000],[2002]):=7", "word", 0, 2},
        {"ADD immediate", {062700, 5}, 0, 3, 0, 0, "ADD 5,R0", "add(5,R0=3):=10", "word", 0, 4},
        {"CMP", {020102}, 0, 0, 1, 2, "CMP R1,R2", "cmp(R1=1,R2=2)=NzvC", "word", 0, 2},
        {"TST", {005711}, N | C, 0, kData, 0, "TST (R1)", "test([2000]=7)=nzvc", "word", 0, 2},
        {"XOR", {074102}, 0, 0, 07417, 0377, "XOR R1,R2", "xor(R1=7417,R2=377):=7760", "word", 0, 2},
        {"ADC", {005500}, C, 5, 0, 0, "ADC R0", "add(R0,CF=1):=6", "word", 0, 2},
        {"SXT", {006700}, N, 5, 0, 0, "*SXT R0", "setbits(NF=1,R0):=177777", "word", 0, 2},
        {"MTPS", {0106400}, 0, 017, 0, 0, "MTPS R0", "mov(Flags,R0=17):=NZVC", "byte", 0, 2},
        {"MFPS", {0106700}, Z | C, 0, 0, 0, "MFPS R0", "mov(R0,Flags):=5", "byte", 0, 2},
        {"CLRB", {0105061, 4}, 0, 0, kData, 0, "CLRB 4(R1)", "set([2004]):=0", "byte", 0, 4},
        {"SOB", {077201}, 0, 0, 0, 2, "SOB R2,-2", "-loopnz(1?YES,-2)=1000", "-offs", 0, 2},
        {"SOB ends", {077201}, 0, 0, 0, 1, "SOB R2,-2", "loopnz(0?NO,-2)", "-offs", 0, 2},
        {"JSR PC,@#addr",
         {004737, kData},
         0,
         0,
         0,
         0,
         "JSR PC,@(PC)+",
         "+call(+774)=2000",
         "n/a",
         kDisasmCallLike,
         4},
        {"JMP relative",
         {000167, 0100},
         0,
         0,
         0,
         0,
         "JMP +100",
         "+jmp(+100)=1104",
         "n/a",
         kDisasmNoReturn,
         4},
        {"JMP to a register", {000100}, 0, 0, 0, 0, "JMP R0", "illegal operand", "n/a", kDisasmNoReturn, 2},
        {"RTS PC pops its target", {000207}, 0, 0, 0, 0, "RTS PC", "=ret(1234)", "w/o", kDisasmNoReturn, 2},
        {"RTI", {000002}, 0, 0, 0, 0, "RTI", "iret(1234,Flags:=340)", "w/o", kDisasmNoReturn, 2},
        {"CLC", {000241}, 0, 0, 0, 0, "CLC", "set(C_FLAG):=0", "flag", 0, 2},
        {"SEC!SEV", {000263}, 0, 0, 0, 0, "SEC!SEV", "set(VC_FLAGS):=1", "flags", 0, 2},
        {"SCC", {000277}, 0, 0, 0, 0, "SCC", "set(NZVC_FLAGS):=1", "flags", 0, 2},
        {"MUL is reserved", {070102}, 0, 0, 0, 0, "???", "", "w/o", 0, 2},
    };
    // The vectors are written once, before the loop, because no case overwrites them. HALT shows
    // the word at 4 and EMT the word at 030.
    Put(004, {04000});
    Put(030, {05000});
    for (const tTraceCase& c : cases) {
        // Stack, data and registers are set again for each case, so no case depends on the one
        // before it. The PC is not, since List must leave it at kCode.
        Put(kStack, {01234, 0340});
        Put(kData, {7, 0});
        Put(kCode, c.code);
        cpu->PSW = c.psw;
        cpu->R[0] = c.r0;
        cpu->R[1] = c.r1;
        cpu->R[2] = c.r2;
        const tListing l = List(kCode);
        EXPECT_EQ(l.text, c.text) << c.name;
        EXPECT_EQ(l.explain, c.explain) << c.name;
        EXPECT_EQ(l.operand, c.operand) << c.name;
        EXPECT_EQ(l.flags, c.flags) << c.name;
        EXPECT_EQ(l.length, c.length) << c.name;
    }
}

TEST_F(PDPTraceTest, FlagsTextShowsThePSWBeforeTheInstruction) {
    Put(kCode, {000261}); // SEC
    // SEC would set C, yet the last column stays a dash, which shows that the text comes from the
    // PSW before execution. The columns run T, N, Z, V, C.
    cpu->PSW = PDP_T | PDP_Z;
    EXPECT_EQ(List(kCode).flagsText, "T-Z--");
}

// The words the executor takes as reserved instructions.
bool Reserved(uint16_t w) {
    // Bit 15 counts here, so 006400 to 006677 is reserved while 0106400, MTPS, is not. Likewise
    // 070102 falls in a reserved range, but 074102, XOR, and 077201, SOB, lie between the ranges.
    return (w >= 000007 && w <= 000077) || (w >= 000210 && w <= 000237) || (w >= 006400 && w <= 006677) ||
           (w >= 007000 && w <= 007777) || (w >= 070000 && w <= 073777) || (w >= 075000 && w <= 076777) ||
           (w >= 0106500 && w <= 0106677) || (w >= 0107000 && w <= 0107777) || w >= 0170000;
}

// Words that follow an instruction: the index of X(Rn) and @X(Rn), and the
// immediate or absolute word of (PC)+ and @(PC)+.
int ExtraWords(unsigned field) {
    // Only the low six bits are used, so callers may pass a whole instruction word, shifted or
    // not, without masking it.
    const unsigned mode = (field >> 3) & 7;
    // Field 027 is mode 2 on the PC and gives 1, as does 067, which is mode 6. Field 021 is mode 2
    // on R1 and gives 0, because only the PC form takes its operand from the code.
    return mode >= 6 || ((mode == 2 || mode == 3) && (field & 7) == 7) ? 1 : 0;
}

// The instruction word and the words its operands add.
int32_t ExpectedLength(uint16_t w) {
    // Dropping bit 15 puts MOVB with MOV and SUB with ADD. For 012700 the source field 027 adds
    // one word and the destination 00 none, so the length is 2 + 2 = 4.
    const unsigned top = (w >> 12) & 7;
    if (top >= 1 && top <= 6) return 2 + 2 * (ExtraWords(w >> 6) + ExtraWords(w)); // MOV-BIS, ADD, SUB
    // Bit 15 is dropped here too, so CLR and CLRB share one range. The other tests keep the bit,
    // because 0104000 is EMT and not a byte form of JSR.
    const unsigned oneOperand = w & 0077700;
    const bool destination = (w & 0177700) == 0000100 || (w & 0177700) == 0000300 ||
                             (w & 0177000) == 0004000 || (oneOperand >= 0005000 && oneOperand <= 0006300) ||
                             (w & 0177700) == 0006700 || (w & 0177700) == 0106400 ||
                             (w & 0177700) == 0106700 || (w & 0177000) == 0074000;
    return 2 + (destination ? 2 * ExtraWords(w) : 0);
}

// Every word over one fixed random image: the tracer changes no register, no
// PSW bit and no memory, makes no access but debugger reads, and answers
// "???" with length 2 exactly for the reserved words.
TEST_F(PDPTraceTest, EveryWordLeavesTheMachineAsItWas) {
    // A fixed seed makes a failure repeat with the same memory and registers.
    std::mt19937 random(11);
    for (uint8_t& b : bus.ram) b = static_cast<uint8_t>(random());
    for (uint16_t& r : cpu->R) r = static_cast<uint16_t>(random());
    // The PC goes back to kCode after the random fill, since away from the PC the tracer would
    // skip the explanation and the operand reads this test is meant to watch.
    cpu->R[kPDPPC] = kCode;
    cpu->PSW = 0xA5F;
    // The copies are compared as std::array because two plain arrays cannot be compared by value
    // with ==.
    const std::array<uint16_t, 8> registers = std::to_array(cpu->R);
    bus.byteCallbacks = 0;
    bus.readExLog.clear();
    int failures = 0;
    // The counter is wider than the words it covers, since a 16-bit one would wrap from 0xFFFF to
    // 0 and never end the loop. Five failures stop it early, to keep the output readable.
    for (uint32_t w = 0; w <= 0xFFFF && failures < 5; ++w) {
        const auto word = static_cast<uint16_t>(w);
        Put(kCode, {word});
        // The image is taken after Put, so the test's own write does not count as a change.
        // Operand words after kCode come from the random fill.
        const auto image = bus.ram;
        const tListing l = List(kCode);
        bool ok = std::to_array(cpu->R) == registers && cpu->PSW == 0xA5F && bus.ram == image;
        if (Reserved(word)) {
            ok = ok && l.text == "???" && l.length == 2;
        } else {
            ok = ok && l.text != "???" && l.length == ExpectedLength(word);
        }
        if (!ok) {
            ++failures;
            ADD_FAILURE() << std::oct << word << ": " << l.text << " length " << l.length;
        }
    }
    EXPECT_EQ(bus.byteCallbacks, 0) << "no CPU read or write reached the host";
    // On an empty log all_of would be true without checking anything, so the log must first be
    // shown to hold reads.
    EXPECT_FALSE(bus.readExLog.empty());
    EXPECT_TRUE(std::all_of(bus.readExLog.begin(), bus.readExLog.end(), [](bool debug) { return debug; }))
        << "every read is a debugger read";

    // The executor's own accessors are back: the next instruction writes memory.
    Put(kCode, {010037, kData}); // MOV R0,@#kData
    cpu->R[0] = 0123456;
    cpu->Execute(1);
    // The low byte comes first in memory. R0 is 0123456, so the two bytes joined again must give
    // the same value.
    EXPECT_EQ(bus.ram[kData] | bus.ram[kData + 1] << 8, 0123456);
}

} // namespace
