// The translated-code cache and the run loop, driven the way the translator
// will drive them: a stand-in translator emits one small run per guest
// address (log the run's EIP, the run's own code, step EIP past it), so the
// tests see which runs execute, which are translated again, and what the
// page attribute bytes and the page map say.
#include "cpu/x86/CPU86_Flags.h"
#include "cpu/x86/CPU86_Thunks.h"
#include "support/X86Fixture.h"
#include "support/X86StandInRun.h"

#include <functional>
#include <map>
#include <stdexcept>

using namespace velmoran;
using namespace velmoran::x86;
using velmoran::test::X86Core;

namespace {

// What the stand-in translator makes of a guest address: a run of Length
// bytes costing Cycles, whose code is Body (when given) between the log call
// and the step of EIP. Like the real translator it runs what it translated.
struct tRunPlan {
    uint8_t length = 4;
    uint16_t cycles = 3;
    std::function<void(uint8_t* runStart)> body;
};

std::map<uint32_t, tRunPlan> plans;
std::vector<uint32_t> executed; // EIP at the start of every run executed
std::vector<uint32_t> translated;

extern "C" void LogRun() noexcept { executed.push_back(cpu->EIP); }

void Translate() {
    tCPU_Cache& page = *cells->CurPage;
    tCPU_CacheEntry& head = *cells->CurEntry;
    const uint32_t addr = page.GuestBase + head.Index;
    translated.push_back(addr);
    const tRunPlan plan = plans.count(addr) != 0 ? plans[addr] : tRunPlan{};
    uint8_t* start = page.HostBase + page.HostUsed;
    EmitAt(start, CodeCache_WriteDelta());
    EmitCallRel(HelperVeneer(&LogRun, tHelperKind::NoArguments));
    if (plan.body) plan.body(start);
    EmitAddMem32Imm32(LowAddress(&cpu->EIP), plan.length);
    EmitRet();
    test::FileStandInRun(page, head, start, plan.cycles, plan.length);
    // As the translator does, the run executes once as it is translated.
    x86_enter(start);
}

class CacheLoop : public ::testing::Test {
protected:
    void SetUp() override {
        plans.clear();
        executed.clear();
        translated.clear();
        CPU86_SetTranslator(&Translate);
    }
    void Use(uint8_t preset) {
        CodeCache_SetSizePreset(preset);
        core_.cpu->Init();
    }
    tCPU86State& Cpu() { return *core_.cpu; }
    test::CpuTestBus& Bus() { return core_.bus; }
    void StartAt(uint32_t addr) { core_.StartAt(addr); }

    X86Core core_;
};

const void* Stub() { return reinterpret_cast<const void*>(&CodeCache_TranslateStub); }

// ---- Geometry -------------------------------------------------------------------------------

struct tPresetCase {
    uint8_t preset;
    uint32_t pages, kbPerPage, hostPerPage;
};

class CachePresets : public ::testing::TestWithParam<tPresetCase> {};

TEST_P(CachePresets, GiveTheirGeometry) {
    CodeCache_SetSizePreset(GetParam().preset);
    const tCodeCacheGeometry& g = CodeCache_Geometry();
    EXPECT_EQ(g.PageCount, GetParam().pages);
    EXPECT_EQ(g.KBPerPage, GetParam().kbPerPage);
    EXPECT_EQ(g.PageHostSize, GetParam().hostPerPage);
    EXPECT_EQ(g.PageMask, 0u - g.KBPerPage * 1024);
    CodeCache_SetSizePreset(0);
}

INSTANTIATE_TEST_SUITE_P(Presets, CachePresets,
                         ::testing::Values(tPresetCase{0, 64, 1, 131'072}, tPresetCase{1, 64, 2, 262'144},
                                           tPresetCase{2, 64, 4, 524'288}, tPresetCase{3, 128, 4, 409'600},
                                           tPresetCase{4, 256, 4, 262'144}, tPresetCase{9, 64, 1, 131'072}));

// ---- The loop -------------------------------------------------------------------------------

TEST_F(CacheLoop, RunsUntilTheBudgetIsSpentAndKeepsWhatItTranslated) {
    StartAt(0x100);
    Cpu().Execute(10);
    EXPECT_EQ(executed, (std::vector<uint32_t>{0x100, 0x104, 0x108, 0x10C}));
    EXPECT_EQ(Cpu().SliceCycles, 12);
    EXPECT_EQ(Cpu().GetCycles(), 12);
    EXPECT_EQ(Cpu().EIP, 0x110u);
    StartAt(0x100);
    Cpu().StopSlice();
    Cpu().Execute(6);
    EXPECT_EQ(translated.size(), 4u) << "the second pass runs the cached runs";
    EXPECT_EQ(Cpu().GetCycles(), 18);
}

TEST_F(CacheLoop, ExecuteZeroStillRunsOneRun) {
    StartAt(0x100);
    Cpu().Execute(0);
    EXPECT_EQ(executed.size(), 1u);
    EXPECT_EQ(Cpu().SliceCycles, 3);
}

TEST_F(CacheLoop, HardwareInterruptsWaitForTheShadowAndThe400ByteHoldoff) {
    // Vector 8 leads to 0:0200h, whose runs set IF again.
    Bus().load(0x20, {0x00, 0x02, 0x00, 0x00});
    Bus().pendingVector = 8;
    Bus().requestHeld = true;
    for (uint32_t a = 0x100; a < 0x400; a += 100) plans[a].length = 100;
    for (uint32_t a = 0x200; a < 0x400; a += 100) {
        plans[a].length = 100;
        plans[a].body = [](uint8_t*) { EmitOrMem16Imm16(LowAddress(&cpu->EFLAGS), kFlagIF); };
    }
    StartAt(0x100);
    Cpu().EFLAGS |= kFlagIF;
    // Eight runs of 3 cycles and two deliveries at the cost of an INT: the
    // first after the first run, the second 400 guest bytes after it.
    Cpu().Execute(8 * 3 + 2 * CPU86_CycleTable.Cost[0xCD][0]);
    EXPECT_EQ(executed, (std::vector<uint32_t>{0x100, 0x200, 0x264, 0x2C8, 0x32C, 0x390, 0x200, 0x264}));
    EXPECT_EQ(Cpu().ESP & 0xFFFF, 0xFFF4u) << "two entries, three words each";
}

TEST_F(CacheLoop, WithInterruptsDisabledTheHoldoffDoesNotCountDown) {
    Bus().pendingVector = 8;
    StartAt(0x100);
    Cpu().IntHoldoff = 400;
    Cpu().Execute(9);
    EXPECT_EQ(executed.size(), 3u);
    EXPECT_EQ(Cpu().IntHoldoff, 400);
    EXPECT_EQ(Cpu().IntShadow, 0) << "the first run spent the shadow: it holds back one instruction only";
}

// A two-instruction run whose first instruction calls Helper; each
// instruction stores its InstrInfo (length 2, the offset of its NOP slot).
void EmitTwoInstructions(uint8_t* start, void (*helper)() noexcept) {
    for (int i = 0; i < 2; ++i) {
        uint8_t* info = EmitCursor;
        EmitMovMem32Imm32(LowAddress(&cells->InstrInfo), 0);
        EmitAddMem32Imm32(LowAddress(&cpu->EIP), 2);
        if (i == 0) EmitCallRel(HelperVeneer(helper, tHelperKind::NoArguments));
        const auto slot = static_cast<uint32_t>(EmitCursor - start);
        const uint32_t value = (slot << 16) | 2;
        std::memcpy(EmitWritable(info + 6), &value, 4); // the immediate of the 10-byte store
        EmitNop();
    }
    EmitAddMem32Imm32(LowAddress(&cpu->EIP), static_cast<uint32_t>(-4)); // the plan's step follows
}

// The handlers act only once armed: the translator's own execution of a new
// run is not what these tests watch, the loop's call of a cached run is.
bool armed = false;

uint32_t stoppedAt = 0;
extern "C" void StopFromHandler() noexcept {
    if (armed) stoppedAt = cpu->StopSlice();
}

// Translates the run at 0x100 without acting, then arms its handler and
// starts there again.
void TranslateThenArm(X86Core& core) {
    armed = false;
    core.StartAt(0x100);
    core.cpu->Execute(3);
    core.StartAt(0x100);
    core.cpu->StopSlice();
    armed = true;
}

TEST_F(CacheLoop, StopSliceFromAHandlerEndsTheRunAfterItsInstruction) {
    plans[0x100].body = [](uint8_t* start) { EmitTwoInstructions(start, &StopFromHandler); };
    TranslateThenArm(core_);
    Cpu().Execute(100);
    EXPECT_EQ(stoppedAt, 0x102u) << "the instruction after the one that stopped";
    EXPECT_EQ(Cpu().EIP, 0x102u) << "the second instruction did not run";
    EXPECT_EQ(Cpu().SliceCycles, 3) << "the run's cycles are still charged";
    const tCPU_CacheEntry* entry = CodeCache_EntryAt(0x100);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Code, Stub()) << "translated again when next reached";
}

bool ranAfterThrow = false;
extern "C" void ThrowingHandler() noexcept {
    if (!armed) return;
    CPU86_Guarded([] { throw std::runtime_error("port handler failed"); });
    ranAfterThrow = true;
}

TEST_F(CacheLoop, AnExceptionInAHandlerIsRethrownByExecuteAfterTheLoop) {
    plans[0x100].body = [](uint8_t* start) { EmitTwoInstructions(start, &ThrowingHandler); };
    TranslateThenArm(core_);
    ranAfterThrow = false;
    EXPECT_THROW(Cpu().Execute(100), std::runtime_error);
    EXPECT_TRUE(ranAfterThrow) << "the helper returned into emitted code normally";
    EXPECT_EQ(Cpu().EIP, 0x102u);
    EXPECT_EQ(x86_inside_run, 0);
    EXPECT_NO_THROW(Cpu().Execute(3)) << "the error is reported once";
}

TEST_F(CacheLoop, WithoutATranslatorTheCoreStopsWithAFault) {
    CPU86_SetTranslator(nullptr);
    StartAt(0x100);
    Cpu().Execute(100);
    EXPECT_TRUE(cpuHasFault(Cpu()));
    cpuClearFault(Cpu());
}

// ---- Pages ----------------------------------------------------------------------------------

TEST_F(CacheLoop, BoundPagesMarkTheirKBsWithinInstalledMemory) {
    Use(2); // 4 KB per page
    StartAt(0x1100);
    Cpu().Execute(3);
    const auto marked = [&](uint32_t kb) { return (Bus().pageFlags[kb] & pfTranslatedCode) != 0; };
    for (uint32_t kb = 0; kb < 8; ++kb) EXPECT_EQ(marked(kb), kb >= 4) << "KB " << kb;
    const auto pagesInUse = [] {
        int count = 0;
        for (uint32_t i = 0; i < CodeCache_Geometry().PageCount; ++i) count += CodeCache_Page(i)->InUse != 0;
        return count;
    };
    // The record's InvalidateCode binds the current instruction's page again
    // at once, so the current entry always lies in a page in use.
    StartAt(0x2100);
    Cpu().InvalidateCode(-1);
    EXPECT_EQ(pagesInUse(), 1);
    for (uint32_t kb = 0; kb < 16; ++kb) EXPECT_EQ(marked(kb), kb >= 8 && kb < 12) << "KB " << kb;
    // Freeing every page clears every mark.
    CodeCache_InvalidateKB(-1);
    EXPECT_EQ(pagesInUse(), 0);
    for (uint32_t kb = 0; kb < 64; ++kb) EXPECT_FALSE(marked(kb)) << "KB " << kb;
    Use(0);
}

TEST_F(CacheLoop, ARunOverAPageEndMarksTheNextRangeWhenItIsBound) {
    plans[0x3FE].length = 6;
    StartAt(0x3FE);
    Cpu().Execute(6);
    ASSERT_EQ(executed.size(), 2u);
    EXPECT_EQ(executed[1], 0x404u);
    const tCPU_CacheEntry* head = CodeCache_EntryAt(0x3FE);
    for (uint32_t a = 0x400; a < 0x404; ++a) EXPECT_EQ(CodeCache_EntryAt(a)->Head, head) << std::hex << a;
    EXPECT_EQ(CodeCache_EntryAt(0x404)->Head, CodeCache_EntryAt(0x404));
}

TEST_F(CacheLoop, CodeAboveInstalledMemoryIsFoundByPageSearch) {
    StartAt(0x20000);
    Cpu().Execute(3);
    StartAt(0x100);
    Cpu().StopSlice();
    Cpu().Execute(3);
    StartAt(0x20000);
    Cpu().StopSlice();
    Cpu().Execute(3);
    EXPECT_EQ(translated, (std::vector<uint32_t>{0x20000, 0x100}));
    EXPECT_NE(CodeCache_FindPage(0x20000), nullptr);
}

TEST_F(CacheLoop, PagesAreReplacedRoundRobin) {
    // 64 pages of 1 KB; 65 ranges above installed memory.
    for (uint32_t r = 0; r <= 64; ++r) {
        StartAt(0x100000 + r * 1024);
        Cpu().StopSlice();
        Cpu().Execute(3);
    }
    EXPECT_EQ(CodeCache_FindPage(0x100000), nullptr) << "the oldest range went first";
    EXPECT_NE(CodeCache_FindPage(0x100000 + 1024), nullptr);
    EXPECT_EQ(CodeCache_FindPage(0x100000 + 64 * 1024), CodeCache_Page(0));
}

TEST_F(CacheLoop, AfterInvalidatingEverythingTheNextStepBindsAfresh) {
    StartAt(0x100);
    Cpu().Execute(3);
    Cpu().InvalidateCode(-1);
    Cpu().Execute(3);
    EXPECT_EQ(translated, (std::vector<uint32_t>{0x100, 0x104}));
    Cpu().InvalidateCode(-1);
    StartAt(0x100);
    Cpu().Execute(3);
    EXPECT_EQ(translated.size(), 3u) << "0x100 translated again";
}

TEST_F(CacheLoop, InvalidatingOneKBFreesOnlyThePageThatMapsIt) {
    for (uint32_t addr : {0x100u, 0x2100u}) {
        StartAt(addr);
        Cpu().StopSlice();
        Cpu().Execute(3);
    }
    StartAt(0x100);
    Cpu().InvalidateCode(8);
    EXPECT_EQ(CodeCache_FindPage(0x2100), nullptr);
    EXPECT_EQ(Bus().pageFlags[8] & pfTranslatedCode, 0);
    EXPECT_NE(CodeCache_FindPage(0x100), nullptr);
    EXPECT_EQ(cells->CurPage, CodeCache_FindPage(0x100))
        << "the current page was freed: CS:EIP looked up at once";
    Cpu().Execute(3);
    EXPECT_EQ(translated, (std::vector<uint32_t>{0x100, 0x2100})) << "0x100's run survived";
}

TEST(CacheStubs, TheThreeStubsCanBeToldApart) {
    const void* stubs[] = {reinterpret_cast<const void*>(&CodeCache_TranslateStub),
                           reinterpret_cast<const void*>(&CodeCache_WrittenStub),
                           reinterpret_cast<const void*>(&CodeCache_RetryStub)};
    EXPECT_NE(stubs[0], stubs[1]);
    EXPECT_NE(stubs[0], stubs[2]);
    EXPECT_NE(stubs[1], stubs[2]);
}

// ---- Writes into translated code ------------------------------------------------------------

TEST_F(CacheLoop, DebuggerWritesDropARunOnlyWhenTheByteChanges) {
    Bus().ram[0x102] = 0x90;
    StartAt(0x100);
    Cpu().Execute(3);
    tCPU_CacheEntry* head = CodeCache_EntryAt(0x100);
    tCPU_CacheEntry* inner = CodeCache_EntryAt(0x102);
    ASSERT_EQ(inner->Head, head);
    const void* code = head->Code;
    EXPECT_TRUE(Cpu().DebugWriteByte(0x102, 0x90, false));
    EXPECT_EQ(head->Code, code) << "an equal value changes nothing";
    EXPECT_TRUE(Cpu().DebugWriteByte(0x102, 0x91, false));
    EXPECT_EQ(Bus().ram[0x102], 0x91);
    EXPECT_EQ(head->Code, Stub());
    EXPECT_EQ(inner->Head, inner);
    EXPECT_EQ(inner->Code, Stub()) << "a debugger write does not mark the byte written";
}

TEST_F(CacheLoop, AGuestWriteMarksTheByteWritten) {
    StartAt(0x100);
    Cpu().Execute(3);
    tCPU_CacheEntry* head = CodeCache_EntryAt(0x100);
    tCPU_CacheEntry* inner = CodeCache_EntryAt(0x103);
    CodeCache_DropWritten(*inner, tCodeWriteKind::Guest);
    EXPECT_EQ(head->Code, Stub());
    EXPECT_EQ(inner->Code, reinterpret_cast<const void*>(&CodeCache_WrittenStub));
    EXPECT_EQ(inner->Head, inner);
}

bool pageInUseInside = false;
extern "C" void RemapFromHandler() noexcept {
    if (!armed) return;
    cpu->InvalidateCode(0);
    pageInUseInside = CodeCache_FindPage(0x100) != nullptr;
}

TEST_F(CacheLoop, AnInvalidationFromInsideARunWaitsForTheLoopsNextStep) {
    plans[0x100].body = [](uint8_t* start) { EmitTwoInstructions(start, &RemapFromHandler); };
    TranslateThenArm(core_);
    executed.clear();
    translated.clear();
    Cpu().Execute(100);
    armed = false;
    EXPECT_TRUE(pageInUseInside) << "the page stays bound under the running code";
    ASSERT_GE(executed.size(), 2u);
    EXPECT_EQ(executed[0], 0x100u);
    EXPECT_EQ(executed[1], 0x102u) << "the run ended after the instruction that remapped";
    ASSERT_FALSE(translated.empty());
    EXPECT_EQ(translated[0], 0x102u) << "and the loop went on from a fresh page";
}

} // namespace
