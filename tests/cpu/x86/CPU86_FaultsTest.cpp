// The fault queue and the trace and break lines, driven as the run-time
// routines drive them: raise, look at the pending event and at what the
// current instruction became, deliver.
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Abort.h"
#include "cpu/x86/CPU86_Console.h"
#include "cpu/x86/CPU86_Interrupts.h"
#include "cpu/x86/CPU86_Trace.h"
#include "cpu/x86/CPU86_XlatState.h"
#include "support/X86Fixture.h"

#include <functional>

using namespace velmoran;
using namespace velmoran::x86;
using velmoran::test::X86Core;

namespace {

// The instruction being executed: 3 bytes (16-bit EIP) ending at 1005h.
constexpr uint32_t kAfterInstruction = 0x1005;
constexpr uint32_t kInstructionStart = 0x1002;

struct tQueueCase {
    const char* name;
    tCPU86Mode mode;
    std::function<void()> act;
    int32_t vector, error; // the pending event afterwards
    uint32_t count;
    uint32_t eip; // the instruction rolled back, or not
};

void PrintTo(const tQueueCase& c, std::ostream* out) { *out << c.name; }

class FaultQueue : public ::testing::TestWithParam<tQueueCase> {
protected:
    X86Core core_;
};

TEST_P(FaultQueue, LeavesThePendingEventAndTheInstructionAsExpected) {
    const tQueueCase& c = GetParam();
    core_.StartAt(kAfterInstruction);
    core_.cpu->Mode = c.mode;
    cells->InstrInfo = kAfterInstruction - kInstructionStart;
    c.act();
    EXPECT_EQ(cells->PendingVector, c.vector);
    EXPECT_EQ(cells->PendingError, c.error);
    EXPECT_EQ(CPU86_FaultCount(), c.count);
    EXPECT_EQ(core_.cpu->EIP, c.eip);
}

void QueueThree() {
    for (int32_t v : {13, 12, 11}) EXPECT_TRUE(CPU86_QueueFault(v, 0, false));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultQueue,
    ::testing::Values(tQueueCase{"RealModeGPCarriesNoErrorCode", cmReal,
                                 [] { EXPECT_TRUE(CPU86_RaiseGP(0x1234)); }, 13, -1, 1, kInstructionStart},
                      tQueueCase{"ProtectedModeGPCarriesTheSelector", cmProtected,
                                 [] { CPU86_RaiseGP(0x1234); }, 13, 0x1234, 1, kInstructionStart},
                      tQueueCase{"AFourthOrdinaryFaultIsRefused", cmProtected,
                                 [] {
                                     QueueThree();
                                     EXPECT_FALSE(CPU86_QueueFault(6, -1, false));
                                 },
                                 11, 0, 3, kAfterInstruction},
                      tQueueCase{"ABreakIsAcceptedOnAFullQueue", cmProtected,
                                 [] {
                                     QueueThree();
                                     EXPECT_TRUE(CPU86_QueueBreak(false));
                                 },
                                 kBreakEvent, -1, 4, kAfterInstruction},
                      tQueueCase{"NestedFaultsOffHideThePendingEvent", cmProtected,
                                 [] {
                                     CPU86_RaiseSS(0x10);
                                     CPU86_FaultsOff();
                                     CPU86_FaultsOff();
                                     CPU86_FaultsOn();
                                 },
                                 -1, -1, 1, kInstructionStart},
                      tQueueCase{"AsManyFaultsOnShowItAgain", cmProtected,
                                 [] {
                                     CPU86_RaiseSS(0x10);
                                     CPU86_FaultsOff();
                                     CPU86_FaultsOff();
                                     CPU86_FaultsOn();
                                     CPU86_FaultsOn();
                                 },
                                 12, 0x10, 1, kInstructionStart},
                      tQueueCase{"KeepLeavesReportingAlone", cmProtected,
                                 [] {
                                     CPU86_RaiseNP(0x20);
                                     CPU86_FaultsOff(true);
                                 },
                                 11, 0x20, 1, kInstructionStart},
                      tQueueCase{"WithReportingOffARaiseChangesNothing", cmProtected,
                                 [] {
                                     CPU86_FaultsOff();
                                     EXPECT_FALSE(CPU86_RaiseGP(0));
                                     CPU86_FaultsOn();
                                 },
                                 -1, -1, 0, kAfterInstruction},
                      tQueueCase{"AUserWriteToAProtectedPageGivesError7", cmProtected,
                                 [] {
                                     CPU86_RaisePFWriteProt(true, 0xDEADB123);
                                     EXPECT_EQ(cpu->CR2, 0xDEADB123u);
                                 },
                                 14, 7, 1, kInstructionStart},
                      tQueueCase{"ASupervisorReadOfAMissingPageGivesError0", cmProtected,
                                 [] { CPU86_RaisePFReadNP(false, 0x1000); }, 14, 0, 1, kInstructionStart},
                      tQueueCase{"ADroppedFaultShowsTheOneBelow", cmProtected,
                                 [] {
                                     CPU86_QueueFault(10, 0x28, false);
                                     CPU86_RaiseDE();
                                     CPU86_PopFault();
                                 },
                                 10, 0x28, 1, kInstructionStart},
                      tQueueCase{"AnOrdinaryFaultOnAFullQueueStillAbortsTheInstruction", cmProtected,
                                 [] {
                                     QueueThree();
                                     EXPECT_TRUE(CPU86_RaiseUD());
                                     EXPECT_TRUE(CPU86_TakeShutdown());
                                 },
                                 6, -1, 4, kInstructionStart},
                      tQueueCase{"ARetranslateRequestLetsTheInstructionComplete", cmReal,
                                 [] { EXPECT_TRUE(CPU86_RequestRetranslate()); }, kRetranslateEvent, -1, 1,
                                 kAfterInstruction}),
    [](const ::testing::TestParamInfo<tQueueCase>& param) { return std::string(param.param.name); });

class Faults : public ::testing::Test {
protected:
    X86Core core_;
};

TEST_F(Faults, ForcedEventsStopTenPastTheCapacity) {
    QueueThree();
    int accepted = 0;
    for (int i = 0; i < 20; ++i) accepted += CPU86_QueueBreak(false) ? 1 : 0;
    EXPECT_EQ(accepted, 10);
    EXPECT_EQ(CPU86_FaultCount(), 13u);
}

TEST_F(Faults, ResetEmptiesTheQueueAndTurnsReportingOn) {
    CPU86_RaiseGP(0);
    CPU86_FaultsOff();
    core_.cpu->Reset();
    EXPECT_EQ(cells->PendingVector, -1);
    EXPECT_EQ(CPU86_FaultCount(), 0u);
    EXPECT_TRUE(CPU86_FaultsReported());
}

TEST_F(Faults, TheInstructionStartWrapsWithinA16BitEIP) {
    core_.StartAt(0x10001);
    cells->InstrInfo = 3;
    EXPECT_EQ(CurrentInstructionStart(), 0x1FFFEu);
    cells->InstrInfo = 0x8000 | 3; // a 32-bit EIP
    EXPECT_EQ(CurrentInstructionStart(), 0xFFFEu);
    // While translating, the translator's own record holds.
    CodeCache_SetTranslating(true);
    Xlat86_InstrStartEIP = 0x4444;
    EXPECT_EQ(CurrentInstructionStart(), 0x4444u);
    CodeCache_SetTranslating(false);
}

TEST_F(Faults, AnAbortEndsTheRunBeingBuilt) {
    Xlat86_BlockContinues = true;
    CPU86_RaiseGP(0);
    EXPECT_FALSE(Xlat86_BlockContinues);
    EXPECT_EQ(cells->CurIndex, kForceLookup);
}

// ---- Delivery of the pseudo-events and of a shutdown -----------------------------------------

int breaks = 0;
std::vector<std::string> consoleLines;

class FaultDelivery : public Faults {
protected:
    void SetUp() override {
        breaks = 0;
        consoleLines.clear();
        SetConsoleServices([](const std::string& line) { consoleLines.push_back(line); },
                           [](bool) { ++breaks; });
    }
    void TearDown() override { SetConsoleServices(nullptr, nullptr); }
};

TEST_F(FaultDelivery, AFullQueueShutsTheProcessorDownInsteadOfDelivering) {
    core_.StartAt(0x1005);
    core_.cpu->EAX = 0x1234;
    QueueThree();
    CPU86_RaiseGP(0);
    DeliverFault();
    EXPECT_EQ(core_.cpu->EIP, 0xFFF0u) << "reset";
    EXPECT_EQ(core_.cpu->CS.Selector, 0xF000);
    EXPECT_EQ(core_.cpu->EAX, 0u);
    EXPECT_EQ(cells->PendingVector, -1);
    EXPECT_EQ(CPU86_FaultCount(), 0u);
}

TEST_F(FaultDelivery, ABreakEndsTheSliceInTheConsole) {
    cells->Budget = cells->Remaining = 100;
    CPU86_Break("Port 60h read", false, true);
    EXPECT_EQ(consoleLines, (std::vector<std::string>{"[BREAK] Port 60h read"}));
    DeliverFault();
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(cells->Remaining, 0);
    EXPECT_EQ(cells->Budget, 0);
    EXPECT_EQ(cells->PendingVector, -1);
}

TEST_F(FaultDelivery, ABreakWithoutQueueingOnlyAbortsWhenAsked) {
    core_.StartAt(kAfterInstruction);
    cells->InstrInfo = kAfterInstruction - kInstructionStart;
    CPU86_Break("x", false, false);
    EXPECT_EQ(core_.cpu->EIP, kAfterInstruction);
    CPU86_Break("x", true, false);
    EXPECT_EQ(core_.cpu->EIP, kInstructionStart);
    EXPECT_EQ(cells->PendingVector, -1);
}

// ---- Trace lines ------------------------------------------------------------------------------

int32_t FakeDisassemble(uint32_t addr, std::string& text, std::string&, std::string&, std::string&,
                        std::string&, std::string&, uint8_t& flags) {
    text = addr == 0x80 + 0x1234 ? "PUSH AX" : "?";
    flags = 0;
    return 1;
}

TEST_F(Faults, TraceLinesNameThePositionAndItsDisassembly) {
    tCPU86State& c = *core_.cpu;
    c.CS.Selector = 0x0008;
    c.CS.Base = 0x80;
    c.EIP = 0x1234;
    std::string line;
    CPU86_TraceTextHere("Stack Fault", line);
    EXPECT_EQ(line, "[TRACE] Stack Fault (0008:00001234 ADD DS:[BX+SI],AL)") << "zeroed memory, disassembled";
    c.Disassemble = &FakeDisassemble;
    CPU86_TraceTextHere("Stack Fault", line);
    EXPECT_EQ(line, "[TRACE] Stack Fault (0008:00001234 PUSH AX)");
    // The instruction-start form steps back over the current instruction and
    // disassembles there, leaving EIP as it was.
    c.EIP = 0x1237;
    cells->InstrInfo = 3;
    CPU86_TraceText("General Protection Fault", line);
    EXPECT_EQ(line, "[TRACE] General Protection Fault (0008:00001234 PUSH AX)");
    EXPECT_EQ(c.EIP, 0x1237u);
    c.EIP = 0xABCDEF12;
    CPU86_TraceTextHere("Task Switch", line);
    EXPECT_EQ(line, "[TRACE] Task Switch (0008:ABCDEF12 ?)") << "upper-case, zero-padded digits";
}

} // namespace
