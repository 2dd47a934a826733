// Interrupt and exception delivery in real mode through the real translator
// and loop: INT n and its vector table, the machine's soft-interrupt hook,
// hardware interrupts and the NMI around HLT, single-step traps, faults
// raised while delivering, and a nasm program that uses its own vector
// table, INT/IRET and far CALL/RETF on the 8086 and the 386.
#include "cpu/x86/CPU86_Interrupts.h"
#include "cpu/x86/CPU86_Console.h"
#include "cpu/x86/CPU86_FarTransfers.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Flags.h"
#include "cpu/x86/CPU86_Trace.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_XlatState.h"
#include "support/X86RoutineFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace velmoran::x86 {
namespace {

// The machine side of interrupts: a controller offering one vector, and the
// script hook the bus would ask.
struct tHost {
    // -1 means no request; vector 0 would be a valid one.
    int32_t pendingIRQ = -1;
    int acknowledged = 0;
    std::function<bool(uint16_t n, int32_t& cycles, bool isEmuInt)> hook;
    std::vector<uint16_t> hookCalls;

    // Without ack the request is only looked at and stays pending; with ack it is counted and
    // withdrawn, so one request cannot be taken twice. That lets a test tell an interrupt that was
    // seen from one that was accepted.
    int32_t GetIRQ(bool ack, uint32_t& address) {
        address = 0;
        const int32_t vector = pendingIRQ;
        if (ack && vector >= 0) ++acknowledged, pendingIRQ = -1;
        return vector;
    }
    bool CallSoftInt(uint16_t n, uint32_t, int32_t& cycles, bool*, bool isEmuInt) {
        // The call is recorded before the hook is consulted, so declined interrupts are listed
        // too. An empty hook declines and leaves cycles alone.
        hookCalls.push_back(n);
        return hook && hook(n, cycles, isEmuInt);
    }
};

class X86Interrupts : public test::X86RealModeMachine {
protected:
    X86Interrupts() { placeDropsTranslations = true; }

    // Hides the fixture's Boot and adds the connection to host, which has to come after the base
    // call. Clearing IRQCheck means a test that wants an interrupt must set both host.pendingIRQ
    // and IRQCheck.
    void Boot(tCPU86State* (*factory)() = &CPU86_CreateI386, bool recompile = true) {
        X86RealModeMachine::Boot(factory, recompile);
        cpu->GetIRQ = tMethod<int32_t(bool, uint32_t&)>::bind<&tHost::GetIRQ>(&host);
        cpu->CallSoftInt =
            tMethod<bool(uint16_t, uint32_t, int32_t&, bool*, bool)>::bind<&tHost::CallSoftInt>(&host);
        cpu->IRQCheck = 0;
    }
    // Writes a real-mode vector entry: offset first, then segment, both low byte first, at n * 4.
    // Vector(0x21, 0x0040, 0x0100) puts 00 01 40 00 at 84h.
    void Vector(uint8_t n, uint16_t cs, uint16_t ip) {
        Place({static_cast<uint8_t>(ip), static_cast<uint8_t>(ip >> 8), static_cast<uint8_t>(cs),
               static_cast<uint8_t>(cs >> 8)},
              n * 4u);
    }
    // The word N places above the stack pointer.
    uint16_t Stacked(int n) const { return Word((cpu->ESP & 0xFFFF) + 2u * n); }
    static int32_t IntCost() { return CPU86_CycleTable.Cost[0xCD][0]; }

    tHost host;
};

// ---- INT n and the vector table ---------------------------------------------------------------

TEST_F(X86Interrupts, Int21PushesFlagsCsIpAndClearsTfIfRfAc) {
    // The 486 is chosen because AC, bit 18 of EFLAGS, first exists there.
    Boot(&CPU86_CreateI486);
    Place({0xCD, 0x21, 0xF4}); // int 21h; hlt
    Place({0xF4}, 0x500);
    Vector(0x21, 0x0040, 0x0100); // handler at linear 500h
    StartAt();
    constexpr uint32_t kAC = 0x40000, kRF = 0x10000, kCF = 1;
    cpu->EFLAGS |= kFlagTF | kFlagIF | kRF | kAC | kCF;
    // Taken after all the bits are set. The 16-bit frame can hold only its lower half, so RF and
    // AC, which lie above bit 15, are checked in the live register and not on the stack.
    const uint32_t before = cpu->EFLAGS;
    RunTo(0x500);
    EXPECT_EQ(cpu->CS.Selector, 0x40);
    EXPECT_EQ(cpu->EIP, 0x100u);
    // A 16-bit frame is three words: IP on top, then CS, then FLAGS, which Stacked(0) to
    // Stacked(2) read in that order.
    EXPECT_EQ(cpu->ESP, kStackTop - 6);
    EXPECT_EQ(Stacked(0), kOrigin + 2) << "IP after the INT";
    EXPECT_EQ(Stacked(1), 0u) << "CS";
    EXPECT_EQ(Stacked(2), before & 0xFFFF) << "FLAGS as they were";
    EXPECT_EQ(cpu->EFLAGS & (kFlagTF | kFlagIF | kRF | kAC), 0u);
    EXPECT_EQ(cpu->EFLAGS & kCF, kCF) << "the other flags stay";
    EXPECT_EQ(Pending(), -1) << "no single-step trap after an INT that cleared TF";
}

TEST_F(X86Interrupts, AnIdtrLimitShortOfTheVectorRaisesGeneralProtection) {
    Boot();
    // The NOP moves the INT off kOrigin, so the pushed IP shows the INT itself and not merely the
    // start of the code.
    Place({0x90, 0xCD, 0x21, 0xF4}); // nop; int 21h; hlt
    Place({0xF4}, 0x600);
    Vector(13, 0, 0x600);
    // Gives 21h a different handler address, so a delivery that ignored the limit would not end at
    // 600h.
    Vector(0x21, 0, 0x700);
    StartAt();
    cpu->IDTR.Limit = 0x83; // 21h * 4 + 3 = 87h lies beyond it
    RunTo(0x600);
    EXPECT_EQ(cpu->EIP, 0x600u) << "#GP's handler";
    EXPECT_EQ(Stacked(0), kOrigin + 1) << "the INT did not happen: its own IP is pushed";
    EXPECT_EQ(cpu->ESP, kStackTop - 6) << "one frame, the #GP's";
}

TEST_F(X86Interrupts, AHookThatHandlesTheInterruptPushesNothingAndCostsItsTimeAndTwoDeliveries) {
    Boot();
    host.hook = [](uint16_t n, int32_t& cycles, bool isEmuInt) {
        cycles = 50;
        // Accepts 13h only as a real INT, so the dispatch below must pass isEmuInt as false to be
        // handled.
        return n == 0x13 && !isEmuInt;
    };
    // A value no dispatch should return, so the check proves that cycles was written.
    int32_t cycles = -1;
    CPU86_DispatchInterrupt(0x13, cycles, tCPU86IntKind::Software, kNoErrorCode, false);
    // The hook's 50 cycles plus twice the table cost of opcode CDh.
    EXPECT_EQ(cycles, 50 + 2 * IntCost());

    Place({0xCD, 0x13, 0xF4}); // int 13h; hlt
    StartAt();
    // No vector is set up for 13h, so reaching the HLT depends on the hook having handled the
    // call.
    RunTo(kOrigin + 2);
    EXPECT_EQ(cpu->EIP, kOrigin + 2) << "past the INT, nowhere else";
    EXPECT_EQ(cpu->ESP, kStackTop) << "nothing pushed";
    EXPECT_EQ(host.hookCalls.front(), 0x13);
}

TEST_F(X86Interrupts, TheEmulatorCallAsksOnlyTheHookAndEndsItsRun) {
    Boot();
    int32_t cycles = -1;
    CPU86_DispatchInterrupt(0x21, cycles, tCPU86IntKind::EmulatorCall, kNoErrorCode, false);
    // cycles went in as -1, so the dispatch itself clears it before asking the hook.
    EXPECT_EQ(cycles, 0) << "unhandled, with a hook that takes no time";
    host.hook = [](uint16_t, int32_t& c, bool isEmuInt) {
        c = 7;
        // Declines the emulator call on purpose: the next check shows that the hook's time still
        // counts and nothing is added for a delivery through the vector table.
        return !isEmuInt;
    };
    CPU86_DispatchInterrupt(0x21, cycles, tCPU86IntKind::EmulatorCall, kNoErrorCode, false);
    EXPECT_EQ(cycles, 7) << "the hook's time only";

    // F1 21h; MOV AX, 1234h; HLT: the run ends after F1, nothing else changes.
    Place({0xF1, 0x21, 0xB8, 0x34, 0x12, 0xF4});
    StartAt();
    // F1h with its byte and the three-byte MOV put the HLT at offset 5.
    RunTo(kOrigin + 5);
    EXPECT_EQ(cpu->ESP, kStackTop);
    EXPECT_EQ(cpu->EAX & 0xFFFF, 0x1234u);
    const tCPU_CacheEntry* entry = CodeCache_EntryAt(kOrigin);
    ASSERT_NE(entry, nullptr);
    // Boot was asked for multi-instruction blocks, so without this rule the entry could also cover
    // the MOV after the two bytes of F1 21h.
    EXPECT_EQ(entry->Length, 2) << "F1 ib is its run's last instruction";
}

TEST_F(X86Interrupts, AFaultARoutineRaisesIsDeliveredThroughItsVector) {
    Boot();
    // The machine's service raises a divide error, as a failing routine does.
    host.hook = [](uint16_t, int32_t&, bool isEmuInt) {
        // The fault is raised from inside the hook, which also reports the call as handled; the
        // pending fault must still win and go through vector 0.
        if (isEmuInt) CPU86_RaiseDE();
        return isEmuInt;
    };
    Place({0x90, 0xF1, 0x05, 0xF4});
    Place({0xF4}, 0x400);
    Vector(0, 0, 0x400);
    StartAt();
    RunTo(0x400);
    EXPECT_EQ(cpu->EIP, 0x400u) << "vector 0";
    // The NOP is one byte, so the F1h instruction starts at offset 1 and counts as not executed.
    EXPECT_EQ(Stacked(0), kOrigin + 1) << "the faulting instruction's IP";
}

// ---- Faults while delivering -------------------------------------------------------------------

TEST_F(X86Interrupts, AFaultWhileDeliveringAFaultIsADoubleFaultAndAThirdResets) {
    Boot(&CPU86_CreateI8086); // its reset vector lies in the 1 MB of RAM
    Place({0xCD, 0x21, 0xF4});
    Place({0xF4}, 0x800);
    Vector(8, 0, 0x800);
    StartAt();
    // The limit is 35, the last byte of vector 8. INT 21h needs bytes up to 87h and raises #GP;
    // vector 13 ends at byte 55, so delivering that faults as well, and the double fault at bytes
    // 32 to 35 just fits.
    cpu->IDTR.Limit = 8 * 4 + 3; // #GP's own vector lies beyond: its delivery faults
    RunTo(0x800);
    EXPECT_EQ(cpu->EIP, 0x800u) << "#DF's handler";
    EXPECT_EQ(cpu->ESP, kStackTop - 6) << "only the double fault's frame";
    EXPECT_EQ(Stacked(0), kOrigin);

    StartAt();
    // F000:FFF0 is F0000h + FFF0h = FFFF0h. The HLT there keeps the processor at the reset address
    // for the checks below.
    Place({0xF4}, 0xFFFF0);      // where the reset lands
    // Now 31, one entry shorter, so vector 8 is out of reach and the third failure resets the
    // processor.
    cpu->IDTR.Limit = 7 * 4 + 3; // now #DF cannot be delivered either
    cpu->Execute(500);
    EXPECT_EQ(cpu->CS.Selector, 0xF000) << "the processor reset";
    EXPECT_EQ(cpu->EIP, 0xFFF0u);
    // The limit set above is gone as well, so this was a full reset and not just a jump to the
    // reset address.
    EXPECT_EQ(cpu->IDTR.Limit, 0xFFFF);
}

// ---- Console events -----------------------------------------------------------------------------

std::vector<std::string> consoleLines;
// Kept outside the fixture, like consoleLines, because the console callbacks are lambdas without
// captures. SetUp therefore has to clear both for each test.
int consoleBreaks = 0;

class X86InterruptConsole : public X86Interrupts {
protected:
    void SetUp() override {
        consoleLines.clear();
        consoleBreaks = 0;
        SetConsoleServices([](const std::string& line) { consoleLines.push_back(line); },
                           [](bool) { ++consoleBreaks; });
    }
    void TearDown() override {
        // Takes the callbacks out before the base class tears down, so later tests do not write
        // into these records.
        SetConsoleServices(nullptr, nullptr);
        cpu->BreakMask = cpu->TraceMask = 0; // the record outlives the test
        X86Interrupts::TearDown();
    }
};

TEST_F(X86InterruptConsole, AnArmedExceptionBreaksBeforeItIsDelivered) {
    Boot();
    Place({0xCD, 0x21, 0xF4});
    Vector(13, 0, 0x600);
    StartAt();
    // Cuts the table below vector 21h, whose last byte is 87h, so the INT raises #GP while vector
    // 13 stays deliverable. An unchanged stack then comes from the break and not from a failed
    // delivery.
    cpu->IDTR.Limit = 0x83;
    cpu->BreakMask = emGeneralProtection;
    // Runs by Execute and not RunTo, because the break is expected to stop on the first
    // instruction.
    cpu->Execute(500);
    EXPECT_EQ(consoleLines, std::vector<std::string>{"[BREAK] General Protection Fault"});
    EXPECT_EQ(consoleBreaks, 1);
    EXPECT_EQ(cpu->EIP, kOrigin) << "stopped on the INT, which raises it again when resumed";
    EXPECT_EQ(cpu->ESP, kStackTop) << "nothing delivered";
}

TEST_F(X86InterruptConsole, AnArmedHardwareInterruptBreaksWithoutBeingAcknowledged) {
    Boot();
    // STI holds interrupts off for one more instruction; the NOPs leave room for the request to be
    // noticed before the HLT.
    Place({0xFB, 0x90, 0x90, 0x90, 0xF4});
    StartAt();
    cpu->BreakMask = emHardwareInterrupt;
    host.pendingIRQ = 0x0A;
    cpu->IRQCheck = kCpuTrue;
    cpu->Execute(500);
    EXPECT_EQ(consoleLines, std::vector<std::string>{"[BREAK] Hardware INT 0Ah"});
    // The request was only looked at, so it is still pending at the controller when the run is
    // resumed.
    EXPECT_EQ(host.acknowledged, 0);
    EXPECT_EQ(cpu->ESP, kStackTop);
}

// ---- Virtual-8086 IRET -------------------------------------------------------------------------

TEST_F(X86Interrupts, IretInVirtual8086ModeNeedsIopl3AndKeepsIt) {
    Boot();
    StartAt();
    constexpr uint32_t kVM = 0x20000, kIOPL3 = 0x3000;
    cpu->Mode = cmV86;
    cpu->EFLAGS = kVM | 0x2;
    // CPU86_IRet is called directly here, so the values the translated code would have left must
    // be set by hand. Zero in both selects the 16-bit form, which matches the three-word frame.
    cells->InstrInfo = 0; // called between instructions
    cells->OpTemp[kFarOperandSizeTemp] = 0;
    const uint16_t frame[3] = {0x1234, 0x0050, 0x0001}; // IP, CS, FLAGS (CF, IOPL 0)
    std::memcpy(Ram() + kStackTop, frame, sizeof frame);
    CPU86_IRet();
    EXPECT_EQ(Pending(), 13) << "IOPL below 3";
    // The fault comes before any pop, so the same frame serves the second attempt below.
    EXPECT_EQ(cpu->ESP, kStackTop);
    ClearPending();
    CPU86_InitFaultQueue(kFaultCapacity);

    cpu->EFLAGS = kVM | kIOPL3 | 0x2;
    CPU86_IRet();
    EXPECT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->EIP, 0x1234u);
    EXPECT_EQ(cpu->CS.Base, 0x500u);
    EXPECT_EQ(cpu->ESP, kStackTop + 6);
    // The popped FLAGS word is 0001h, with IOPL 0. IOPL still reads 3 afterwards, since in
    // virtual-8086 mode IRET does not load it.
    EXPECT_EQ(cpu->EFLAGS & (kVM | kIOPL3 | 1), kVM | kIOPL3 | 1) << "CF popped; IOPL and VM kept";
    // The processor record is used by later tests, which expect real mode.
    cpu->Mode = cmReal;
}

// ---- Hardware interrupts, the NMI and HLT --------------------------------------------------------

TEST_F(X86Interrupts, AnInterruptWhileHaltedReturnsAfterTheHaltPrefixesIncluded) {
    Boot();
    // sti; nop; cs hlt; mov al, 5Ah; hlt
    Place({0xFB, 0x90, 0x2E, 0xF4, 0xB0, 0x5A, 0xF4});
    Place({0xCF}, 0x600); // iret
    Vector(8, 0, 0x600);
    StartAt();
    // The HLT with its CS prefix starts at offset 2, and EIP stays on the prefix while the
    // processor is halted.
    RunTo(kOrigin + 2);
    EXPECT_EQ(cpu->EIP, kOrigin + 2) << "halted on the prefixed HLT";
    host.pendingIRQ = 8;
    cpu->IRQCheck = kCpuTrue;
    RunTo(kOrigin + 6);
    EXPECT_EQ(host.acknowledged, 1);
    EXPECT_EQ(cpu->EAX & 0xFF, 0x5Au) << "IRET came back after the HLT";
    // IRET has already popped the frame, but its words are still in memory below the stack
    // pointer. Offset 4 is 2 for the start of the HLT plus its two bytes.
    EXPECT_EQ(Word(kStackTop - 6), kOrigin + 4) << "the pushed IP is past the HLT and its prefix";
}

TEST_F(X86Interrupts, HardwareInterruptsWaitForTheShadowAndForFourHundredBytes) {
    Boot(&CPU86_CreateI386, false);
    // 300 NOPs, then HLT; the handler counts its entries in BP.
    std::vector<uint8_t> nops(600, 0x90);
    nops.push_back(0xF4);
    Place(nops);
    Place({0x45, 0xCF}, 0x1000); // inc bp; iret
    // The handler has a CS selector of its own, 100h, so the selector alone tells whether the
    // processor is in the handler or in the NOPs.
    Vector(8, 0x100, 0);
    StartAt();
    cpu->EFLAGS |= kFlagIF;
    cpu->IntShadow = kCpuTrue; // as after Reset
    host.pendingIRQ = 8;
    cpu->IRQCheck = kCpuTrue;
    cpu->Execute(1);
    EXPECT_EQ(cpu->CS.Selector, 0x100) << "taken in the first step";
    // A single Execute(1) covers both the instruction the shadow protects and the delivery after
    // it.
    EXPECT_EQ(Stacked(0), kOrigin + 1) << "after the one instruction the shadow lets run first";
    uint32_t steps = 0;
    while (cpu->CS.Selector != 0 && steps < 10) cpu->Execute(1), ++steps;
    // The place IRET returned to. NOPs are one byte each, so the distance from here to the next
    // pushed IP is the number of guest bytes run in between.
    const uint32_t resumed = cpu->EIP;
    host.pendingIRQ = 8;
    cpu->IRQCheck = kCpuTrue;
    while (cpu->CS.Selector == 0 && cpu->EIP < kOrigin + 600) cpu->Execute(1);
    // Only the first entry has run its INC BP; the second has just been delivered.
    EXPECT_EQ(cpu->EBP, 1u);
    EXPECT_GE(Stacked(0) - resumed, 400u) << "at least 400 guest bytes ran before the next";
    EXPECT_LE(Stacked(0) - resumed, 402u);

    // With IF clear the hold-off waits where it is.
    cpu->IntHoldoff = 400;
    cpu->EFLAGS &= ~kFlagIF;
    StartAt();
    cpu->Execute(1);
    cpu->Execute(1);
    EXPECT_EQ(cpu->IntHoldoff, 400);
}

TEST_F(X86Interrupts, TheNmiIsTakenWhateverIfSaysAndTheNextWaitsForIret) {
    Boot(&CPU86_CreateI386, false);
    Place({0xB8, 0x01, 0x00, 0xB8, 0x02, 0x00, 0xF4}); // mov ax, 1; mov ax, 2; hlt
    Place({0x45, 0xCF}, 0x600);                        // inc bp; iret
    Vector(2, 0, 0x600);
    StartAt();
    cpu->EFLAGS &= ~kFlagIF;
    cpu->NMIRequest = kCpuTrue;
    cpu->Execute(1);
    EXPECT_EQ(cpu->EIP, 0x600u);
    // The request flag is cleared on delivery, which lets the test post a second one while the
    // handler is still running.
    EXPECT_EQ(cpu->NMIRequest, kCpuFalse) << "taken and cleared";
    EXPECT_EQ(Stacked(0), kOrigin + 3);
    cpu->NMIRequest = kCpuTrue;
    cpu->Execute(1); // inc bp: the second NMI waits
    EXPECT_EQ(cpu->EIP, 0x601u);
    cpu->Execute(1); // iret, and the waiting NMI is taken at once
    EXPECT_EQ(cpu->EIP, 0x600u);
    EXPECT_EQ(cpu->NMIRequest, kCpuFalse);
    // The second frame holds the same return address as the first, so MOV AX, 2 did not run
    // between the IRET and the second NMI.
    EXPECT_EQ(Stacked(0), kOrigin + 3) << "returning to where the first one left";
}

// The 8086 runs a prefix run of tens of KB in pieces, each a run of its own,
// but nothing comes between the bytes of one instruction: a waiting
// hardware interrupt, a waiting NMI and the single-step trap all come after
// the instruction at the end of the run (ES:, 32,752 LOCK, LODSB), with the
// byte it loaded through ES.
TEST_F(X86Interrupts, NothingComesBetweenThePiecesOfAnInstructionsLongPrefixRun) {
    constexpr uint32_t kCodeSegment = 0x2000, kCode = kCodeSegment << 4;
    enum tWaiting { kHardware, kNmi, kTrap };
    for (const tWaiting waiting : {kHardware, kNmi, kTrap})
        for (const bool recompile : {true, false}) {
            SCOPED_TRACE(std::string(waiting == kHardware ? "hardware interrupt"
                                     : waiting == kNmi    ? "NMI"
                                                          : "single-step trap") +
                         (recompile ? ", in blocks" : ", one instruction a block"));
            Boot(&CPU86_CreateI8086, recompile);
            std::vector<uint8_t> code{0x26};
            code.insert(code.end(), kLongestPrefixRun, 0xF0);
            code.insert(code.end(), {0xAC, 0xF4}); // lodsb; hlt
            // The code ends with the HLT, so size - 1 is its offset and the address right after
            // the LODSB.
            const auto after = static_cast<uint32_t>(code.size() - 1);
            Place(code, kCode);
            Place({0x45, 0xCF}, 0x600); // inc bp; iret
            const uint8_t vector = waiting == kHardware ? 8 : waiting == kNmi ? 2 : 1;
            Vector(vector, 0, 0x600);
            // Only ES points at the byte 'S'. If the override were forgotten between two pieces of
            // the prefix run, LODSB would read through DS and AL would differ.
            cpu->ES.Base = 0x30000;
            Ram()[0x30000] = 'S';
            StartAt();
            cpu->CS.Selector = kCodeSegment;
            // No far jump loads CS here, so the selector and its base must be set together: 2000h
            // << 4 = 20000h.
            cpu->CS.Base = kCode;
            cpu->EIP = 0;
            cpu->EAX = cpu->ESI = cpu->EBP = 0;
            // No shadow is left, so an interrupt could be taken at the very first boundary between
            // pieces; it must be held back by the unfinished instruction alone.
            cpu->IntShadow = 0;
            if (waiting == kHardware) {
                cpu->EFLAGS |= kFlagIF;
                host.pendingIRQ = vector;
                cpu->IRQCheck = kCpuTrue;
            } else if (waiting == kNmi) {
                cpu->NMIRequest = kCpuTrue;
            } else {
                cpu->EFLAGS |= kFlagTF;
            }
            // The handler's selector is 0, which ends the loop. The limit of 10 steps turns a lost
            // interrupt into a failed assertion instead of an endless loop.
            for (int step = 0; step < 10 && cpu->CS.Selector != 0; ++step) cpu->Execute(1);
            ASSERT_EQ(cpu->CS.Selector, 0u);
            EXPECT_EQ(cpu->EIP, 0x600u);
            EXPECT_EQ(Stacked(0), after) << "pushed: the offset after the LODSB";
            EXPECT_EQ(Stacked(1), kCodeSegment);
            EXPECT_EQ(cpu->EAX & 0xFF, static_cast<uint32_t>('S'));
            // LODSB advanced SI exactly once, so no piece repeated the instruction.
            EXPECT_EQ(cpu->ESI, 1u);
        }
}

// ---- Single-step traps -------------------------------------------------------------------------

using X86SingleStep = test::X86OnEachModel<X86Interrupts>;

TEST_P(X86SingleStep, EveryInstructionIsFollowedByATrapAndNoneStaysTranslated) {
    BootModel();
    // mov ax, 1; mov bx, 2; mov cx, 3; hlt
    Place({0xB8, 0x01, 0x00, 0xBB, 0x02, 0x00, 0xB9, 0x03, 0x00, 0xF4});
    Place({0x45, 0xCF}, 0x600); // the trap handler counts in BP
    Vector(1, 0, 0x600);
    StartAt();
    cpu->EFLAGS |= kFlagTF;
    std::vector<uint32_t> trappedAt;
    // Stops only when EIP is at the HLT with the program's CS, that is after the handler for the
    // last MOV has returned. The limit of 40 ends the loop if the traps go wrong.
    for (int i = 0; i < 40 && !(cpu->EIP == kOrigin + 9 && cpu->CS.Selector == 0); ++i) {
        cpu->Execute(1);
        // EIP equals 600h only just after a delivery; the next step moves on to the IRET, so each
        // trap is recorded once.
        if (cpu->EIP == 0x600) trappedAt.push_back(Stacked(0));
    }
    // A trap comes after its instruction, so each pushed IP is the start of the next three-byte
    // MOV, and the last one is the HLT.
    EXPECT_EQ(trappedAt, (std::vector<uint32_t>{kOrigin + 3, kOrigin + 6, kOrigin + 9}));
    EXPECT_EQ(cpu->ECX & 0xFFFF, 3u);
    EXPECT_NE(cpu->EFLAGS & kFlagTF, 0u) << "IRET gave TF back";
    for (uint32_t at : {kOrigin, kOrigin + 3, kOrigin + 6}) {
        const tCPU_CacheEntry* entry = CodeCache_EntryAt(at);
        ASSERT_NE(entry, nullptr);
        // The entry exists but points back at the translate stub: code made for a single step is
        // not kept, so a later run without TF translates again.
        EXPECT_EQ(entry->Code, reinterpret_cast<const void*>(&CodeCache_TranslateStub)) << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, X86SingleStep,
                         ::testing::Values(test::tX86RoutineModel{"I286", &CPU86_CreateI286, true},
                                           test::tX86RoutineModel{"I386", &CPU86_CreateI386, true},
                                           test::tX86RoutineModel{"I386_OneInstructionBlocks",
                                                                  &CPU86_CreateI386, false}),
                         test::X86RoutineModelName);

// ---- Far transfers -----------------------------------------------------------------------------

TEST_F(X86Interrupts, AFarJumpBeyondTheCsLimitRaisesGeneralProtectionFirst) {
    Boot();
    // The operand prefix gives a four-byte offset, 10000h, one above the real-mode limit of FFFFh.
    Place({0x66, 0xEA, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF4}); // jmp dword 0:10000h
    Place({0xF4}, 0x600);
    Vector(13, 0, 0x600);
    StartAt();
    RunTo(0x600);
    EXPECT_EQ(cpu->EIP, 0x600u);
    EXPECT_EQ(Stacked(0), kOrigin);
    EXPECT_EQ(Stacked(1), 0u) << "CS unchanged";
}

TEST_F(X86Interrupts, A32BitIretInRealModeRejectsAnEipAboveFFFFh) {
    Boot();
    Place({0x66, 0xCF}); // iretd
    Place({0xF4}, 0x600);
    Vector(13, 0, 0x600);
    // Three dwords, laid upwards from kStackTop where the IRET starts to pop: EIP one above FFFFh,
    // CS, then EFLAGS.
    const uint32_t frame[3] = {0x10000, 0, 0x2};
    std::memcpy(Ram() + kStackTop, frame, sizeof frame);
    StartAt();
    RunTo(0x600);
    EXPECT_EQ(cpu->EIP, 0x600u);
    // Had the twelve popped bytes stayed popped, ESP would be kStackTop + 6 after the six-byte
    // fault frame.
    EXPECT_EQ(cpu->ESP, kStackTop - 6) << "the IRET's pops were undone, the #GP frame pushed";
}

using X86InterruptProgram = test::X86OnEachModel<X86Interrupts>;

// Addresses in interrupts.asm.
constexpr uint32_t kFirstHlt = 0x172, kDone = 0x179;

TEST_P(X86InterruptProgram, RunsItsOwnVectorTableInterruptsAndFarTransfers) {
    BootModel();
    const std::vector<uint8_t> image = test::LoadX86Image(VELMORAN_X86_INTERRUPTS_IMAGE);
    ASSERT_GT(image.size(), 0x600u);
    // The two stop addresses are written by hand, so they are checked against the image first. If
    // the routine is changed and a HLT moves, this fails at once instead of a run that misses its
    // stop.
    ASSERT_EQ(image[kFirstHlt - kOrigin], 0xF4);
    ASSERT_EQ(image[kDone - kOrigin], 0xF4);
    Place(image);
    StartAt();
    RunTo(kFirstHlt);
    EXPECT_EQ(cpu->EIP, kFirstHlt) << "halted, waiting for the interrupt";
    // Raised only once the program has halted, so the interrupt must wake the HLT, run the
    // program's own handler and return to the code behind it.
    host.pendingIRQ = 8;
    cpu->IRQCheck = kCpuTrue;
    RunTo(kDone);
    EXPECT_EQ(cpu->EIP, kDone);
    EXPECT_EQ(Word(0x900), 0x3333) << "INT 21h's handler ran";
    EXPECT_EQ(Ram()[0x902] & 1, 1) << "IRET gave CF back";
    EXPECT_EQ(Word(0x904), 0x3333) << "INT3";
    EXPECT_EQ(Word(0x906), 0x4444) << "INTO with OF set";
    EXPECT_EQ(Word(0x908), 0u) << "INTO with OF clear falls through";
    EXPECT_EQ(Word(0x90A), 0x5555) << "far CALL into segment 60h and RETF";
    EXPECT_EQ(Word(0x90C), 0x600D) << "far JMP";
    EXPECT_EQ(Word(0x90E), 1u) << "the hardware interrupt's handler";
    EXPECT_EQ(Word(0x910), 1u) << "and back after the HLT";
    // Every INT, far CALL and interrupt frame has been popped again.
    EXPECT_EQ(cpu->ESP, kStackTop);
    EXPECT_EQ(Pending(), -1);
}

INSTANTIATE_TEST_SUITE_P(Models, X86InterruptProgram, ::testing::ValuesIn(test::kX86RoutineModels),
                         test::X86RoutineModelName);

} // namespace
} // namespace velmoran::x86
