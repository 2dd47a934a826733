// The i8080's script object as a machine script meets it: imported with
// "CPU_I8080", its registers and flags read and assigned by name, and run
// by the bench's slices.
#include "support/CpuScriptBench.h"

#include <gtest/gtest.h>

using namespace velmoran;
using velmoran::test::CpuScriptBench;
using velmoran::test::ScriptErrorAt;
using velmoran::test::tCpuScriptCase;

namespace {

const std::string kImport = "USE INTERNAL \"CPU_I8080\" AS CPU\nUSE INTERNAL \"BENCH\" AS M\n";

class I8080ScriptMembers : public ::testing::TestWithParam<tCpuScriptCase> {};

TEST_P(I8080ScriptMembers, ReadAndAssign) {
    CpuScriptBench bench;
    EXPECT_EQ(bench.Run(kImport + GetParam().body), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, I8080ScriptMembers,
    ::testing::Values(
        tCpuScriptCase{"AfterImport",
                       "PRINT CPU.Name; \" \"; CPU.Frequency; \" \"; CPU.CoreID; \" \"; CPU.Cycles; \" \"; "
                       "CPU.HasFPU\n"
                       "PRINT CPU.PC; \" \"; CPU.F; \" \"; CPU.Flags; \" \"; CPU.AF\n"
                       "PRINT CPU.FLAGS.CF; CPU.FLAGS.PF; CPU.FLAGS.AF; CPU.FLAGS.ZF; CPU.FLAGS.SF\n",
                       "i8080 2500000 0 0 FALSE\n0 2 2 2\nFALSEFALSEFALSEFALSEFALSE\n"},
        // Only S, Z, AC, P and C load: bits 1, 3 and 5 keep the chip's values.
        tCpuScriptCase{"FlagByteLoads", "CPU.F = 0xFF\nPRINT CPU.F\nCPU.Flags = 0\nPRINT CPU.F\n",
                       "215\n2\n"},
        tCpuScriptCase{"AFSplits", "CPU.AF = 0x12FF\nPRINT CPU.A; \" \"; CPU.F; \" \"; CPU.AF\n",
                       "18 215 4823\n"},
        tCpuScriptCase{
            "FlagMembers",
            "CPU.FLAGS.SF = TRUE\nPRINT CPU.F\nCPU.F = 0xFF\nCPU.FLAGS.CF = FALSE\nCPU.FLAGS.ZF = FALSE\n"
            "PRINT CPU.F; \" \"; CPU.FLAGS.CF; \" \"; CPU.FLAGS.PF\n",
            "130\n150 FALSE TRUE\n"},
        tCpuScriptCase{
            "PairsAndHalves",
            "CPU.B = 0x12\nCPU.C = 0x34\nCPU.DE = 0x5678\nCPU.H = 0x9A\nCPU.L = 0xBC\nCPU.SP = 0xFFFE\n"
            "PRINT CPU.BC; \" \"; CPU.D; \" \"; CPU.E; \" \"; CPU.HL; \" \"; CPU.SP\n",
            "4660 86 120 39612 65534\n"},
        tCpuScriptCase{"RegistersKeepTheLowBits",
                       "CPU.A = 0x123\nCPU.HL = 0x12345\nPRINT CPU.A; \" \"; CPU.HL\n", "35 9029\n"},
        tCpuScriptCase{"NameKeepsFifteenCharacters", "CPU.Name = \"ABCDEFGHIJKLMNOPQR\"\nPRINT CPU.Name\n",
                       "ABCDEFGHIJKLMNO\n"},
        tCpuScriptCase{"CoreIDHasNoVariants", "CPU.CoreID = 0\nCPU.CoreID = 1\n",
                       ScriptErrorAt(4, "Incorrect parameter")},
        tCpuScriptCase{"FrequencyAfterTheFirstSlice",
                       "CPU.Frequency = 2000000\nM.Run(10)\nCPU.Frequency = 1\n",
                       ScriptErrorAt(5, "Illegal constant usage")},
        tCpuScriptCase{"CoreIDAfterTheFirstSlice", "M.Run(10)\nCPU.CoreID = 0\n",
                       ScriptErrorAt(4, "Illegal constant usage")},
        // RAM is all NOPs of 4 cycles.
        tCpuScriptCase{"CyclesCount", "M.Run(100)\nPRINT CPU.Cycles; \" \"; CPU.PC\n", "100 25\n"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(I8080Script, CyclesIsNotCutTo32Bits) {
    CpuScriptBench bench;
    ASSERT_EQ(bench.Run(kImport), "");
    CurrentCPU->TotalCycles = 5'000'000'000;
    EXPECT_EQ(bench.Run(kImport + "PRINT CPU.Cycles\n"), "5000000000\n");
}

// A port handler that moves PC: the OUT completes, the slice ends there, and
// the next slice starts at the new PC.
TEST(I8080Script, PCFromAPortHandlerEndsTheSlice) {
    CpuScriptBench bench;
    bench.bus.load(0x0000, {0xD3, 0x10, 0x3E, 0x01, 0x32, 0x00, 0x03, 0x76}); // OUT 10h; MVI A,1; STA 0300h
    bench.bus.load(0x0200, {0x3E, 0x02, 0x32, 0x01, 0x03, 0x76});             // MVI A,2; STA 0301h; HLT
    bench.SetOutHandler(0x10, kImport + "CPU.PC = 0x200\n");
    EXPECT_EQ(bench.Run(kImport + "M.Run(1000)\nPRINT CPU.PC\n"), "512\n");
    EXPECT_EQ(bench.Run(kImport + "M.Run(1000)\nPRINT CPU.PC\n"), "517\n");
    EXPECT_EQ(bench.bus.ram[0x0300], 0x00);
    EXPECT_EQ(bench.bus.ram[0x0301], 0x02);
}

// A halted CPU moved by a script: the next interrupt returns to the new PC,
// not to the byte after it.
TEST(I8080Script, PCClearsAPendingHalt) {
    CpuScriptBench bench;
    bench.bus.load(0x0000, {0xFB, 0x76}); // EI; HLT
    EXPECT_EQ(bench.Run(kImport + "CPU.SP = 0x1000\nM.Run(40)\nPRINT CPU.PC\nCPU.PC = 0x100\n"), "1\n");
    bench.bus.pendingVector = 1;
    bench.bus.pendingAddress = 0x0038;
    CurrentCPU->IRQCheck = 0xFF;
    EXPECT_EQ(bench.Run(kImport + "M.Run(1)\nPRINT CPU.PC; \" \"; CPU.SP\n"), "56 4094\n");
    EXPECT_EQ(bench.bus.ram[0x0FFE], 0x00);
    EXPECT_EQ(bench.bus.ram[0x0FFF], 0x01);
}

} // namespace
