// The x86 script face as a machine script meets it: members read and
// assigned by name under "CPU_I8086" and "CPU_I286", and what a write does to
// a running machine (the slice ends, the next step runs from the new CS:EIP).
#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Memory.h"
#include "support/CpuScriptBench.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace velmoran;
using velmoran::test::CpuScriptBench;
using velmoran::test::ScriptErrorAt;
using velmoran::test::tCpuScriptCase;

namespace {

std::string Import(const char* module) {
    return std::string("USE INTERNAL \"") + module + "\" AS CPU\nUSE INTERNAL \"BENCH\" AS M\n";
}

struct tX86Case {
    tCpuScriptCase script;
    const char* module = "CPU_I8086";
};

class X86ScriptMembers : public ::testing::TestWithParam<tX86Case> {};

TEST_P(X86ScriptMembers, ReadAndAssign) {
    CpuScriptBench bench;
    EXPECT_EQ(bench.Run(Import(GetParam().module) + GetParam().script.body), GetParam().script.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, X86ScriptMembers,
    ::testing::Values(
        // The 8086's FLAGS read their top four bits set, IOPL included.
        tX86Case{{"AfterReset",
                  "PRINT CPU.Name; \" \"; CPU.CS; \" \"; CPU.IP; \" \"; CPU.CPL; \" \"; CPU.IOPL\n",
                  "i8086 61440 65520 0 3\n"}},
        tX86Case{{"NameKeepsFifteenCharacters", "CPU.Name = \"ABCDEFGHIJKLMNOPQRST\"\nPRINT CPU.Name\n",
                  "ABCDEFGHIJKLMNO\n"}},
        tX86Case{{"NoFPUOnThe8086", "PRINT CPU.HasFPU\n", "FALSE\n"}},
        tX86Case{{"FPUFromThe286", "PRINT CPU.HasFPU\n", "TRUE\n"}, "CPU_I286"},
        tX86Case{
            {"FrequencyBeforeTheFirstSlice", "CPU.Frequency = 1000000\nPRINT CPU.Frequency\n", "1000000\n"}},
        tX86Case{{"FrequencyAfterTheMachineHasRun", "M.Run(10)\nCPU.Frequency = 1\n",
                  ScriptErrorAt(4, "Illegal constant usage")}},
        tX86Case{{"ByteWordAndDwordRegistersShareTheirFields",
                  "CPU.EAX = 0x12345678\nCPU.AH = 0xAB\nCPU.AL = 0xCD\nPRINT CPU.EAX; \" \"; CPU.AX\n"
                  "CPU.BP = 0xFFFF\nCPU.EBP = CPU.EBP + 1\nPRINT CPU.EBP; \" \"; CPU.BP\n",
                  "305441741 43981\n65536 0\n"}},
        tX86Case{{"DataSegmentsReadTheirSelectors",
                  "CPU.DS = 0x1234\nCPU.FS = 0x10\nCPU.GS = 0x20\nCPU.SS = 0x30\n"
                  "PRINT CPU.DS; \" \"; CPU.FS; \" \"; CPU.GS; \" \"; CPU.SS\n",
                  "4660 16 32 48\n"}},
        tX86Case{{"ExtraSegmentBase",
                  "CPU.ES = 0x1000\nPRINT CPU.ES; \" \"; CPU.ES.BASE; \" \"; CPU.ESPHISBASE\n",
                  "4096 65536 65536\n"}},
        tX86Case{{"FlagsOnThe8086",
                  "CPU.FLAGS.IF = TRUE\nCPU.FLAGS.CF = TRUE\nCPU.FLAGS.ZF = FALSE\n"
                  "PRINT CPU.FLAGS.IF; \" \"; CPU.FLAGS.CF; \" \"; CPU.FLAGS.ZF\n",
                  "TRUE TRUE FALSE\n"}},
        tX86Case{{"AddressMask", "CPU.AddressMask = 0x1FFFFF\nPRINT CPU.AddressMask\n", "2097151\n"}},
        tX86Case{{"IPKeeps32Bits", "CPU.IP = 0x123456789\nPRINT CPU.IP\n", "591751049\n"}},
        tX86Case{{"IPTakesOnlyNumbers", "CPU.IP = \"1\"\n", ScriptErrorAt(3, "Incompatible types")}},
        tX86Case{{"ResetReturnsToTheResetVector",
                  "CPU.CS = 0\nCPU.IP = 5\nCPU.AX = 7\nCPU.Reset\n"
                  "PRINT CPU.CS; \" \"; CPU.IP; \" \"; CPU.AX\n",
                  "61440 65520 0\n"}},
        tX86Case{{"CyclesCountTheSlices", "M.Run(100)\nPRINT CPU.Cycles > 0\n", "TRUE\n"}},
        // Every cycle since the reset went to real mode; a reset starts again.
        tX86Case{{"ModeCyclesFollowTheModes",
                  "M.Run(100)\nPRINT CPU.RealModeCycles = CPU.Cycles; \" \"; CPU.ProtectedModeCycles; \" \"; "
                  "CPU.V86ModeCycles\nCPU.Reset\nPRINT CPU.RealModeCycles\n",
                  "TRUE 0 0\n0\n"}}),
    [](const auto& test) { return std::string(test.param.script.name); });

// OUT 10h, AL; MOV BYTE [300h], 1; HLT at 0000:0000.
constexpr std::initializer_list<uint8_t> kOutThenMark = {0xE6, 0x10, 0xC6, 0x06, 0x00, 0x03, 0x01, 0xF4};
// MOV BYTE [301h], 2; HLT.
constexpr std::initializer_list<uint8_t> kOtherMark = {0xC6, 0x06, 0x01, 0x03, 0x02, 0xF4};

// A port handler that moves IP: the OUT completes, the slice ends there, and
// the next slice translates from CS:0100h.
TEST(X86Script, IPFromAPortHandlerEndsTheSlice) {
    CpuScriptBench bench;
    bench.bus.load(0x0000, kOutThenMark);
    bench.bus.load(0x0100, kOtherMark);
    const std::string import = Import("CPU_I8086");
    bench.SetOutHandler(0x10, import + "CPU.IP = 0x100\n");
    EXPECT_EQ(bench.Run(import + "CPU.CS = 0\nCPU.IP = 0\nM.Run(1000)\nPRINT CPU.IP\n"), "256\n");
    EXPECT_EQ(bench.bus.ram[0x0300], 0x00) << "the slice ended after the OUT";
    EXPECT_EQ(bench.Run(import + "M.Run(1000)\nPRINT CPU.IP\n"), "261\n");
    EXPECT_EQ(bench.bus.ram[0x0301], 0x02);
    EXPECT_EQ(bench.bus.ram[0x0300], 0x00);
}

// A port handler that reloads CS: the next instruction is fetched at the new
// base with the same IP (0FF0:0002 = FF02h), not from the block being built.
TEST(X86Script, CSFromAPortHandlerReloadsCSAndEndsTheSlice) {
    CpuScriptBench bench;
    bench.bus.load(0x0000, kOutThenMark);
    bench.bus.load(0xFF02, kOtherMark);
    const std::string import = Import("CPU_I8086");
    bench.SetOutHandler(0x10, import + "CPU.CS = 0x0FF0\n");
    EXPECT_EQ(bench.Run(import + "CPU.CS = 0\nCPU.IP = 0\nM.Run(1000)\nPRINT CPU.CS; \":\"; CPU.IP\n"),
              "4080:2\n");
    EXPECT_EQ(bench.bus.ram[0x0300], 0x00) << "the slice ended after the OUT";
    EXPECT_EQ(bench.Run(import + "M.Run(1000)\nPRINT CPU.IP\n"), "7\n");
    EXPECT_EQ(bench.bus.ram[0x0301], 0x02);
    EXPECT_EQ(bench.bus.ram[0x0300], 0x00);
}

// GDT at 800h: entry 1 a present data segment based at 12340h, entry 2 the
// same segment not present.
constexpr std::initializer_list<uint8_t> kGdt = {0,    0,    0,    0,    0,    0,    0, 0,
                                                 0xFF, 0xFF, 0x40, 0x23, 0x01, 0x92, 0, 0,
                                                 0xFF, 0xFF, 0x40, 0x23, 0x01, 0x12, 0, 0};

// In protected mode a script's segment write goes through the descriptor
// checks. A load they refuse leaves the register as it was and leaves no
// exception behind for the next slice to deliver as the guest's own.
TEST(X86Script, ProtectedModeSegmentWritesFollowTheDescriptors) {
    CpuScriptBench bench;
    const std::string import = Import("CPU_I286");
    ASSERT_EQ(bench.Run(import + "CPU.ES = 0\n"), "");
    bench.bus.load(0x800, kGdt);
    x86::cpu->GDTR = {0x17, 0x800};
    x86::cpu->Mode = x86::cmProtected;
    EXPECT_EQ(bench.Run(import + "CPU.ES = 8\nPRINT CPU.ES; \" \"; CPU.ES.BASE\n"
                                 "CPU.ES = 0x10\nPRINT CPU.ES; \" \"; CPU.ES.BASE\n"
                                 "CPU.ES = 0x18\nPRINT CPU.ES; \" \"; CPU.ES.BASE\n"),
              "8 74560\n8 74560\n8 74560\n");
    EXPECT_EQ(bench.bus.ram[0x80D], 0x93) << "the loaded descriptor is marked accessed";
    EXPECT_EQ(x86::cells->PendingVector, -1);
    x86::cpu->Mode = x86::cmReal;
}

TEST(X86Script, WritingTheAddressMaskEmptiesTheFastCaches) {
    CpuScriptBench bench;
    const std::string import = Import("CPU_I8086");
    ASSERT_EQ(bench.Run(import + "M.Run(10)\n"), "");
    x86::CPU86_FastCaches->ReadByte[9] = {0x12, 0x34};
    x86::CPU86_FastCaches->ReadDword[10] = {0x12, 0x34};
    x86::cells->FastWriteDword[11] = {0x12, 0x34};
    EXPECT_EQ(bench.Run(import + "CPU.AddressMask = 0x1FFFFF\n"), "");
    EXPECT_EQ(x86::CPU86_FastCaches->ReadByte[9].Tag, x86::kFastTagEmpty);
    EXPECT_EQ(x86::CPU86_FastCaches->ReadDword[10].Tag, x86::kFastTagEmpty);
    EXPECT_EQ(x86::cells->FastWriteDword[11].Tag, x86::kFastTagEmpty);
}

} // namespace
