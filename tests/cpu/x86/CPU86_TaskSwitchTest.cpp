// The hardware task switch, called as far JMP, CALL, IRET and task gates
// call it, on TSSs laid out in a GDT in guest RAM: what is saved into the
// old task and loaded from the new, the busy bits and the back link, the
// refusals that change nothing, and a new task whose segments cannot be
// loaded, which ends in one #TS the loop delivers.
#include "cpu/x86/CPU86_TaskSwitch.h"
#include "cpu/x86/CPU86_Console.h"
#include "cpu/x86/CPU86_Interrupts.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_PortIO.h"
#include "cpu/x86/CPU86_Trace.h"
#include "cpu/x86/CPU86_WriteEFLAGS.h"
#include "support/X86ProtectedFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace velmoran::x86 {
namespace {

using test::tX86Task;
using test::X86Descriptor;
using test::X86TssDescriptor;
constexpr uint8_t kG = test::kX86Granular, kBig = test::kX86Big;

std::vector<std::string> consoleLines;
std::vector<uint16_t> deliveredVectors;

// The machine's interrupt hook: records each delivery and answers it as
// handled, so a delivery is seen whatever the IDT holds.
struct tHookHost {
    bool CallSoftInt(uint16_t n, uint32_t, int32_t& cycles, bool*, bool) {
        deliveredVectors.push_back(n);
        cycles = 0;
        return true;
    }
};

constexpr uint16_t kCode32 = 0x08, kData32 = 0x10, kCode16 = 0x18, kData16 = 0x20;
constexpr uint16_t kTssA = 0x28, kTssB = 0x30, kTss16 = 0x38, kLdt = 0x40, kNotPresentData = 0x48;
constexpr uint16_t kCode3 = 0x53, kData3 = 0x5B;
constexpr uint32_t kTssABase = 0x20000, kTssBBase = 0x21000, kTss16Base = 0x22000, kLdtBase = 0x23000;

class X86TaskSwitch : public test::X86ProtectedMachine {
protected:
    tHookHost host;

    void SetUp() override { Prepare(&CPU86_CreateI386, kTssA); }

    // The GDT below on Factory's model, flat ring-0 segments loaded, and TR
    // on Running (by LTR).
    void Prepare(tCPU86State* (*factory)(), uint16_t running) {
        BootProtected(factory);
        cpu->CallSoftInt =
            tMethod<bool(uint16_t, uint32_t, int32_t&, bool*, bool)>::bind<&tHookHost::CallSoftInt>(&host);
        PutGdt(kCode32, X86Descriptor(0, 0xFFFFF, 0x9A, kG | kBig));
        PutGdt(kData32, X86Descriptor(0, 0xFFFFF, 0x92, kG | kBig));
        PutGdt(kCode16, X86Descriptor(0x40000, 0xFFFF, 0x9A));
        PutGdt(kData16, X86Descriptor(0x50000, 0xFFFF, 0x92));
        PutGdt(kTssA, X86TssDescriptor(kTssABase, 0x67, true));
        PutGdt(kTssB, X86TssDescriptor(kTssBBase, 0x67 + 0x2000 / 8, true));
        PutGdt(kTss16, X86TssDescriptor(kTss16Base, 0x2B, false));
        PutGdt(kLdt, X86Descriptor(kLdtBase, 0x1F, 0x82));
        PutGdt(kNotPresentData, X86Descriptor(0, 0xFFFF, 0x12));
        PutGdt(kCode3, X86Descriptor(0, 0xFFFFF, 0xFA, kG | kBig));
        PutGdt(kData3, X86Descriptor(0, 0xFFFFF, 0xF2, kG | kBig));
        EnterProtected(kCode32, kData32, kData32, 0x1234, 0x7000);
        x86::cells->OpTemp[0] = kData32;
        ASSERT_TRUE(CPU86_LoadFS());
        ASSERT_TRUE(CPU86_LoadGS());
        LoadTaskRegister(running);
        // The running task's registers, which the switch saves into TSS A.
        cpu->EAX = 0xA0A0A0A0;
        cpu->ECX = 0xA1;
        cpu->EDI = 0xA7;
        cpu->EFLAGS = 0x202;
        consoleLines.clear();
        deliveredVectors.clear();
        SetConsoleServices([](const std::string& line) { consoleLines.push_back(line); }, [](bool) {});
    }

    void TearDown() override {
        SetConsoleServices(nullptr, nullptr);
        cpu->CallSoftInt = {};
        test::X86ProtectedMachine::TearDown();
    }

    // A flat 32-bit ring-0 task at EIP 5000h.
    static tX86Task FlatTask() {
        tX86Task t;
        t.eip = 0x5000;
        t.general[0] = 0xB0B0B0B0; // EAX
        t.general[4] = 0x6000;     // ESP
        t.general[7] = 0xB7;       // EDI
        for (uint16_t& s : t.segments) s = kData32;
        t.segments[1] = kCode32;
        return t;
    }
    // TR straight from a GDT entry that is already busy, as LTR left it.
    void LoadTaskRegisterRaw(uint16_t selector) {
        tDescriptorTable table = dtNone;
        ASSERT_TRUE(CPU86_LoadDescriptor(selector, cpu->TR, table, {}));
        cpu->TR.DPL = 3;
    }
    void PutTask(uint32_t at, const tX86Task& t, bool is32 = true) { test::X86PutTss(Ram(), at, t, is32); }

    // What the far transfers and the task gates hand over: the new TSS's
    // descriptor as decoded from the GDT.
    bool Switch(uint16_t selector, tCPU86TaskReason reason) {
        tCPU86SegReg tss;
        tDescriptorTable table = dtNone;
        EXPECT_TRUE(CPU86_LoadDescriptor(selector, tss, table, {}));
        return CPU86_TaskSwitch(cpu->TR, tss, reason);
    }
    uint32_t Tss32(uint32_t base, uint32_t offset) const { return Dword(base + offset); }
    static constexpr uint8_t kAvailable32 = 0x89, kBusy32 = 0x8B;
};

TEST_F(X86TaskSwitch, JumpToATssWithLimit66hRaisesTSAndChangesNothing) {
    PutGdt(kTssB, X86TssDescriptor(kTssBBase, 0x66, true));
    PutTask(kTssBBase, FlatTask());
    std::vector<uint8_t> before(Ram() + kTssABase, Ram() + kTssABase + 104);
    const tCPU86State saved = *cpu;
    cells->InstrInfo = 0x8000 | 7; // a 32-bit far JMP of 7 bytes switches

    EXPECT_TRUE(Switch(kTssB, tCPU86TaskReason::Jump));
    EXPECT_EQ(Pending(), 10);
    EXPECT_EQ(cells->PendingError, kTssB);
    EXPECT_EQ(std::vector<uint8_t>(Ram() + kTssABase, Ram() + kTssABase + 104), before) << "nothing saved";
    EXPECT_EQ(GdtAccess(kTssA), kBusy32);
    EXPECT_EQ(GdtAccess(kTssB), kAvailable32);
    EXPECT_EQ(cpu->TR.Selector, kTssA);
    EXPECT_EQ(cpu->EIP, saved.EIP - 7) << "back on the JMP, which raises the fault";
    EXPECT_EQ(cpu->EAX, saved.EAX);
    EXPECT_EQ(cpu->CS.Selector, kCode32);
    EXPECT_EQ(cpu->CR0, saved.CR0) << "TS stays as it was";
    EXPECT_EQ(cpu->CPL, 0);
}

TEST_F(X86TaskSwitch, AnOldTssTooShortToSaveIntoKeepsTheOldTaskCurrent) {
    // The running task's TSS ends inside its save area: the save fails at ES.
    PutGdt(kTssA, X86TssDescriptor(kTssABase, 0x50, true, true));
    LoadTaskRegisterRaw(kTssA);
    PutTask(kTssBBase, FlatTask());
    cells->InstrInfo = 0x8000 | 7;
    EXPECT_TRUE(Switch(kTssB, tCPU86TaskReason::Jump));
    EXPECT_EQ(Pending(), 13) << "the write beyond the limit";
    EXPECT_EQ(cpu->TR.Selector, kTssA);
    EXPECT_EQ(cpu->EIP, 0x1234u - 7);
    EXPECT_EQ(cpu->EAX, 0xA0A0A0A0u);
    EXPECT_EQ(GdtAccess(kTssA), kBusy32) << "not released";
    EXPECT_EQ(GdtAccess(kTssB), kAvailable32);
    EXPECT_EQ(cpu->CPL, 0);
}

TEST_F(X86TaskSwitch, CallNestsTheTaskAndIRetReturnsToIt) {
    PutTask(kTssBBase, FlatTask());
    ASSERT_TRUE(Switch(kTssB, tCPU86TaskReason::Call));
    EXPECT_EQ(Pending(), -1);
    // The old task's registers are in its TSS.
    EXPECT_EQ(Tss32(kTssABase, 0x28), 0xA0A0A0A0u);
    EXPECT_EQ(Tss32(kTssABase, 0x44), 0xA7u);
    EXPECT_EQ(Tss32(kTssABase, 0x20), 0x1234u);
    EXPECT_EQ(Tss32(kTssABase, 0x24) & 0xFFF, 0x202u);
    EXPECT_EQ(Tss32(kTssABase, 0x4C), kCode32);
    EXPECT_EQ(Tss32(kTssABase, 0x5C), kData32) << "GS";
    // The new task runs, nested: back link, NT, both busy.
    EXPECT_EQ(cpu->TR.Selector, kTssB);
    EXPECT_EQ(cpu->EIP, 0x5000u);
    EXPECT_EQ(cpu->EAX, 0xB0B0B0B0u);
    EXPECT_EQ(cpu->ESP, 0x6000u);
    EXPECT_EQ(Word(kTssBBase), kTssA);
    EXPECT_NE(cpu->EFLAGS & 0x4000, 0u) << "NT";
    EXPECT_EQ(GdtAccess(kTssA), kBusy32);
    EXPECT_EQ(GdtAccess(kTssB), kBusy32);
    EXPECT_EQ(cpu->TR.Flags & dfBusy, 0u) << "TR's own copy carries the available type";

    // IRET with NT: back to the linked task.
    cpu->EAX = 0xB1;
    ASSERT_TRUE(Switch(Word(kTssBBase), tCPU86TaskReason::IRet));
    EXPECT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->TR.Selector, kTssA);
    EXPECT_EQ(cpu->EIP, 0x1234u);
    EXPECT_EQ(cpu->EAX, 0xA0A0A0A0u);
    EXPECT_EQ(cpu->EFLAGS & 0x4000, 0u) << "the caller was not nested";
    EXPECT_EQ(GdtAccess(kTssB), kAvailable32) << "the nested task is free again";
    EXPECT_EQ(GdtAccess(kTssA), kBusy32);
    EXPECT_EQ(Tss32(kTssBBase, 0x24) & 0x4000, 0u) << "saved with NT clear";
    EXPECT_EQ(Tss32(kTssBBase, 0x28), 0xB1u);
}

TEST_F(X86TaskSwitch, JumpReleasesTheOldTaskWithoutNesting) {
    PutTask(kTssBBase, FlatTask());
    ASSERT_TRUE(Switch(kTssB, tCPU86TaskReason::Jump));
    EXPECT_EQ(Pending(), -1);
    EXPECT_EQ(GdtAccess(kTssA), kAvailable32);
    EXPECT_EQ(GdtAccess(kTssB), kBusy32);
    EXPECT_EQ(Word(kTssBBase), 0) << "no back link";
    EXPECT_EQ(cpu->EFLAGS & 0x4000, 0u);
}

TEST_F(X86TaskSwitch, TheNewTaskRunsAtItsCodeLevelWithItsLdt) {
    tX86Task t = FlatTask();
    t.segments[1] = kCode3;
    t.segments[2] = kData3;
    t.segments[3] = kData3;
    t.segments[0] = 0x0C | 3; // ES from the LDT's entry 1
    t.ldt = kLdt;
    std::memcpy(Ram() + kLdtBase + 8, X86Descriptor(0x60000, 0xFFFF, 0xF2).data(), 8);
    PutTask(kTssBBase, t);
    ASSERT_TRUE(Switch(kTssB, tCPU86TaskReason::Jump));
    EXPECT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->CPL, 3);
    EXPECT_EQ(cpu->LDTR.Selector, kLdt);
    EXPECT_EQ(cpu->ES.Base, 0x60000u);
    EXPECT_EQ(cpu->SS.Selector, kData3);
}

TEST_F(X86TaskSwitch, ATaskWithAnotherCR3TakesItAndEmptiesTheTranslationCaches) {
    tX86Task t = FlatTask();
    t.cr3 = 0x7000;
    PutTask(kTssBBase, t);
    cpu->CR3 = 0x3000;
    // Slot 7 belongs to no segment register: only a whole flush empties it.
    CPU86_FastCaches->ReadByte[7] = {0x40, 0x40};
    ASSERT_TRUE(Switch(kTssB, tCPU86TaskReason::Jump));
    EXPECT_EQ(cpu->CR3, 0x7000u);
    EXPECT_EQ(CPU86_FastCaches->ReadByte[7].Tag, kFastTagEmpty);
    EXPECT_EQ(Tss32(kTssABase, 0x1C), 0u) << "CR3 is not saved";
}

// A stand-in for the page walk: under CR3 7000h the KB at linear 30000h
// lies at physical 40000h; everything else maps to itself.
bool MapByCR3(uint32_t& addr, tCPU86Walk) {
    if (cpu->CR3 == 0x7000 && (addr >> 10) == (0x30000 >> 10)) addr += 0x10000;
    return true;
}

TEST_F(X86TaskSwitch, TheNewTaskSeesItsAddressSpaceAtOnce) {
    tX86Task t = FlatTask();
    t.cr3 = 0x7000;
    PutTask(kTssBBase, t);
    Ram()[0x30010] = 0x11;
    Ram()[0x40010] = 0x22;
    CPU86_PageTranslate = &MapByCR3;
    CPU86_PagingOn = kCpuTrue;
    uint8_t value = 0;
    ASSERT_TRUE(CPU86_ReadByte(&cpu->DS, 0x30010, &value));
    EXPECT_EQ(value, 0x11);
    ASSERT_TRUE(Switch(kTssB, tCPU86TaskReason::Jump));
    ASSERT_TRUE(CPU86_ReadByte(&cpu->DS, 0x30010, &value));
    EXPECT_EQ(value, 0x22);
}

TEST_F(X86TaskSwitch, A16BitTssKeepsCR3AndClearsFsAndGs) {
    tX86Task t;
    t.eip = 0x12345;  // only IP is kept
    t.eflags = 0x4D7; // flags of the low word, NT clear
    t.general[0] = 0xFFFF1111;
    t.general[4] = 0x0800;
    t.segments[0] = t.segments[2] = t.segments[3] = kData16;
    t.segments[1] = kCode16;
    PutTask(kTss16Base, t, false);
    cpu->CR3 = 0x3000;
    const uint32_t fsBase = cpu->FS.Base;
    cpu->TraceMask = emTaskSwitch;
    ASSERT_TRUE(Switch(kTss16, tCPU86TaskReason::Jump));
    cpu->TraceMask = 0;
    EXPECT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->CR3, 0x3000u);
    EXPECT_EQ(cpu->FS.Selector, 0);
    EXPECT_EQ(cpu->GS.Selector, 0);
    EXPECT_EQ(cpu->FS.Base, fsBase) << "the descriptor stays";
    EXPECT_EQ(cpu->EIP, 0x2345u);
    EXPECT_EQ(cpu->EAX, 0x1111u) << "AX zero-extended";
    EXPECT_EQ(cpu->ESP, 0x0800u);
    EXPECT_EQ(cpu->EFLAGS & 0xFFFF, 0x4D7u);
    EXPECT_EQ(cpu->CS.Base, 0x40000u);
    EXPECT_EQ(cpu->DS.Base, 0x50000u);
    EXPECT_EQ(cells->StackSize32, 0) << "a 16-bit stack";
    EXPECT_EQ(GdtAccess(kTss16), 0x83) << "busy 16-bit TSS";
    ASSERT_EQ(consoleLines.size(), 1u);
    EXPECT_EQ(consoleLines[0].rfind("[TRACE] Task Switch 32->16 (0028->0038) (0008:00001234", 0), 0u)
        << consoleLines[0];
}

TEST_F(X86TaskSwitch, On286TasksOf16BitTssNestAndReturn) {
    constexpr uint16_t kTss16B = 0x68;
    constexpr uint32_t kTss16BBase = 0x24000;
    Prepare(&CPU86_CreateI286, kTss16);
    PutGdt(kTss16B, X86TssDescriptor(kTss16BBase, 0x2B, false));
    PutGdt(kCode16, X86Descriptor(0x40000, 0xFFFF, 0x9A));
    cpu->EAX = 0xA0A0;
    tX86Task t;
    t.eip = 0x0200;
    t.general[0] = 0xB0B0;
    t.segments[0] = t.segments[2] = t.segments[3] = kData16;
    t.segments[1] = kCode16;
    PutTask(kTss16BBase, t, false);

    ASSERT_TRUE(Switch(kTss16B, tCPU86TaskReason::Call));
    EXPECT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->TR.Selector, kTss16B);
    EXPECT_EQ(cpu->EIP, 0x0200u);
    EXPECT_EQ(cpu->CS.Base, 0x40000u);
    EXPECT_EQ(Word(kTss16BBase), kTss16) << "back link";
    EXPECT_EQ(Word(kTss16Base + 0x12), 0xA0A0) << "AX saved";
    EXPECT_EQ(Word(kTss16Base + 0x0E), 0x1234) << "IP saved";
    EXPECT_NE(cpu->EFLAGS & 0x4000, 0u) << "NT";
    EXPECT_EQ(GdtAccess(kTss16), 0x83);
    EXPECT_EQ(GdtAccess(kTss16B), 0x83);
    EXPECT_NE(cpu->CR0 & 0x8, 0u) << "TS, the 286's MSW has it too";

    ASSERT_TRUE(Switch(kTss16, tCPU86TaskReason::IRet));
    EXPECT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->TR.Selector, kTss16);
    EXPECT_EQ(cpu->EIP, 0x1234u);
    EXPECT_EQ(cpu->EAX & 0xFFFF, 0xA0A0u);
    EXPECT_EQ(GdtAccess(kTss16B), 0x81) << "available again";
    EXPECT_EQ(cpu->EFLAGS & 0x4000, 0u) << "the returning task's own NT, though the 286's mask lacks it";
    EXPECT_EQ(Word(kTss16BBase + 0x10) & 0x4000, 0) << "saved with NT clear";
}

TEST_F(X86TaskSwitch, ABreakStopsTheSwitchBeforeAnythingChanges) {
    PutTask(kTssBBase, FlatTask());
    cpu->BreakMask = emTaskSwitch;
    EXPECT_FALSE(Switch(kTssB, tCPU86TaskReason::Call));
    cpu->BreakMask = 0;
    EXPECT_EQ(Pending(), kBreakEvent);
    EXPECT_EQ(consoleLines, (std::vector<std::string>{"[BREAK] Task Switch 32->32 (0028->0030)"}));
    EXPECT_EQ(cpu->TR.Selector, kTssA);
    EXPECT_EQ(GdtAccess(kTssB), kAvailable32);
    EXPECT_EQ(Tss32(kTssABase, 0x28), 0u) << "nothing saved";
}

TEST_F(X86TaskSwitch, AV86BreakStopsASwitchIntoAV86Task) {
    tX86Task t = FlatTask();
    t.eflags = 0x20002;
    PutTask(kTssBBase, t);
    cpu->BreakMask = emV86Mode;
    EXPECT_FALSE(Switch(kTssB, tCPU86TaskReason::Jump));
    cpu->BreakMask = 0;
    EXPECT_EQ(consoleLines, (std::vector<std::string>{"[BREAK] Switch to Virtual86 Mode"}));
    EXPECT_EQ(cpu->TR.Selector, kTssA);
    EXPECT_EQ(cpu->Mode, cmProtected);
    EXPECT_EQ(cpu->CPL, 0);
}

// Whether an EFLAGS write with VM set enters virtual-8086 mode in this
// build (the mode switches come with their own routines); the record is
// left as it was.
bool EFlagsWritesEnterV86() {
    const tCPU86State saved = *cpu;
    cells->OpTemp[0] = cpu->EFLAGS | 0x20000;
    CPU86_WriteEFLAGS();
    const bool entered = cpu->Mode == cmV86;
    *cpu = saved;
    CPU86_SetCPL(saved.CPL);
    CPU86_InitFaultQueue(kFaultCapacity);
    return entered;
}

TEST_F(X86TaskSwitch, ATaskWithVMSetRunsInV86ModeWithParagraphSegments) {
    if (!EFlagsWritesEnterV86()) GTEST_SKIP() << "EFLAGS writes do not enter virtual-8086 mode in this build";
    tX86Task t;
    t.eip = 0x0100;
    t.eflags = 0x20202;
    t.general[4] = 0xFFFE;
    t.segments[0] = 0x1000; // ES
    t.segments[1] = 0x2000; // CS
    t.segments[2] = 0x3000; // SS
    t.segments[3] = 0x4000; // DS
    t.segments[4] = 0x5000; // FS
    t.segments[5] = 0x6000; // GS
    PutTask(kTssBBase, t);
    ASSERT_TRUE(Switch(kTssB, tCPU86TaskReason::Jump));
    EXPECT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->Mode, cmV86);
    EXPECT_EQ(cpu->CPL, 3);
    EXPECT_EQ(cpu->CS.Base, 0x20000u);
    EXPECT_EQ(cpu->SS.Base, 0x30000u);
    EXPECT_EQ(cpu->DS.Base, 0x40000u);
    EXPECT_EQ(cpu->GS.Base, 0x60000u);
    EXPECT_EQ(cpu->GS.Selector, 0x6000);
    EXPECT_EQ(cpu->EIP, 0x0100u);
}

TEST_F(X86TaskSwitch, DR7LosesItsLocalEnablesAndKeepsTheGlobalOnes) {
    PutTask(kTssBBase, FlatTask());
    cpu->DR[7] = 0x00FF03FF;
    ASSERT_TRUE(Switch(kTssB, tCPU86TaskReason::Jump));
    EXPECT_EQ(cpu->DR[7], 0x00FF02AAu);
}

TEST_F(X86TaskSwitch, TheNewTaskFindsTheFpuUnavailable) {
    PutTask(kTssBBase, FlatTask());
    cpu->CR0 = (cpu->CR0 & ~0xEu) | 0x2; // MP set, TS clear
    cells->FpuUnavailable = cells->FpuWaitUnavailable = 0;
    ASSERT_TRUE(Switch(kTssB, tCPU86TaskReason::Jump));
    EXPECT_NE(cpu->CR0 & 0x8, 0u) << "TS";
    EXPECT_EQ(cells->FpuUnavailable, kCpuTrue) << "an FPU escape raises #NM";
    EXPECT_EQ(cells->FpuWaitUnavailable, kCpuTrue) << "so does WAIT, with MP set";
}

TEST_F(X86TaskSwitch, FailedLoadsInTheNewTaskDeliverOneTSAndNoReset) {
    tX86Task t = FlatTask();
    t.segments[3] = kNotPresentData; // DS: #NP of its own
    t.segments[2] = kCode32;         // SS: not a stack, #GP of its own
    t.ldt = kData32;                 // not an LDT
    PutTask(kTssBBase, t);
    cells->InstrInfo = 0x8000 | 7; // a 32-bit far CALL of 7 bytes switches
    ASSERT_TRUE(Switch(kTssB, tCPU86TaskReason::Call));
    EXPECT_EQ(Pending(), 10);
    EXPECT_EQ(cells->PendingError, kTssB);
    EXPECT_EQ(CPU86_FaultCount(), 1u) << "one #TS, nothing beneath it";
    // The switch completed: the fault belongs to the new task's first
    // instruction.
    EXPECT_EQ(cpu->TR.Selector, kTssB);
    EXPECT_EQ(cpu->EIP, 0x5000u);
    EXPECT_EQ(cpu->DS.Selector, 0);
    EXPECT_EQ(cpu->SS.Selector, 0);
    EXPECT_EQ(cpu->LDTR.Selector, 0);
    EXPECT_EQ(cpu->ES.Selector, kData32) << "the loads after a failure still happen";
    EXPECT_EQ(Word(kTssBBase), kTssA) << "linked";

    DeliverFault();
    EXPECT_EQ(deliveredVectors, (std::vector<uint16_t>{10}));
    EXPECT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->Mode, cmProtected) << "no reset";
    EXPECT_EQ(cpu->TR.Selector, kTssB);
    EXPECT_FALSE(cpuHasFault(*cpu));
}

TEST_F(X86TaskSwitch, TheNewTasksBitmapGuardsItsPorts) {
    tX86Task t = FlatTask();
    t.segments[1] = kCode3;
    t.segments[2] = t.segments[3] = kData3;
    PutTask(kTssBBase, t);
    Ram()[kTssBBase + 104 + (0x60 >> 3)] = 1 << (0x60 & 7);
    ASSERT_TRUE(Switch(kTssB, tCPU86TaskReason::Jump));
    ASSERT_EQ(cpu->CPL, 3);
    const struct {
        uint16_t port;
        int32_t pending;
    } cases[] = {{0x61, -1}, {0x60, 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        CPU86_InitFaultQueue(kFaultCapacity);
        cells->OpTemp[2] = c.port;
        CPU86_InPort8();
        EXPECT_EQ(Pending(), c.pending);
    }
}

} // namespace
} // namespace velmoran::x86
