// The Z80's script members as a machine script meets them: imported with
// "CPU_Z80", read and assigned by name, and run by the bench's slices.
#include "support/CpuScriptBench.h"

#include <gtest/gtest.h>

using namespace velmoran;
using velmoran::test::CpuScriptBench;
using velmoran::test::ScriptErrorAt;
using velmoran::test::tCpuScriptCase;

namespace {

const std::string kImport = "USE INTERNAL \"CPU_Z80\" AS CPU\nUSE INTERNAL \"BENCH\" AS M\n";

class Z80ScriptMembers : public ::testing::TestWithParam<tCpuScriptCase> {};

TEST_P(Z80ScriptMembers, ReadAndAssign) {
    CpuScriptBench bench;
    EXPECT_EQ(bench.Run(kImport + GetParam().body), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Z80ScriptMembers,
    ::testing::Values(
        tCpuScriptCase{"AfterImport", "PRINT CPU.Name; \" \"; CPU.PC; \" \"; CPU.Frequency; \" \"; CPU.IRM\n",
                       "Z80 0 2500000 0\n"},
        tCpuScriptCase{"NameKeepsFifteenCharacters", "CPU.Name = \"ABCDEFGHIJKLMNOPQR\"\nPRINT CPU.Name\n",
                       "ABCDEFGHIJKLMNO\n"},
        tCpuScriptCase{"NameTakesOnlyStrings", "CPU.Name = 5\n", ScriptErrorAt(3, "Incompatible types")},
        tCpuScriptCase{"PCKeepsTheLow16Bits", "CPU.PC = 0x12345\nPRINT CPU.PC\n", "9029\n"},
        tCpuScriptCase{"PCIsAnIntegerInArithmetic", "CPU.PC = 7\nPRINT CPU.PC / 2; \" \"; CPU.PC + 1\n",
                       "3.5 8\n"},
        tCpuScriptCase{"PCTakesOnlyNumbers", "CPU.PC = \"1\"\n", ScriptErrorAt(3, "Incompatible types")},
        tCpuScriptCase{"FrequencyBeforeTheFirstSlice", "CPU.Frequency = 3579545\nPRINT CPU.Frequency\n",
                       "3579545\n"},
        tCpuScriptCase{"FrequencyAfterTheFirstSlice", "M.Run(10)\nCPU.Frequency = 1\n",
                       ScriptErrorAt(4, "Illegal constant usage")},
        tCpuScriptCase{"InterruptModes", "CPU.IRM = 2\nPRINT CPU.IRM\nCPU.IRM = 1\nPRINT CPU.IRM\n",
                       "2\n1\n"},
        tCpuScriptCase{"InterruptModeThree", "CPU.IRM = 2\nCPU.IRM = 3\n",
                       ScriptErrorAt(4, "Illegal constant usage")},
        // 258 is mode 2 in a byte; the mode is refused, not wrapped.
        tCpuScriptCase{"InterruptModeOutOfByte", "CPU.IRM = 258\n",
                       ScriptErrorAt(3, "Illegal constant usage")},
        tCpuScriptCase{"NoFPU", "CPU.HasFPU = TRUE\nPRINT CPU.HasFPU\n", "FALSE\n"}),
    [](const auto& test) { return std::string(test.param.name); });

// What an error leaves behind, seen by the next script of the same machine.
TEST(Z80Script, RefusedWritesKeepTheValue) {
    CpuScriptBench bench;
    EXPECT_EQ(bench.Run(kImport + "CPU.IRM = 2\nCPU.Frequency = 4000000\nM.Run(10)\nCPU.Frequency = 1\n"),
              ScriptErrorAt(6, "Illegal constant usage"));
    EXPECT_EQ(bench.Run(kImport + "CPU.IRM = 3\n"), ScriptErrorAt(3, "Illegal constant usage"));
    EXPECT_EQ(bench.Run(kImport + "PRINT CPU.Frequency; \" \"; CPU.IRM\n"), "4000000 2\n");
}

TEST(Z80Script, PCMovesExecution) {
    CpuScriptBench bench;
    bench.bus.load(0x0200, {0x3E, 0x42, 0x32, 0x00, 0x03, 0x76}); // LD A,42h; LD (0300h),A; HALT
    EXPECT_EQ(bench.Run(kImport + "CPU.PC = 0x200\nM.Run(100)\nPRINT CPU.PC\n"), "517\n");
    EXPECT_EQ(bench.bus.ram[0x0300], 0x42);
}

// A port handler that moves PC: the OUT completes, the slice ends there, and
// the next slice starts at the new PC.
TEST(Z80Script, PCFromAPortHandlerEndsTheSlice) {
    CpuScriptBench bench;
    bench.bus.load(0x0000, {0xD3, 0x10, 0x3E, 0x01, 0x32, 0x00, 0x03, 0x76}); // OUT (10h),A; LD A,1; ...
    bench.bus.load(0x0200, {0x3E, 0x02, 0x32, 0x01, 0x03, 0x76});             // LD A,2; LD (0301h),A; HALT
    bench.SetOutHandler(0x10, kImport + "CPU.PC = 0x200\n");
    EXPECT_EQ(bench.Run(kImport + "M.Run(1000)\nPRINT CPU.PC\n"), "512\n");
    EXPECT_EQ(bench.bus.ram[0x0301], 0x00);
    EXPECT_EQ(bench.Run(kImport + "M.Run(1000)\nPRINT CPU.PC\n"), "517\n");
    EXPECT_EQ(bench.bus.ram[0x0300], 0x00);
    EXPECT_EQ(bench.bus.ram[0x0301], 0x02);
}

} // namespace
