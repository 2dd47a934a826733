// Interrupt and exception delivery through the IDT, run through the real
// translator and loop: the frames of same-level, inner-level and
// virtual-8086 entries, the gate checks with their error codes and the EXT
// bit, INT n in virtual-8086 mode with and without VME, double faults and
// the shutdown in protected mode, and a stack that fails the frame.
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_IdtDelivery.h"
#include "cpu/x86/CPU86_Interrupts.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_TssStacks.h"
#include "support/X86ProtectedFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace velmoran::x86 {
namespace {

constexpr uint32_t kIF = 0x200, kVM = 0x20000, kTF = 0x100, kNT = 0x4000;

// The interrupt controller: one vector on offer until it is acknowledged.
struct tController {
    int32_t pending = -1;
    int32_t GetIRQ(bool ack, uint32_t& address) {
        address = 0;
        const int32_t vector = pending;
        if (ack) pending = -1;
        return vector;
    }
};

class X86ProtectedInterrupts : public test::X86ProtectedMachine {
protected:
    static constexpr uint16_t kCode0 = 0x08, kData0 = 0x10, kCode3 = 0x1B, kData3 = 0x23, kTss = 0x28,
                              kAbsentCode = 0x38, kCode16 = 0x40, kConforming = 0x48, kBusyTss2 = 0x50,
                              kAbsentTss = 0x58;
    static constexpr uint32_t kHandlers = 0x1000; // vector v's HLT at 1000h + 16v
    static constexpr uint32_t kTssBase = 0x4000;
    static constexpr uint32_t kRing0Top = 0x7000;
    static constexpr uint32_t kRing3Top = 0x8000;
    static constexpr uint8_t kUserVector = 0x40;

    X86ProtectedInterrupts() { placeDropsTranslations = true; }

    // Flat 1 MB segments at levels 0 and 3, a TSS whose ring-0 stack tops
    // at 7000h, and 32-bit ring-0 interrupt gates for every vector, each
    // leading to its own HLT.
    void Build(tCPU86State* (*factory)() = &CPU86_CreateI386) {
        BootProtected(factory);
        cpu->GetIRQ = tMethod<int32_t(bool, uint32_t&)>::bind<&tController::GetIRQ>(&controller);
        cpu->IRQCheck = 0;
        PutGdt(kCode0, test::X86Descriptor(0, 0xFFFFF, 0x9A, test::kX86Big));
        PutGdt(kData0, test::X86Descriptor(0, 0xFFFFF, 0x92, test::kX86Big));
        PutGdt(kCode3, test::X86Descriptor(0, 0xFFFFF, 0xFA, test::kX86Big));
        PutGdt(kData3, test::X86Descriptor(0, 0xFFFFF, 0xF2, test::kX86Big));
        PutGdt(kAbsentCode, test::X86Descriptor(0, 0xFFFFF, 0x1A, test::kX86Big));
        PutGdt(kCode16, test::X86Descriptor(0, 0xFFFF, 0x9A));
        PutGdt(kConforming, test::X86Descriptor(0, 0xFFFFF, 0x9E, test::kX86Big));
        PutGdt(kBusyTss2, test::X86Descriptor(0x4800, 0x67, 0x8B));
        PutGdt(kAbsentTss, test::X86Descriptor(0x4900, 0x67, 0x09));
        UseTss(kTss, kTssBase, 0x67);
        PutRingStack(0, kData0, kRing0Top);
        for (int v = 0; v < 256; ++v) {
            PutIdt(static_cast<uint8_t>(v), test::X86Gate(Handler(v), kCode0, 0x8E));
            Place({0xF4}, Handler(v));
        }
    }
    static uint32_t Handler(int vector) { return kHandlers + 16u * static_cast<uint32_t>(vector); }

    // Enters the level CS names with its stack, IF set, at the origin.
    void StartAtLevel(uint8_t cpl) {
        if (cpl == 0)
            EnterProtected(kCode0, kData0, kData0, kOrigin, kRing3Top);
        else
            EnterProtected(kCode3, kData3, kData3, kOrigin, kRing3Top);
        cpu->EFLAGS = 0x2 | kIF;
    }

    // Virtual-8086 mode at 0200:0000 on the stack 0500:1000, with DS 50h,
    // ES 60h, FS and GS 70h.
    void StartInV86(uint8_t iopl, bool vme) {
        cpu->CR0 |= 1;
        cpu->CR4 = vme ? 1 : 0;
        CPU86_InitFaultQueue(kFaultCapacity);
        cpu->Mode = cmV86;
        CPU86_SetCPL(3);
        const struct {
            bool (*load)() noexcept;
            uint16_t paragraph;
        } loads[] = {{&CPU86_LoadCS, 0x200}, {&CPU86_LoadSS, 0x500}, {&CPU86_LoadDS, 0x50},
                     {&CPU86_LoadES, 0x60},  {&CPU86_LoadFS, 0x70},  {&CPU86_LoadGS, 0x70}};
        for (const auto& l : loads) {
            cells->OpTemp[0] = l.paragraph;
            ASSERT_TRUE(l.load());
        }
        cpu->EIP = 0;
        cpu->ESP = 0x1000;
        cpu->EFLAGS = 0x2 | kIF | kVM | uint32_t{iopl} << 12;
        cpu->IntShadow = 0;
        cells->CurIndex = kForceLookup;
    }

    void RunToHandler(int vector) { RunTo(Handler(vector)); }
    // The item N places above ESP on the stack at linear 0, Size bytes each.
    uint32_t Stacked(int n, uint32_t size = 4) const {
        const uint32_t at = cpu->SS.Base + cpu->ESP + size * static_cast<uint32_t>(n);
        return size == 4 ? Dword(at) : Word(at);
    }
    void ExpectAtHandler(int vector) {
        EXPECT_EQ(cpu->CS.Selector, kCode0) << "in vector " << vector << "'s handler";
        EXPECT_EQ(cpu->EIP, Handler(vector));
        EXPECT_EQ(cpu->CPL, 0);
        EXPECT_EQ(Pending(), -1);
    }

    tController controller;
};

// ---- Frames -----------------------------------------------------------------------------------

// Ring-3 and ring-0 code: INT 40h, or a MOV DS of the TSS's selector (#GP
// with error code 28h) at 104h.
const std::vector<uint8_t> kIntCode = {0xCD, 0x40, 0xEB, 0xFE};
const std::vector<uint8_t> kFaultCode = {0x66, 0xB8, 0x28, 0x00, 0x8E, 0xD8, 0xEB, 0xFE};

TEST_F(X86ProtectedInterrupts, GatesPushTheFrameOfTheirWidthOnTheStackOfTheTargetLevel) {
    struct tCase {
        const char* name;
        uint8_t cpl;
        bool fault; // #GP(28h) through vector 13, else INT 40h
        uint8_t gateAccess;
        uint32_t itemSize;
        bool inner;
        bool keepsIF;
    } const cases[] = {
        {"32-bit interrupt gate, same level", 0, false, 0x8E, 4, false, false},
        {"32-bit interrupt gate, ring 3 to 0", 3, false, 0xEE, 4, true, false},
        {"32-bit trap gate, ring 3 to 0, IF stays", 3, false, 0xEF, 4, true, true},
        {"16-bit interrupt gate, ring 3 to 0: five words", 3, false, 0xE6, 2, true, false},
        {"16-bit interrupt gate, ring 3 to 0, error code: six words", 3, true, 0x86, 2, true, false},
        {"32-bit interrupt gate, same level, error code", 0, true, 0x8E, 4, false, false},
        {"16-bit trap gate, same level, error code", 0, true, 0x87, 2, false, true},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        Build();
        const int vector = c.fault ? 13 : kUserVector;
        PutIdt(static_cast<uint8_t>(vector), test::X86Gate(Handler(vector), kCode0, c.gateAccess));
        Place(c.fault ? kFaultCode : kIntCode);
        StartAtLevel(c.cpl);
        cpu->EFLAGS |= kNT;
        const uint32_t flagsBefore = cpu->EFLAGS;
        RunToHandler(vector);
        ExpectAtHandler(vector);

        const uint32_t n = c.inner ? 5 : 3;
        const uint32_t items = n + (c.fault ? 1 : 0);
        const uint32_t top = c.inner ? kRing0Top : kRing3Top;
        EXPECT_EQ(cpu->ESP, top - items * c.itemSize);
        EXPECT_EQ(cpu->SS.Selector, kData0);
        int at = 0;
        if (c.fault) {
            EXPECT_EQ(Stacked(at++, c.itemSize), kTss) << "the error code";
        }
        EXPECT_EQ(Stacked(at++, c.itemSize), c.fault ? 0x104u : 0x102u) << "EIP";
        EXPECT_EQ(Stacked(at++, c.itemSize), c.cpl == 3 ? kCode3 : kCode0) << "CS";
        const uint32_t widthMask = c.itemSize == 4 ? 0xFFFFFFFFu : 0xFFFFu;
        EXPECT_EQ(Stacked(at++, c.itemSize), flagsBefore & widthMask) << "EFLAGS";
        if (c.inner) {
            EXPECT_EQ(Stacked(at++, c.itemSize), kRing3Top & widthMask) << "the old ESP";
            EXPECT_EQ(Stacked(at++, c.itemSize), kData3) << "the old SS";
        }
        EXPECT_EQ((cpu->EFLAGS & kIF) != 0, c.keepsIF);
        EXPECT_EQ(cpu->EFLAGS & (kTF | kNT), 0u) << "TF and NT cleared";
    }
}

TEST_F(X86ProtectedInterrupts, AConformingTargetRunsAtTheCallersLevelOnItsStack) {
    Build();
    PutIdt(kUserVector, test::X86Gate(Handler(kUserVector), kConforming, 0xEE));
    Place(kIntCode);
    StartAtLevel(3);
    // The handler at level 3 may not HLT: it faults, and #GP's handler shows where it ran.
    RunToHandler(13);
    ExpectAtHandler(13);
    EXPECT_EQ(cpu->ESP, kRing0Top - 5 * 4 - 4) << "#GP came from ring 3";
    EXPECT_EQ(Stacked(1), Handler(kUserVector)) << "the HLT at level 3 faulted";
    EXPECT_EQ(Stacked(2), kConforming | 3u) << "the conforming CS with the caller's RPL";
    EXPECT_EQ(Stacked(4), kRing3Top - 12) << "the INT's frame went on the ring-3 stack";
}

// ---- Gate checks, error codes and EXT ---------------------------------------------------------

TEST_F(X86ProtectedInterrupts, GateChecksRaiseWithTheGatesErrorCodeAndExtForOutsideEvents) {
    constexpr uint16_t kGateError = kUserVector * 8 + 2;
    struct tCase {
        const char* name;
        bool hardware; // else INT 40h
        uint8_t cpl;
        test::tX86RawDescriptor gate;
        int vector; // the fault delivered; -1: the interrupt itself is
        uint32_t error;
    } const cases[] = {
        {"INT through a DPL 0 gate from CPL 3", false, 3, test::X86Gate(0x1400, kCode0, 0x8E), 13,
         kGateError},
        {"a hardware interrupt through it from CPL 3", true, 3, test::X86Gate(0x1400, kCode0, 0x8E), -1, 0},
        {"INT through a gate not present", false, 0, test::X86Gate(0x1400, kCode0, 0x0E), 11, kGateError},
        {"a hardware interrupt through it", true, 0, test::X86Gate(0x1400, kCode0, 0x0E), 11, kGateError + 1},
        {"INT to a code segment not present", false, 0, test::X86Gate(0x1400, kAbsentCode, 0x8E), 11,
         kAbsentCode},
        {"a hardware interrupt to it", true, 0, test::X86Gate(0x1400, kAbsentCode, 0x8E), 11,
         kAbsentCode + 1},
        {"a gate naming a data segment", true, 0, test::X86Gate(0x1400, kData0, 0x8E), 13, kData0 + 1},
        {"a gate naming a null selector", true, 0, test::X86Gate(0x1400, 0, 0x8E), 13, 1},
        {"a gate to a less privileged level", true, 0, test::X86Gate(0x1400, kCode3, 0x8E), 13,
         (kCode3 & 0xFFFC) + 1},
        {"a call gate in the IDT", true, 0, test::X86Gate(0x1400, kCode0, 0x8C), 13, kGateError + 1},
        {"INT through a call gate", false, 0, test::X86Gate(0x1400, kCode0, 0x8C), 13, kGateError},
        {"a task gate to the busy TSS", false, 0, test::X86Gate(0, kTss, 0x85), 13, kTss},
        {"a task gate to another busy TSS", true, 0, test::X86Gate(0, kBusyTss2, 0x85), 13, kBusyTss2},
        {"a task gate naming an LDT selector", false, 0, test::X86Gate(0, kBusyTss2 | 4, 0x85), 13,
         kBusyTss2 | 4},
        {"a task gate to a TSS not present", false, 0, test::X86Gate(0, kAbsentTss, 0x85), 11, kAbsentTss},
        {"a task gate to a code segment", false, 0, test::X86Gate(0, kCode0, 0x85), 13, kCode0},
        {"a task gate with a null selector", false, 0, test::X86Gate(0, 0, 0x85), 13, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        Build();
        PutIdt(kUserVector, c.gate);
        Place(c.hardware ? std::vector<uint8_t>{0xEB, 0xFE} : kIntCode);
        StartAtLevel(c.cpl);
        if (c.hardware) {
            controller.pending = kUserVector;
            cpu->IRQCheck = 1;
        }
        if (c.vector < 0) {
            RunTo(0x1400);
            EXPECT_EQ(cpu->EIP, 0x1400u) << "delivered";
            EXPECT_EQ(cpu->CS.Selector, kCode0);
            EXPECT_EQ(Stacked(1), kCode3) << "from ring 3";
            continue;
        }
        RunToHandler(c.vector);
        ExpectAtHandler(c.vector);
        EXPECT_EQ(Stacked(0), c.error) << "the error code";
        EXPECT_EQ(Stacked(1), kOrigin) << "the interrupted instruction";
    }
}

TEST_F(X86ProtectedInterrupts, AVectorBeyondTheIdtLimitRaisesWithTheGatesCode) {
    for (const bool hardware : {false, true}) {
        SCOPED_TRACE(hardware ? "hardware" : "INT");
        Build();
        cpu->IDTR.Limit = kUserVector * 8 + 6; // one byte short of the gate
        Place(hardware ? std::vector<uint8_t>{0xEB, 0xFE} : kIntCode);
        StartAtLevel(0);
        if (hardware) {
            controller.pending = kUserVector;
            cpu->IRQCheck = 1;
        }
        RunToHandler(13);
        ExpectAtHandler(13);
        EXPECT_EQ(Stacked(0), kUserVector * 8u + 2 + (hardware ? 1 : 0));
    }
}

// ---- Virtual-8086 mode ------------------------------------------------------------------------

class X86V86Interrupts : public X86ProtectedInterrupts {
protected:
    static constexpr uint32_t kV86Code = 0x2000;    // 0200:0000
    static constexpr uint32_t kV86Handler = 0x2800; // 0280:0000
    static constexpr uint32_t kV86StackTop = 0x6000;

    // INT 40h (or INT3) then a jump to itself; the guest's own vector 40h
    // leads to 0280:0000, which also spins.
    void BuildV86(bool int3 = false) {
        Build(&CPU86_CreateP5);
        // A 32-bit TSS with its I/O map at 88h: the redirection bitmap fills 68h-87h.
        UseTss(kTss, kTssBase, 0x98);
        PutRingStack(0, kData0, kRing0Top);
        *reinterpret_cast<uint16_t*>(TssByte(0x66)) = 0x88;
        Place(int3 ? std::vector<uint8_t>{0xCC, 0xEB, 0xFE}
                   : std::vector<uint8_t>{0xCD, kUserVector, 0xEB, 0xFE},
              kV86Code);
        Place({0xEB, 0xFE}, kV86Handler);
        Place({0x00, 0x00, 0x80, 0x02}, kUserVector * 4u);
        PutIdt(kUserVector, test::X86Gate(Handler(kUserVector), kCode0, 0xEE));
        PutIdt(3, test::X86Gate(Handler(3), kCode0, 0xEE));
    }
    void Redirect(uint8_t vector, bool on) {
        uint8_t& byte = *TssByte(0x68 + vector / 8);
        const auto bit = static_cast<uint8_t>(1 << (vector & 7));
        byte = static_cast<uint8_t>(on ? byte & ~bit : byte | bit);
    }
    void RunSlices(int n) {
        for (int i = 0; i < n; ++i) cpu->Execute(500);
    }

    // The ring-0 handler of Vector entered from the program at 0200:IP.
    void ExpectEnteredFromV86(int vector, uint32_t ip, bool errorCode) {
        ExpectAtHandler(vector);
        EXPECT_EQ(cpu->Mode, cmProtected);
        EXPECT_EQ(cpu->EFLAGS & kVM, 0u);
        EXPECT_EQ(cpu->ESP, kRing0Top - (errorCode ? 40u : 36u));
        int at = errorCode ? 1 : 0;
        const uint32_t expected[] = {ip, 0x200, 0, 0x1000, 0x500, 0x60, 0x50, 0x70, 0x70};
        const char* names[] = {"EIP", "CS", "EFLAGS", "ESP", "SS", "ES", "DS", "FS", "GS"};
        for (int i = 0; i < 9; ++i, ++at) {
            if (i == 2) {
                EXPECT_NE(Stacked(at) & kVM, 0u) << "the pushed EFLAGS has VM";
            } else {
                EXPECT_EQ(Stacked(at), expected[i]) << names[i];
            }
        }
        for (const tCPU86SegReg* data : {&cpu->DS, &cpu->ES, &cpu->FS, &cpu->GS}) {
            EXPECT_EQ(data->Selector, 0);
            EXPECT_GT(data->LowerBound, data->UpperBound) << "unusable";
        }
    }
};

TEST_F(X86V86Interrupts, IntNWithoutVmeGoesThroughTheIdtAtIopl3AndFaultsBelow) {
    BuildV86();
    StartInV86(3, false);
    RunToHandler(kUserVector);
    ExpectEnteredFromV86(kUserVector, 2, false);

    BuildV86();
    StartInV86(0, false);
    RunToHandler(13);
    ExpectEnteredFromV86(13, 0, true);
    EXPECT_EQ(Stacked(0), 0u) << "#GP(0)";
}

TEST_F(X86V86Interrupts, Int3GoesThroughTheIdtWhateverTheIopl) {
    BuildV86(true);
    StartInV86(0, false);
    RunToHandler(3);
    ExpectEnteredFromV86(3, 1, false);
}

TEST_F(X86V86Interrupts, WithVmeTheRedirectionBitChoosesTheProgramsTableOrTheIdt) {
    // Bit 0: the program's own vector table, a real-mode frame on its stack.
    BuildV86();
    Redirect(kUserVector, true);
    StartInV86(0, true);
    const uint32_t flags = cpu->EFLAGS;
    RunSlices(3);
    EXPECT_EQ(cpu->Mode, cmV86);
    EXPECT_EQ(cpu->CS.Selector, 0x280);
    EXPECT_EQ(cpu->EIP, 0u);
    EXPECT_EQ(cpu->ESP, 0x1000u - 6);
    EXPECT_EQ(Word(kV86StackTop - 6), 2) << "IP";
    EXPECT_EQ(Word(kV86StackTop - 4), 0x200) << "CS";
    EXPECT_EQ(Word(kV86StackTop - 2), flags & 0xFFFF) << "FLAGS";
    EXPECT_EQ(cpu->EFLAGS & kIF, 0u);

    // Bit 1: the IDT, even with IOPL 0.
    BuildV86();
    Redirect(kUserVector, false);
    StartInV86(0, true);
    RunToHandler(kUserVector);
    ExpectEnteredFromV86(kUserVector, 2, false);
}

TEST_F(X86V86Interrupts, WithVmeAMissingBitmapMeansNotRedirectedAndA16BitTssFaults) {
    // An I/O map at 70h would put the vector's byte at 58h, inside the TSS's own fields.
    BuildV86();
    *reinterpret_cast<uint16_t*>(TssByte(0x66)) = 0x70;
    StartInV86(0, true);
    RunToHandler(kUserVector);
    ExpectEnteredFromV86(kUserVector, 2, false);

    BuildV86();
    UseTss(kTss, kTssBase, 0x67, false);
    PutRingStack(0, kData0, kRing0Top);
    StartInV86(0, true);
    bool notRedirected = false;
    EXPECT_FALSE(CPU86_CheckIntRedirect(kUserVector, notRedirected, true));
    EXPECT_TRUE(notRedirected);
    EXPECT_EQ(Pending(), 13);
    EXPECT_EQ(cells->PendingError, 0);
}

TEST_F(X86V86Interrupts, AGateToALevelAbove0OrAConformingSegmentFaults) {
    for (const uint16_t target : {uint16_t{0x60}, kConforming}) {
        SCOPED_TRACE(target);
        BuildV86();
        PutGdt(0x60, test::X86Descriptor(0, 0xFFFFF, 0xBA, test::kX86Big)); // code DPL 1
        PutIdt(kUserVector, test::X86Gate(0x1400, target, 0xEE));
        StartInV86(3, false);
        RunToHandler(13);
        ExpectEnteredFromV86(13, 0, true);
        EXPECT_EQ(Stacked(0), target & 0xFFFCu);
    }
}

// ---- Faults while delivering ------------------------------------------------------------------

TEST_F(X86ProtectedInterrupts, ANotPresentGateMetWhileDeliveringGpGivesADoubleFault) {
    Build();
    PutIdt(13, test::X86Gate(Handler(13), kCode0, 0x0E));
    Place(kFaultCode);
    StartAtLevel(3);
    RunToHandler(8);
    ExpectAtHandler(8);
    EXPECT_EQ(cpu->ESP, kRing0Top - 24) << "one frame, from ring 3, with its error code";
    EXPECT_EQ(Stacked(0), 0u) << "#DF's error code";
    EXPECT_EQ(Stacked(1), 0x104u) << "the instruction that raised #GP";
}

TEST_F(X86ProtectedInterrupts, AFaultWhileDeliveringTheDoubleFaultResetsTheProcessor) {
    Build();
    PutIdt(13, test::X86Gate(Handler(13), kCode0, 0x0E));
    PutIdt(8, test::X86Gate(Handler(8), kCode0, 0x0E));
    StartAtLevel(3);
    // The reset vector lies beyond this machine's RAM, so the fault is
    // delivered by the loop's own step rather than by running into it.
    cells->InstrInfo = 0;
    ASSERT_TRUE(CPU86_RaiseGP(kTss));
    DeliverFault();
    EXPECT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->Mode, cmReal) << "the processor reset";
    EXPECT_EQ(cpu->EIP, 0xFFF0u);
    EXPECT_EQ(cpu->CS.Selector, 0xF000);
    EXPECT_EQ(cpu->CPL, 0);
    EXPECT_EQ(cpu->IDTR.Limit, 0xFFFF);
}

TEST_F(X86ProtectedInterrupts, OfTheFaultsOneInstructionQueuedTheFirstIsDeliveredAndTheOthersDropped) {
    Build();
    StartAtLevel(0);
    cells->InstrInfo = 0;
    ASSERT_TRUE(CPU86_RaiseGP(kTss));
    ASSERT_TRUE(CPU86_RaiseSS(0)); // raised in the wake of the first
    DeliverFault();
    ExpectAtHandler(13);
    EXPECT_EQ(Stacked(0), kTss);
    EXPECT_EQ(cpu->ESP, kRing3Top - 16) << "one frame";
    EXPECT_EQ(CPU86_FaultCount(), 0u);
}

TEST_F(X86ProtectedInterrupts, AGateFaultMetWhileDeliveringAnExceptionCarriesExt) {
    // #UD is not contributory: the #NP its gate raises is delivered in turn.
    Build();
    PutIdt(6, test::X86Gate(Handler(6), kCode0, 0x0E));
    Place({0x0F, 0xFF, 0xEB, 0xFE}); // an undefined two-byte opcode
    StartAtLevel(0);
    RunToHandler(11);
    ExpectAtHandler(11);
    EXPECT_EQ(Stacked(0), 6u * 8 + 2 + 1);
    EXPECT_EQ(Stacked(1), kOrigin);
}

TEST_F(X86ProtectedInterrupts, AnExceptionFromAHardwareInterruptsDeliveryIsDeliveredNotAReset) {
    Build();
    PutIdt(kUserVector, test::X86Gate(0x1400, kCode0, 0x0E));
    Place({0xEB, 0xFE});
    StartAtLevel(0);
    controller.pending = kUserVector;
    cpu->IRQCheck = 1;
    RunToHandler(11);
    ExpectAtHandler(11);
    EXPECT_EQ(Stacked(0), kUserVector * 8u + 3);
}

// ---- A frame the new stack cannot take -------------------------------------------------------

// Page 6000h-6FFFh, where the ring-0 stack's frames go, refuses the walks
// the test names; every other page maps to itself.
tCPU86Walk refusedWalks[2];
int refusedCount = 0;
bool RefusingTranslate(uint32_t& addr, tCPU86Walk walk) {
    const bool refused = (addr >> 12) == 6 && std::find(refusedWalks, refusedWalks + refusedCount, walk) !=
                                                  refusedWalks + refusedCount;
    if (refused) {
        CPU86_RaisePFWriteNP(false, addr);
        return false;
    }
    addr &= cpu->AddressMask;
    return true;
}

TEST_F(X86ProtectedInterrupts, AStackFrameThatCannotBeWrittenLeavesThePreInterruptState) {
    struct tCase {
        const char* name;
        bool fromV86;
        tCPU86Walk refused; // SysWrite: the check before the switch; Write: the pushes after it
    } const cases[] = {
        {"ring 3, the page check before the switch", false, tCPU86Walk::SysWrite},
        {"ring 3, a push after the switch", false, tCPU86Walk::Write},
        {"virtual-8086, the page check before the switch", true, tCPU86Walk::SysWrite},
        {"virtual-8086, a push after the switch", true, tCPU86Walk::Write},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        Build();
        PutIdt(kUserVector, test::X86Gate(Handler(kUserVector), kCode0, 0xEE));
        if (c.fromV86)
            StartInV86(3, false);
        else
            StartAtLevel(3);
        refusedWalks[0] = c.refused;
        refusedCount = 1;
        CPU86_PageTranslate = &RefusingTranslate;
        CPU86_PagingOn = 0xFF;
        std::memset(Ram() + kRing0Top - 64, 0xAA, 64);
        const tCPU86State before = *cpu;
        const uint8_t stack32 = cells->StackSize32;
        cells->InstrInfo = 0; // delivered between instructions, as the loop does

        int32_t cycles = 0;
        CPU86_DispatchInterrupt(kUserVector, cycles, tCPU86IntKind::Hardware, kNoErrorCode, false);
        CPU86_PagingOn = 0;
        CPU86_PageTranslate = nullptr;

        EXPECT_EQ(Pending(), 14) << "the page fault waits, to be delivered from the old state";
        EXPECT_EQ(cpu->CR2 >> 12, 6u);
        EXPECT_EQ(cpu->Mode, before.Mode);
        EXPECT_EQ(cpu->CPL, before.CPL);
        EXPECT_EQ(cpu->EFLAGS, before.EFLAGS);
        EXPECT_EQ(cpu->EIP, before.EIP);
        EXPECT_EQ(cpu->ESP, before.ESP);
        EXPECT_EQ(cells->StackSize32, stack32);
        for (auto reg : {&tCPU86State::CS, &tCPU86State::SS, &tCPU86State::DS, &tCPU86State::ES,
                         &tCPU86State::FS, &tCPU86State::GS}) {
            EXPECT_EQ((cpu->*reg).Selector, (before.*reg).Selector);
            EXPECT_EQ((cpu->*reg).Base, (before.*reg).Base);
            EXPECT_EQ((cpu->*reg).Flags, (before.*reg).Flags);
            EXPECT_EQ((cpu->*reg).UpperBound, (before.*reg).UpperBound);
        }
    }
}

// ---- The TSS's ring stacks --------------------------------------------------------------------

TEST_F(X86ProtectedInterrupts, RingStacksComeFromEitherTssAndATssTooShortIsInvalid) {
    Build();
    StartAtLevel(3);
    struct tCase {
        const char* name;
        bool tss32;
        uint32_t limit;
        uint8_t level;
        int32_t vector; // -1: read
        uint32_t error;
    } const cases[] = {
        {"32-bit, level 2", true, 0x67, 2, -1, 0},
        {"16-bit, level 1", false, 0x2B, 1, -1, 0},
        {"32-bit, level 2 cut off", true, 0x1A, 2, 10, kTss},
        {"16-bit, level 2 cut off", false, 0x0C, 2, 10, kTss},
        {"level 3", true, 0x67, 3, 13, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        UseTss(kTss, kTssBase, c.limit, c.tss32);
        PutRingStack(c.level > 2 ? 0 : c.level, 0x1234 | c.level, 0x9876ABCD);
        CPU86_InitFaultQueue(kFaultCapacity);
        uint16_t ss = 0;
        uint32_t esp = 0;
        const bool read = CPU86_GetRingStack(c.level, ss, esp, true);
        EXPECT_EQ(read, c.vector < 0);
        EXPECT_EQ(Pending(), c.vector);
        EXPECT_EQ(cpu->CPL, 3) << "the level comes back";
        if (read) {
            EXPECT_EQ(ss, 0x1234 | c.level);
            EXPECT_EQ(esp, c.tss32 ? 0x9876ABCDu : 0xABCDu);
        } else {
            EXPECT_EQ(cells->PendingError, static_cast<int32_t>(c.error));
        }
        CPU86_InitFaultQueue(kFaultCapacity);
        EXPECT_EQ(CPU86_GetRingStack(c.level, ss, esp, false), read) << "quietly";
        EXPECT_EQ(Pending(), -1);
    }
}

} // namespace
} // namespace velmoran::x86
