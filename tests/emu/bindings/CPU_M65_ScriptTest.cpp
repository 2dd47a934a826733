// The 6502's script object as a machine script meets it: imported with
// "CPU_M6502", its registers and flags read and assigned by name, and run
// by the bench's slices over RAM full of NOPs.
#include "support/CpuScriptBench.h"

#include <gtest/gtest.h>

using namespace velmoran;
using velmoran::test::CpuScriptBench;
using velmoran::test::ScriptErrorAt;
using velmoran::test::tCpuScriptCase;

namespace {

const std::string kImport = "USE INTERNAL \"CPU_M6502\" AS CPU\nUSE INTERNAL \"BENCH\" AS M\n";

// RAM of NOPs (2 cycles each), the reset vector at $0200 and the IRQ vector at $0400.
class M65Bench : public CpuScriptBench {
public:
    M65Bench() {
        bus.ram.fill(0xEA);
        bus.load(0xFFFC, {0x00, 0x02, 0x00, 0x04});
    }
};

class M65ScriptMembers : public ::testing::TestWithParam<tCpuScriptCase> {};

TEST_P(M65ScriptMembers, ReadAndAssign) {
    M65Bench bench;
    EXPECT_EQ(bench.Run(kImport + GetParam().body), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, M65ScriptMembers,
    ::testing::Values(
        tCpuScriptCase{"AfterImport",
                       "PRINT CPU.Name; \" \"; CPU.Frequency; \" \"; CPU.CoreID; \" \"; CPU.HasFPU\n"
                       "PRINT CPU.SP; \" \"; CPU.FLAGS.IF; \" \"; CPU.FLAGS.ZF\n",
                       "M6502 1000000 0 FALSE\n253 TRUE TRUE\n"},
        tCpuScriptCase{"Registers",
                       "CPU.A = 0x12\nCPU.X = 0x34\nCPU.Y = 0x156\nCPU.SP = 0x80\n"
                       "PRINT CPU.A; \" \"; CPU.X; \" \"; CPU.Y; \" \"; CPU.SP\n",
                       "18 52 86 128\n"},
        // Bit 5 is wired to 1.
        tCpuScriptCase{"FlagByte",
                       "CPU.F = 0\nPRINT CPU.F; \" \"; CPU.Flags\nCPU.Flags = 0xFF\nPRINT CPU.F\n",
                       "32 32\n255\n"},
        tCpuScriptCase{
            "OverflowHasTwoNames",
            "CPU.F = 0\nCPU.FLAGS.VF = TRUE\nPRINT CPU.FLAGS.OF; \" \"; CPU.F\nCPU.FLAGS.OF = FALSE\n"
            "PRINT CPU.FLAGS.VF; \" \"; CPU.F\n",
            "TRUE 96\nFALSE 32\n"},
        tCpuScriptCase{
            "EveryFlag",
            "CPU.F = 0\nCPU.FLAGS.CF = TRUE\nCPU.FLAGS.ZF = TRUE\nCPU.FLAGS.IF = TRUE\nCPU.FLAGS.DF = TRUE\n"
            "CPU.FLAGS.BF = TRUE\nCPU.FLAGS.SF = TRUE\nPRINT CPU.F\nCPU.FLAGS.DF = FALSE\n"
            "PRINT CPU.F; CPU.FLAGS.DF; CPU.FLAGS.SF\n",
            "191\n183FALSETRUE\n"},
        tCpuScriptCase{"CoreIDBeforeTheFirstSlice", "CPU.CoreID = 1\nPRINT CPU.CoreID\n", "1\n"},
        tCpuScriptCase{"CoreIDTwo", "CPU.CoreID = 2\n", ScriptErrorAt(3, "Incorrect parameter")},
        // The run is tested before the value.
        tCpuScriptCase{"CoreIDAfterTheFirstSlice", "M.Run(10)\nCPU.CoreID = 2\n",
                       ScriptErrorAt(4, "Illegal constant usage")},
        tCpuScriptCase{"FrequencyAfterTheFirstSlice", "M.Run(10)\nCPU.Frequency = 2000000\n",
                       ScriptErrorAt(4, "Illegal constant usage")},
        tCpuScriptCase{"FirstSliceStartsAtTheResetVector", "M.Run(10)\nPRINT CPU.PC; \" \"; CPU.Cycles\n",
                       "517 10\n"},
        tCpuScriptCase{"PCBeforeTheFirstSliceWinsOverTheResetVector",
                       "CPU.PC = 0xC000\nM.Run(10)\nPRINT CPU.PC\n", "49157\n"},
        tCpuScriptCase{"PCBetweenSlices", "M.Run(10)\nCPU.PC = 0xC000\nM.Run(4)\nPRINT CPU.PC\n", "49154\n"}),
    [](const auto& test) { return std::string(test.param.name); });

// I set by a script masks a pending IRQ from the next instruction on; I
// cleared lets it in.
TEST(M65Script, InterruptFlagGatesIRQs) {
    for (const bool masked : {true, false}) {
        M65Bench bench;
        bench.bus.pendingVector = 0;
        const std::string flag = masked ? "TRUE" : "FALSE";
        EXPECT_EQ(bench.Run(kImport + "CPU.FLAGS.IF = " + flag + "\nM.Run(20)\nPRINT CPU.PC >= 0x400\n"),
                  masked ? "FALSE\n" : "TRUE\n");
    }
}

TEST(M65Script, RefusedCoreIDKeepsTheValue) {
    M65Bench bench;
    EXPECT_EQ(bench.Run(kImport + "CPU.CoreID = 1\nM.Run(10)\nCPU.CoreID = 0\n"),
              ScriptErrorAt(5, "Illegal constant usage"));
    EXPECT_EQ(bench.Run(kImport + "PRINT CPU.CoreID\n"), "1\n");
}

} // namespace
