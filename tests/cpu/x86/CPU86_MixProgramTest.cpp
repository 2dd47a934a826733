// The speed benchmark's guest program run as a test: every section, with a
// few loops, reaches its end on translated blocks and on one-instruction
// blocks with the same checksum and registers, on the 386, 486 and P5.
#include "support/X86MixProgram.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace velmoran::x86 {
namespace {

using test::X86MixProgram;

struct tEndState {
    uint16_t checksum = 0;
    uint8_t portValue = 0;
    std::array<uint32_t, 8> regs{};
    uint32_t eip = 0;
    uint32_t flags = 0;
};

tEndState RunSection(tCPU86State* (*factory)(), X86MixProgram::tSection section, bool wholeBlocks) {
    X86MixProgram program(factory, VELMORAN_X86_MIX_IMAGE);
    tEndState end;
    EXPECT_TRUE(program.Loaded());
    if (!program.Loaded()) return end;
    program.cpu->RecompileBlocks = wholeBlocks ? 1 : 0;
    program.Start(section, 3);
    EXPECT_TRUE(program.RunSlices(50000, 1000)) << X86MixProgram::kNames[section] << " never wrote its port";
    tCPU86State& core = *program.cpu;
    end.checksum = program.Checksum();
    end.portValue = program.lastWrite;
    end.regs = {core.EAX, core.EBX, core.ECX, core.EDX, core.ESP, core.EBP, core.ESI, core.EDI};
    end.eip = core.EIP;
    end.flags = core.EFLAGS;
    return end;
}

struct tModel {
    const char* name;
    tCPU86State* (*factory)();
};

TEST(X86MixProgram, EverySectionEndsAlikeOnBothPaths) {
    const tModel models[] = {{"386", &CPU86_CreateI386}, {"486", &CPU86_CreateI486}, {"P5", &CPU86_CreateP5}};
    for (const tModel& model : models) {
        for (int s = 0; s < X86MixProgram::kSectionCount; ++s) {
            const auto section = static_cast<X86MixProgram::tSection>(s);
            SCOPED_TRACE(std::string(model.name) + " " + X86MixProgram::kNames[s]);
            const tEndState blocks = RunSection(model.factory, section, true);
            const tEndState single = RunSection(model.factory, section, false);
            EXPECT_EQ(blocks.checksum, single.checksum);
            EXPECT_EQ(blocks.portValue, blocks.checksum & 0xFF);
            EXPECT_EQ(single.portValue, single.checksum & 0xFF);
            EXPECT_EQ(blocks.regs, single.regs);
            EXPECT_EQ(blocks.eip, single.eip);
            EXPECT_EQ(blocks.flags, single.flags);
            EXPECT_EQ(blocks.regs[4], 0xFFF0u) << "the stack is balanced at the end";
        }
    }
}

// The step count the benchmark divides by: a REP instruction counts once per
// element, so the strings section's steps exceed its REP counts.
TEST(X86MixProgram, StepCountCountsRepElements) {
    X86MixProgram program(&CPU86_CreateI386, VELMORAN_X86_MIX_IMAGE);
    ASSERT_TRUE(program.Loaded());
    program.Start(X86MixProgram::kStrings, 1);
    const int64_t steps = program.CountInstructions();
    EXPECT_GT(steps, 1024 + 2048 + 5 * 256);
    EXPECT_LT(steps, 1024 + 2048 + 5 * 256 + 100);
}

} // namespace
} // namespace velmoran::x86
