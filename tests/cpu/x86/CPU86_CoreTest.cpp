// The x86 record and its five models as the framework meets them: what the
// factories fill, what Reset sets per model, the EFLAGS mask, the debugger's
// memory access and address translation, the cycle tables.
#include "cpu/x86/CPU86_Flags.h"
#include "cpu/x86/CPU86_Models.h"
#include "cpu/x86/CPU86_Shadow.h"
#include "support/X86Fixture.h"

#include <cstdio>
#include <fstream>

using namespace velmoran;
using namespace velmoran::x86;
using velmoran::test::X86Core;

namespace {

// Each row below fills this aggregate by position, so moving, adding or removing a field silently
// shifts every later value in all the rows.
struct tModelCase {
    const char* name;
    tCPU86State* (*factory)();
    int32_t coreID;
    uint32_t frequency;
    uint8_t recompile;
    uint32_t eflags, eflagsMask, addressMask, offsetMask, edx, cr0, dr6, dr7, csBase;
    // Signed 64-bit, so that an address in the top half of 4 GB stays positive: FFFFFFF0h is
    // compared as 4294967280, not as -16.
    int64_t pc;
    // Bits outside eflagsMask must survive a write of 0. On the i386, FFFC802Ah and the mask
    // 37FD5h share no bit, so the whole reset value remains.
    uint32_t eflagsAfterZero;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// tModelCase. Without it a failing case prints the struct as raw bytes.
void PrintTo(const tModelCase& c, std::ostream* out) { *out << c.name; }

class Models : public ::testing::TestWithParam<tModelCase> {};

TEST_P(Models, FactoryAndResetGiveTheModelsValues) {
    const tModelCase& m = GetParam();
    X86Core core(m.factory);
    tCPU86State& c = *core.cpu;
    EXPECT_EQ(c.Name.view(), m.name);
    EXPECT_EQ(c.CoreID, m.coreID);
    EXPECT_EQ(c.Frequency, m.frequency);
    EXPECT_EQ(c.RecompileBlocks, m.recompile);
    EXPECT_EQ(c.EFLAGS, m.eflags);
    EXPECT_EQ(c.EFlagsMask, m.eflagsMask);
    EXPECT_EQ(c.AddressMask, m.addressMask);
    EXPECT_EQ(c.OffsetMask, m.offsetMask);
    EXPECT_EQ(c.EDX, m.edx);
    EXPECT_EQ(c.CR0, m.cr0);
    EXPECT_EQ(c.DR[6], m.dr6);
    EXPECT_EQ(c.DR[7], m.dr7);
    EXPECT_EQ(c.CS.Base, m.csBase);
    EXPECT_EQ(c.CS.Selector, 0xF000);
    EXPECT_EQ(c.EIP, 0xFFF0u);
    // The linear address of the next instruction, CS.Base + EIP: on the i8086 F0000h + FFF0h =
    // FFFF0h, on the i386 FFFF0000h + FFF0h = FFFFFFF0h.
    EXPECT_EQ(c.GetPC(), m.pc);
    // The OR is 0 only if each register is 0. EDX is left out because it holds a per-model value
    // after Reset, checked above.
    EXPECT_EQ(c.EAX | c.EBX | c.ECX | c.ESI | c.EDI | c.ESP | c.EBP, 0u);
    EXPECT_EQ(c.GetCycles(), 0);
    EXPECT_EQ(c.IntShadow, kShadowSet) << "no interrupt before the first instruction";
    EXPECT_EQ(c.Mode, cmReal);

    // These writes change EFLAGS, so they have to come after the checks of the reset values.
    WriteEFlags(0);
    EXPECT_EQ(c.EFLAGS, m.eflagsAfterZero) << "writing 0 through the mask";
    WriteEFlags(kFlagTF);
    EXPECT_EQ(c.EFLAGS & kFlagTF, kFlagTF) << "every model single-steps";
}

INSTANTIATE_TEST_SUITE_P(
    All, Models,
    ::testing::Values(tModelCase{"i8086", &CPU86_CreateI8086, 0, 4'770'000, 0, 0xF002, 0x0FD5, 0xFFFFF,
                                 0xFFFF, 0x0100, 0x60000010, 0xFFFF0FF0, 0x400, 0xF0000, 0xFFFF0, 0xF002},
                      tModelCase{"i286", &CPU86_CreateI286, 0x2000, 8'000'000, 0, 2, 0x0FD5, 0xFFFFFF,
                                 0xFFFFFFFF, 0x0200, 0x60000010, 0xFFFF0FF0, 0x400, 0xFF0000, 0xFFFFF0, 2},
                      tModelCase{"i386", &CPU86_CreateI386, 0x3000, 16'000'000, 0xFF, 0xFFFC802A, 0x37FD5,
                                 0xFFFFFFFF, 0xFFFFFFFF, 0x0308, 0x7FFFFFE0, 0xFFFF1FF0, 0, 0xFFFF0000,
                                 0xFFFFFFF0, 0xFFFC802A},
                      tModelCase{"i486", &CPU86_CreateI486, 0x4000, 33'333'333, 0xFF, 2, 0x77FD5, 0xFFFFFFFF,
                                 0xFFFFFFFF, 0x0400, 0x60000010, 0xFFFF1FF0, 0, 0xFFFF0000, 0xFFFFFFF0, 2},
                      tModelCase{"P5/86", &CPU86_CreateP5, 0x5000, 50'000'000, 0xFF, 2, 0x2F7FD5, 0xFFFFFFFF,
                                 0xFFFFFFFF, 0x0500, 0x60000010, 0xFFFF0FF0, 0x400, 0xFFFF0000, 0xFFFFFFF0,
                                 2}),
    [](const ::testing::TestParamInfo<tModelCase>& model) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name. The slash
        // in "P5/86" would be refused, so that model is named here by its factory.
        return std::string(model.param.factory == &CPU86_CreateP5 ? "P5" : model.param.name);
    });

TEST(CoreReset, SegmentsAndTablesHaveTheirPowerOnForm) {
    X86Core core;
    tCPU86State& c = *core.cpu;
    // Slot is the core's own numbering, not the segment register field of an instruction: there GS
    // is encoded as 5, here it is 6.
    EXPECT_EQ(c.CS.Slot, 1);
    EXPECT_EQ(c.GS.Slot, 6);
    EXPECT_EQ(c.LDTR.Slot, 0);
    EXPECT_EQ(c.DS.UpperBound, 0xFFFFu);
    // Present, DPL 0, data, writable, accessed; limit FFFFh.
    EXPECT_EQ(c.DS.Raw[5], 0x93);
    // Bytes 0 and 1 of a descriptor hold the low 16 bits of the limit, low byte first.
    EXPECT_EQ(c.DS.Raw[0] | (c.DS.Raw[1] << 8), 0xFFFF);
    // CS: base FFFF0000h in the raw bytes, readable code.
    EXPECT_EQ(c.CS.Raw[5], 0x9B);
    // A descriptor splits its base: bits 24-31 are in byte 7 and bits 16-23 in byte 4. Base
    // FFFF0000h therefore puts FFh in both.
    EXPECT_EQ(c.CS.Raw[7], 0xFF);
    EXPECT_EQ(c.CS.Raw[4], 0xFF);
    EXPECT_EQ(c.GDTR.Limit, 0xFFFF);
    EXPECT_EQ(c.IDTR.Base, 0u);
    EXPECT_EQ(c.TR.Flags & dfTSS, dfTSS);
    EXPECT_EQ(c.TR.DPL, 3);
    // Vector 0 is a valid interrupt, so "none pending" needs a value outside 0 to 255.
    EXPECT_EQ(cells->PendingVector, -1);
    EXPECT_EQ(c.IRQCheck, 0xFF);
}

TEST(CoreReset, FpuImageIsTheInitialisedFpu) {
    X86Core core;
    tCPU86State& c = *core.cpu;
    // Spoiling the low byte makes the check depend on the explicit Reset: an image left alone
    // would give 0300h instead of 037Fh.
    c.FPUImage[0] = 0; // a guest change of the control word
    c.Reset();
    EXPECT_EQ(c.FPUImage[0] | (c.FPUImage[1] << 8), 0x037F) << "control word";
    // The tag word has two bits for each of the eight registers, and 11b means empty, which makes
    // FFFFh.
    EXPECT_EQ(c.FPUImage[8] | (c.FPUImage[9] << 8), 0xFFFF) << "tag word: all empty";
    EXPECT_EQ(c.FPUImage[120], 0) << "beyond the 108-byte image stays zero";
}

TEST(CoreDebug, ReadBeyondInstalledMemoryAnswersFalseWithTheCallbacksByte) {
    X86Core core;
    core.bus.ram[0x0005] = 0x5A;
    core.bus.ram[0x1000] = 0x77;
    uint8_t value = 0;
    // 10005h wraps to 0005h, where 5Ah was stored. The result only tells that the address is not
    // installed; the byte is delivered all the same.
    EXPECT_FALSE(core.cpu->DebugReadByte(0x10005, value, false));
    EXPECT_EQ(value, 0x5A) << "through ReadByte, which wraps at 64 KB";
    EXPECT_GT(core.bus.byteCallbacks, 0);
    EXPECT_TRUE(core.cpu->DebugReadByte(0x1000, value, true));
    EXPECT_EQ(value, 0x77);
    // A page with a read handler is read through the callback, and answers True.
    core.bus.pageFlags[4] = pfRead | pfWrite | pfReadHandler;
    // The reads above have already raised the counter, so it restarts here to count this one read.
    // Page index 4 covers 1000h because a page is 1 KB: 1000h / 400h = 4.
    core.bus.byteCallbacks = 0;
    EXPECT_TRUE(core.cpu->DebugReadByte(0x1000, value, false));
    EXPECT_EQ(core.bus.byteCallbacks, 1);
}

// The i8086 is chosen because its 20-bit mask would show: a masked result would be FFFF0h. On a
// model with a 32-bit mask both outcomes look the same.
TEST(CoreDebug, TranslateAddressWithPagingOffLeavesTheAddressUnmasked) {
    X86Core core(&CPU86_CreateI8086);
    uint32_t addr = 0xFFFFFFF0;
    EXPECT_TRUE(core.cpu->TranslateAddress(addr));
    EXPECT_EQ(addr, 0xFFFFFFF0u);
}

TEST(CoreDebug, WritesOutsideTranslatedCodeReachMemory) {
    X86Core core;
    EXPECT_TRUE(core.cpu->DebugWriteByte(0x1234, 0xA5, false));
    EXPECT_EQ(core.bus.ram[0x1234], 0xA5);
    // Only the result differs from the write above: 12345h wraps to 2345h, and the byte lands
    // there.
    EXPECT_FALSE(core.cpu->DebugWriteByte(0x12345, 0x3C, false)) << "beyond installed memory";
    EXPECT_EQ(core.bus.ram[0x2345], 0x3C) << "still through WriteByte";
}

TEST(CoreOperations, StatesAreNotSupportedAndReservedSlotsAnswerZero) {
    X86Core core;
    uint32_t size = 0;
    EXPECT_FALSE(core.cpu->SaveState(nullptr, size));
    EXPECT_FALSE(core.cpu->LoadState(nullptr, size));
    EXPECT_EQ(core.cpu->Reserved4(), 0u);
    EXPECT_TRUE(CPU86_IsCore(core.cpu));
    EXPECT_EQ(core.cpu->Execute, &CPU86_FirstExecute);
}

TEST(CoreDebug, TheBlockDumpWritesEachBlockWithItsGuestAddress) {
    const std::string path = ::testing::TempDir() + "x86-blocks.txt";
    // A file left by an earlier run could otherwise supply the lines read below.
    std::remove(path.c_str());
    const uint8_t code[] = {0x90, 0xC3};
    CPU86_DumpBlock(0x100, code, sizeof code); // off: nothing written
    CPU86_SetBlockDumpPath(path);
    CPU86_DumpBlock(0xFFFF0, code, sizeof code);
    // The dump path is set by a free function and belongs to no core, so it would stay in force
    // for later tests.
    CPU86_SetBlockDumpPath("");
    std::ifstream file(path);
    std::string line;
    ASSERT_TRUE(std::getline(file, line));
    // rfind with position 0 tests for a prefix. The guest address is padded to eight hex digits;
    // what follows "at" is not compared.
    EXPECT_EQ(line.rfind("block 000FFFF0 at ", 0), 0u) << line;
    EXPECT_NE(line.find("2 bytes: 90 C3"), std::string::npos) << line;
    // One dumped block gives exactly one line, so a second read has to fail.
    EXPECT_FALSE(std::getline(file, line));
}

// ---- Cycle tables ------------------------------------------------------------------------------

struct tCycleRow {
    uint16_t index;
    // First index the model, in the order of tCPU86Model, then the table's column. If the model
    // count grows, rows that are not extended get zeros for the new model, and the test then
    // demands zero costs.
    uint16_t cost[kCPU86ModelCount][2];
};

// A cost of 0 in both columns marks an instruction the model lacks: 06Ch is 0 on the 8086, and
// 2A2h is nonzero on the P5 alone.
TEST(CycleTables, KeepTheGivenRows) {
    const tCycleRow rows[] = {
        {0x000, {{3, 16}, {2, 7}, {2, 7}, {1, 3}, {1, 3}}},
        {0x050, {{15, 0}, {3, 0}, {2, 0}, {1, 0}, {1, 0}}},
        {0x08B, {{2, 8}, {4, 5}, {2, 4}, {1, 1}, {1, 1}}},
        {0x090, {{3, 0}, {3, 0}, {3, 0}, {1, 0}, {1, 0}}},
        {0x0A4, {{18, 0}, {5, 0}, {7, 0}, {7, 0}, {4, 0}}},
        {0x0CD, {{71, 0}, {34, 0}, {42, 0}, {35, 0}, {21, 0}}},
        {0x0CF, {{44, 0}, {25, 0}, {25, 0}, {15, 0}, {12, 0}}},
        {0x0E8, {{19, 0}, {15, 0}, {12, 0}, {3, 0}, {2, 0}}},
        {0x0F4, {{2, 0}, {2, 0}, {5, 0}, {4, 0}, {4, 0}}},
        {0x2AF, {{0, 0}, {0, 0}, {19, 21}, {20, 20}, {10, 11}}},
        {0x2A2, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {14, 0}}},
        // String instructions: every model that has them, column 1 zero.
        {0x06C, {{0, 0}, {5, 0}, {15, 0}, {17, 0}, {10, 0}}},
        {0x06F, {{0, 0}, {5, 0}, {15, 0}, {17, 0}, {15, 0}}},
        {0x0A5, {{18, 0}, {5, 0}, {8, 0}, {7, 0}, {4, 0}}},
        {0x0A7, {{22, 0}, {8, 0}, {10, 0}, {8, 0}, {5, 0}}},
        {0x0AB, {{11, 0}, {3, 0}, {4, 0}, {5, 0}, {3, 0}}},
        {0x0AD, {{16, 0}, {5, 0}, {5, 0}, {5, 0}, {2, 0}}},
        {0x0AF, {{15, 0}, {7, 0}, {7, 0}, {6, 0}, {4, 0}}},
    };
    for (int m = 0; m < kCPU86ModelCount; ++m) {
        const tCPU86CycleTable& t = CycleTableOf(static_cast<tCPU86Model>(m));
        for (const tCycleRow& row : rows) {
            EXPECT_EQ(t.Cost[row.index][0], row.cost[m][0])
                << "model " << m << " index " << std::hex << row.index;
            EXPECT_EQ(t.Cost[row.index][1], row.cost[m][1])
                << "model " << m << " index " << std::hex << row.index;
        }
    }
    EXPECT_EQ(CycleTableOf(tCPU86Model::I8086).EACost[2], 7);
    EXPECT_EQ(CycleTableOf(tCPU86Model::P5).EACost[0], 0);
}

TEST(CycleTables, EveryModelPaysForWhatItHas) {
    // The 8086 has no 0Fh or FPU entries; the later models have every
    // one-byte instruction of the 8086, and the 386 and later every 0Fh
    // instruction of the 286.
    const tCPU86CycleTable& i8086 = CycleTableOf(tCPU86Model::I8086);
    for (int i = 0x200; i < 0x400; ++i) EXPECT_EQ(i8086.Cost[i][0] | i8086.Cost[i][1], 0) << std::hex << i;
    for (int m = 1; m < kCPU86ModelCount; ++m) {
        const tCPU86CycleTable& t = CycleTableOf(static_cast<tCPU86Model>(m));
        for (int i = 0; i < 0x100; ++i) {
            // 0Fh is left out because it introduces the two-byte instructions on later models,
            // which have entries from 200h. D8h to DFh are the FPU escapes, whose costs are
            // checked in their own range below.
            const bool has8086 = i8086.Cost[i][0] != 0 && i != 0x0F && (i < 0xD8 || i > 0xDF);
            if (has8086) {
                EXPECT_NE(t.Cost[i][0], 0) << "model " << m << " opcode " << std::hex << i;
            }
        }
        for (int i = kCycleFPUBase; i <= kCycleFPULast; ++i) EXPECT_NE(t.Cost[i][0], 0) << m;
    }
    const tCPU86CycleTable& i286 = CycleTableOf(tCPU86Model::I286);
    // Starts at 2, the 386, since the 286 is the reference. An index is 200h plus the byte after
    // 0Fh, so 205h stands for 0F 05.
    for (int m = 2; m < kCPU86ModelCount; ++m)
        for (int i = 0x200; i < 0x300; ++i)
            if (i286.Cost[i][0] != 0 && i != 0x205) { // LOADALL is the 286's own
                EXPECT_NE(CycleTableOf(static_cast<tCPU86Model>(m)).Cost[i][0], 0) << std::hex << i;
            }
}

TEST(CycleTables, InitCopiesTheModelsTable) {
    X86Core core(&CPU86_CreateI486);
    // Both cores share the one CPU86_CycleTable, and creating the second overwrites it. The i486
    // value must therefore be checked before the i8086 core exists.
    EXPECT_EQ(CPU86_CycleTable.Cost[0x0E8][0], 3);
    X86Core other(&CPU86_CreateI8086);
    EXPECT_EQ(CPU86_CycleTable.Cost[0x0E8][0], 19);
    EXPECT_EQ(CPU86_CycleTable.EACost[0], 6);
}

} // namespace
