// The PDP-11's script object as a machine script meets it: imported with
// "CPU_PDP11", its registers, PSW, flags and priority read and assigned by
// name, and run by the bench's slices over RAM full of NOPs.
#include "support/CpuScriptBench.h"

#include <gtest/gtest.h>

using namespace velmoran;
using velmoran::test::CpuScriptBench;
using velmoran::test::ScriptErrorAt;
using velmoran::test::tCpuScriptCase;

namespace {

const std::string kImport = "USE INTERNAL \"CPU_PDP11\" AS CPU\nUSE INTERNAL \"BENCH\" AS M\n";

// RAM of NOPs; the trace vector 014 leads to 004000 with PSW 000340.
class PDPBench : public CpuScriptBench {
public:
    PDPBench() {
        for (size_t i = 0; i < bus.ram.size(); i += 2) bus.ram[i] = 0240;
        bus.load(014, {0x00, 0x08, 0xE0, 0x00});
    }
};

TEST(PDPScript, ImportAnswersTheCommonMembersAndRuns) {
    CpuScriptBench bench;
    for (size_t i = 0; i < bench.bus.ram.size(); i += 2) bench.bus.ram[i] = 0240; // NOP
    EXPECT_EQ(bench.Run(kImport +
                        "PRINT CPU.Name; \" \"; CPU.Frequency; \" \"; CPU.CoreID; \" \"; CPU.HasFPU; \" \"; "
                        "CPU.Cycles\n"
                        "M.Run(70)\nPRINT CPU.Cycles\n"),
              "PDP-11 1000000 0 FALSE 0\n70\n");
    EXPECT_EQ(CurrentCPU->GetPC(), 20) << "ten NOPs from 0";
}

class PDPScriptMembers : public ::testing::TestWithParam<tCpuScriptCase> {};

TEST_P(PDPScriptMembers, ReadAndAssign) {
    PDPBench bench;
    EXPECT_EQ(bench.Run(kImport + GetParam().body), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PDPScriptMembers,
    ::testing::Values(
        tCpuScriptCase{"AfterImport", "PRINT CPU.PC; \" \"; CPU.SP; \" \"; CPU.PSW; \" \"; CPU.FLAGS.IPL\n",
                       "0 0 224 7\n"},
        tCpuScriptCase{"RegistersByEveryName",
                       "CPU.R(3) = 100\nCPU.R0 = 5\nCPU.R6 = 0x400\nCPU.PC = 0x200\n"
                       "PRINT CPU.R3; \" \"; CPU.R(0); \" \"; CPU.SP; \" \"; CPU.R(6); \" \"; CPU.R7\n",
                       "100 5 1024 1024 512\n"},
        tCpuScriptCase{"WordsWrap", "CPU.R1 = 0x12345\nPRINT CPU.R1\n", "9029\n"},
        // The high byte lies outside the PSW's mask.
        tCpuScriptCase{"PSWChangesOnlyItsLowByte",
                       "CPU.PSW = 0xFFFF\nPRINT CPU.PSW; \" \"; CPU.F; \" \"; CPU.Flags\n"
                       "CPU.Flags = 0\nCPU.F = 0x1FF\nPRINT CPU.PSW\n",
                       "255 255 255\n255\n"},
        tCpuScriptCase{"IndexOutOfRange", "PRINT CPU.R(8)\n", ScriptErrorAt(3, "Incorrect index")},
        tCpuScriptCase{"IndexOutOfRangeAssigned", "CPU.R(-1) = 1\n", ScriptErrorAt(3, "Incorrect index")},
        tCpuScriptCase{"PriorityAboveSeven", "CPU.FLAGS.IPL = 8\n", ScriptErrorAt(3, "Incorrect value")},
        tCpuScriptCase{"PriorityKeepsTheConditionCodes",
                       "CPU.PSW = 0x0F\nCPU.FLAGS.IPL = 5\nPRINT CPU.PSW; \" \"; CPU.FLAGS.IPL\n", "175 5\n"},
        // V answers to OF and VF; SF is N.
        tCpuScriptCase{"EveryFlag",
                       "CPU.PSW = 0\nCPU.FLAGS.VF = TRUE\nPRINT CPU.FLAGS.OF; \" \"; CPU.PSW\n"
                       "CPU.FLAGS.CF = TRUE\nCPU.FLAGS.ZF = TRUE\nCPU.FLAGS.SF = TRUE\nCPU.FLAGS.TF = TRUE\n"
                       "PRINT CPU.PSW\nCPU.FLAGS.OF = FALSE\nPRINT CPU.FLAGS.VF; \" \"; CPU.PSW\n",
                       "TRUE 2\n31\nFALSE 29\n"},
        tCpuScriptCase{"TraceFlagTrapsThroughVector14",
                       "CPU.PSW = 0\nCPU.SP = 0x1000\nCPU.FLAGS.TF = TRUE\nM.Run(7)\n"
                       "PRINT CPU.PC; \" \"; CPU.FLAGS.TF\n",
                       "2048 FALSE\n"},
        tCpuScriptCase{"FrequencyAfterTheFirstSlice", "M.Run(10)\nCPU.Frequency = 2000000\n",
                       ScriptErrorAt(4, "Illegal constant usage")},
        tCpuScriptCase{"CoreIDHasNoVariants", "CPU.CoreID = 1\n", ScriptErrorAt(3, "Incorrect parameter")}),
    [](const auto& test) { return std::string(test.param.name); });

// A hook that moves PC ends the slice after the trapping instruction; one
// that moves R7 lets the slice run on from the new address.
TEST(PDPScript, PCFromAHookEndsTheSliceAndR7DoesNot) {
    struct tCase {
        const char* member;
        const char* expected;
    };
    for (const tCase& c : {tCase{"PC", "512\n"}, tCase{"R7", "710\n"}}) {
        PDPBench bench;
        bench.bus.load(0, {0x00, 0x88}); // EMT 0, which the hook takes
        bench.SetSoftIntHandler(6, kImport + "CPU." + c.member + " = 0x200\n");
        EXPECT_EQ(bench.Run(kImport + "M.Run(700)\nPRINT CPU.PC\n"), c.expected) << c.member;
    }
}

} // namespace
