// The 68000's script object as a machine script meets it: imported with
// "CPU_M68K", its registers, status register, flags and interrupt mask read
// and assigned by name, and run by the bench's slices over RAM full of NOPs.
#include "support/CpuScriptBench.h"

#include <gtest/gtest.h>

using namespace velmoran;
using velmoran::test::CpuScriptBench;
using velmoran::test::ScriptErrorAt;
using velmoran::test::tCpuScriptCase;

namespace {

const std::string kImport = "USE INTERNAL \"CPU_M68K\" AS CPU\nUSE INTERNAL \"BENCH\" AS M\n";

// RAM of NOPs ($4E71).
class M68kBench : public CpuScriptBench {
public:
    M68kBench() {
        for (size_t i = 0; i < bus.ram.size(); i += 2) {
            bus.ram[i] = 0x4E;
            bus.ram[i + 1] = 0x71;
        }
    }
};

TEST(M68kScript, ImportAnswersTheCommonMembersAndRuns) {
    M68kBench bench;
    EXPECT_EQ(bench.Run(kImport +
                        "PRINT CPU.Name; \" \"; CPU.Frequency; \" \"; CPU.CoreID; \" \"; CPU.Cycles\n"
                        "M.Run(30)\nPRINT CPU.Cycles; \" \"; CPU.PC\n"),
              "M68000 1000000 0 0\n30 20\n")
        << "ten NOPs of three cycles from 0";
}

class M68kScriptMembers : public ::testing::TestWithParam<tCpuScriptCase> {};

TEST_P(M68kScriptMembers, ReadAndAssign) {
    M68kBench bench;
    EXPECT_EQ(bench.Run(kImport + GetParam().body), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, M68kScriptMembers,
    ::testing::Values(
        tCpuScriptCase{
            "AfterImport",
            "PRINT CPU.PC; \" \"; CPU.SP; \" \"; CPU.F; \" \"; CPU.FLAGS.INTF; \" \"; CPU.FLAGS.SVF\n",
            "0 0 9984 7 TRUE\n"},
        tCpuScriptCase{"Registers",
                       "CPU.D(3) = 0x12345678\nCPU.A(2) = 0x80000000\nCPU.SP = 0x400\nCPU.PC = 0x200\n"
                       "PRINT CPU.D(3); \" \"; CPU.A(2); \" \"; CPU.A(7); \" \"; CPU.PC\n",
                       "305419896 2147483648 1024 512\n"},
        // Only T, S, the mask and the condition codes exist.
        tCpuScriptCase{"StatusRegisterThroughItsMask",
                       "CPU.F = 0xFFFF\nPRINT CPU.F; \" \"; CPU.Flags\nCPU.Flags = 0x2000\nPRINT CPU.F\n",
                       "42783 42783\n8192\n"},
        // Leaving supervisor mode brings the user stack pointer into A7.
        tCpuScriptCase{"SupervisorFlagExchangesTheStacks",
                       "CPU.SP = 0x4000\nCPU.FLAGS.SVF = FALSE\nPRINT CPU.SP\nCPU.SP = 0x8000\n"
                       "CPU.FLAGS.SVF = TRUE\nPRINT CPU.SP\nCPU.FLAGS.SVF = FALSE\nPRINT CPU.SP\n",
                       "0\n16384\n32768\n"},
        tCpuScriptCase{"A7ExchangesNothing",
                       "CPU.A(7) = 0x4000\nCPU.FLAGS.SVF = FALSE\nCPU.A(7) = 0x100\nCPU.FLAGS.SVF = TRUE\n"
                       "PRINT CPU.SP\n",
                       "16384\n"},
        tCpuScriptCase{"EveryFlag",
                       "CPU.F = 0\nCPU.FLAGS.CF = TRUE\nCPU.FLAGS.OF = TRUE\nCPU.FLAGS.ZF = TRUE\n"
                       "CPU.FLAGS.SF = TRUE\nCPU.FLAGS.XF = TRUE\nCPU.FLAGS.TF = TRUE\nPRINT CPU.F\n"
                       "CPU.FLAGS.ZF = FALSE\nPRINT CPU.FLAGS.ZF; \" \"; CPU.F\n",
                       "32799\nFALSE 32795\n"},
        tCpuScriptCase{"InterruptMask", "CPU.FLAGS.INTF = 3\nPRINT CPU.FLAGS.INTF; \" \"; CPU.F\n",
                       "3 8960\n"},
        tCpuScriptCase{"MaskAboveSeven", "CPU.FLAGS.INTF = 8\n", ScriptErrorAt(3, "Incorrect index")},
        tCpuScriptCase{"DataIndexOutOfRange", "PRINT CPU.D(8)\n", ScriptErrorAt(3, "Incorrect index")},
        tCpuScriptCase{"AddressIndexOutOfRange", "CPU.A(8) = 1\n", ScriptErrorAt(3, "Incorrect index")}),
    [](const auto& test) { return std::string(test.param.name); });

// A hook that moves PC ends the slice after the trapping instruction.
TEST(M68kScript, PCFromAHookEndsTheSlice) {
    M68kBench bench;
    bench.bus.load(0x100, {0x4A, 0xFC}); // ILLEGAL
    bench.SetSoftIntHandler(4, "USE INTERNAL \"CPU_M68K\" AS CPU\nCPU.PC = 0x300\n");
    EXPECT_EQ(bench.Run(kImport + "CPU.PC = 0x100\nM.Run(100)\nPRINT CPU.PC; \" \"; CPU.Cycles\n"),
              "768 5\n");
}

} // namespace
