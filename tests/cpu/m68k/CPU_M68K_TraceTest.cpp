// The 68000 tracer as the debug console meets it: Disassemble's texts,
// bytes and length, the explanation at the current PC, and the promise that
// tracing any word changes no register, no SR and no memory.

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

constexpr uint32_t kCode = 0x1000;
constexpr uint32_t kData = 0x5000;

struct tTrace {
    std::string text, bytes, explain, flagsText, operand, cycles;
    uint8_t flags = 0;
    int32_t length = 0;
};

class M68KTraceTest : public ::testing::Test {
protected:
    test::M68KTestHost host;
    tCPUM68kState* cpu = host.cpu;

    void SetUp() override { cpu->IRQCheck = kCpuFalse; }

    tTrace Trace(uint32_t addr) {
        tTrace t;
        t.length =
            cpu->Disassemble(addr, t.text, t.bytes, t.explain, t.flagsText, t.operand, t.cycles, t.flags);
        return t;
    }
    tTrace TraceCode(std::initializer_list<uint16_t> code, bool atPC = true) {
        host.PutWords(kCode, code);
        cpu->PC = atPC ? kCode : 0;
        return Trace(kCode);
    }
};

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

TEST_F(M68KTraceTest, UnreadableAndUnclaimedWords) {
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

struct tTextCase {
    std::vector<uint16_t> code;
    const char* text;
    const char* bytes;
    const char* operand;
};

TEST_F(M68KTraceTest, TextsBytesAndLengths) {
    const tTextCase cases[] = {
        {{0xD310}, "ADD.B D1,(A0)", "D310", "byte"},
        {{0xD250}, "ADD.W (A0),D1", "D250", "word"},
        {{0xC0FC, 0x0003}, "MULU.W #$3,D0", "C0FC0003", "word"},
        {{0xE111}, "ROXL.B #$8,D1", "E111", "byte"},
        {{0xE3A8}, "LSL.L D1,D0", "E3A8", "dword"},
        {{0xE7D0}, "ROL.W (A0)", "E7D0", "word"},
        {{0x2F3C, 0x1234, 0x5678}, "MOVE.L #$12345678,-(SP)", "2F3C12345678", "dword"},
        {{0x303B, 0x20FC}, "MOVE.W (-$4,PC,+$6),D0", "303B20FC", "word"},
        {{0x3030, 0x0800}, "MOVE.W (+$0,A0,-$2),D0", "30300800", "word"}, // D0.L
        {{0x0C68, 0x0001, 0x0010}, "CMPI.W #$1,(+$10,A0)", "0C6800010010", "word"},
        {{0x08C5, 0x0021}, "BSET #$21,D5", "08C50021", "dword"},
        {{0x0310}, "BTST D1,(A0)", "0310", "byte"},
        {{0x5048}, "ADDQ.W #$8,A0", "5048", "word"},
        {{0xC348}, "EXG A1,A0", "C348", "dword"},
        {{0x76FF}, "MOVEQ #-$1,D3", "76FF", "sim8"},
        {{0x57D8}, "SEQ (A0)+", "57D8", "byte"},
        {{0xDF0F}, "ADDX.B -(SP),-(SP)", "DF0F", "byte"},
        {{0xC101}, "ABCD D1,D0", "C101", "byte"},
        {{0xB348}, "CMPM.W (A0)+,(A1)+", "B348", "word"},
        {{0x023C, 0x00FE}, "ANDI.B #$FE,CCR", "023C00FE", "n/a"},
        {{0x46FC, 0x2700}, "MOVE #$2700,SR", "46FC2700", "word"},
        {{0x4E7B, 0x0000}, "???", "4E7B", "w/o"}, // unclaimed
    };
    cpu->D[2] = 6;
    cpu->D[0] = 0xFFFFFFFE;
    for (const tTextCase& c : cases) {
        SCOPED_TRACE(c.text);
        for (size_t i = 0; i < c.code.size(); ++i)
            host.PutWords(kCode + 2 * static_cast<uint32_t>(i), {c.code[i]});
        cpu->PC = kCode;
        const tTrace t = Trace(kCode);
        EXPECT_EQ(t.text, c.text);
        EXPECT_EQ(t.bytes, c.bytes);
        EXPECT_EQ(t.operand, c.operand);
        EXPECT_EQ(t.length, static_cast<int32_t>(std::strlen(c.bytes) / 2));
    }
}

TEST_F(M68KTraceTest, TheExplanationShowsWhatWouldChange) {
    cpu->A[0] = kData;
    cpu->D[1] = 0x05;
    host.ram[kData] = 0xFB;
    tTrace t = TraceCode({0xD310}); // ADD.B D1,(A0)
    EXPECT_EQ(t.explain, "[5000h].b:=0h, Flags:=-SX-Z-C");
    EXPECT_EQ(host.ram[kData], 0xFB) << "nothing written";

    cpu->D[1] = 0x01;
    t = TraceCode({0xE111}); // ROXL.B #8,D1
    EXPECT_EQ(t.explain, "D1:=0h, Flags:=-SX-Z-C (from XF=0)");
    EXPECT_EQ(cpu->D[1], 1u);

    t = TraceCode({0x4AFC});
    EXPECT_EQ(t.text, "ILLEGAL");
    EXPECT_EQ(t.explain, "exception 4");
}

TEST_F(M68KTraceTest, DataReadsAreDebugReadsAtTheAddressGiven) {
    cpu->A[0] = kData + 1;
    TraceCode({0x3010}); // MOVE.W (A0),D0
    std::vector<test::M68KTestHost::tPeek> data;
    for (const auto& peek : host.peeks)
        if (peek.addr >= kData) data.push_back(peek);
    EXPECT_EQ(data, (std::vector<test::M68KTestHost::tPeek>{{kData + 1, true}, {kData + 2, true}}));
}

// Every word's trace entry runs the execute table's own handler, and tracing
// any word at the PC, explanation included, leaves the machine as it was.
TEST_F(M68KTraceTest, TracingAnyWordChangesNothing) {
    for (uint32_t w = 0; w < 0x10000; ++w) ASSERT_EQ(m68k::traceTable[w].execute, m68k::execTable[w]) << w;

    for (int i = 0; i < 8; ++i) {
        cpu->D[i] = 0x01010101u * static_cast<uint32_t>(i + 1);
        cpu->A[i] = kData + 0x100 * static_cast<uint32_t>(i);
    }
    cpu->OtherSP = 0x9000;
    for (uint32_t a = kData - 0x100; a < kData + 0x900; ++a) host.ram[a] = static_cast<uint8_t>(a * 7);
    const std::vector<uint8_t> before(host.ram.begin() + kData - 0x100, host.ram.begin() + kData + 0x900);
    const auto d = std::to_array(cpu->D);
    const auto a = std::to_array(cpu->A);
    host.PutWords(kCode + 2, {0x0004, 0x0100, 0x0002, 0x0000});
    for (uint32_t w = 0; w < 0x10000; ++w) {
        host.PutWords(kCode, {static_cast<uint16_t>(w)});
        cpu->PC = kCode;
        const uint16_t sr = w & 1 ? 0x2700 : 0x2715;
        cpu->SR = sr;
        const tTrace t = Trace(kCode);
        ASSERT_EQ(cpu->PC, kCode) << w;
        ASSERT_EQ(cpu->SR, sr) << w;
        ASSERT_EQ(cpu->OtherSP, 0x9000u) << w;
        ASSERT_EQ(std::to_array(cpu->D), d) << w;
        ASSERT_EQ(std::to_array(cpu->A), a) << w;
        ASSERT_GE(t.length, 2) << w;
    }
    EXPECT_TRUE(host.written.empty());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), host.ram.begin() + kData - 0x100));
}

} // namespace
