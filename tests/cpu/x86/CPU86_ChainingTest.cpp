// Runs that enter each other directly: code rewritten after it ran (in the
// run that rewrites it, in a successor entered directly, in a successor in
// another cache page, through an alias page, at a return place found
// through the table of indirect targets) runs anew every time; memory
// changed under a linked successor's page is seen once the page is
// invalidated; an interrupt raised inside a loop of linked runs is taken at
// the same instruction as without links; and the speed benchmark's program
// ends with the same state and the same cycles with chaining on and off.
#include "cpu/x86/CPU86_Chaining.h"
#include "cpu/x86/CPU86_Paging.h"
#include "support/X86ChainingSetting.h"
#include "support/X86Fixture.h"
#include "support/X86MixProgram.h"
#include "support/X86RoutineFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace velmoran::x86 {
namespace {

using test::X86Core;
using test::X86MixProgram;

constexpr uint32_t kOrigin = 0x100;
enum tRoutine {
    kSameRun,
    kSuccessor,
    kFarSuccessor,
    kAliasSuccessor,
    kInterrupted,
    kIrqHandler,
    kSteady,
    kFarReturn,
    kRoutineCount
};
constexpr uint32_t kDone = kOrigin + 2 * kRoutineCount; // HLT
constexpr uint32_t kIrqAx = 0x0F00;
constexpr uint8_t kIrqVector = 8;

using test::X86ChainingSetting;

class X86Chaining : public ::testing::TestWithParam<test::tX86RoutineModel> {
protected:
    X86Core core_{GetParam().factory};
    tCPU86State& cpu_ = *core_.cpu;

    void SetUp() override {
        const std::vector<uint8_t> image = test::LoadX86Image(VELMORAN_X86_CHAINING_ROUTINES_IMAGE);
        ASSERT_GT(image.size(), 0x3400u - kOrigin);
        ASSERT_LE(kOrigin + image.size(), core_.bus.ram.size());
        std::memcpy(core_.bus.ram.data() + kOrigin, image.data(), image.size());
        ASSERT_EQ(core_.bus.ram[kDone], 0xF4);
        cpu_.RecompileBlocks = GetParam().recompile ? 1 : 0;
    }
    void TearDown() override { CPU86_SetPagingOn(false); }

    uint16_t Word(uint32_t at) const {
        return static_cast<uint16_t>(core_.bus.ram[at] | core_.bus.ram[at + 1] << 8);
    }
    bool Is386() const { return ModelOf(cpu_.CoreID) >= tCPU86Model::I386; }

    // The routine from its entry to the HLT at done; false when the slices
    // run out first.
    bool Run(tRoutine routine, int slices = 400) {
        core_.StartAt(Word(kOrigin + 2 * routine));
        cpu_.ESP = 0x8000;
        for (int i = 0; i < slices; ++i) {
            cpu_.Execute(500);
            if (cpu_.EIP == kDone && cells->PendingVector < 0) return true;
        }
        return false;
    }
    uint16_t Ax() const { return static_cast<uint16_t>(cpu_.EAX); }

    // Paging on over tables that map every 4 KB page of the test RAM to
    // itself but 5000h, which maps 3000h.
    void MapAlias() {
        constexpr uint32_t kDirectory = 0xE000, kTable = 0xF000;
        const auto put = [this](uint32_t at, uint32_t value) { std::memcpy(&core_.bus.ram[at], &value, 4); };
        put(kDirectory, kTable | 7);
        for (uint32_t page = 0; page < 16; ++page) put(kTable + 4 * page, (page == 5 ? 3 : page) << 12 | 7);
        cpu_.CR3 = kDirectory;
        CPU86_SetPagingOn(true);
    }
};

struct tRewriteCase {
    const char* name;
    tRoutine routine;
    uint16_t ax[2]; // the first run's, and the next's from what the first left
    bool alias;
};

TEST_P(X86Chaining, RewrittenCodeRunsAnewEveryTime) {
    const tRewriteCase cases[] = {
        {"in the run that rewrites it", kSameRun, {55, 55}, false},
        // The successors keep the last pass's 16: 4 * (16 + 4 + 8 + 12).
        {"in a successor entered directly", kSuccessor, {100, 160}, false},
        {"in a successor in another cache page", kFarSuccessor, {100, 160}, false},
        {"through an alias page", kAliasSuccessor, {100, 160}, true},
        // The first pass's three 16s: 3 * 16 + 4 * (4 + 8 + 12) + 16.
        {"at a return found through the table of indirect targets", kFarReturn, {115, 160}, false},
    };
    for (const tRewriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.alias && !Is386()) continue;
        if (c.alias) MapAlias();
        // The second run starts from what the first left: linked runs and
        // rewritten immediates.
        for (int run = 0; run < 2; ++run) {
            ASSERT_TRUE(Run(c.routine)) << "run " << run;
            EXPECT_EQ(Ax(), c.ax[run]) << "run " << run;
        }
        CPU86_SetPagingOn(false);
    }
}

TEST_P(X86Chaining, MemoryChangedUnderALinkedSuccessorIsSeenOnceItsPageIsInvalidated) {
    ASSERT_TRUE(Run(kSteady));
    ASSERT_EQ(Ax(), 16);
    // The successor's immediate changed behind the core's back, as a remap
    // changes memory, and its KB invalidated: the loop's jump into it must
    // not reach the code translated from the old bytes.
    const uint32_t successor = 0x1180;
    ASSERT_EQ(core_.bus.ram[successor], 0x83);
    core_.bus.ram[successor + 2] = 2;
    cpu_.InvalidateCode(static_cast<int32_t>(successor >> 10));
    ASSERT_TRUE(Run(kSteady));
    EXPECT_EQ(Ax(), 32);
}

TEST_P(X86Chaining, AnInterruptRaisedInsideALoopOfRunsIsTakenAtTheSameInstructionEitherWay) {
    constexpr int kWrites = 50;
    uint16_t taken[2] = {};
    for (bool chained : {true, false}) {
        SCOPED_TRACE(chained ? "chaining on" : "chaining off");
        X86ChainingSetting setting(chained);
        cpu_.InvalidateCode(-1);
        const uint16_t handler = Word(kOrigin + 2 * kIrqHandler);
        core_.bus.load(kIrqVector * 4,
                       {static_cast<uint8_t>(handler), static_cast<uint8_t>(handler >> 8), 0, 0});
        int writes = 0;
        core_.bus.onPortWrite = [&](uint32_t, uint8_t) {
            if (++writes != kWrites) return;
            core_.bus.pendingVector = kIrqVector;
            cpu_.IRQCheck = kCpuTrue;
        };
        cpu_.EAX = 0;
        cpu_.IntHoldoff = 0;
        cpu_.IRQCheck = 0;
        ASSERT_TRUE(Run(kInterrupted));
        core_.bus.onPortWrite = nullptr;
        taken[chained ? 0 : 1] = Word(kIrqAx);
    }
    // STI's shadow covered the first INC only: the request raised at the
    // last OUT is taken at the end of that pass, in whole blocks as with
    // one-instruction runs.
    EXPECT_EQ(taken[0], taken[1]);
    EXPECT_EQ(taken[0], kWrites);
}

INSTANTIATE_TEST_SUITE_P(Models, X86Chaining, ::testing::ValuesIn(test::kX86RoutineModels),
                         test::X86RoutineModelName);

// The state a mix section ends in, and the cycles it took.
struct tMixEnd {
    uint16_t checksum = 0;
    std::array<uint32_t, 8> regs{};
    uint32_t eflags = 0;
    int64_t cycles = 0;
    bool operator==(const tMixEnd&) const = default;
};

tMixEnd RunMixSection(X86MixProgram::tSection section, bool wholeBlocks, bool chained) {
    X86ChainingSetting setting(chained);
    X86MixProgram program(&CPU86_CreateI386, VELMORAN_X86_MIX_IMAGE);
    tMixEnd end;
    EXPECT_TRUE(program.Loaded());
    if (!program.Loaded()) return end;
    program.cpu->RecompileBlocks = wholeBlocks ? 1 : 0;
    program.Start(section, 5);
    const int64_t before = CPU86_GetCycles();
    EXPECT_TRUE(program.RunSlices(5000, 10000));
    end.cycles = CPU86_GetCycles() - before;
    const tCPU86State& c = *program.cpu;
    end.checksum = program.Checksum();
    end.regs = {c.EAX, c.EBX, c.ECX, c.EDX, c.ESP, c.EBP, c.ESI, c.EDI};
    end.eflags = c.EFLAGS;
    return end;
}

void PrintTo(const tMixEnd& e, std::ostream* out) {
    *out << "checksum " << e.checksum << ", cycles " << e.cycles << ", EAX " << e.regs[0];
}

TEST(X86ChainingMix, EverySectionEndsAlikeAndTakesTheSameCyclesWithChainingOnAndOff) {
    for (int s = 0; s < X86MixProgram::kSectionCount; ++s) {
        const auto section = static_cast<X86MixProgram::tSection>(s);
        for (bool wholeBlocks : {true, false}) {
            SCOPED_TRACE(std::string(X86MixProgram::kNames[s]) +
                         (wholeBlocks ? " blocks" : " one-instruction"));
            EXPECT_EQ(RunMixSection(section, wholeBlocks, true), RunMixSection(section, wholeBlocks, false));
        }
    }
}

} // namespace
} // namespace velmoran::x86
