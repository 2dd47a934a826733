// The PDP-11's script object as a machine script meets it today: imported
// with "CPU_PDP11", it answers the members every CPU object has, and the
// bench's slices run the core over RAM full of NOPs.
#include "support/CpuScriptBench.h"

#include <gtest/gtest.h>

using namespace velmoran;
using velmoran::test::CpuScriptBench;

namespace {

const std::string kImport = "USE INTERNAL \"CPU_PDP11\" AS CPU\nUSE INTERNAL \"BENCH\" AS M\n";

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

} // namespace
