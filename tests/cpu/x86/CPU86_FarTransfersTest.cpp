// Far JMP, CALL, RETF and IRET in protected mode: call gates with their
// stack switch and parameter copy, returns to an outer level, the load rules
// of far targets, IRET to virtual-8086 mode, to an outer level and with NT,
// on a GDT in guest RAM, through the loop where guest code shows it best.
#include "cpu/x86/CPU86_FarTransfers.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Privilege.h"
#include "cpu/x86/CPU86_SegmentLoads.h"
#include "cpu/x86/CPU86_State.h"
#include "support/X86ProtectedFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace velmoran::x86 {
namespace {

using test::X86Descriptor;
using test::X86Gate;
constexpr uint8_t kBig = test::kX86Big;

enum tSel : uint16_t {
    sCode0 = 0x08,            // 32-bit code DPL 0, base 0
    sData0 = 0x10,            // 32-bit RW data DPL 0, base 0
    sCode3 = 0x18,            // 32-bit code DPL 3
    sData3 = 0x20,            // 32-bit RW data DPL 3
    sGate32 = 0x28,           // 32-bit call gate DPL 3 -> sCode0:2000h, two dwords
    sTss = 0x30,              // the running task's 32-bit TSS at B000h
    sGate16 = 0x38,           // 16-bit call gate DPL 3 -> sCode16:2100h, one word
    sCode16 = 0x40,           // 16-bit code DPL 0
    sConform0 = 0x48,         // 32-bit conforming code DPL 0
    sAbsent3 = 0x50,          // not-present code DPL 3
    sGate0 = 0x58,            // call gate DPL 0 -> sCode0:2000h
    sTssB = 0x60,             // an available 32-bit TSS at B100h
    sTaskGate = 0x68,         // not-present task gate DPL 3 -> sTssB
    sGateAbsentTarget = 0x70, // call gate DPL 3 -> sAbsent0
    sAbsent0 = 0x78,          // not-present code DPL 0
    sConform3 = 0x80,         // conforming code DPL 3
    sGate2 = 0x88,            // call gate DPL 2 -> sCode0
    sBusyTss = 0x90,          // a busy 32-bit TSS at B200h
    sData16 = 0x98,           // 16-bit RW data DPL 0
    sGateToBusy = 0xB0,       // task gate DPL 3 -> sBusyTss
};

constexpr uint32_t kTssA = 0xB000, kTssB = 0xB100, kTssBusy = 0xB200, kTssLimit = 0x67;
constexpr uint32_t kCaller = 0x1000, kHandler = 0x2000, kHandler16 = 0x2100, kData = 0x3000;
constexpr uint32_t kRing0Top = 0x7000, kRing3Top = 0x8000;
constexpr uint32_t kFlagIF = 0x200, kFlagNT = 0x4000, kFlagVM = 0x20000, kIOPL3 = 0x3000;

class X86FarTransfers : public test::X86ProtectedMachine {
protected:
    void SetUp() override {
        BootProtected(&CPU86_CreateI386);
        PutGdt(sCode0, X86Descriptor(0, 0xFFFFF, 0x9A, kBig));
        PutGdt(sData0, X86Descriptor(0, 0xFFFFF, 0x92, kBig));
        PutGdt(sCode3, X86Descriptor(0, 0xFFFFF, 0xFA, kBig));
        PutGdt(sData3, X86Descriptor(0, 0xFFFFF, 0xF2, kBig));
        PutGdt(sGate32, X86Gate(kHandler, sCode0, 0xEC, 2));
        PutGdt(sGate16, X86Gate(kHandler16, sCode16, 0xE4, 1));
        PutGdt(sCode16, X86Descriptor(0, 0xFFFF, 0x9A));
        PutGdt(sConform0, X86Descriptor(0, 0xFFFFF, 0x9E, kBig));
        PutGdt(sAbsent3, X86Descriptor(0, 0xFFFFF, 0x7A, kBig));
        PutGdt(sGate0, X86Gate(kHandler, sCode0, 0x8C));
        PutGdt(sTaskGate, X86Gate(0, sTssB, 0x65));
        PutGdt(sGateAbsentTarget, X86Gate(kHandler, sAbsent0, 0xEC));
        PutGdt(sAbsent0, X86Descriptor(0, 0xFFFFF, 0x1A, kBig));
        PutGdt(sConform3, X86Descriptor(0, 0xFFFFF, 0xFE, kBig));
        PutGdt(sGate2, X86Gate(kHandler, sCode0, 0xCC));
        PutGdt(sData16, X86Descriptor(0, 0xFFFF, 0x92));
        PutGdt(sGateToBusy, X86Gate(0, sBusyTss, 0xE5));
        UseTss(sTss, kTssA, kTssLimit);
        PutRingStack(0, sData0, kRing0Top);
        PutGdt(sTssB, X86Descriptor(kTssB, kTssLimit, 0x89));
        PutGdt(sBusyTss, X86Descriptor(kTssBusy, kTssLimit, 0x8B));
    }
    void TearDown() override {
        cpu->Mode = cmReal;
        test::X86ProtectedMachine::TearDown();
    }

    void EnterAt(uint8_t cpl, uint32_t eip = kCaller) {
        if (cpl == 0)
            EnterProtected(sCode0, sData0, sData0, eip, kRing0Top);
        else
            EnterProtected(sCode3 | 3, sData3 | 3, sData3 | 3, eip, kRing3Top);
    }
    // Slices until CS:EIP rests on the JMP $ at linear Stop.
    void RunToLoop(uint32_t stop) {
        for (int i = 0; i < 50 && !(i > 0 && cpu->CS.Base + cpu->EIP == stop); ++i) cpu->Execute(500);
    }
    // Guest code written behind the core's back: translations of the old
    // bytes are dropped.
    void Put(uint32_t at, const std::vector<uint8_t>& bytes) {
        std::memcpy(Ram() + at, bytes.data(), bytes.size());
        CPU86_InvalidateCode(-1);
    }
    void PutDwords(uint32_t at, const std::vector<uint32_t>& values) {
        std::memcpy(Ram() + at, values.data(), values.size() * 4);
    }
    void PutWords(uint32_t at, const std::vector<uint16_t>& values) {
        std::memcpy(Ram() + at, values.data(), values.size() * 2);
    }

    // A routine called between instructions, as translated code calls it.
    void Call(void (*routine)() noexcept, uint16_t selector, uint32_t offset, bool op32 = true) {
        cells->InstrInfo = 0;
        cells->OpTemp[0] = offset;
        cells->OpTemp[1] = selector;
        cells->OpTemp[kFarOperandSizeTemp] = op32 ? 1 : 0;
        routine();
    }
    void IRet(bool op32 = true) {
        cells->InstrInfo = 0;
        cells->OpTemp[kFarOperandSizeTemp] = op32 ? 1 : 0;
        CPU86_IRet();
    }
    void Retf(uint16_t count, bool op32 = true) {
        cells->InstrInfo = 0;
        cells->OpTemp[1] = count;
        cells->OpTemp[kFarOperandSizeTemp] = op32 ? 1 : 0;
        CPU86_FarReturn();
    }
};

// ---- Call gates through the loop --------------------------------------------------------------

// Ring 3 pushes two dwords and calls through the 32-bit gate (by immediate
// pointer, then by FF /3 through memory); the ring-0 handler notes its ESP,
// loads DS with a DPL 0 segment and returns with RETF 8.
TEST_F(X86FarTransfers, A32BitGateCallCopiesParametersAndRetf8ReleasesBothStacks) {
    const std::vector<uint8_t> handler = {
        0x89, 0x25, 0x00,   0x30, 0x00, 0x00, // mov [3000h], esp
        0x66, 0xB8, sData0, 0x00,             // mov ax, sData0
        0x8E, 0xD8,                           // mov ds, ax
        0xCA, 0x08, 0x00,                     // retf 8
    };
    struct {
        const char* name;
        std::vector<uint8_t> call;
    } const forms[] = {
        {"CALL ptr16:32", {0x9A, 0x00, 0x00, 0x00, 0x00, sGate32 | 3, 0x00}},
        {"CALL m16:32 (FF /3)", {0xFF, 0x1D, 0x10, 0x30, 0x00, 0x00}},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        std::vector<uint8_t> caller = {0x68, 0x11, 0x11, 0x11, 0x11,  // push 11111111h
                                       0x68, 0x22, 0x22, 0x22, 0x22}; // push 22222222h
        caller.insert(caller.end(), f.call.begin(), f.call.end());
        const uint32_t back = kCaller + static_cast<uint32_t>(caller.size());
        caller.insert(caller.end(), {0xEB, 0xFE}); // jmp $
        Put(kCaller, caller);
        Put(kHandler, handler);
        PutDwords(kData + 0x10, {0x12345678, sGate32 | 3u}); // the gate ignores the offset
        std::memset(Ram() + kRing0Top - 0x40, 0, 0x40);
        EnterAt(3);
        ASSERT_EQ(cpu->DS.Selector, sData3 | 3);

        RunToLoop(back);
        ASSERT_EQ(Pending(), -1);
        EXPECT_EQ(cpu->CS.Base + cpu->EIP, back);
        EXPECT_EQ(Dword(kData), kRing0Top - 24) << "24-byte frame on the ring-0 stack";
        const uint32_t frame = kRing0Top - 24;
        EXPECT_EQ(Dword(frame), back) << "EIP";
        EXPECT_EQ(Dword(frame + 4) & 0xFFFF, sCode3 | 3u) << "CS";
        EXPECT_EQ(Dword(frame + 8), 0x22222222u) << "the parameter on top stays on top";
        EXPECT_EQ(Dword(frame + 12), 0x11111111u);
        EXPECT_EQ(Dword(frame + 16), kRing3Top - 8) << "the caller's ESP";
        EXPECT_EQ(Dword(frame + 20) & 0xFFFF, sData3 | 3u) << "the caller's SS";

        EXPECT_EQ(cpu->CPL, 3);
        EXPECT_EQ(cpu->CS.Selector, sCode3 | 3);
        EXPECT_EQ(cpu->SS.Selector, sData3 | 3);
        EXPECT_EQ(cpu->ESP, kRing3Top) << "RETF 8 released the parameters on the ring-3 stack too";
        EXPECT_EQ(cpu->DS.Selector, 0) << "a DPL 0 data segment is unusable at ring 3";
        EXPECT_GT(cpu->DS.LowerBound, cpu->DS.UpperBound);
        EXPECT_EQ(cpu->ES.Selector, sData3 | 3) << "ES was usable at ring 3 and stays";
    }
}

TEST_F(X86FarTransfers, A16BitGateBuildsAWordFrameAndReturnsWithRetf2) {
    struct {
        const char* name;
        std::vector<uint8_t> call;
    } const forms[] = {
        {"CALL ptr16:32", {0x9A, 0x00, 0x00, 0x00, 0x00, sGate16 | 3, 0x00}},
        {"CALL m16:16 (66 FF /3)", {0x66, 0xFF, 0x1D, 0x10, 0x30, 0x00, 0x00}},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        std::vector<uint8_t> caller = {0x66, 0x6A, 0x05}; // push word 5
        caller.insert(caller.end(), f.call.begin(), f.call.end());
        const uint32_t back = kCaller + static_cast<uint32_t>(caller.size());
        caller.insert(caller.end(), {0xEB, 0xFE}); // jmp $
        Put(kCaller, caller);
        Put(kHandler16, {0x89, 0x26, 0x00, 0x30, // mov [3000h], sp
                         0xCA, 0x02, 0x00});     // retf 2 (16-bit)
        PutWords(kData + 0x10, {0x1234, sGate16 | 3});
        EnterAt(3);
        RunToLoop(back);
        ASSERT_EQ(Pending(), -1);
        EXPECT_EQ(cpu->CS.Base + cpu->EIP, back);
        const uint32_t frame = kRing0Top - 10;
        EXPECT_EQ(Word(kData), frame & 0xFFFF) << "IP, CS, one parameter word, SP, SS";
        EXPECT_EQ(Word(frame), back);
        EXPECT_EQ(Word(frame + 2), sCode3 | 3);
        EXPECT_EQ(Word(frame + 4), 5);
        EXPECT_EQ(Word(frame + 6), (kRing3Top - 2) & 0xFFFF);
        EXPECT_EQ(Word(frame + 8), sData3 | 3);
        EXPECT_EQ(cpu->ESP, kRing3Top);
        EXPECT_EQ(cpu->CPL, 3);
    }
}

TEST_F(X86FarTransfers, ARing0IretdToRing3WithIfAndIoplClearTurnsInterruptsOn) {
    Put(kHandler, {0x6A, sData3 | 3,             // push ss
                   0x68, 0x00, 0x80, 0x00, 0x00, // push 8000h
                   0x6A, 0x02,                   // push 2 (IF 0, IOPL 0)
                   0x6A, sCode3 | 3,             // push cs
                   0x68, 0x00, 0x10, 0x00, 0x00, // push 1000h
                   0xCF});                       // iretd
    Put(kCaller, {0xEB, 0xFE});
    EnterAt(0, kHandler);
    RunToLoop(kCaller);
    ASSERT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->CPL, 3);
    EXPECT_EQ(cpu->CS.Selector, sCode3 | 3);
    EXPECT_EQ(cpu->ESP, kRing3Top);
    EXPECT_EQ(cpu->EFLAGS & (kFlagIF | kIOPL3), kFlagIF) << "IF forced on, IOPL 0";
    EXPECT_EQ(cpu->DS.Selector, 0) << "DS held a DPL 0 segment";
}

TEST_F(X86FarTransfers, FarJumpThroughMemoryReachesACodeSegment) {
    Put(kCaller, {0xFF, 0x2D, 0x10, 0x30, 0x00, 0x00}); // jmp far [3010h]
    PutDwords(kData + 0x10, {kHandler, sConform0});
    Put(kHandler, {0xEB, 0xFE});
    EnterAt(3);
    RunToLoop(kHandler);
    ASSERT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->CS.Selector, sConform0 | 3) << "a conforming segment runs at the caller's level";
    EXPECT_EQ(cpu->CPL, 3);
    Put(kCaller, {0xFF, 0xED}); // jmp far with a register operand
    EnterAt(3);
    TranslateOnce();
    EXPECT_EQ(Pending(), 6) << "no far pointer in a register";
    EXPECT_EQ(cpu->EIP, kCaller);
}

// ---- The load rules of far targets --------------------------------------------------------------

TEST_F(X86FarTransfers, FarTargetsAreRefusedWithTheSelectorsErrorCode) {
    enum tOp { Jmp, CallF };
    struct tCase {
        const char* name;
        uint8_t cpl;
        tOp op;
        uint16_t selector;
        uint32_t offset;
        int vector, error;
    } const cases[] = {
        {"null selector", 3, Jmp, 0x0003, 0, 13, 0},
        {"beyond the GDT", 3, Jmp, 0x0803, 0, 13, 0x800},
        {"non-conforming DPL 0 from CPL 3", 3, Jmp, sCode0 | 3, 0, 13, sCode0},
        {"non-conforming DPL 3 from CPL 0", 0, CallF, sCode3, 0, 13, sCode3},
        {"non-conforming with RPL above CPL", 0, Jmp, sCode0 | 3, 0, 13, sCode0},
        {"conforming DPL 3 from CPL 0", 0, CallF, sConform3, 0, 13, sConform3},
        {"code not present", 3, Jmp, sAbsent3 | 3, 0, 11, sAbsent3},
        {"offset beyond the limit", 3, CallF, sCode3 | 3, 0x100000, 13, 0},
        {"data segment", 3, CallF, sData3 | 3, 0, 13, sData3},
        {"gate DPL 0 from CPL 3", 3, CallF, sGate0 | 3, 0, 13, sGate0},
        {"gate DPL 2 named with RPL 3 at CPL 2", 2, CallF, sGate2 | 3, 0, 13, sGate2},
        {"gate whose target is not present", 3, CallF, sGateAbsentTarget | 3, 0, 11, sAbsent0},
        {"JMP through a gate to a more privileged level", 3, Jmp, sGate32 | 3, 0, 13, sCode0},
        {"busy TSS", 0, Jmp, sBusyTss, 0, 13, sBusyTss},
        {"TSS of DPL 0 from CPL 3", 3, CallF, sTssB | 3, 0, 13, sTssB},
        {"task gate not present", 3, Jmp, sTaskGate | 3, 0, 11, sTaskGate},
        {"task gate to a busy TSS", 3, CallF, sGateToBusy | 3, 0, 13, sBusyTss},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.cpl == 2) {
            PutGdt(0xA0, X86Descriptor(0, 0xFFFFF, 0xDA, kBig)); // code DPL 2
            PutGdt(0xA8, X86Descriptor(0, 0xFFFFF, 0xD2, kBig)); // data DPL 2
            EnterProtected(0xA2, 0xAA, 0xAA, kCaller, kRing3Top);
        } else {
            EnterAt(c.cpl);
        }
        const uint16_t cs = cpu->CS.Selector;
        const uint32_t esp = cpu->ESP;
        Call(c.op == Jmp ? &CPU86_FarJump : &CPU86_FarCall, c.selector, c.offset);
        EXPECT_EQ(Pending(), c.vector);
        EXPECT_EQ(cells->PendingError, c.error);
        EXPECT_EQ(cpu->CS.Selector, cs);
        EXPECT_EQ(cpu->EIP, kCaller);
        EXPECT_EQ(cpu->ESP, esp) << "the stack as it was";
        EXPECT_EQ(cpu->CPL, c.cpl);
    }
}

TEST_F(X86FarTransfers, AllowedTargetsKeepOrEnterTheirLevel) {
    EnterAt(3);
    Call(&CPU86_FarCall, sConform0, kHandler);
    ASSERT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->CS.Selector, sConform0 | 3);
    EXPECT_EQ(cpu->CPL, 3);
    EXPECT_EQ(cpu->ESP, kRing3Top - 8);
    EXPECT_EQ(Dword(kRing3Top - 4), sCode3 | 3u);

    // A gate to the caller's own level pushes only CS:EIP, at the gate's size.
    EnterAt(0);
    Call(&CPU86_FarCall, sGate32, 0, false);
    ASSERT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->EIP, kHandler) << "a 32-bit gate's offset whatever the operand size";
    EXPECT_EQ(cpu->ESP, kRing0Top - 8);
    EXPECT_EQ(Dword(kRing0Top - 8), kCaller);
}

TEST_F(X86FarTransfers, AnInnerStackThatCannotTakeTheFrameLeavesTheCallerAsItWas) {
    // The ring-0 stack 16 bytes above its bottom: the 24-byte frame will not fit.
    PutGdt(0xA8, X86Descriptor(0x6000, 0x0F, 0x96, kBig)); // expand-down, valid from 10h
    PutRingStack(0, 0xA8, 0x20);
    EnterAt(3);
    Call(&CPU86_FarCall, sGate32 | 3, 0);
    EXPECT_EQ(Pending(), 12);
    EXPECT_EQ(cells->PendingError, 0xA8);
    EXPECT_EQ(cpu->SS.Selector, sData3 | 3);
    EXPECT_EQ(cpu->ESP, kRing3Top);
    EXPECT_EQ(cpu->CPL, 3);

    // A ring-0 stack selector whose RPL is not 0: #TS(SS).
    CPU86_InitFaultQueue(kFaultCapacity);
    PutRingStack(0, sData0 | 1, kRing0Top);
    EnterAt(3);
    Call(&CPU86_FarCall, sGate32 | 3, 0);
    EXPECT_EQ(Pending(), 10);
    EXPECT_EQ(cells->PendingError, sData0);
    EXPECT_EQ(cpu->CPL, 3);
}

// ---- Far RET ----------------------------------------------------------------------------------

TEST_F(X86FarTransfers, RetfToAnOuterLevelChecksItsStackSegment) {
    EnterAt(0);
    cpu->ESP = kRing0Top - 16;
    PutDwords(kRing0Top - 16, {kCaller, sCode3 | 3u, kRing3Top, sData0 | 3u});
    Retf(0);
    EXPECT_EQ(Pending(), 13) << "an outer stack of DPL 0";
    EXPECT_EQ(cells->PendingError, sData0);
    EXPECT_EQ(cpu->ESP, kRing0Top - 16);
    EXPECT_EQ(cpu->CPL, 0);
    EXPECT_EQ(cpu->CS.Selector, sCode0);

    CPU86_InitFaultQueue(kFaultCapacity);
    PutDwords(kRing0Top - 16, {kCaller, sCode0 | 3u, kRing3Top, sData3 | 3u});
    Retf(0);
    EXPECT_EQ(Pending(), 13) << "a non-conforming DPL 0 segment named with RPL 3";
    EXPECT_EQ(cells->PendingError, sCode0);

    // ES with a DPL 0 data segment goes; FS with a readable conforming DPL 0
    // code segment stays.
    CPU86_InitFaultQueue(kFaultCapacity);
    PutDwords(kRing0Top - 16, {kCaller, sCode3 | 3u, kRing3Top, sData3 | 3u});
    cells->OpTemp[0] = sConform0;
    ASSERT_TRUE(CPU86_LoadFS());
    Retf(0);
    ASSERT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->CPL, 3);
    EXPECT_EQ(cpu->ESP, kRing3Top);
    EXPECT_EQ(cpu->FS.Selector, sConform0) << "conforming code stays usable";
    EXPECT_EQ(cpu->ES.Selector, 0);
}

// RETF asks the table again for the registers it keeps; IRET goes by the
// descriptors the registers hold.
TEST_F(X86FarTransfers, RetfDropsARegisterWhoseDescriptorNoLongerLoadsAndIretKeepsIt) {
    for (const bool retf : {true, false}) {
        SCOPED_TRACE(retf ? "RETF" : "IRET");
        PutGdt(0xA0, X86Descriptor(0x4000, 0xFFFF, 0xF2)); // data DPL 3
        EnterAt(0);
        cells->OpTemp[0] = 0xA3;
        ASSERT_TRUE(CPU86_LoadFS());
        PutGdt(0xA0, X86Gate(0, sCode3, 0xEC)); // the entry is a call gate now
        cpu->ESP = kRing0Top - 20;
        if (retf)
            PutDwords(kRing0Top - 20, {kCaller, sCode3 | 3u, kRing3Top, sData3 | 3u});
        else
            PutDwords(kRing0Top - 20, {kCaller, sCode3 | 3u, 0x202, kRing3Top, sData3 | 3u});
        retf ? Retf(0) : IRet();
        ASSERT_EQ(Pending(), -1);
        EXPECT_EQ(cpu->CPL, 3);
        EXPECT_EQ(cpu->FS.Selector, retf ? 0 : 0xA3);
    }
}

TEST_F(X86FarTransfers, RetfAtTheSameLevelTakesTheOffsetAndReleasesParameters) {
    EnterAt(3);
    cpu->ESP = kRing3Top - 12;
    PutDwords(kRing3Top - 12, {0x1234, sCode3 | 3u, 0});
    Retf(4);
    ASSERT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->EIP, 0x1234u);
    EXPECT_EQ(cpu->ESP, kRing3Top);
    // A return to a more privileged level is refused.
    EnterAt(3);
    cpu->ESP = kRing3Top - 8;
    PutDwords(kRing3Top - 8, {0x1234, sCode0});
    Retf(0);
    EXPECT_EQ(Pending(), 13);
    EXPECT_EQ(cells->PendingError, sCode0);
    EXPECT_EQ(cpu->ESP, kRing3Top - 8);
}

// ---- IRET -------------------------------------------------------------------------------------

TEST_F(X86FarTransfers, IretWithVmFromRing0EntersVirtual8086ModeWithSixRealModeSegments) {
    EnterAt(0);
    CPU86_NullSegment(cpu->FS);
    cpu->ESP = kRing0Top - 36;
    PutDwords(kRing0Top - 36,
              {0x0100, 0x1234, kFlagVM | kIOPL3 | 0x2, 0x0FFE, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000});
    IRet();
    ASSERT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->Mode, cmV86);
    EXPECT_EQ(cpu->CPL, 3);
    EXPECT_EQ(cpu->EIP, 0x100u);
    EXPECT_EQ(cpu->ESP, 0x0FFEu);
    EXPECT_EQ(cpu->EFLAGS & (kFlagVM | kIOPL3), kFlagVM | kIOPL3);
    EXPECT_EQ(cells->StackSize32, 0);
    const struct {
        const char* name;
        const tCPU86SegReg& seg;
        uint16_t selector;
    } segs[] = {{"CS", cpu->CS, 0x1234}, {"SS", cpu->SS, 0x2000}, {"ES", cpu->ES, 0x3000},
                {"DS", cpu->DS, 0x4000}, {"FS", cpu->FS, 0x5000}, {"GS", cpu->GS, 0x6000}};
    for (const auto& s : segs) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.seg.Selector, s.selector);
        EXPECT_EQ(s.seg.Base, uint32_t{s.selector} << 4);
        EXPECT_EQ(s.seg.LowerBound, 0u) << "usable, also where ring 0 held an unusable register";
        EXPECT_EQ(s.seg.UpperBound, 0xFFFFu);
        EXPECT_EQ(s.seg.Flags & dfBig, 0u);
    }

    // Popped VM below level 0: #GP(0).
    EnterAt(3);
    cpu->ESP = kRing3Top - 12;
    PutDwords(kRing3Top - 12, {0x0100, 0x1234, kFlagVM | 0x2});
    IRet();
    EXPECT_EQ(Pending(), 13);
    EXPECT_EQ(cells->PendingError, 0);
    EXPECT_EQ(cpu->Mode, cmProtected);
}

TEST_F(X86FarTransfers, IretInVirtual8086ModeWithIopl3KeepsIoplAndVm) {
    EnterAt(0);
    cpu->Mode = cmV86;
    CPU86_SetCPL(3);
    cpu->EFLAGS = kFlagVM | kIOPL3 | 0x2;
    cpu->ESP = 0x6000;
    PutDwords(0x6000, {0x0200, 0x0040, 0x0202}); // IF set, IOPL 0, VM clear
    IRet();
    ASSERT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->EFLAGS & (kFlagVM | kIOPL3 | kFlagIF), kFlagVM | kIOPL3 | kFlagIF);
    EXPECT_EQ(cpu->Mode, cmV86);
    EXPECT_EQ(cpu->CS.Base, 0x400u);
}

TEST_F(X86FarTransfers, IretTakesIfOnlyWhereIoplAllowsAndIoplOnlyAtRing0) {
    EnterAt(3);
    cpu->EFLAGS = 0x2; // IOPL 0, IF 0
    cpu->ESP = kRing3Top - 12;
    PutDwords(kRing3Top - 12, {0x1234, sCode3 | 3u, kIOPL3 | kFlagIF | 0x1});
    IRet();
    ASSERT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->EFLAGS & (kIOPL3 | kFlagIF | 1), 1u) << "CF from the stack; IF and IOPL kept";
    EXPECT_EQ(cpu->EIP, 0x1234u);
    EXPECT_EQ(cpu->ESP, kRing3Top);

    EnterAt(0);
    cpu->EFLAGS = 0x2;
    cpu->ESP = kRing0Top - 6;
    PutWords(kRing0Top - 6, {0x2345, sCode0, kIOPL3 | kFlagIF});
    IRet(false);
    ASSERT_EQ(Pending(), -1);
    EXPECT_EQ(cpu->EFLAGS & (kIOPL3 | kFlagIF), kIOPL3 | kFlagIF);
    EXPECT_EQ(cpu->EIP, 0x2345u);
    EXPECT_EQ(cpu->ESP, kRing0Top);
}

TEST_F(X86FarTransfers, IretWithNtToAnAvailableTaskRaisesTsWithTheBackLink) {
    EnterAt(0);
    cpu->EFLAGS |= kFlagNT;
    const uint16_t link = sTssB; // not busy
    std::memcpy(Ram() + kTssA, &link, 2);
    IRet();
    EXPECT_EQ(Pending(), 10);
    EXPECT_EQ(cells->PendingError, sTssB);
    EXPECT_EQ(cpu->ESP, kRing0Top);

    CPU86_InitFaultQueue(kFaultCapacity);
    std::memset(Ram() + kTssA, 0, 2);
    IRet();
    EXPECT_EQ(Pending(), 13) << "a null back link";
    EXPECT_EQ(cells->PendingError, 0);
}

TEST_F(X86FarTransfers, IretToAnOuterLevelRefusesAStackOfAnotherLevel) {
    EnterAt(0);
    cpu->ESP = kRing0Top - 20;
    PutDwords(kRing0Top - 20, {kCaller, sCode3 | 3u, 0x2, kRing3Top, sData16});
    IRet();
    EXPECT_EQ(Pending(), 13);
    EXPECT_EQ(cells->PendingError, sData16);
    EXPECT_EQ(cpu->ESP, kRing0Top - 20);
    EXPECT_EQ(cpu->CPL, 0);
}

} // namespace
} // namespace velmoran::x86
